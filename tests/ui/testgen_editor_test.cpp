/*
 * Tests the TestGen contraption's editor on an engine with the Null audio backend. The fixture
 * opens the editor in a shown pane and keeps the generator, so tests can run its Process()
 * directly and measure the output peak. Tests drive the knob, the radio buttons and the frequency
 * combo's line edit, then check the generator's properties and the colour of the edit's text.
 * CapturedMessages takes over the global message sink, so the error reports for invalid text can
 * be checked.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/audiodevice.h"
#include "contraptions/TestSignalGen.h"
#include "contraptions/ui/TestSignalGenFrm.h"
#include "controls/nxdwknob.h"
#include "controls/patternedscrollbox.h"
#include "controls/widget_test_support.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"
#include "framework/usermessages.h"

namespace {

// Registers itself as the global message sink for its lifetime and records each text; on
// destruction it unregisters.
class CapturedMessages : public TUserMessages {
public:
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string&, TUserMessageIcon) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// A TestGen contraption with its editor opened the way a double click opens it.
struct TestGenEditor {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;
    QWTestSignalGenerator* generator = nullptr;
    TTestSignalGeneratorForm* form = nullptr;

    TestGenEditor() {
        pane.resize(400, 300);
        pane.show();
        InstallEditorWindows(pane);
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", ""));
        // The generator is taken before the editor opens; the pointer belongs to the contraption
        // and dies with it.
        generator = static_cast<QWTestSignalGenerator*>(contraption->Processor());
        contraption->ShowEditor();
        form = dynamic_cast<TTestSignalGeneratorForm*>(contraption->EditorState().Editor());
    }
    ~TestGenEditor() {
        contraption.reset();  // closes the editor
        twtest::FlushDeletes();
    }
    template <class W>
    W* Control(const char* name) const {
        return form->findChild<W*>(QString::fromLatin1(name));
    }
    // The frequency is typed into the combo box's own line edit.
    QLineEdit* FrequencyEdit() const { return Control<QComboBox>("FrequencyComboBox")->lineEdit(); }
    QColor FrequencyColour() const { return twtest::Rgb(FrequencyEdit()->palette().color(QPalette::Text)); }
    QColor Grey() const { return twtest::Rgb(form->palette().color(QPalette::Disabled, QPalette::Text)); }
    // Runs the generator block by block on the test thread, without the audio thread. It returns
    // the largest absolute sample of outlet 0 over all blocks × BlockLength samples.
    float Peak(int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            generator->Process();
            const SGSignal& out = generator->OutletSignal(0);
            for (unsigned i = 0; i < BlockLength; ++i) peak = std::max(peak, std::abs(out[i]));
        }
        return peak;
    }
};

}  // namespace

TEST(TestGenEditor, OpensWithItsControlsOnTheWindow) {
    TestGenEditor e;
    ASSERT_NE(e.form, nullptr);
    EXPECT_EQ(e.form->HelpTopic(), 1002);
    for (const char* name : {"SineRadioButton", "NoiseRadioButton", "FrequencyComboBox", "VolumeKnob"}) {
        SCOPED_TRACE(name);
        QWidget* w = e.Control<QWidget>(name);
        ASSERT_NE(w, nullptr);
        // Maps each widget's bottom-right corner into form coordinates, to check that the control
        // lies fully inside the form.
        EXPECT_TRUE(e.form->rect().contains(w->mapTo(e.form, w->rect().bottomRight())));
    }
    EXPECT_TRUE(e.Control<QRadioButton>("SineRadioButton")->isChecked());
    EXPECT_EQ(e.FrequencyEdit()->text(), "440");
}

TEST(TestGenEditor, DraggingTheVolumeKnobUpSetsTheAmplitudeAndTheToneSounds) {
    TestGenEditor e;
    auto* knob = e.Control<NXDWKnob>("VolumeKnob");
    // Four blocks of silence before any drag show that the generator starts with no output.
    EXPECT_LT(e.Peak(4), 1e-6f);  // silent until the knob is turned
    // The drag moves 50 pixels up in two steps; the test expects this to be half the knob's sweep,
    // giving amplitude 0.5.
    twtest::Drag(knob, {17, 60}, {{17, 35}, {17, 10}});  // 50 pixels up: half of the sweep
    EXPECT_NEAR(e.generator->Amplitude.Value(), 0.5, 1e-9);
    // After 40 blocks the smoothed amplitude has reached 0.5, so the sine peaks near it.
    EXPECT_NEAR(e.Peak(40), 0.5f, 0.01f);  // the smoother has settled after 40 blocks
}

TEST(TestGenEditor, RadioButtonsChooseTheWaveform) {
    TestGenEditor e;
    auto* sine = e.Control<QRadioButton>("SineRadioButton");
    auto* noise = e.Control<QRadioButton>("NoiseRadioButton");
    QTest::mouseClick(noise, Qt::LeftButton, {}, QPoint(6, noise->height() / 2));
    // Noise is waveform 0 and sine is waveform 1.
    EXPECT_EQ(e.generator->Waveform.Value(), 0);
    QTest::mouseClick(sine, Qt::LeftButton, {}, QPoint(6, sine->height() / 2));
    EXPECT_EQ(e.generator->Waveform.Value(), 1);
}

TEST(TestGenEditor, FrequencyBoxGreysOutOfRangeValuesAndAppliesOnlyValidOnes) {
    TestGenEditor e;
    QLineEdit* edit = e.FrequencyEdit();
    const QColor normal = e.FrequencyColour();
    ASSERT_NE(normal, e.Grey());
    // Typed key by key: every text on the way applies when it is in range.
    struct Case {
        const char* typed;
        bool grey;
        double frequency;  // afterwards; the previous one when out of range
    };
    // Accepted range is 20–20000 Hz inclusive. Typing "440" passes through "4", which is greyed
    // and ignored, and then "44" and "440", which apply. Typing "20000" applies "20" and every
    // later text. Surrounding spaces are ignored.
    const Case typed[] = {
        {"1000", false, 1000.0}, {"15", true, 1000.0}, {"440", false, 440.0}, {"19.99", true, 440.0},
        {"20000", false, 20000.0}, {"20", false, 20.0}, {" 440.5 ", false, 440.5},
    };
    for (const Case& c : typed) {
        SCOPED_TRACE(c.typed);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(e.FrequencyColour(), c.grey ? e.Grey() : normal);
        EXPECT_DOUBLE_EQ(e.generator->Frequency.Value(), c.frequency);
    }
    // Pasted in one go, a value above the range sets nothing at all.
    const Case pasted[] = {{"25000", true, 440.5}, {"20001", true, 440.5}, {"880", false, 880.0}, {"0", true, 880.0}};
    for (const Case& c : pasted) {
        SCOPED_TRACE(c.typed);
        edit->selectAll();
        edit->insert(QString::fromLatin1(c.typed));
        EXPECT_EQ(e.FrequencyColour(), c.grey ? e.Grey() : normal);
        EXPECT_DOUBLE_EQ(e.generator->Frequency.Value(), c.frequency);
    }
}

TEST(TestGenEditor, TextThatIsNoNumberIsReportedAndSetsNothing) {
    TestGenEditor e;
    CapturedMessages messages;
    QLineEdit* edit = e.FrequencyEdit();
    edit->selectAll();
    edit->insert(QStringLiteral("4x0"));
    ASSERT_EQ(messages.texts.size(), 1u);
    // Text that is not a number is reported once and leaves the frequency at its default.
    EXPECT_EQ(messages.texts[0], "'4x0' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(e.generator->Frequency.Value(), 440.0);
    // Empty, blank, a lone sign and a lone dot count as text still being typed: they set nothing
    // and raise no second message.
    for (const char* unfinished : {"", "  ", "-", "+", "."}) {  // no value yet, and no complaint
        edit->selectAll();
        edit->insert(QString::fromLatin1(unfinished));
    }
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST(TestGenEditor, RecalledPresetMovesTheControlsWithoutSettingAnything) {
    TestGenEditor e;
    QWTestSignalGenerator& g = *e.generator;
    g.Amplitude.SetValue(0.25);
    g.Frequency.SetValue(1234.5);
    // Waveform 0 is noise, so the recall should check the noise radio button.
    g.Waveform.SetValue(0);
    e.contraption->StorePreset(4);
    g.Amplitude.SetValue(1.0);
    g.Frequency.SetValue(880.0);
    g.Waveform.SetValue(1);
    e.contraption->RecallPreset(4);
    // Flags are cleared after the recall, so any Changed() seen below would come from
    // UpdateControls writing back.
    for (SGProperty* p : {static_cast<SGProperty*>(&g.Amplitude), static_cast<SGProperty*>(&g.Frequency),
                          static_cast<SGProperty*>(&g.Waveform)})
        p->ClearChanged();

    e.form->UpdateControls();
    EXPECT_NEAR(e.Control<NXDWKnob>("VolumeKnob")->Value(), 0.25, 1e-12);
    EXPECT_EQ(e.FrequencyEdit()->text(), "1234.5");
    EXPECT_TRUE(e.Control<QRadioButton>("NoiseRadioButton")->isChecked());
    EXPECT_FALSE(g.Amplitude.Changed());
    EXPECT_FALSE(g.Frequency.Changed());
    EXPECT_FALSE(g.Waveform.Changed());
    // UpdateControls fills the edit with "1234.5" without parsing it back into a different value.
    EXPECT_DOUBLE_EQ(g.Frequency.Value(), 1234.5);
    EXPECT_EQ(e.contraption->CurrentPreset(), 4);
}
