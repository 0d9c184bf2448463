// The main window's MIDI ports: remembered by name, opened at the start,
// changed by the settings dialog, and a port that goes away is told of in the
// status bar while the program goes on.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "app/settings.h"
#include "audio/ui/Settings.h"
#include "dialog_test_support.h"
#include "main_window_fixture.h"
#include "midi_test_ports.h"

namespace {
// Feeds the window test ports that share one PortState, so a test can change the ports the window
// sees and read back what it opened.
class MainWindowMidiPorts : public MainWindowTest {
protected:
    // The listed ports and the port maker are set before MainWindowTest::SetUp, because that call
    // opens the window that uses them.
    void SetUp() override {
        state->inputs = {"ALSA: Keys:0", "ALSA: Pads:0"};
        state->outputs = {"ALSA: Synth:0"};
        // Each window gets a new TestPorts over the same shared state, so what a reopened window
        // opens shows up in the state the test reads.
        midiPorts = [this](NXMidiInFeed&) { return std::make_unique<miditest::TestPorts>(state); };
        MainWindowTest::SetUp();
    }
    // Saves through a fresh settings store, so the next Reopen starts from this choice.
    void Remember(const NXMidiPortChoice& choice) {
        TSettingsStore settings;
        SaveMidiPortChoice(settings, choice);
    }
    NXMidiPortChoice Remembered() {
        const TSettingsStore settings;
        return LoadMidiPortChoice(settings);
    }
    // The opened lists are cleared between closing and opening, so the checks after a Reopen see
    // only what the new window opened.
    void Reopen() {
        CloseWindow();
        state->openInputs.clear();
        state->openOutput.clear();
        OpenWindow();
    }
    QString StatusText() { return form->statusBar()->currentMessage(); }

    // Made when the fixture is built, before SetUp runs, so the lambda given to midiPorts captures
    // a state that already exists.
    std::shared_ptr<miditest::PortState> state = std::make_shared<miditest::PortState>();
};
}  // namespace

// With no stored choice the start opens no port, and CheckMidiPorts does not even list the ports,
// so listings stays 0 and the status bar stays empty.
TEST_F(MainWindowMidiPorts, NothingRememberedOpensNothingAndListsNothing) {
    EXPECT_TRUE(state->openInputs.empty());
    EXPECT_EQ(state->openOutput, "");
    EXPECT_FALSE(form->SendingMidiClock());
    form->CheckMidiPorts();
    EXPECT_EQ(state->listings, 0);  // no port open: nothing to look after
    EXPECT_EQ(StatusText(), "");
}

// Each case gives a stored choice, the inputs and output expected open, and the status text. In
// the second case "ALSA: Gone:0" is not in state->inputs, so only Pads opens and the status names
// Gone. In the third case the output "JACK: away:in" is not in state->outputs, so nothing opens.
TEST_F(MainWindowMidiPorts, RememberedPortsOpenAtTheStartAndMissingOnesAreToldOf) {
    struct Case {
        NXMidiPortChoice remembered;
        std::vector<std::string> open;
        std::string output;
        QString status;
    };
    const Case cases[] = {
        {{{"ALSA: Keys:0", "ALSA: Pads:0"}, "ALSA: Synth:0"}, {"ALSA: Keys:0", "ALSA: Pads:0"}, "ALSA: Synth:0", ""},
        {{{"ALSA: Gone:0", "ALSA: Pads:0"}, ""}, {"ALSA: Pads:0"}, "", "The MIDI port \"ALSA: Gone:0\" is not available"},
        {{{}, "JACK: away:in"}, {}, "", "The MIDI port \"JACK: away:in\" is not available"},
    };
    // Each pass overwrites the stored choice and reopens, so no case inherits the ports of the one
    // before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        Remember(c.remembered);
        Reopen();
        EXPECT_EQ(state->openInputs, c.open);
        EXPECT_EQ(state->openOutput, c.output);
        EXPECT_EQ(StatusText(), c.status);
        // A missing port stays remembered for the next start.
        EXPECT_EQ(form->MidiPortChoice(), c.remembered);
        EXPECT_EQ(Remembered(), c.remembered);
    }
}

// Two kinds of loss are covered: a lost input, found by the window's timer, and a lost output,
// found by a direct CheckMidiPorts call.
TEST_F(MainWindowMidiPorts, APortThatGoesAwayIsClosedAndToldOfAndTheRestGoesOn) {
    Remember({{"ALSA: Keys:0", "ALSA: Pads:0"}, "ALSA: Synth:0"});
    Reopen();
    ASSERT_EQ(state->openInputs.size(), 2u);
    EXPECT_TRUE(form->SendingMidiClock());  // the clock goes out on the output port
    state->inputs = {"ALSA: Keys:0"};
    // The window's own check, every second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->openInputs.size() == 1; }, 5000));
    EXPECT_EQ(state->openInputs, std::vector<std::string>{"ALSA: Keys:0"});
    EXPECT_EQ(state->openOutput, "ALSA: Synth:0");
    EXPECT_EQ(StatusText(), "The MIDI port \"ALSA: Pads:0\" went away");
    state->outputs.clear();
    // Called directly, so the loss of the output is handled at once instead of after the next
    // timer tick.
    form->CheckMidiPorts();
    EXPECT_EQ(state->openOutput, "");
    EXPECT_EQ(StatusText(), "The MIDI port \"ALSA: Synth:0\" went away");
    EXPECT_FALSE(form->SendingMidiClock());
    EXPECT_EQ(Remembered().inputs.size(), 2u);  // it opens again at the next start when it is back
}

TEST_F(MainWindowMidiPorts, TheSettingsDialogChangesThePortsAndTheyAreRemembered) {
    form->realDialogs = true;
    bool shown = false;
    // The callback returns early on any other modal widget, which leaves shown false so the ASSERT
    // at 114 fails instead of the test acting on the wrong dialog.
    dialogtest::WhenModal([&] {
        auto* settings = qobject_cast<TSettingsForm*>(QApplication::activeModalWidget());
        if (!settings) return;
        shown = true;
        settings->Pages()->setCurrentIndex(3);
        for (QCheckBox* box : settings->MidiInputBoxes())
            if (box->text() == "ALSA: Pads:0")
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        dialogtest::Choose(settings->MidiOutputBox(), "ALSA: Synth:0");
        QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    });
    Action("SettingsItem")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(state->openInputs, std::vector<std::string>{"ALSA: Pads:0"});
    EXPECT_EQ(state->openOutput, "ALSA: Synth:0");
    EXPECT_TRUE(form->SendingMidiClock());
    const NXMidiPortChoice chosen{{"ALSA: Pads:0"}, "ALSA: Synth:0"};
    EXPECT_EQ(Remembered(), chosen);
    // The choice saved by the dialog opens the same input and output in a new window.
    Reopen();
    EXPECT_EQ(state->openInputs, std::vector<std::string>{"ALSA: Pads:0"});
    EXPECT_EQ(state->openOutput, "ALSA: Synth:0");
}
