// How the TestGen, RingAM, SoundOut and SoundIn editors paint in a light and a
// dark palette. With TARNWAVE_SHOTS set to a directory the grabs are saved there
// as PNG files for looking at.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "controls/patternedscrollbox.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "framework/ui/ContraptionForm.h"
#include "app/ui/editorwindows.h"

namespace {

// Builds a dark palette from scratch. Window, button and alternate base share one dark grey, base
// is darker, and text is near white. Because the button colour has a lightness of about 0.21, the
// contrast check below looks for the brightest pixel rather than the darkest.
QPalette Dark() {
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase}) p.setColor(role, window);
    p.setColor(QPalette::Base, base);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, text);
    p.setColor(QPalette::Light, QColor(96, 96, 96));
    p.setColor(QPalette::Midlight, QColor(75, 75, 75));
    p.setColor(QPalette::Mid, QColor(42, 42, 42));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, QColor(10, 10, 10));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // Each earlier setColor(role, colour) sets the role in every colour group, so the grey for
    // disabled text has to be set after them; otherwise it would be overwritten.
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Returns HSL lightness in the range 0 to 1. For example, 53,53,53 gives about 0.21 and
// 230,230,230 gives about 0.90.
double Lightness(const QColor& c) { return c.lightnessF(); }

}  // namespace

TEST(EditorLook, EveryEditorFollowsTheLightAndTheDarkPalette) {
    // When the variable is unset the pointer is null and nothing is saved. mkpath also creates any
    // missing parent directories.
    const char* shots = std::getenv("TARNWAVE_SHOTS");
    if (shots) QDir().mkpath(QString::fromLocal8Bit(shots));
    struct Theme {
        const char* name;
        QPalette palette;
    };
    const Theme themes[] = {{"light", QApplication::style()->standardPalette()}, {"dark", Dark()}};
    for (const char* kind : {"TestGen", "RingAM", "SoundOut", "SoundIn"}) {
        for (const Theme& theme : themes) {
            SCOPED_TRACE(std::string(kind) + " " + theme.name);
            // Each kind and theme gets a fresh engine and pane, so no editor position or palette
            // carries over from the previous case.
            TAudioEngineModule engine{{NXNullAudioBackend()}};
            TPatternedScrollBox pane;
            pane.setPalette(theme.palette);
            pane.resize(400, 300);
            pane.show();
            InstallEditorWindows(pane);
            std::unique_ptr<TWeavingContraption> contraption(
                TContraptionFactory::Instance().CreateByKind(&engine, kind, ""));
            contraption->ShowEditor();
            // The dynamic_cast yields null if the editor is not a TContraptionForm. ASSERT_NE then
            // ends the test instead of dereferencing it.
            auto* form = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
            ASSERT_NE(form, nullptr);
            const QImage image = twtest::Grab(form);
            if (shots) {
                const QString base = QString::fromLocal8Bit(shots) + QStringLiteral("/%1-%2").arg(kind, theme.name);
                image.save(base + QStringLiteral(".png"));
                image.scaled(image.size() * 3).save(base + QStringLiteral("-x3.png"));  // pixels made visible
            }

            // Every control lies inside the window, below the header, and no two overlap.
            const QList<QWidget*> controls = form->Body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            ASSERT_FALSE(controls.isEmpty());
            for (QWidget* c : controls) {
                // Places the control's rectangle in form coordinates by mapping its origin, so it
                // can be compared with form->rect() and with the header height.
                const QRect r(c->mapTo(form, QPoint(0, 0)), c->size());
                EXPECT_TRUE(form->rect().contains(r)) << c->objectName().toStdString();
                EXPECT_GE(r.top(), TContraptionForm::HeaderHeight) << c->objectName().toStdString();
                // Only pairs where both controls are visible are compared. Each pair is checked in
                // both orders, so an overlap is reported under both names.
                for (QWidget* d : controls)
                    if (d != c && c->isVisible() && d->isVisible())
                        EXPECT_FALSE(r.intersects(QRect(d->mapTo(form, QPoint(0, 0)), d->size())))
                            << c->objectName().toStdString() << " overlaps " << d->objectName().toStdString();
            }
            // The face is the palette's button colour, and the labels' text stands out from it.
            const QColor face = twtest::Rgb(theme.palette.color(QPalette::Button));
            // Samples a point 4 pixels in from the body's bottom right corner, mapped into the
            // grabbed image's coordinates. That spot is expected to show the bare face colour.
            const QPoint corner = form->Body()->mapTo(form, QPoint(form->Body()->width() - 4, form->Body()->height() - 4));
            EXPECT_EQ(twtest::Pixel(image, corner.x(), corner.y()), face);
            // extreme starts at the face's lightness. For a light face it follows the darkest
            // pixel; for a dark face it follows the brightest. For example, a dark face of 0.21
            // with text at 0.90 ends with a difference of 0.69.
            double extreme = Lightness(face);
            // The scan skips the header and a 2 pixel border, so frame edges are not mistaken for
            // label text.
            for (int y = TContraptionForm::HeaderHeight + 2; y < image.height() - 2; ++y)
                for (int x = 2; x < image.width() - 2; ++x) {
                    const double l = Lightness(twtest::Pixel(image, x, y));
                    extreme = Lightness(face) > 0.5 ? std::min(extreme, l) : std::max(extreme, l);
                }
            EXPECT_GT(std::abs(extreme - Lightness(face)), 0.5);
            // The contraption is reset before the posted deletions are flushed. This way the
            // editor is gone while this iteration's pane still exists.
            contraption.reset();
            twtest::FlushDeletes();
        }
    }
}

