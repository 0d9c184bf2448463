// The editor windows of the effect and filter kinds: SDelay, Flanger, 5Combs,
// NastyReverb and SSpat, driven by mouse and key events on their controls.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <functional>
#include <string>

#include "../controls/widget_test_support.h"
#include "contraptions/CmixReverb.h"
#include "contraptions/Combs5.h"
#include "contraptions/Flanger.h"
#include "contraptions/SDelay.h"
#include "contraptions/SSpat.h"
#include "contraptions/ui/CmixReverbFrm.h"
#include "contraptions/ui/Combs5Frm.h"
#include "contraptions/ui/FlangerFrm.h"
#include "contraptions/ui/SDelayFrm.h"
#include "contraptions/ui/SSpatFrm.h"
#include "controls/NXDWRangeSlider.h"
#include "controls/PianoNotesFrm.h"
#include "controls/nxpianokeyboard.h"
#include "controls/trigsplineedit.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"

using namespace twtest;

namespace {

// One contraption of a kind with its real editor open in a shown pane.
template <class Form, class Processor>
struct EffectRig {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    TContraptionMaker* maker = nullptr;
    Form* form = nullptr;

    // The maker's editor creator is replaced before the contraption is created. ShowEditor then
    // builds Form inside this pane, which is why the static_cast to Form holds.
    explicit EffectRig(const char* kind) {
        pane.resize(700, 500);
        pane.show();
        maker = TContraptionFactory::Instance().FindMaker(kind);
        maker->SetEditorCreator([this](TWeavingContraption& c) -> TContraptionEditor* { return new Form(c, pane); });
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, kind, ""));
        contraption->ShowEditor();
        form = static_cast<Form*>(contraption->EditorState().Editor());
    }
    // Resetting the contraption first closes its editor. The creator is then cleared so a later
    // rig for the same kind installs its own. Finally, pending deletions run while the pane is
    // still alive.
    ~EffectRig() {
        contraption.reset();
        maker->SetEditorCreator({});
        FlushDeletes();
    }
    // Casts the processor to the kind's processor type. It is only correct when the rig's kind
    // matches Processor, as in the aliases below.
    Processor& P() { return *static_cast<Processor*>(contraption->Processor()); }
    template <class T = QWidget>
    T* Find(const QString& name) {
        // The template keyword is needed because form's type depends on a template parameter.
        // EXPECT_NE only records a failure and still returns null, so callers ASSERT before use.
        T* w = form->template findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
};

using DelayRig = EffectRig<TSDelayForm, QWSDelay>;
using FlangerRig = EffectRig<TFlangerForm, QWFlanger>;
using CombsRig = EffectRig<TCombs5Form, QW5Combs>;
using ReverbRig = EffectRig<TCmixReverbForm, QWCmixReverb>;
using SpatRig = EffectRig<TSSpatForm, QWSSpat>;

// An edit counts as grey when its active text colour equals its disabled text colour. This is how
// the editors mark text they did not apply.
bool Grey(const QLineEdit* edit) {
    return Rgb(edit->palette().color(QPalette::Active, QPalette::Text)) ==
           Rgb(edit->palette().color(QPalette::Disabled, QPalette::Text));
}

// Drags a horizontal slider's thumb by dx pixels (the slider moves relative to
// the pointer, so where it is pressed does not matter).
void DragSlider(QWidget* slider, int dx) {
    // The drag passes through a midpoint, so the slider sees at least two moves. It starts at the
    // centre because only the pointer's offset matters.
    const QPoint from(slider->width() / 2, slider->height() / 2);
    Drag(slider, from, {from + QPoint(dx / 2, 0), from + QPoint(dx, 0)});
}

// Types text into an edit, replacing what it held, one key at a time.
void Retype(QLineEdit* edit, const QString& text) {
    // Unlike the dialog helper, this clears with Backspace and then types one key at a time. Every
    // intermediate text, such as "2", "20", "200", reaches the editor's edit handler.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Runs action on the note picker once it is showing.
void WhenPickerShows(std::function<void(TPianoNotes*)> action) {
    // A zero timer fires only once an event loop runs, which here is the picker's modal loop. The
    // lambda keeps its own copy of action.
    QTimer::singleShot(0, [action] {
        auto* picker = qobject_cast<TPianoNotes*>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "no note picker showing";
            return;
        }
        action(picker);
        // The QPointer becomes null once the picker is deleted, so the watchdog below does nothing
        // for a picker that is gone.
        QPointer<TPianoNotes> guard(picker);
        // If the picker still exists two seconds later, the test fails and done(-2) ends its loop,
        // so the test does not hang.
        QTimer::singleShot(2000, [guard] {
            if (!guard) return;
            ADD_FAILURE() << "the note picker did not close";
            guard->done(-2);
        });
    });
}

}  // namespace

// ---- registration ----

