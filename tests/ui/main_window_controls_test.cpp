// The knobs and sliders of the editors in the window: the readout in the
// editor's own format, a typed value and a burst of the wheel, each one step of
// the history; the wheel turns the control under the pointer and scrolls a pane
// only where there is none.
#include <QLineEdit>
#include <QScrollBar>

#include "contraptions/RingAM.h"
#include "controls/patternedscrollbox.h"
#include "controls/valueentry.h"
#include "main_window_fixture.h"

namespace {

class MainWindowControlsTest : public MainWindowTest {
protected:
    const TDocumentHistory& History() { return form->Document().History(); }
    // Whatever the last gesture did is a step now (or nothing, when it changed nothing).
    std::size_t Settled() {
        QCoreApplication::processEvents();
        form->CommitGesture();
        return History().Position();
    }
    // Waits for the history to take the gesture just made as its next step.
    void ExpectOneStep(std::size_t before, const std::string& name) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return History().Position() > before; }, 3000)) << name;
        EXPECT_EQ(History().Position(), before + 1);
        EXPECT_EQ(History().UndoName(), name);
    }
    template <class W>
    W* Shown() const {
        for (W* w : form->findChildren<W*>())
            if (w->isVisible()) return w;
        return nullptr;
    }
    QPoint InForm(QWidget* w, QPoint at) const { return w->mapTo(form.get(), at); }
};

}  // namespace

TEST_F(MainWindowControlsTest, ATypedValueAndAWheelBurstAreOneStepEach) {
    NXPatcherNode* node = Add("RingAM", 20, 20);
    ASSERT_TRUE(node);
    TContraptionForm* editor = OpenEditor(node);
    ASSERT_TRUE(editor);
    auto& ring = *static_cast<QWRingAM*>(Of(node)->Processor());
    auto* knob = editor->findChild<NXDWKnob*>("FrequencyKnob");
    ASSERT_TRUE(knob);
    const QPoint centre = knob->rect().center();

    // Hovered, the knob shows its value as the editor writes frequencies.
    // (The pointer travels there: Qt takes the first move after a double click
    // as the end of the click and enters nothing.)
    QTest::mouseMove(form.get(), InForm(knob, centre) + QPoint(0, 30));
    QTest::mouseMove(form.get(), InForm(knob, centre));
    NXValueReadout* readout = Shown<NXValueReadout>();
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->text(), "440.00 Hz");

    // A typed value goes through the editor to the property, as one step.
    std::size_t before = Settled();
    QTest::mouseDClick(knob, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier, centre);
    NXValueEntry* entry = Shown<NXValueEntry>();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->text(), "440.00 Hz");
    entry->selectAll();
    QTest::keyClicks(entry, "1000 Hz");
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(ring.Frequency.Value(), 1000.0);
    EXPECT_FALSE(Shown<NXValueEntry>());
    ExpectOneStep(before, "Frequency");
    EXPECT_EQ(editor->PresetCaption(), "--");
    Action("UndoItem")->trigger();
    EXPECT_EQ(ring.Frequency.Value(), 440.0);
    Action("RedoItem")->trigger();
    EXPECT_EQ(ring.Frequency.Value(), 1000.0);

    // Three notches of the wheel, a fiftieth of the range each, make one step.
    editor = Editor(node);
    knob = editor->findChild<NXDWKnob*>("FrequencyKnob");
    before = Settled();
    for (int i = 0; i < 3; ++i) twtest::Wheel(form.get(), InForm(knob, centre), 1);
    EXPECT_NEAR(ring.Frequency.Value(), 1000.0 + 3 * 0.02 * (1500.0 - 20.0), 1e-9);
    ExpectOneStep(before, "Frequency");
    // With Shift a notch is a tenth of that.
    before = Settled();
    twtest::Wheel(form.get(), InForm(knob, centre), -1, Qt::ShiftModifier);
    EXPECT_NEAR(ring.Frequency.Value(), 1088.8 - 0.002 * 1480.0, 1e-9);
    ExpectOneStep(before, "Frequency");
}

TEST_F(MainWindowControlsTest, TheWheelScrollsAPaneOnlyWhereNoControlIsUnderThePointer) {
    NXPatcherNode* node = Add("RingAM", 20, 20);
    TContraptionForm* editor = OpenEditor(node);
    ASSERT_TRUE(editor);
    auto& ring = *static_cast<QWRingAM*>(Of(node)->Processor());
    auto* pane = Widget<TPatternedScrollBox>("ScrollBox");
    // The editor far down, the pane scrolled to it.
    editor->SetBounds(0, 1200, editor->width(), editor->height());
    const int bottom = pane->verticalScrollBar()->maximum();
    ASSERT_GT(bottom, 0);
    pane->SetVertPosition(bottom);
    auto* knob = editor->findChild<NXDWKnob*>("FrequencyKnob");
    ASSERT_TRUE(knob->isVisible());

    twtest::Wheel(form.get(), InForm(knob, knob->rect().center()), -1);
    EXPECT_LT(ring.Frequency.Value(), 440.0);
    EXPECT_EQ(pane->VertPosition(), bottom);
    // Over the knob's caption, and over the pane's background, it scrolls.
    QLabel* caption = nullptr;
    for (QLabel* label : editor->findChildren<QLabel*>())
        if (label->text() == "Frequency") caption = label;
    ASSERT_TRUE(caption);
    twtest::Wheel(form.get(), InForm(caption, caption->rect().center()), 1);
    EXPECT_LT(pane->VertPosition(), bottom);
    pane->SetVertPosition(bottom);
    twtest::Wheel(form.get(), InForm(pane->viewport(), QPoint(editor->x() + editor->width() + 20, 10)), 1);
    EXPECT_LT(pane->VertPosition(), bottom);

    // The patcher pane scrolls with the wheel over its background as well.
    NXPatcherNode* far = Add("TestGen", 20, viewport->height() + 400);
    ASSERT_TRUE(far);
    patcher->UpdateExtent();
    const int top = far->Top();
    twtest::Wheel(form.get(), InForm(viewport, QPoint(viewport->width() - 10, 10)), -2);
    EXPECT_LT(far->Top(), top);
}