// Every editor's captions show their whole text inside the window, clear of its
// border, and apart from the captions beside them.
TEST(EditorLook, CaptionsShowWholeAndApart) {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    pane.resize(900, 600);
    pane.show();
    InstallEditorWindows(pane);
    TContraptionFactory& factory = TContraptionFactory::Instance();
    // Walks every registered maker and skips kinds without an editor, so any new kind with an
    // editor is checked too.
    for (int k = 0; k < factory.MakerCount(); ++k) {
        if (!factory.Maker(k)->HasEditor()) continue;
        const std::string kind = factory.Maker(k)->KindName();
        SCOPED_TRACE(kind);
        std::unique_ptr<TWeavingContraption> contraption(TContraptionFactory::Instance().CreateByKind(&engine, kind, ""));
        ASSERT_TRUE(contraption);
        contraption->ShowEditor();
        auto* form = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
        ASSERT_NE(form, nullptr);
        struct Caption {
            QString text;
            QRect ink;  // where the text is drawn, in the window's coordinates
        };
        std::vector<Caption> captions;
        // findChildren searches all descendants here, not only direct children. Hidden, empty and
        // word-wrapped labels are skipped because a wrapped text has no single-line width to
        // compare.
        for (QLabel* label : form->Body()->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
            const QString text = label->text();
            SCOPED_TRACE(text.toStdString());
            const int width = QFontMetrics(label->font()).horizontalAdvance(text);
            const QRect box = label->contentsRect();
            EXPECT_LE(width, box.width()) << "cut off";
            const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
            // For example, with a box starting at 10 and 100 pixels wide and text 60 wide: centred
            // gives 10+20=30, right-aligned gives 10+99+1-60=50, and left gives 10.
            const int left = align & Qt::AlignHCenter ? box.left() + (box.width() - width) / 2
                             : align & Qt::AlignRight ? box.right() + 1 - width
                                                      : box.left();
            // The ink is clamped to the box, so text that is too wide (already reported as cut
            // off) does not also produce border errors outside the label.
            const QRect ink(label->mapTo(form, QPoint(std::max(left, box.left()), box.top())),
                            QSize(std::min(width, box.width()), box.height()));
            EXPECT_GE(ink.left(), 2) << "at the window's border";
            // right() is the last pixel column, so this bound leaves columns width-2 and width-1
            // clear. That matches the 2 pixel margin on the left.
            EXPECT_LE(ink.right(), form->width() - 3) << "at the window's border";
            captions.push_back({text, ink});
        }
        // Captions side by side keep at least two spaces between them.
        const int twoSpaces = QFontMetrics(form->Body()->font()).horizontalAdvance(QStringLiteral("  "));
        for (const Caption& a : captions)
            for (const Caption& b : captions) {
                // Each pair is compared once with a as the left caption. Captions with equal left
                // edges are compared both ways.
                if (&a == &b || a.ink.left() > b.ink.left()) continue;
                // Captions that do not share any rows are not side by side, so they are skipped.
                if (a.ink.bottom() < b.ink.top() || b.ink.bottom() < a.ink.top()) continue;
                // The gap counts the pixel columns strictly between the captions. For example,
                // a.right 50 and b.left 60 give 9.
                EXPECT_GE(b.ink.left() - a.ink.right() - 1, twoSpaces)
                    << "\"" << a.text.toStdString() << "\" runs into \"" << b.text.toStdString() << "\"";
            }
        contraption.reset();
        twtest::FlushDeletes();
    }
}