TEST(EffectEditors, EachKindOpensItsEditorWithItsHelpTopic) {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    pane.resize(700, 500);
    pane.show();
    InstallEditorWindows(pane);
    struct Case {
        const char* kind;
        int topic;
        std::function<bool(QObject*)> isForm;
    };
    const Case cases[] = {
        {"SDelay", 1008, [](QObject* o) { return qobject_cast<TSDelayForm*>(o) != nullptr; }},
        {"5Combs", 1012, [](QObject* o) { return qobject_cast<TCombs5Form*>(o) != nullptr; }},
        {"NastyReverb", 1009, [](QObject* o) { return qobject_cast<TCmixReverbForm*>(o) != nullptr; }},
        {"SSpat", 1020, [](QObject* o) { return qobject_cast<TSSpatForm*>(o) != nullptr; }},
        {"Flanger", 1010, [](QObject* o) { return qobject_cast<TFlangerForm*>(o) != nullptr; }},
    };
    // Each case creates and resets its own contraption. The deferred deletions of all the editors
    // are flushed once, after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<TWeavingContraption> contraption(
            TContraptionFactory::Instance().CreateByKind(&engine, c.kind, ""));
        ASSERT_NE(contraption, nullptr);
        contraption->ShowEditor();
        auto* form = dynamic_cast<TContraptionForm*>(contraption->EditorState().Editor());
        ASSERT_NE(form, nullptr);
        // qobject_cast checks the concrete form class registered for the kind, not just the common
        // base.
        EXPECT_TRUE(c.isForm(form));
        EXPECT_EQ(form->HelpTopic(), c.topic);
        EXPECT_TRUE(form->isVisible());
        // Editor widths are expected to be whole multiples of 10 pixels.
        EXPECT_EQ(form->width() % 10, 0);
        contraption.reset();
    }
    // Removes the editor creators for the tested kinds before the pane goes out of scope.
    for (const Case& c : cases) TContraptionFactory::Instance().FindMaker(c.kind)->SetEditorCreator({});
    FlushDeletes();
}

// ---- SDelay ----

TEST(SDelayEditor, SwitchingUnitsConvertsTheDelaysAtTheTempo) {
    // At 120 beats per minute a semiquaver is 125 ms.
    struct Case {
        const char* name;
        int units, left, right;   // before
        Qt::Key key;              // on the units box
        int newUnits, newLeft, newRight;
        bool leftGrey;
    };
    // In semiquavers: 1 becomes 125 ms and 3 becomes 375 ms. 32 becomes 4000 ms, which is above
    // the 2000 ms limit, so left is grey; 16 becomes 2000 ms, so right is not. Key_Down on index 0
    // selects 1, and Key_Up on index 0 stays at 0.
    const Case cases[] = {
        {"200 ms become 1 semiquaver, 10 ms at least 1", 0, 200, 10, Qt::Key_Down, 1, 1, 1, false},
        {"1999 ms become 16 semiquavers", 0, 1999, 500, Qt::Key_Down, 1, 16, 4, false},
        {"1 semiquaver becomes 125 ms", 1, 1, 3, Qt::Key_Up, 0, 125, 375, false},
        {"32 semiquavers become 4000 ms, shown grey", 1, 32, 16, Qt::Key_Up, 0, 4000, 2000, true},
        {"the same units change nothing", 0, 200, 300, Qt::Key_Up, 0, 200, 300, false},
    };
    // Each case builds a new rig, so the units and delays start from the kind's defaults.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayRig rig("SDelay");
        // The tempo must give 125 ms per semiquaver for the expected conversions to hold.
        ASSERT_DOUBLE_EQ(rig.P().MsPerSemiquaver(), 125.0);
        rig.P().DelayUnits.SetValue(c.units);
        rig.P().LeftDelay.SetValue(c.left);
        rig.P().RightDelay.SetValue(c.right);
        // UpdateControls copies the preset property values into the controls before any key is
        // sent.
        rig.form->UpdateControls();
        auto* units = rig.Find<QComboBox>("UnitsComboBox");
        auto* left = rig.Find<QLineEdit>("LeftDelayEdit");
        auto* right = rig.Find<QLineEdit>("RightDelayEdit");
        auto* leftUpDown = rig.Find<TDelaySpinButtons>("LeftUpDown");
        ASSERT_TRUE(units && left && right && leftUpDown);
        units->setFocus();
        QTest::keyClick(units, c.key);
        EXPECT_EQ(units->currentIndex(), c.newUnits);
        EXPECT_EQ(rig.P().DelayUnits.Value(), c.newUnits);
        EXPECT_EQ(rig.P().LeftDelay.Value(), c.newLeft);
        EXPECT_EQ(rig.P().RightDelay.Value(), c.newRight);
        EXPECT_EQ(left->text().toInt(), c.newLeft);
        EXPECT_EQ(right->text().toInt(), c.newRight);
        EXPECT_EQ(Grey(left), c.leftGrey);
        EXPECT_FALSE(Grey(right));
        // The spin range is 1 to 32 in semiquavers and 20 to 2000 in milliseconds.
        EXPECT_EQ(leftUpDown->Min(), c.newUnits == 1 ? 1 : 20);
        EXPECT_EQ(leftUpDown->Max(), c.newUnits == 1 ? 32 : 2000);
    }
}

