/*
 * Drives the RingAM contraption's editor with Qt test input and checks that it reads and writes
 * the processor's Frequency and AM parameters. The RingEditor fixture builds an engine on the null
 * audio backend, creates the contraption through the factory by kind, shows its editor, and keeps
 * both the processor and the form. Each test then reaches individual controls by object name
 * through Control.
 */
#include <gtest/gtest.h>

#include <QRadioButton>
#include <memory>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/RingAM.h"
#include "contraptions/ui/RingAMFrm.h"
#include "controls/nxdwknob.h"
#include "controls/patternedscrollbox.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"

namespace {

struct RingEditor {
    // Declared first, so it outlives every other member; the contraption is created on it.
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    QWRingAM* ring = nullptr;
    TRingForm* form = nullptr;

    RingEditor() {
        pane.resize(400, 300);
        pane.show();
        // Called before the contraption is created and before ShowEditor runs.
        InstallEditorWindows(pane);
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, "RingAM", ""));
        // The static_cast relies on the factory having built a RingAM for this kind; the tests
        // read Frequency and AM through this pointer.
        ring = static_cast<QWRingAM*>(contraption->Processor());
        contraption->ShowEditor();
        // The dynamic_cast yields null when the editor is some other type, which the first test
        // asserts against.
        form = dynamic_cast<TRingForm*>(contraption->EditorState().Editor());
    }
    ~RingEditor() {
        contraption.reset();  // closes the editor
        // Runs after the reset, so whatever closing the editor leaves pending is flushed before
        // the test ends.
        twtest::FlushDeletes();
    }
    template <class W>
    W* Control(const char* name) const {
        // Qt's findChild returns null when no child of type W has this object name; form must
        // already be non-null.
        return form->findChild<W*>(QString::fromLatin1(name));
    }
};

}  // namespace

TEST(RingEditor, KnobSweepsTheCarrierFrom20To1500Hz) {
    RingEditor e;
    ASSERT_NE(e.form, nullptr);
    EXPECT_EQ(e.form->HelpTopic(), 1007);
    auto* knob = e.Control<NXDWKnob>("FrequencyKnob");
    e.form->UpdateControls();  // 440 Hz
    EXPECT_NEAR(knob->Value(), 440.0, 1e-9);
    // Starts at 440 and is dragged upward well past the knob's top, so the value stops at the 1500
    // limit instead of going beyond it.
    twtest::Drag(knob, {17, 100}, {{17, 60}, {17, -200}});  // far past the top: clamped
    EXPECT_DOUBLE_EQ(e.ring->Frequency.Value(), 1500.0);
    twtest::Drag(knob, {17, 0}, {{17, 50}});  // half of the sweep back down
    // 760 is the midpoint of 20 and 1500, so a 50-pixel drag down from the top lands half way
    // along the range.
    EXPECT_NEAR(e.ring->Frequency.Value(), 760.0, 1e-9);
}

TEST(RingEditor, RadioButtonsChooseRingOrAmplitudeModulation) {
    RingEditor e;
    auto* ringButton = e.Control<QRadioButton>("RingRadioButton");
    auto* am = e.Control<QRadioButton>("AMRadioButton");
    EXPECT_TRUE(ringButton->isChecked());
    // Clicks near the left edge at half height, inside the button, so the click toggles it as a
    // user's would.
    QTest::mouseClick(am, Qt::LeftButton, {}, QPoint(6, am->height() / 2));
    EXPECT_TRUE(e.ring->AM.Value());
    QTest::mouseClick(ringButton, Qt::LeftButton, {}, QPoint(6, ringButton->height() / 2));
    EXPECT_FALSE(e.ring->AM.Value());
}

TEST(RingEditor, RecalledPresetMovesTheControlsWithoutSettingAnything) {
    RingEditor e;
    e.ring->Frequency.SetValue(100.0);
    e.ring->AM.SetValue(true);
    e.contraption->StorePreset(0);
    e.ring->Frequency.SetValue(1000.0);
    e.ring->AM.SetValue(false);
    e.contraption->RecallPreset(0);
    // Flags are cleared after the recall, so any flag seen below can only come from UpdateControls
    // writing back to the parameters.
    e.ring->Frequency.ClearChanged();
    e.ring->AM.ClearChanged();

    e.form->UpdateControls();
    EXPECT_NEAR(e.Control<NXDWKnob>("FrequencyKnob")->Value(), 100.0, 1e-9);
    EXPECT_TRUE(e.Control<QRadioButton>("AMRadioButton")->isChecked());
    // UpdateControls must move the widgets without their change handlers setting the parameters
    // again.
    EXPECT_FALSE(e.ring->Frequency.Changed());
    EXPECT_FALSE(e.ring->AM.Changed());
    EXPECT_EQ(e.contraption->CurrentPreset(), 0);
}