TEST(SDelayEditor, TypedDelaysApplyOnlyInRangeAndGreyTheRest) {
    // Every keystroke is an edit: "2001" passes 20 and 200 on the way.
    struct Case {
        int units;
        const char* typed;
        int value;  // LeftDelay afterwards, from 200 (ms) or 4 (semiquavers)
        bool grey;
    };
    // Traces: "2001" applies 20 and then 200, and the final 2001 is out of range. "12x" never
    // reaches 20. "33" stops at 3. "99999999999" stops at 9. A leading space is accepted, so " 75"
    // applies 75.
    const Case cases[] = {
        {0, "350", 350, false}, {0, "19", 200, true},  {0, "2001", 200, true}, {0, "12x", 200, true},
        {0, " 75", 75, false},  {0, "-30", 200, true}, {1, "32", 32, false},   {1, "33", 3, true},
        {1, "0", 4, true},      {1, "99999999999", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DelayRig rig("SDelay");
        rig.P().DelayUnits.SetValue(c.units);
        rig.P().LeftDelay.SetValue(c.units ? 4 : 200);
        rig.form->UpdateControls();
        auto* edit = rig.Find<QLineEdit>("LeftDelayEdit");
        ASSERT_NE(edit, nullptr);
        Retype(edit, c.typed);
        EXPECT_EQ(rig.P().LeftDelay.Value(), c.value);
        EXPECT_EQ(Grey(edit), c.grey);
        EXPECT_EQ(rig.P().RightDelay.Value(), 200);
        // Grey text is left exactly as typed, with the cursor at its end. The editor does not
        // rewrite the edit.
        EXPECT_EQ(edit->text(), QString(c.typed));
        EXPECT_EQ(edit->cursorPosition(), int(std::strlen(c.typed)));
        // The spin position is only compared for valid text, because grey text leaves the buttons
        // at the last applied value.
        if (!c.grey) EXPECT_EQ(rig.Find<TDelaySpinButtons>("LeftUpDown")->Position(), c.value);
    }
    // Emptying the edit changes nothing.
    DelayRig rig("SDelay");
    // Clearing the right edit tests the empty case. It must neither apply a value nor turn grey.
    auto* edit = rig.Find<QLineEdit>("RightDelayEdit");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(rig.P().RightDelay.Value(), 200);
    EXPECT_FALSE(Grey(edit));
}

TEST(SDelayEditor, SpinButtonsAndArrowKeysStepWithinTheRange) {
    DelayRig rig("SDelay");
    auto* edit = rig.Find<QLineEdit>("LeftDelayEdit");
    auto* upDown = rig.Find<TDelaySpinButtons>("LeftUpDown");
    ASSERT_TRUE(edit && upDown);
    auto* up = upDown->findChild<QToolButton*>("Up");
    auto* down = upDown->findChild<QToolButton*>("Down");
    ASSERT_TRUE(up && down);
    // The default is 200 ms, so one click up gives 201. The two clicks down after it give 199.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(rig.P().LeftDelay.Value(), 201);
    EXPECT_EQ(edit->text(), "201");
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(rig.P().LeftDelay.Value(), 199);
    EXPECT_EQ(rig.P().RightDelay.Value(), 200);

    // A grey text leaves the buttons at the last valid value.
    Retype(edit, "5");
    EXPECT_TRUE(Grey(edit));
    // The grey "5" left the buttons at 199, so Up gives 200. It also rewrites the edit and clears
    // the grey.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(edit->text(), "200");
    EXPECT_EQ(rig.P().LeftDelay.Value(), 200);
    EXPECT_FALSE(Grey(edit));

    // The ends hold.
    Retype(edit, "2000");
    // 2000 is the millisecond maximum, so Up holds it there.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(rig.P().LeftDelay.Value(), 2000);
    EXPECT_EQ(edit->text(), "2000");
    // The edit needs focus before the arrow keys sent to it are handled as steps.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(rig.P().LeftDelay.Value(), 1999);
    // Typing "20" passes through "2", which is grey, and then applies 20. Down at the minimum then
    // holds at 20.
    Retype(edit, "20");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(rig.P().LeftDelay.Value(), 20);
}

TEST(SDelayEditor, KnobsSetFeedbackAndMix) {
    DelayRig rig("SDelay");
    struct Case {
        const char* knob;
        SGDoubleProperty QWSDelay::*property;
    };
    // The pointer to member lets one loop drive both knobs against their own properties.
    for (const Case& c : {Case{"FeedbackKnob", &QWSDelay::Feedback}, Case{"WetDryMixKnob", &QWSDelay::WetDryMix}}) {
        SCOPED_TRACE(c.knob);
        auto* knob = rig.Find<NXDWKnob>(c.knob);
        ASSERT_NE(knob, nullptr);
        const double before = (rig.P().*c.property).Value();
        // The drag goes straight down by 20 pixels in two moves, which lowers the value.
        Drag(knob, QPoint(18, 30), {QPoint(18, 40), QPoint(18, 50)});  // downwards: less
        EXPECT_LT((rig.P().*c.property).Value(), before);
        EXPECT_DOUBLE_EQ((rig.P().*c.property).Value(), knob->Value());
    }
}

TEST(SDelayEditor, RecalledPresetMovesTheControlsWithoutWritingBack) {
    DelayRig rig("SDelay");
    QWSDelay& d = rig.P();
    d.DelayUnits.SetValue(1);
    d.LeftDelay.SetValue(3);
    // The value is written straight to the property, bypassing the editor's range check.
    d.RightDelay.SetValue(40);  // beyond 32 semiquavers: grey
    d.Feedback.SetValue(0.75);
    d.WetDryMix.SetValue(0.25);
    // The preset stores semiquaver units and the values above. The changes after it make the
    // controls differ before the recall.
    rig.contraption->StorePreset(4);
    d.DelayUnits.SetValue(0);
    d.LeftDelay.SetValue(500);
    d.Feedback.SetValue(0.1);
    rig.form->UpdateControls();

    auto* units = rig.Find<QComboBox>("UnitsComboBox");
    auto* left = rig.Find<QLineEdit>("LeftDelayEdit");
    auto* right = rig.Find<QLineEdit>("RightDelayEdit");
    QSignalSpy unitSpy(units, &QComboBox::currentIndexChanged), textSpy(left, &QLineEdit::textChanged),
        knobSpy(rig.Find<NXDWKnob>("FeedbackKnob"), &NXDWKnob::OnChange);
    rig.contraption->RecallPreset(4);
    rig.form->UpdateControls();
    // Moving the controls during the recall must emit none of their change signals. Otherwise the
    // controls would write values back into the properties.
    EXPECT_EQ(unitSpy.count() + textSpy.count() + knobSpy.count(), 0);
    EXPECT_EQ(units->currentIndex(), 1);
    EXPECT_EQ(left->text(), "3");
    EXPECT_EQ(right->text(), "40");
    EXPECT_FALSE(Grey(left));
    EXPECT_TRUE(Grey(right));
    EXPECT_EQ(rig.Find<TDelaySpinButtons>("LeftUpDown")->Max(), 32);
    EXPECT_DOUBLE_EQ(rig.Find<NXDWKnob>("FeedbackKnob")->Value(), 0.75);
    EXPECT_DOUBLE_EQ(rig.Find<NXDWKnob>("WetDryMixKnob")->Value(), 0.25);
    // The properties keep the recalled values, including the out-of-range 40.
    EXPECT_EQ(d.DelayUnits.Value(), 1);
    EXPECT_EQ(d.LeftDelay.Value(), 3);
    EXPECT_EQ(d.RightDelay.Value(), 40);
    // Preset slot 4 is captioned "5".
    EXPECT_EQ(rig.form->PresetCaption(), "5");
}

// ---- Flanger and NastyReverb ----

TEST(FlangerEditor, SlidersSetTheirPropertiesAndFollowPresets) {
    FlangerRig rig("Flanger");
    QWFlanger& f = rig.P();
    struct Case {
        const char* slider;
        SGDoubleProperty QWFlanger::*property;
        int dx;
    };
    const Case cases[] = {{"RateSlider", &QWFlanger::Rate, 30},
                          {"FeedbackSlider", &QWFlanger::Feedback, -40},
                          {"WetnessSlider", &QWFlanger::WetDryMix, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.Find<NXDWSlider>(c.slider);
        ASSERT_NE(slider, nullptr);
        const double before = (f.*c.property).Value();
        DragSlider(slider, c.dx);
        EXPECT_DOUBLE_EQ((f.*c.property).Value(), slider->Value());
        // A positive dx must raise the property and a negative dx must lower it.
        EXPECT_EQ((f.*c.property).Value() > before, c.dx > 0);
    }
    // Feedback stays at or below 0.95 after the drags.
    EXPECT_LE(f.Feedback.Value(), 0.95);

    // The range slider moves both ends together, on a logarithmic scale.
    auto* range = rig.Find<NXDWRangeSlider>("FrequencyRangeSlider");
    ASSERT_NE(range, nullptr);
    // The range slider starts at 440 and 1600.
    EXPECT_NEAR(range->Value0(), 440.0, 1e-6);
    EXPECT_NEAR(range->Value1(), 1600.0, 1e-6);
    DragSlider(range, 20);
    EXPECT_DOUBLE_EQ(f.MinFrequency.Value(), range->Value0());
    EXPECT_DOUBLE_EQ(f.MaxFrequency.Value(), range->Value1());
    EXPECT_GT(f.MinFrequency.Value(), 440.0);
    // On a logarithmic scale both ends move by the same factor, so the ratio stays 1600/440, about
    // 3.64.
    EXPECT_NEAR(f.MaxFrequency.Value() / f.MinFrequency.Value(), 1600.0 / 440.0, 1e-9);

    f.MinFrequency.SetValue(100.0);
    f.MaxFrequency.SetValue(2000.0);
    f.Rate.SetValue(0.01);
    rig.form->UpdateControls();
    EXPECT_NEAR(range->Value0(), 100.0, 1e-6);
    EXPECT_NEAR(range->Value1(), 2000.0, 1e-6);
    // 0.001 to 100 spans five decades. log10(0.01) is -2, which is 1 decade above -3, giving a
    // position of 1/5 = 0.2.
    EXPECT_NEAR(rig.Find<NXDWSlider>("RateSlider")->Position(), 0.2, 1e-9);  // 0.001..100 by decades
}

TEST(NastyReverbEditor, SlidersSetReverbTimeAndMix) {
    ReverbRig rig("NastyReverb");
    auto* time = rig.Find<NXDWSlider>("ReverbTimeSlider");
    auto* wet = rig.Find<NXDWSlider>("WetnessSlider");
    ASSERT_TRUE(time && wet);
    EXPECT_NEAR(time->Value(), 1.0, 1e-9);
    EXPECT_NEAR(wet->Value(), 0.5, 1e-9);
    DragSlider(time, 40);
    DragSlider(wet, -30);
    EXPECT_GT(rig.P().ReverbTime.Value(), 1.0);
    EXPECT_DOUBLE_EQ(rig.P().ReverbTime.Value(), time->Value());
    EXPECT_LT(rig.P().WetDryMix.Value(), 0.5);
    EXPECT_DOUBLE_EQ(rig.P().WetDryMix.Value(), wet->Value());
    rig.P().ReverbTime.SetValue(10.0);
    rig.P().WetDryMix.SetValue(0.0);
    rig.form->UpdateControls();
    // ReverbTime 10 puts the time slider at its top position. WetDryMix 0 puts the wet slider at
    // its bottom.
    EXPECT_DOUBLE_EQ(time->Position(), 1.0);
    EXPECT_DOUBLE_EQ(wet->Position(), 0.0);
}

// ---- 5Combs ----

TEST(Combs5Editor, NotesNameTheNearestKeyGreyWhenOutOfTune) {
    struct Case {
        double frequency;
        const char* note;
        bool inTune;
    };
    // 440.2 still names a5 in tune, while 440.3 is out of tune, so the tolerance lies between
    // them. Frequencies at the ends of the keyboard, 16 and 2000, name the end notes c1 and b7,
    // shown out of tune.
    const Case cases[] = {
        {440.0, "a5", true},  {440.2, "a5", true},   {440.3, "a5", false}, {261.63, "c5", true},
        {450.0, "a5", false}, {16.0, "c1", false},   {2000.0, "b7", false}, {110.0, "a3", true},
    };
    CombsRig rig("5Combs");
    auto* edit = rig.Find<QLineEdit>("Frequency2Edit");
    auto* panel = rig.Find<QLabel>("Note2Panel");
    ASSERT_TRUE(edit && panel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        Retype(edit, QString::number(c.frequency, 'f', 2));
        // The text is typed with two decimals, so the property holds the frequency rounded to
        // hundredths.
        EXPECT_DOUBLE_EQ(rig.P().Frequency[2].Value(), std::round(c.frequency * 100) / 100);
        EXPECT_EQ(panel->text().toStdString(), c.note);
        const QPalette& pal = panel->palette();
        // An out-of-tune note is drawn in the palette's disabled text colour.
        EXPECT_EQ(Rgb(pal.color(QPalette::WindowText)) == Rgb(pal.color(QPalette::Disabled, QPalette::Text)),
                  !c.inTune);
    }
}

TEST(Combs5Editor, FrequencyEditsApplyOnlyInRange) {
    struct Case {
        const char* typed;
        double value;  // Frequency_0 afterwards, from 110
        bool grey;
    };
    // The range is 16 to 2000. "2000.5" leaves 2000 applied on the way. "15.9" never reaches 16.
    // "1e3" is read as 1000. "abc" is never a number.
    const Case cases[] = {{"440", 440.0, false}, {"16", 16.0, false},   {"2000.5", 2000.0, true},
                          {"15.9", 110.0, true}, {"1e3", 1000.0, false}, {"abc", 110.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CombsRig rig("5Combs");
        auto* edit = rig.Find<QLineEdit>("Frequency0Edit");
        auto* slider = rig.Find<NXDWSlider>("Frequency0Slider");
        ASSERT_TRUE(edit && slider);
        Retype(edit, c.typed);
        EXPECT_DOUBLE_EQ(rig.P().Frequency[0].Value(), c.value);
        EXPECT_EQ(Grey(edit), c.grey);
        // The tolerance is relative because the frequencies span 16 to 2000.
        EXPECT_NEAR(slider->Value(), c.value, c.value * 1e-9);
    }
}

TEST(Combs5Editor, SlidersSetTheirCombAndTheEditFollows) {
    CombsRig rig("5Combs");
    QW5Combs& combs = rig.P();
    auto* freq = rig.Find<NXDWSlider>("Frequency3Slider");
    auto* edit = rig.Find<QLineEdit>("Frequency3Edit");
    ASSERT_TRUE(freq && edit);
    DragSlider(freq, -30);
    EXPECT_LT(combs.Frequency[3].Value(), 880.0);
    EXPECT_DOUBLE_EQ(combs.Frequency[3].Value(), freq->Value());
    // The edit follows the slider's value and shows two decimals.
    EXPECT_EQ(edit->text(), QString::number(freq->Value(), 'f', 2));
    EXPECT_FALSE(Grey(edit));
    // Only the dragged comb changes; comb 2 keeps 440.
    EXPECT_EQ(combs.Frequency[2].Value(), 440.0);

    struct Case {
        const char* slider;
        SGDoubleProperty* property;
        double before;
    };
    // The before values are the kind's defaults. Each slider is dragged right, so its property
    // must rise above its default.
    const Case cases[] = {{"Reverb1Slider", &combs.ReverbTime[1], 2.0},
                          {"Gain4Slider", &combs.Gain[4], 0.0625},
                          {"InputGainSlider", &combs.InputGain, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.Find<NXDWSlider>(c.slider);
        ASSERT_NE(slider, nullptr);
        DragSlider(slider, 25);
        EXPECT_GT(c.property->Value(), c.before);
        EXPECT_DOUBLE_EQ(c.property->Value(), slider->Value());
    }
    // The neighbouring combs' reverb and gain keep their defaults.
    EXPECT_DOUBLE_EQ(combs.ReverbTime[0].Value(), 1.0);
    EXPECT_DOUBLE_EQ(combs.Gain[3].Value(), 0.125);
}

TEST(Combs5Editor, NotePanelPicksANote) {
    CombsRig rig("5Combs");
    auto* panel = rig.Find<QLabel>("Note1Panel");
    auto* edit = rig.Find<QLineEdit>("Frequency1Edit");
    ASSERT_TRUE(panel && edit);
    // The value -2 marks that the callback never ran, which keeps it apart from any key number.
    int preselected = -2;
    WhenPickerShows([&preselected](TPianoNotes* picker) {
        preselected = picker->Keyboard->SelectedKey();
        const QRect key = picker->Keyboard->KeyRect(60);
        const QPoint at(key.center().x(), key.bottom() - 5);
        QTest::mousePress(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(picker->Keyboard, Qt::LeftButton, Qt::NoModifier, at);
    });
    // The click opens the modal picker. mouseClick returns only after the scheduled callback has
    // closed it.
    QTest::mouseClick(panel, Qt::LeftButton);
    // The picker opens at the panel's current note: 220 Hz gives key 57.
    EXPECT_EQ(preselected, 57);  // 220 Hz is a4
    // Key 60 puts 261.63 in the edit and rounds the property to it. The slider keeps the unrounded
    // 261.6256.
    EXPECT_EQ(edit->text(), "261.63");
    EXPECT_DOUBLE_EQ(rig.P().Frequency[1].Value(), 261.63);
    EXPECT_EQ(panel->text(), "c5");
    EXPECT_NEAR(rig.Find<NXDWSlider>("Frequency1Slider")->Value(), 261.6256, 1e-3);

    // Cancelling changes nothing.
    WhenPickerShows([](TPianoNotes* picker) { picker->Button1->click(); });
    // Per the preceding comment, Button1 cancels, so the frequency must still be 261.63.
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(rig.P().Frequency[1].Value(), 261.63);
}

TEST(Combs5Editor, RecalledPresetMovesEverySliderAndEdit) {
    CombsRig rig("5Combs");
    QW5Combs& combs = rig.P();
    combs.InputGain.SetValue(0.5);
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        combs.Frequency[k].SetValue(100.0 * (k + 1));
        combs.ReverbTime[k].SetValue(0.5 + k);
        combs.Gain[k].SetValue(0.25 * k);
    }
    rig.contraption->StorePreset(0);
    // The frequencies are changed and shown before the recall, so the recall has to move every
    // control back.
    for (int k = 0; k < QW5Combs::CombCount; ++k) combs.Frequency[k].SetValue(1000.0);
    rig.form->UpdateControls();
    rig.contraption->RecallPreset(0);
    rig.form->UpdateControls();
    EXPECT_NEAR(rig.Find<NXDWSlider>("InputGainSlider")->Value(), 0.5, 1e-9);
    for (int k = 0; k < QW5Combs::CombCount; ++k) {
        SCOPED_TRACE(k);
        // Control names are built from the comb index, for example "Frequency2Slider" for k = 2.
        const QByteArray n = QByteArray::number(k);
        EXPECT_NEAR(rig.Find<NXDWSlider>("Frequency" + n + "Slider")->Value(), 100.0 * (k + 1), 1e-6);
        EXPECT_EQ(rig.Find<QLineEdit>("Frequency" + n + "Edit")->text(), QString::number(100.0 * (k + 1), 'f', 2));
        EXPECT_NEAR(rig.Find<NXDWSlider>("Reverb" + n + "Slider")->Value(), 0.5 + k, 1e-9);
        EXPECT_NEAR(rig.Find<NXDWSlider>("Gain" + n + "Slider")->Value(), 0.25 * k, 1e-9);
        EXPECT_DOUBLE_EQ(combs.Frequency[k].Value(), 100.0 * (k + 1));
    }
}

// ---- SSpat ----

TEST(SSpatEditor, ViewDragsMoveRotateAndScaleThePath) {
    // The view is 121 pixels square: a pixel is 2/121 of the -1..1 range.
    constexpr double px = 2.0 / 121.0;
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        QPoint from;
        std::vector<QPoint> path;
        double originX, originY, rotation, scale;
    };
    // Screen y grows downwards while origin y grows upwards. So (60,60) to (90,50) gives 30 px
    // right and 10 px up. Shift-dragging 121 px down would give a scale of 1-2 = -1, which clamps
    // to 0.1. Ctrl-dragging 120 px up gives about 12.46, above TwoPi, so one TwoPi is taken off.
    const Case cases[] = {
        {"a plain drag moves the origin", Qt::NoModifier, {60, 60}, {{70, 55}, {90, 50}}, 30 * px, 10 * px, 0, 1},
        {"the origin stays within the view", Qt::NoModifier, {10, 60}, {{60, 60}, {120, 60}, {120, 0}, {121, -10}},
         1.0, 1.0, 0, 1},
        {"Shift-dragging up scales", Qt::ShiftModifier, {60, 60}, {{60, 50}, {70, 40}}, 0, 0, 0, 1 + 20 * px},
        {"scaling stops at 0.1", Qt::ShiftModifier, {60, 0}, {{60, 120}, {60, 121}}, 0, 0, 0, 0.1},
        {"Ctrl-dragging up the whole view rotates about 4 pi, wrapped", Qt::ControlModifier, {60, 120},
         {{60, 90}, {60, 60}, {60, 30}, {60, 0}}, 0, 0, 120 * px * 6.283 - TSSpatForm::TwoPi, 1},
        {"Ctrl-dragging down rotates backwards", Qt::ControlModifier, {60, 0}, {{60, 30}}, 0, 0, -30 * px * 6.283, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatRig rig("SSpat");
        QWidget* view = rig.Find("PaintBox1");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->size(), QSize(121, 121));
        // The press, moves and release carry the same modifiers. The move after release has no
        // button and must change nothing.
        QTest::mousePress(view, Qt::LeftButton, c.modifiers, c.from);
        for (const QPoint& p : c.path) SendMove(view, p, Qt::LeftButton, c.modifiers);
        QTest::mouseRelease(view, Qt::LeftButton, c.modifiers, c.path.back());
        SendMove(view, {0, 0}, Qt::NoButton, c.modifiers);  // released: nothing more
        const QWSSpat& s = rig.P();
        EXPECT_NEAR(s.PathOriginX.Value(), c.originX, 1e-9);
        EXPECT_NEAR(s.PathOriginY.Value(), c.originY, 1e-9);
        EXPECT_NEAR(s.PathRotation.Value(), c.rotation, 1e-9);
        // Rotation is wrapped to stay within plus or minus TwoPi.
        EXPECT_LE(std::abs(s.PathRotation.Value()), TSSpatForm::TwoPi);
        EXPECT_NEAR(s.PathScale.Value(), c.scale, 1e-9);
        // The view draws what is heard.
        EXPECT_FLOAT_EQ(rig.form->ViewPath().OriginX(), float(s.PathOriginX.Value()));
        EXPECT_DOUBLE_EQ(rig.form->ViewPath().Scale(), s.PathScale.Value());
    }
}

// The mode is chosen by the modifiers on each move, not on the press. Each 10 pixel step up moves
// the origin, then rotates, then scales.
TEST(SSpatEditor, TheModeFollowsTheKeysDuringADrag) {
    SpatRig rig("SSpat");
    QWidget* view = rig.Find("PaintBox1");
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, {60, 60});
    SendMove(view, {60, 50}, Qt::LeftButton, Qt::NoModifier);       // moves
    SendMove(view, {60, 40}, Qt::LeftButton, Qt::ControlModifier);  // rotates
    SendMove(view, {60, 30}, Qt::LeftButton, Qt::ShiftModifier);     // scales
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, {60, 30});
    const double step = 10 * 2.0 / 121.0;
    EXPECT_NEAR(rig.P().PathOriginY.Value(), step, 1e-9);
    EXPECT_NEAR(rig.P().PathRotation.Value(), step * 6.283, 1e-9);
    EXPECT_NEAR(rig.P().PathScale.Value(), 1 + step, 1e-9);
}

TEST(SSpatEditor, EditingThePathSetsPathSegments) {
    SpatRig rig("SSpat");
    auto* spline = rig.Find<NXTrigSplineEdit>("NXTrigSplineEdit1");
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->CommaText().toStdString(), rig.P().PathSegments.String());
    // Ctrl-click on a point deletes it (never below three), so insert one on
    // the curve first: a press on the curve adds a point there.
    const std::vector<QPoint> curve = spline->SegmentPixels(1);
    ASSERT_FALSE(curve.empty());
    // The middle pixel of segment 1 lies on the drawn curve, so a press there inserts a point.
    const QPoint onCurve = curve[curve.size() / 2];
    QTest::mouseClick(spline, Qt::LeftButton, Qt::NoModifier, onCurve);
    ASSERT_EQ(spline->SegmentCount(), 4);
    EXPECT_EQ(rig.P().PathSegments.String(), spline->CommaText().toStdString());
    EXPECT_EQ(rig.form->ViewPath().Count(), 4);
}

TEST(SSpatEditor, SlidersSetTheirPropertiesAndFollowPresets) {
    SpatRig rig("SSpat");
    QWSSpat& s = rig.P();
    struct Case {
        const char* slider;
        SGDoubleProperty* property;
        double before, recalled;
        int dx;
    };
    // before holds each slider's default value. recalled is written straight to the property
    // afterwards, to check that UpdateControls moves every slider together.
    const Case cases[] = {
        {"RateSlider", &s.TrajectoryRate, 0.5, -3.0, 20},     {"ScaleSlider", &s.SpaceScale, 1.0, 20.0, 20},
        {"DopplerSlider", &s.DopplerAmount, 1.0, 0.0, -20},   {"AmpSlider", &s.AmplitudeAmount, 1.0, 0.5, -20},
        {"SeparationSlider", &s.SpeakerSeparation, 1.0, 5.5, 20}, {"ReverbSlider", &s.ReverbAmount, 1.0, 2.0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.Find<NXDWSlider>(c.slider);
        ASSERT_NE(slider, nullptr);
        EXPECT_NEAR(slider->Value(), c.before, 1e-9);
        DragSlider(slider, c.dx);
        EXPECT_EQ(c.property->Value() > c.before, c.dx > 0);
        EXPECT_NE(c.property->Value(), c.before);
        EXPECT_DOUBLE_EQ(c.property->Value(), slider->Value());
        c.property->SetValue(c.recalled);
    }
    // Five points give five segments in both the spline editor and the view's path.
    s.PathSegments.SetValue("0,0.8, -0.7,0.3, -0.5,-0.6, 0.5,-0.6, 0.7,0.3");
    s.PathOriginX.SetValue(0.25);
    rig.form->UpdateControls();
    for (const Case& c : cases) EXPECT_NEAR(rig.Find<NXDWSlider>(c.slider)->Value(), c.recalled, 1e-9) << c.slider;
    EXPECT_EQ(rig.Find<NXTrigSplineEdit>("NXTrigSplineEdit1")->SegmentCount(), 5);
    EXPECT_EQ(rig.form->ViewPath().Count(), 5);
    EXPECT_FLOAT_EQ(rig.form->ViewPath().OriginX(), 0.25f);
}

TEST(SSpatEditor, TheViewPaintsCurveStartAndOrigin) {
    SpatRig rig("SSpat");
    rig.P().PathOriginX.SetValue(0.2);
    rig.form->UpdateControls();
    auto* view = static_cast<TTrajectoryView*>(rig.Find("PaintBox1"));
    const QImage image = Grab(view);
    const SGTrigSplinePath& path = rig.form->ViewPath();
    float x = 0, y = 0;
    // Parameter 0 gives the path's start point.
    path.Evaluate(0.0, x, y);
    const QPoint start = view->PixelOf(x, y);
    // The start is drawn in red at least 2 pixels across, since the diagonal neighbour is red too.
    EXPECT_EQ(Pixel(image, start.x(), start.y()), QColor(255, 0, 0));
    EXPECT_EQ(Pixel(image, start.x() + 1, start.y() + 1), QColor(255, 0, 0));
    const QPoint origin = view->PixelOf(0.2f, 0.0f);
    // The origin mark is blue 3 pixels to its left and 3 pixels below it. The corner at (1,1)
    // shows the black background.
    EXPECT_EQ(Pixel(image, origin.x() - 3, origin.y()), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(image, origin.x(), origin.y() + 3), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(image, 1, 1), QColor(0, 0, 0));
    // The curve passes a quarter of the way round in teal.
    path.Evaluate(0.25 * path.Count(), x, y);
    const QPoint quarter = view->PixelOf(x, y);
    EXPECT_EQ(Pixel(image, quarter.x(), quarter.y()), QColor(0, 128, 128));
}
