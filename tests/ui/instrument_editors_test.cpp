// The editor windows of the bassline, drums, granulator and loop player: real
// mouse and key events on their controls set the properties; recalled values
// move the controls without changing anything.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "../controls/widget_test_support.h"
#include "framework/soundfilepaths.h"
#include "contraptions/CBMain.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Drums.h"
#include "contraptions/LoopPlayer.h"
#include "contraptions/ui/CBMainFrm.h"
#include "contraptions/ui/DLGranulatorFrm.h"
#include "contraptions/ui/DrumsFrm.h"
#include "contraptions/ui/IntEditUpDown.h"
#include "contraptions/ui/LoopPlayerFrm.h"
#include "contraptions/ui/SequenceGrid.h"
#include "contraptions/ui/SoundFileChoice.h"
#include "controls/NXDWRangeSlider.h"
#include "controls/NXDWSlider.h"
#include "controls/nxdwscale.h"
#include "controls/PianoNotesFrm.h"
#include "controls/notename.h"
#include "controls/nxpianokeyboard.h"
#include "editor_test_support.h"
#include "app/ui/editorwindows.h"
#include "framework/usermessages.h"

using namespace twtest;

namespace {

// Each kind whose editor creator the rig's destructor resets; a kind left out here would keep the
// creator installed by one test into the next.
const char* const Kinds[] = {"LoopPlayer", "Drums", "Bassline", "DLGranulator"};

// A Null-device engine, a shown pane with every editor installed, and one
// contraption of a kind with its editor open.
struct InstrumentRig {
    TAudioEngineModule engine{{NXNullAudioBackend()}};
    // The pane is shown so that editors opened inside it are visible, which the window tests
    // check.
    TPatternedScrollBox pane;
    std::unique_ptr<TWeavingContraption> contraption;

    // The pane is sized and shown and the editors are installed before the contraption is created,
    // so ShowEditor finds an editor creator for the kind and opens its window.
    explicit InstrumentRig(const char* kind) {
        pane.resize(700, 400);
        pane.show();
        InstallEditorWindows(pane);
        contraption.reset(TContraptionFactory::Instance().CreateByKind(&engine, kind, ""));
        contraption->ShowEditor();
    }
    // The contraption goes first, taking its editor with it. Then every kind's editor creator is
    // cleared, and pending deletions are flushed so no window outlives the test.
    ~InstrumentRig() {
        contraption.reset();
        for (const char* kind : Kinds) TContraptionFactory::Instance().FindMaker(kind)->SetEditorCreator({});
        FlushDeletes();
    }
    template <class Form>
    Form* Editor() const {
        // Null when the open editor is not a Form; callers ASSERT on the result before using it.
        return dynamic_cast<Form*>(contraption->EditorState().Editor());
    }
    template <class P>
    P& Processor() const {
        // The cast is not checked: P must be the processor class of the rig's kind.
        return *static_cast<P*>(contraption->Processor());
    }
    template <class T = QWidget>
    T* Part(const char* name) const {
        // Looks a control up by object name among all descendants of the open editor. A missing
        // control is reported as a non-fatal failure and returned as null.
        auto* form = dynamic_cast<QWidget*>(contraption->EditorState().Editor());
        T* part = form ? form->findChild<T*>(name) : nullptr;
        if (!part) ADD_FAILURE() << "no control " << name;
        return part;
    }
    // The marks of every registered property, cleared first by ClearMarks.
    void ClearMarks() const {
        const SGPropertyList& list = contraption->Processor()->Properties();
        // Clears the changed mark of each property in the list, so a later MarkedProperties call
        // reports only writes made after this point.
        for (int i = 0; i < list.Count(); ++i) list.Property(i).ClearChanged();
    }
    // Names of the properties whose changed mark is set, in list order; an empty vector means
    // nothing was written since ClearMarks.
    std::vector<std::string> MarkedProperties() const {
        const SGPropertyList& list = contraption->Processor()->Properties();
        std::vector<std::string> marked;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Property(i).Changed()) marked.push_back(list.Name(i));
        return marked;
    }
    // Reads a property group, as a document or a preset recall does.
    void ReadProperties(const std::string& text) const {
        std::istringstream in(text);
        contraption->Processor()->Properties().Read(in);
        // A failed stream after Read means the text did not parse as the kind's property group,
        // and the failure message quotes the text.
        ASSERT_FALSE(in.fail()) << text;
    }
};

// Turns a knob upward by a drag: 100 pixels sweep its whole range.
void TurnUp(QWidget* knob, int pixels) { Drag(knob, QPoint(16, 60), {QPoint(16, 60 - pixels)}); }

// Grabs the whole widget as rendered and reads one pixel, so the result is the colour actually
// painted at p rather than a palette entry.
QColor PixelAt(QWidget* widget, QPoint p) { return widget->grab().toImage().pixelColor(p); }

// Installs itself as the user-message sink for its lifetime, so messages are recorded as
// caption|text instead of being shown; the destructor uninstalls it.
class CapturedMessages : public TUserMessages {
public:
    CapturedMessages() { TUserMessages::Install(this); }
    ~CapturedMessages() override { TUserMessages::Install(nullptr); }
    void ShowMessage(const std::string& text, const std::string& caption, TUserMessageIcon) override {
        texts.push_back(caption + "|" + text);
    }
    std::vector<std::string> texts;
};

// Answers the sound-file dialog with a path, remembering where it started.
struct FakeChooser {
    // Left empty, the chooser answers as if the dialog were cancelled.
    std::optional<std::string> answer;
    // The initial path given to each call of the dialog, in call order.
    std::vector<std::string> startedAt;
    FakeChooser() {
        // The lambda captures this, so the fake must stay in place while dialogs can open; its
        // destructor uninstalls the chooser.
        SetSoundFileChooser([this](QWidget*, const std::string& initial) {
            startedAt.push_back(initial);
            return answer;
        });
    }
    ~FakeChooser() { SetSoundFileChooser({}); }
};

// A directory of WAV files for the file choices.
struct SoundDir {
    // The process id makes the folder name unique, so test runs at the same time do not share
    // files.
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("tw_instrument_editors_" + std::to_string(::getpid()));
    // Kits is created up front because the tests write every sound file inside it.
    SoundDir() { std::filesystem::create_directories(path / "Kits"); }
    ~SoundDir() {
        // The error_code overload keeps a failed removal from throwing in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        // The document and dialog directories are reset so later tests do not resolve names
        // against the deleted folder.
        SoundFilePaths().SetDocumentDirectory("");
        SoundFilePaths().SetSoundFileDialogDirectory("");
    }
    // A mono 16-bit WAV file of `frames` frames at half scale.
    std::string Write(const std::string& name, int frames) const {
        const std::string file = (path / name).string();
        std::ofstream out(file, std::ios::binary);
        // Writes v little-endian in the given number of bytes, as WAV header fields are laid out.
        auto put = [&out](std::uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) out.put(static_cast<char>((v >> (8 * k)) & 0xff));
        };
        out << "RIFF";
        // The RIFF size counts the 36 header bytes after this field plus the sample data: for 3000
        // frames, 36 + 2 × 3000 = 6036.
        put(36 + 2 * frames, 4);
        out << "WAVEfmt ";
        // Format chunk: size 16, PCM format 1, one channel, 44100 Hz, a byte rate of 88200 (44100
        // × 2 bytes), block alignment 2 and 16 bits per sample.
        put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
        out << "data";
        put(2 * frames, 4);
        // Each frame is one 16-bit sample of 16384, so the data size written above is exactly 2
        // bytes per frame.
        for (int i = 0; i < frames; ++i) put(16384, 2);
        return file;
    }
};

// Runs action on the note picker once its modal loop runs; closes a picker left open.
void WhenPickerShows(std::function<void(TPianoNotes*)> action) {
    // The zero-delay timer fires only once an event loop runs, which happens inside the modal loop
    // the test's click starts, so by then the picker is the active modal widget.
    QTimer::singleShot(0, [action] {
        auto* picker = qobject_cast<TPianoNotes*>(QApplication::activeModalWidget());
        if (!picker) {
            ADD_FAILURE() << "no note picker showing";
            return;
        }
        action(picker);
        // The QPointer becomes null when the picker is deleted, so the watchdog does nothing after
        // a normal close.
        QPointer<TPianoNotes> guard(picker);
        // If the action left the picker open, the test fails after two seconds and the picker is
        // closed with result -2, so the modal loop returns and the test can finish.
        QTimer::singleShot(2000, [guard] {
            if (!guard) return;
            ADD_FAILURE() << "the note picker did not close";
            guard->done(-2);
        });
    });
}

void ClickKey(NXPianoKeyboard* keyboard, int key) {
    const QRect r = keyboard->KeyRect(key);
    // The click lands at the key's horizontal centre, five pixels above the bottom edge of its
    // rectangle.
    const QPoint at(r.center().x(), r.bottom() - 5);
    QTest::mousePress(keyboard, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(keyboard, Qt::LeftButton, Qt::NoModifier, at);
}

// Types text into an edit, replacing what it shows.
void Type(QLineEdit* edit, const QString& text) {
    // The old text is selected and deleted by a key event, then the new text is sent one key at a
    // time. The control therefore reacts to each text on the way: typing 25 first shows 2.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

}  // namespace

// For each kind the editor reports its help topic. Every direct child of the body must lie inside
// the window, inset by one pixel at the sides and bottom and by HeaderHeight at the top.
TEST(InstrumentEditors, EveryKindOpensItsWindowWithItsHelpTopic) {
    struct Case {
        const char* kind;
        int topic;
    };
    for (const Case c : {Case{"LoopPlayer", 1003}, Case{"Drums", 1004}, Case{"Bassline", 1006}, Case{"DLGranulator", 1011}}) {
        SCOPED_TRACE(c.kind);
        InstrumentRig rig(c.kind);
        auto* form = rig.Editor<TContraptionForm>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->HelpTopic(), c.topic);
        EXPECT_TRUE(form->isVisible());
        // Every control lies inside the window, below the header.
        for (QWidget* child : form->Body()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect r(child->mapTo(form, QPoint(0, 0)), child->size());
            // The failure message gives the child's class, name and rectangle against the window
            // size, so a control that sticks out can be found by its numbers.
            EXPECT_TRUE(form->rect().adjusted(1, TContraptionForm::HeaderHeight, -1, -1).contains(r))
                << child->metaObject()->className() << " " << child->objectName().toStdString() << " at "
                << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << " in " << form->width()
                << " x " << form->height();
        }
    }
}

TEST(InstrumentEditors, UpdateControlsMovesControlsWithoutChangingProperties) {
    struct Case {
        const char* kind;
        std::string properties;
        std::function<void(const InstrumentRig&)> check;
    };
    // Each string is one kind's whole property group in the order Read expects, and each check
    // compares some of the controls with values taken from it.
    const Case cases[] = {
        {"Bassline", "{ 0.75, 1, 1, 0.25, 0.5, 0.125, 0.625, 1, 0.375, 0.5, 0.875, 5, 6, 7, 40 41 42 43 44 45 46 47 , 0 50 51 52 53 54 55 56 , 1, 5 }",
         [](const InstrumentRig& rig) {
             EXPECT_TRUE(rig.Part<QCheckBox>("MidiModeCheckBox")->isChecked());
             EXPECT_EQ(rig.Part<QSpinBox>("MidiChannelSpin")->value(), 5);
             EXPECT_NEAR(rig.Part<NXDWKnob>("VolumeKnob")->Value(), 0.75, 1e-9);
             EXPECT_NEAR(rig.Part<NXDWKnob>("LFODepthKnob")->Value(), 0.875, 1e-9);
             EXPECT_NEAR(rig.Part<NXDWKnob>("OverdriveKnob")->Value(), 0.375, 1e-9);
             EXPECT_TRUE(rig.Part<QCheckBox>("MuteCheckBox")->isChecked());
             EXPECT_TRUE(rig.Part<QToolButton>("SquareSpeedButton")->isChecked());
             EXPECT_FALSE(rig.Part<QToolButton>("SawSpeedButton")->isChecked());
         }},
        {"Drums", "{ 0.5, 1, 1, \"\", \"\", \"\", \"\", \"\", 0.1, 0.2, 0.3, 0.4, 0.6, 1, 2, 3, 4, 5, 0, 1, 0, 1, 0, 1, 10, 38 }",
         [](const InstrumentRig& rig) {
             EXPECT_TRUE(rig.Part<QCheckBox>("MidiTriggerCheckBox")->isChecked());
             EXPECT_EQ(rig.Part<QSpinBox>("MidiChannelSpin")->value(), 10);
             EXPECT_EQ(rig.Part<QSpinBox>("MidiNoteSpin")->value(), 38);
             // Note 38 is named d3, the same name the MIDI test shows after two steps up from 36,
             // which is c3.
             EXPECT_EQ(rig.Part<QLabel>("MidiNoteName")->text(), "d3");
             EXPECT_NEAR(rig.Part<NXDWKnob>("MasterVolumeKnob")->Value(), 0.5, 1e-9);
             EXPECT_NEAR(rig.Part<NXDWKnob>("Volume3Knob")->Value(), 0.4, 1e-9);
             EXPECT_TRUE(rig.Part<QCheckBox>("MuteCheckBox")->isChecked());
             EXPECT_TRUE(rig.Part<QCheckBox>("Gate12Checkbox")->isChecked());
             // The per-voice box is checked when the voice plays, so a checked box here stands for
             // a voice that is not muted.
             EXPECT_TRUE(rig.Part<QCheckBox>("Mute0CheckBox")->isChecked());  // plays
             EXPECT_FALSE(rig.Part<QCheckBox>("Mute1CheckBox")->isChecked());
             EXPECT_EQ(rig.Part<QPushButton>("FileButton4")->text(), "[ empty ]");
         }},
        {"DLGranulator", "{ 1.25, 0.5 0.75, 0.25 0.5, 100 2000, 0.45, 0.5, 0.5 2, 10 100, 0.5, 12, 20 200, 0.25 0.5, 0.1 0.9, 7 }",
         [](const InstrumentRig& rig) {
             auto* delay = rig.Part<NXDWRangeSlider>("DelaySlider");
             EXPECT_NEAR(delay->Value0(), 100, 1e-6);
             EXPECT_NEAR(delay->Value1(), 2000, 1e-6);
             auto* pitch = rig.Part<NXDWRangeSlider>("PitchSlider");
             EXPECT_NEAR(pitch->Value0(), 0.5, 1e-6);
             EXPECT_NEAR(pitch->Value1(), 2, 1e-6);
             EXPECT_NEAR(rig.Part<NXDWRangeSlider>("IOTSlider")->Value1(), 100, 1e-4);
             EXPECT_NEAR(rig.Part<NXDWSlider>("InputGainSlider")->Value(), 1.25, 1e-9);
             EXPECT_NEAR(rig.Part<NXDWSlider>("QuantSlider")->Value(), 0.5, 1e-9);
             EXPECT_EQ(rig.Part<QComboBox>("QuantComboBox")->currentText(), "1/8");
             EXPECT_EQ(rig.Part<QLineEdit>("MaxGrainsEditText")->text(), "7");
         }},
        {"LoopPlayer", "{ \"nowhere/loop.wav\", 4, 0, -12, 1 }",
         [](const InstrumentRig& rig) {
             // The stored path does not exist, so the panel shows the name followed by a space and
             // an exclamation mark.
             EXPECT_EQ(rig.Part<QLabel>("FileNamePanel")->text(), "nowhere/loop.wav !");
             EXPECT_EQ(rig.Part<TIntEditUpDown>("BarsEdit")->Edit()->text(), "4");
             EXPECT_EQ(rig.Part<TIntEditUpDown>("PhaseEdit")->Edit()->text(), "-12");
             EXPECT_FALSE(rig.Part<QCheckBox>("StretchCheckBox")->isChecked());
             EXPECT_TRUE(rig.Part<QCheckBox>("MuteCheckBox")->isChecked());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        InstrumentRig rig(c.kind);
        auto* form = rig.Editor<TContraptionForm>();
        ASSERT_NE(form, nullptr);
        // A preset holding the values, recalled as the preset menu does.
        rig.ReadProperties(c.properties);
        // The values go through slot 2 of the presets and are recalled from it, as a recall from
        // the preset menu does.
        rig.contraption->StorePreset(2);
        rig.contraption->RecallPreset(2);
        // Marks are cleared after the recall, so only writes caused by UpdateControls would show
        // up in MarkedProperties.
        rig.ClearMarks();
        form->UpdateControls();
        c.check(rig);
        EXPECT_EQ(rig.MarkedProperties(), std::vector<std::string>{});
        // After recalling slot 2 the preset caption reads 3.
        EXPECT_EQ(form->PresetCaption(), "3");
    }
}

// Each knob starts at its default. A 20-pixel upward drag must raise its property, mark it changed
// and leave it equal to the knob's own value.
TEST(BasslineEditor, KnobsButtonsAndMuteSetTheirProperties) {
    InstrumentRig rig("Bassline");
    QWBassline& b = rig.Processor<QWBassline>();
    const std::pair<const char*, SGDoubleProperty*> knobs[] = {
        {"VolumeKnob", &b.Volume}, {"CutoffKnob", &b.CutoffFreq}, {"ResonanceKnob", &b.Resonance},
        {"EnvModKnob", &b.EnvMod}, {"AccentKnob", &b.Accent},     {"DecayKnob", &b.Decay},
        {"OverdriveKnob", &b.Overdrive}, {"LFORateKnob", &b.LFORate}, {"LFODepthKnob", &b.LFODepth}};
    for (const auto& [name, property] : knobs) {
        SCOPED_TRACE(name);
        auto* knob = rig.Part<NXDWKnob>(name);
        const double before = property->Value();
        // Cleared before the drag, so the changed mark can come only from the drag.
        property->ClearChanged();
        TurnUp(knob, 20);
        EXPECT_TRUE(property->Changed());
        EXPECT_DOUBLE_EQ(property->Value(), knob->Value());
        EXPECT_GT(property->Value(), before);
    }
    // LFO Rate turns from 0.1 at the bottom of its sweep.
    EXPECT_EQ(rig.Part<NXDWKnob>("LFORateKnob")->Min(), 0.1);

    // The square and saw buttons act as a pair: choosing one unchecks the other and sets Waveform
    // to 1 for square or 0 for saw.
    QTest::mouseClick(rig.Part<QToolButton>("SquareSpeedButton"), Qt::LeftButton);
    EXPECT_EQ(b.Waveform.Value(), 1);
    EXPECT_FALSE(rig.Part<QToolButton>("SawSpeedButton")->isChecked());
    QTest::mouseClick(rig.Part<QToolButton>("SawSpeedButton"), Qt::LeftButton);
    EXPECT_EQ(b.Waveform.Value(), 0);
    QTest::mouseClick(rig.Part<QCheckBox>("MuteCheckBox"), Qt::LeftButton);
    EXPECT_TRUE(b.Mute.Value());
    // After these edits the preset caption reads -- instead of a slot number.
    EXPECT_EQ(rig.Editor<TContraptionForm>()->PresetCaption(), "--");
}

TEST(BasslineEditor, GridPressesToggleGatesAccentsAndTiesAndShowThem) {
    InstrumentRig rig("Bassline");
    QWBassline& b = rig.Processor<QWBassline>();
    // Rows 0 to 2 hold the gate, accent and tie bits of the 16 steps, and row 3 holds the note
    // names.
    auto* grid = rig.Part<TSequenceGrid>("SequenceDrawGrid");
    ASSERT_EQ(grid->Columns(), 16);
    ASSERT_EQ(grid->Rows(), 4);
    const QColor ink = grid->palette().color(QPalette::Text), base = grid->palette().color(QPalette::Base);
    struct Case {
        int row, step;
        SGIntProperty* mask;
        std::int32_t before;
    };
    // Gates start with all 16 bits set (65535) and accents and ties all clear, so each press flips
    // a single bit away from its default. The last case flips step 15, the highest bit.
    const Case cases[] = {{0, 3, &b.Gates, 65535}, {1, 0, &b.Accents, 0}, {2, 15, &b.Ties, 0}, {0, 15, &b.Gates, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " step " << c.step);
        ASSERT_EQ(c.mask->Value(), c.before);
        const QPoint centre = grid->CellRect(c.row, c.step).center();
        const bool wasSet = QWBassline::StepBit(*c.mask, c.step);
        // A set bit paints the cell's centre in the grid's Text colour and a clear bit in its Base
        // colour.
        EXPECT_EQ(PixelAt(grid, centre), wasSet ? ink : base);
        c.mask->ClearChanged();
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centre);
        // Each press XORs the step's bit: row 0 step 3 turns 65535 into 65535 ^ 8 = 65527. The
        // unsigned cast keeps the bit arithmetic free of sign issues.
        EXPECT_EQ(c.mask->Value(), static_cast<std::int32_t>(static_cast<std::uint32_t>(c.before) ^ (1u << c.step)));
        EXPECT_TRUE(c.mask->Changed());
        EXPECT_EQ(PixelAt(grid, centre), wasSet ? base : ink);
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centre);  // and back
        EXPECT_EQ(c.mask->Value(), c.before);
    }
    // The notes row shows names; a press there toggles nothing.
    const std::int32_t gates = b.Gates.Value();
    // A press on the notes row leaves the gates alone. Its cells show note names, c3 for the
    // default note and off once a step's note is set to 0.
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, grid->CellRect(3, 2).center());
    EXPECT_EQ(b.Gates.Value(), gates);
    EXPECT_EQ(grid->Text(3, 2), "c3");
    b.SetNote(2, 0);
    EXPECT_EQ(grid->Text(3, 2), "off");
}

TEST(BasslineEditor, ReleasingOnANoteOpensThePickerAndWritesThePickedNote) {
    InstrumentRig rig("Bassline");
    QWBassline& b = rig.Processor<QWBassline>();
    auto* grid = rig.Part<TSequenceGrid>("SequenceDrawGrid");
    // The notes row cell of step 5; the release over it opens the picker.
    const QPoint cell = grid->CellRect(3, 5).center();

    int bottom = 0, range = 0, preselected = 0;
    // The picker is armed before the click because the click blocks in the picker's modal loop
    // until the picker closes.
    WhenPickerShows([&](TPianoNotes* picker) {
        bottom = picker->Keyboard->BottomKey();
        range = picker->Keyboard->KeyRange();
        preselected = picker->Keyboard->SelectedKey();
        ClickKey(picker->Keyboard, 45);
    });
    b.Notes_0.ClearChanged();
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, cell);
    // The picker's keyboard starts at key 12, spans at least 65 keys and has the step's current
    // note, 36, selected.
    EXPECT_EQ(bottom, 12);
    EXPECT_GE(range, 65);
    EXPECT_EQ(preselected, 36);
    EXPECT_EQ(b.Note(5), 45);
    EXPECT_TRUE(b.Notes_0.Changed());
    // The picked note 45 is written to step 5, marks the notes property changed and is shown as a3
    // in the grid.
    EXPECT_EQ(grid->Text(3, 5), "a3");

    // Cancelling changes nothing.
    WhenPickerShows([](TPianoNotes* picker) { picker->Button1->click(); });
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, grid->CellRect(3, 12).center());
    EXPECT_EQ(b.Note(12), 36);
}

TEST(BasslineEditor, RandomizeAndReframeRewriteThePattern) {
    InstrumentRig rig("Bassline");
    QWBassline& b = rig.Processor<QWBassline>();
    // The same draws on a second bassline give the pattern to expect.
    QWBassline expected(&rig.engine.Context());
    TCB303Form::Random() = SGDither(0x1234 << 16);
    SGDither draws(0x1234 << 16);
    expected.RandomizePattern(draws);
    QTest::mouseClick(rig.Part<QPushButton>("RandomizeNotesButton"), Qt::LeftButton);
    EXPECT_EQ(b.Gates.Value(), expected.Gates.Value());
    EXPECT_EQ(b.Ties.Value(), expected.Ties.Value());
    EXPECT_EQ(b.Accents.Value(), expected.Accents.Value());
    for (int s = 0; s < 16; ++s) {
        EXPECT_EQ(b.Note(s), expected.Note(s)) << s;
        // Every randomized note lies between 20 and 43 inclusive.
        EXPECT_GE(b.Note(s), 20);
        EXPECT_LE(b.Note(s), 43);
    }
    EXPECT_NE(b.Gates.Value(), 65535);  // a different pattern from the default one

    auto* grid = rig.Part<TSequenceGrid>("SequenceDrawGrid");
    const std::int32_t gates = b.Gates.Value(), ties = b.Ties.Value(), accents = b.Accents.Value();
    const int first = b.Note(0), last = b.Note(15);
    // Reframe left moves every step one place toward step 0, wrapping step 0 to step 15, and right
    // does the opposite. Left, right, right, left is a net move of zero and restores the pattern.
    QTest::mouseClick(rig.Part<QToolButton>("ReframeLeftButton"), Qt::LeftButton);
    EXPECT_EQ(b.Note(15), first);  // step 0's note moved to the end
    EXPECT_EQ(QWBassline::StepBit(b.Gates, 15), ((gates & 1) != 0));
    EXPECT_EQ(grid->Text(3, 15), QString::fromStdString(NoteName(first)));
    QTest::mouseClick(rig.Part<QToolButton>("ReframeRightButton"), Qt::LeftButton);
    QTest::mouseClick(rig.Part<QToolButton>("ReframeRightButton"), Qt::LeftButton);
    EXPECT_EQ(b.Note(0), last);
    QTest::mouseClick(rig.Part<QToolButton>("ReframeLeftButton"), Qt::LeftButton);
    EXPECT_EQ(b.Gates.Value(), gates);
    EXPECT_EQ(b.Ties.Value(), ties);
    EXPECT_EQ(b.Accents.Value(), accents);
    EXPECT_EQ(b.Note(0), first);
}

TEST(DrumsEditor, GridPressesToggleOneStepOfTheVoicesRow) {
    InstrumentRig rig("Drums");
    QWDrums& d = rig.Processor<QWDrums>();
    auto* grid = rig.Part<TSequenceGrid>("SequenceDrawGrid");
    // The drums grid has one row per voice and 32 steps per row, with cells 11 by 16 pixels.
    ASSERT_EQ(grid->Columns(), 32);
    ASSERT_EQ(grid->Rows(), 5);
    EXPECT_EQ(grid->CellRect(0, 0).size(), QSize(11, 16));
    const QColor ink = grid->palette().color(QPalette::Text), base = grid->palette().color(QPalette::Base);
    struct Case {
        int voice, step;
        Qt::MouseButton button;
    };
    // Gates start all clear, so one click sets exactly the step's bit: voice 4 step 31 gives
    // 0x80000000. The right button toggles the same as the left.
    for (const Case c : {Case{0, 0, Qt::LeftButton}, Case{4, 31, Qt::LeftButton}, Case{2, 17, Qt::RightButton}}) {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << " step " << c.step);
        SGIntProperty& gates = d.Gates[static_cast<std::size_t>(c.voice)];
        const QPoint centre = grid->CellRect(c.voice, c.step).center();
        EXPECT_EQ(PixelAt(grid, centre), base);
        gates.ClearChanged();
        QTest::mouseClick(grid, c.button, Qt::NoModifier, centre);
        EXPECT_EQ(static_cast<std::uint32_t>(gates.Value()), 1u << c.step);
        EXPECT_TRUE(gates.Changed());
        EXPECT_EQ(PixelAt(grid, centre), ink);
        QTest::mouseClick(grid, c.button, Qt::NoModifier, centre);  // twice: as it was
        EXPECT_EQ(gates.Value(), 0);
    }
    // Presses off the cells (the bottom grid line, below the fifth row) change nothing.
    QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(20, grid->height() - 1));
    QTest::mouseClick(rig.Editor<TContraptionForm>()->Body(), Qt::LeftButton, Qt::NoModifier,
                      grid->geometry().bottomLeft() + QPoint(20, 6));
    for (const SGIntProperty& gates : d.Gates) EXPECT_EQ(gates.Value(), 0);
}

TEST(DrumsEditor, KnobsAndBoxesSetTheirPropertiesAndReframeRotatesEveryRow) {
    InstrumentRig rig("Drums");
    QWDrums& d = rig.Processor<QWDrums>();
    // Thirty pixels on a knob whose 100 pixels sweep its range gives 0.3.
    TurnUp(rig.Part<NXDWKnob>("MasterVolumeKnob"), 30);
    EXPECT_NEAR(d.Volume.Value(), 0.3, 1e-9);
    for (int n = 0; n < QWDrums::VoiceCount; ++n) {
        SCOPED_TRACE(n);
        const std::size_t v = static_cast<std::size_t>(n);
        // Voice n is dragged 10 × (n + 1) pixels, so voice 0 ends at 0.1 and each later voice 0.1
        // higher.
        TurnUp(rig.Part<NXDWKnob>(("Volume" + std::to_string(n) + "Knob").c_str()), 10 * (n + 1));
        EXPECT_NEAR(d.VoiceVolume[v].Value(), 0.1 * (n + 1), 1e-9);
        auto* plays = rig.Part<QCheckBox>(("Mute" + std::to_string(n) + "CheckBox").c_str());
        EXPECT_TRUE(plays->isChecked());
        QTest::mouseClick(plays, Qt::LeftButton);
        // Unchecking the box mutes the voice and checking it again clears the mute, so each
        // voice's Mutes property is the inverse of its box.
        EXPECT_TRUE(d.Mutes[v].Value());  // unchecked: the voice is muted
        QTest::mouseClick(plays, Qt::LeftButton);
        EXPECT_FALSE(d.Mutes[v].Value());
    }
    QTest::mouseClick(rig.Part<QCheckBox>("MuteCheckBox"), Qt::LeftButton);
    EXPECT_TRUE(d.Mute.Value());
    auto* gate12 = rig.Part<QCheckBox>("Gate12Checkbox");
    EXPECT_EQ(gate12->text(), "Gate 1 && 2");  // shows one ampersand
    QTest::mouseClick(gate12, Qt::LeftButton);
    EXPECT_TRUE(d.Gate0And1.Value());

    // The patterns show the wrap in both directions: bit 0, bit 31, a repeating nibble, both ends
    // set and an irregular mix.
    const std::uint32_t patterns[] = {0x1u, 0x80000000u, 0x11111111u, 0xF000000Fu, 0x12345678u};
    for (std::size_t n = 0; n < 5; ++n) d.Gates[n].SetValue(static_cast<std::int32_t>(patterns[n]));
    auto* left = rig.Part<QToolButton>("ReframeLeftButton");
    auto* right = rig.Part<QToolButton>("ReframeRightButton");
    QTest::mouseClick(left, Qt::LeftButton);
    // One left shift moves bit 0 to bit 31, and bit 31 down to bit 30.
    EXPECT_EQ(static_cast<std::uint32_t>(d.Gates[0].Value()), 0x80000000u);  // step 0 went to step 31
    EXPECT_EQ(static_cast<std::uint32_t>(d.Gates[1].Value()), 0x40000000u);
    // Thirty-three right clicks after one left are a net 32 steps right, a full turn of the 32
    // steps, so every row returns to its pattern.
    for (int i = 0; i < 33; ++i) QTest::mouseClick(right, Qt::LeftButton);
    for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(static_cast<std::uint32_t>(d.Gates[n].Value()), patterns[n]) << n;
}

TEST(DrumsEditor, FileButtonsChooseStoreRelativeAndShowTheName) {
    SoundDir dir;
    const std::string kick = dir.Write("Kits/kick.wav", 3000);
    const std::string longName = dir.Write("Kits/a_rather_long_snare_name.wav", 100);
    // The document directory is set from a path inside the temporary folder, so chosen files are
    // stored relative to it: the kick becomes Kits/kick.wav.
    SoundFilePaths().SetDocumentDirectory((dir.path / "song.twp").string());
    InstrumentRig rig("Drums");
    QWDrums& d = rig.Processor<QWDrums>();
    FakeChooser chooser;
    auto* button = rig.Part<QPushButton>("FileButton1");
    EXPECT_EQ(button->text(), "[ empty ]");

    // Cancelled: nothing changes.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chooser.startedAt.size(), 1u);
    // With no file chosen yet, the dialog starts at a path ending in a *.wav pattern.
    EXPECT_EQ(chooser.startedAt[0].substr(chooser.startedAt[0].size() - 6), "/*.wav");
    EXPECT_EQ(d.File[1].String(), "");

    chooser.answer = kick;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(d.File[1].String(), "Kits/kick.wav");
    // The button caption is the stored name without its .wav extension.
    EXPECT_EQ(button->text(), "Kits/kick");
    EXPECT_EQ(d.SampleState(1), lsLoaded);
    EXPECT_EQ(d.SampleFrames(1), 3000);
    // Choosing a file moves the dialog directory to the folder of the chosen file.
    EXPECT_EQ(SoundFilePaths().SoundFileDialogDirectory(), (dir.path / "Kits").string());

    // The next choice starts at the current file.
    chooser.answer = longName;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(chooser.startedAt.back(), kick);
    // A long name is cut from the left and shown after three dots.
    EXPECT_EQ(button->text(), "..._long_snare_name");

    struct Case {
        std::string stored;
        QString caption;
    };
    // Names whose files are not there, including those that do not end in .wav, get a trailing !
    // in the caption. The long absolute path is cut to its last part after three dots, and an
    // empty name reads [ empty ].
    const Case cases[] = {
        {"", "[ empty ]"},
        {"Kits/kick.wav", "Kits/kick"},
        {"Kits/missing.wav", "Kits/missing !"},
        {"Kits/a_rather_long_snare_name.wav", "..._long_snare_name"},
        {"/nowhere/at/all/lost_sounds/kick.wav", "...lost_sounds/kick !"},
        {"Kits/snare.flac", "Kits/snare !"},
        {"Kits/hat.aiff", "Kits/hat !"},
    };
    for (const Case& c : cases) EXPECT_EQ(TDrumsForm::FileCaption(c.stored), c.caption) << c.stored;

    // A file that is there but cannot be read is marked too, and its button says why.
    std::ofstream((dir.path / "Kits" / "notes.wav").string()) << "only words";
    chooser.answer = (dir.path / "Kits" / "notes.wav").string();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(d.SampleState(1), lsUnreadable);
    EXPECT_EQ(button->text(), "Kits/notes !");
    EXPECT_NE(button->toolTip().toStdString().find("not a sound file"), std::string::npos) << button->toolTip().toStdString();
}

TEST(GranulatorEditor, SlidersSetTheirRangesAndValues) {
    InstrumentRig rig("DLGranulator");
    QWDLGranulator& g = rig.Processor<QWDLGranulator>();
    struct RangeCase {
        const char* slider;
        SGRangeProperty* property;
        double min, max;
        NXDWScaleKind scale;
    };
    const RangeCase ranges[] = {
        {"DelaySlider", &g.DelayTime, 0, 9500, skLinear},        {"AmpSlider", &g.Amplitude, 0, 1, skLinear},
        {"PanSlider", &g.Panning, 0, 1, skLinear},               {"PitchSlider", &g.PitchScaler, 0.25, 4, skOctave},
        {"IOTSlider", &g.InteronsetTime, 5, 2000, skLogarithmic}, {"GDurSlider", &g.GrainDuration, 10, 500, skLogarithmic},
        {"TrapFactSlider", &g.AttDecRatio, 0, 0.9, skLinear},    {"SkewSlider", &g.GrainSkew, 0.05, 0.95, skLogarithmic}};
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.Part<NXDWRangeSlider>(c.slider);
        EXPECT_EQ(slider->Min(), c.min);
        EXPECT_EQ(slider->Max(), c.max);
        // Both ends a third of the way up; Shift moves only the high end up, then
        // a plain drag moves both ends.
        const double third = NXDWPositionToValue(1.0 / 3.0, c.min, c.max, c.scale);
        slider->SetValue0(third);
        slider->SetValue1(third);
        c.property->ClearChanged();
        const QPoint mid(slider->width() / 2, slider->height() / 2);
        Drag(slider, mid, {mid - QPoint(0, 15)}, Qt::ShiftModifier);
        // The properties hold floats, so they are compared with float equality against the
        // slider's doubles.
        EXPECT_FLOAT_EQ(c.property->Low(), static_cast<float>(third));
        // A plain drag of ten pixels moves both ends up, so the low end passes third and the high
        // end, already raised by the Shift drag, stays above it.
        Drag(slider, mid, {mid - QPoint(0, 10)});
        EXPECT_TRUE(c.property->Changed());
        EXPECT_FLOAT_EQ(c.property->Low(), static_cast<float>(slider->Value0()));
        EXPECT_FLOAT_EQ(c.property->High(), static_cast<float>(slider->Value1()));
        EXPECT_GT(c.property->Low(), static_cast<float>(third));
        EXPECT_GT(c.property->High(), c.property->Low());
    }
    EXPECT_EQ(rig.Part<NXDWRangeSlider>("PitchSlider")->Scale(), rscOctave);
    // The pitch slider uses an octave scale with a single tick at 1.0.
    EXPECT_EQ(rig.Part<NXDWRangeSlider>("PitchSlider")->Ticks(), std::vector<double>{1.0});
    EXPECT_EQ(rig.Part<NXDWRangeSlider>("IOTSlider")->Scale(), rscLogarithmic);

    struct RealCase {
        const char* slider;
        SGDoubleProperty* property;
        double max;
    };
    const RealCase reals[] = {{"FeedbackSlider", &g.Feedback, 0.9},
                              {"MixSlider", &g.WetDryMix, 1.0},
                              {"InputGainSlider", &g.InputGain, 1.5},
                              {"QuantSlider", &g.QuantizeAmount, 1.0}};
    for (const RealCase& c : reals) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.Part<NXDWSlider>(c.slider);
        EXPECT_EQ(slider->Max(), c.max);
        const QPoint mid(slider->width() / 2, slider->height() / 2);
        // Starting at half the maximum leaves room for the 20-pixel upward drag to raise the
        // value.
        slider->SetValue(c.max / 2);
        c.property->ClearChanged();
        Drag(slider, mid, {mid - QPoint(0, 20)});
        EXPECT_TRUE(c.property->Changed());
        EXPECT_DOUBLE_EQ(c.property->Value(), slider->Value());
        EXPECT_GT(slider->Value(), c.max / 2);
    }
}

TEST(GranulatorEditor, QuantizeGridMaxGrainsAndFreeze) {
    InstrumentRig rig("DLGranulator");
    QWDLGranulator& g = rig.Processor<QWDLGranulator>();
    auto* combo = rig.Part<QComboBox>("QuantComboBox");
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items.join(' '), "[none] 1 1/2 1/2t 1/4 1/4t 1/8 1/8t 1/16 1/16t 1/32 1/32t");
    EXPECT_EQ(combo->currentText(), "1/4");  // QuantizeClocks 24 when shown
    // Down selects the next item, 1/4t, which stores 16 clocks; Home selects [none], which stores
    // 0.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(g.QuantizeClocks.Value(), 16);  // "1/4t"
    QTest::keyClick(combo, Qt::Key_Home);
    EXPECT_EQ(g.QuantizeClocks.Value(), 0);  // "[none]"
    // A value no item has leaves the selection as it was.
    g.QuantizeClocks.SetValue(5);
    rig.Editor<TContraptionForm>()->UpdateControls();
    EXPECT_EQ(combo->currentText(), "[none]");
    EXPECT_EQ(g.QuantizeClocks.Value(), 5);

    CapturedMessages messages;
    auto* maxGrains = rig.Part<TIntEditUpDown>("MaxGrainsEdit");
    QLineEdit* edit = maxGrains->Edit();
    const QColor normal = edit->palette().color(QPalette::Text);
    struct Case {
        QString typed;
        int expected;
        bool grey;
    };
    // Typed key by key: "25" applies 2 on the way.
    const Case cases[] = {{"7", 7, false}, {"25", 2, true}, {"0", 2, true}, {"1", 1, false}, {"20", 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Type(edit, c.typed);
        EXPECT_EQ(g.MaxGrains.Value(), c.expected);
        EXPECT_EQ(maxGrains->Greyed(), c.grey);
        EXPECT_EQ(edit->palette().color(QPalette::Text) != normal, c.grey);
    }
    EXPECT_TRUE(messages.texts.empty());
    // A non-number brings one message and leaves the last valid value, 20, in place.
    Type(edit, "x");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Tarnwave|'x' is not a valid integer value"});
    EXPECT_EQ(g.MaxGrains.Value(), 20);
    // The down button steps 20 to 19 and rewrites the field's text.
    QTest::mouseClick(maxGrains->DownButton(), Qt::LeftButton);
    EXPECT_EQ(g.MaxGrains.Value(), 19);
    EXPECT_EQ(edit->text(), "19");

    QTest::mouseClick(rig.Part<QCheckBox>("FreezeCheckBox"), Qt::LeftButton);
    EXPECT_TRUE(g.Freeze.Value());
    QTest::mouseClick(rig.Part<QCheckBox>("FreezeCheckBox"), Qt::LeftButton);
    EXPECT_FALSE(g.Freeze.Value());
}

TEST(LoopPlayerEditor, BarsAndPhaseApplyOnlyValidNumbers) {
    InstrumentRig rig("LoopPlayer");
    QWLoopPlayer& p = rig.Processor<QWLoopPlayer>();
    auto* form = rig.Editor<TContraptionForm>();
    EXPECT_EQ(form->width(), 350);  // 342 asked, on the 10-pixel grid
    CapturedMessages messages;
    struct Case {
        const char* edit;
        QString typed;
        SGIntProperty* property;
        int expected;
        bool grey;
    };
    // For bars, 4 and 32 are accepted and 40 and 0 rejected; for phase, ±512 is accepted and 600
    // rejected, keeping the 60 applied on the way. Empty text and a lone minus sign change
    // nothing, grey nothing and bring no message.
    const Case cases[] = {
        {"BarsEdit", "4", &p.BarCount, 4, false},     {"BarsEdit", "40", &p.BarCount, 4, true},
        {"BarsEdit", "32", &p.BarCount, 32, false},   {"BarsEdit", "0", &p.BarCount, 32, true},
        {"PhaseEdit", "-3", &p.Phase, -3, false},     {"PhaseEdit", "-512", &p.Phase, -512, false},
        {"PhaseEdit", "600", &p.Phase, 60, true},     {"PhaseEdit", "512", &p.Phase, 512, false},
        {"PhaseEdit", "", &p.Phase, 512, false},      {"PhaseEdit", "-", &p.Phase, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edit << " " << c.typed.toStdString());
        auto* box = rig.Part<TIntEditUpDown>(c.edit);
        Type(box->Edit(), c.typed);
        EXPECT_EQ(c.property->Value(), c.expected);
        EXPECT_EQ(box->Greyed(), c.grey);
    }
    EXPECT_TRUE(messages.texts.empty());
    Type(rig.Part<TIntEditUpDown>("BarsEdit")->Edit(), "#");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Tarnwave|'#' is not a valid integer value"});
    EXPECT_EQ(p.BarCount.Value(), 32);

    // The spin buttons step inside the range.
    auto* bars = rig.Part<TIntEditUpDown>("BarsEdit");
    // Up at 32 stays at 32, and down then gives 31 and rewrites the text.
    QTest::mouseClick(bars->UpButton(), Qt::LeftButton);
    EXPECT_EQ(p.BarCount.Value(), 32);
    QTest::mouseClick(bars->DownButton(), Qt::LeftButton);
    EXPECT_EQ(p.BarCount.Value(), 31);
    EXPECT_EQ(bars->Edit()->text(), "31");

    // Stretch starts checked, so one click turns it off.
    QTest::mouseClick(rig.Part<QCheckBox>("StretchCheckBox"), Qt::LeftButton);
    EXPECT_FALSE(p.Stretch.Value());
    QTest::mouseClick(rig.Part<QCheckBox>("MuteCheckBox"), Qt::LeftButton);
    EXPECT_TRUE(p.Mute.Value());
}

TEST(LoopPlayerEditor, OpenButtonChoosesTheLoopAndMarksAMissingOne) {
    SoundDir dir;
    const std::string loop = dir.Write("Kits/loop.wav", 5000);
    SoundFilePaths().SetDocumentDirectory((dir.path / "song.twp").string());
    // The dialog directory is set to a file path, so the first dialog starts in that file's folder
    // with a *.wav pattern.
    SoundFilePaths().SetSoundFileDialogDirectory((dir.path / "Kits" / "x.wav").string());
    InstrumentRig rig("LoopPlayer");
    QWLoopPlayer& p = rig.Processor<QWLoopPlayer>();
    FakeChooser chooser;
    auto* open = rig.Part<QToolButton>("OpenButton");
    auto* panel = rig.Part<QLabel>("FileNamePanel");

    QTest::mouseClick(open, Qt::LeftButton);  // cancelled
    ASSERT_EQ(chooser.startedAt.size(), 1u);
    EXPECT_EQ(chooser.startedAt[0], (dir.path / "Kits" / "*.wav").string());
    EXPECT_EQ(p.LoopFile.String(), "");

    chooser.answer = loop;
    QTest::mouseClick(open, Qt::LeftButton);
    // The chosen loop is stored relative to the document directory and the panel shows that name
    // with its extension.
    EXPECT_EQ(p.LoopFile.String(), "Kits/loop.wav");
    EXPECT_EQ(panel->text(), "Kits/loop.wav");
    EXPECT_EQ(p.LoopState(), lsLoaded);
    EXPECT_EQ(p.LoopFrames(), 5000);

    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(chooser.startedAt.back(), loop);  // starts at the current file
    // After the file is deleted, UpdateControls checks it again and marks the panel name with !.
    std::filesystem::remove(loop);
    rig.Editor<TContraptionForm>()->UpdateControls();
    EXPECT_EQ(panel->text(), "Kits/loop.wav !");
}

namespace {
// A spin box's arrows, clicked as the user does: up at the top right, down at
// the bottom right.
void ClickSpinArrow(QSpinBox* spin, bool up, int times = 1) {
    const QPoint at(spin->width() - 6, up ? 5 : spin->height() - 5);
    for (int i = 0; i < times; ++i) QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, at);
}
// Clicks eight pixels from the left edge at half the box's height.
void Click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); }
}  // namespace

TEST(InstrumentEditors, MidiControlsSetTheirProperties) {
    struct Case {
        const char* kind;
        const char* check;
        std::function<bool(const InstrumentRig&)> on;
        std::function<int(const InstrumentRig&)> channel;
    };
    const Case cases[] = {
        {"Bassline", "MidiModeCheckBox", [](const InstrumentRig& r) { return r.Processor<QWBassline>().MidiMode.Value(); },
         [](const InstrumentRig& r) { return int(r.Processor<QWBassline>().MidiChannel.Value()); }},
        {"Drums", "MidiTriggerCheckBox", [](const InstrumentRig& r) { return r.Processor<QWDrums>().MidiTrigger.Value(); },
         [](const InstrumentRig& r) { return int(r.Processor<QWDrums>().MidiChannel.Value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        InstrumentRig rig(c.kind);
        auto* check = rig.Part<QCheckBox>(c.check);
        auto* channel = rig.Part<QSpinBox>("MidiChannelSpin");
        // Both must exist before the cases below use them.
        ASSERT_TRUE(check && channel);
        EXPECT_EQ(check->text(), "MIDI");
        EXPECT_FALSE(c.on(rig));
        Click(check);
        EXPECT_TRUE(c.on(rig));
        // 0 is every channel, shown as "Any"; the arrows stop at 0 and 16.
        EXPECT_EQ(channel->text(), "Any");
        // Three up clicks from Any (0) reach channel 3, twenty more stop at 16, and twenty down
        // stop at 0, shown again as Any.
        ClickSpinArrow(channel, true, 3);
        EXPECT_EQ(c.channel(rig), 3);
        EXPECT_EQ(channel->text(), "3");
        ClickSpinArrow(channel, true, 20);
        EXPECT_EQ(c.channel(rig), 16);
        ClickSpinArrow(channel, false, 20);
        EXPECT_EQ(c.channel(rig), 0);
        EXPECT_EQ(channel->text(), "Any");
        Click(check);
        EXPECT_FALSE(c.on(rig));
    }

    // The drums' first note, with its name beside it.
    InstrumentRig rig("Drums");
    auto* note = rig.Part<QSpinBox>("MidiNoteSpin");
    ASSERT_TRUE(note);
    // The default note 36 is named c3; two up clicks give 38, named d3, and 200 down clicks stop
    // at 0.
    EXPECT_EQ(note->value(), 36);
    EXPECT_EQ(rig.Part<QLabel>("MidiNoteName")->text(), "c3");
    ClickSpinArrow(note, true, 2);
    EXPECT_EQ(rig.Processor<QWDrums>().MidiNote.Value(), 38);
    EXPECT_EQ(rig.Part<QLabel>("MidiNoteName")->text(), "d3");
    ClickSpinArrow(note, false, 200);
    EXPECT_EQ(rig.Processor<QWDrums>().MidiNote.Value(), 0);
}

TEST(BasslineEditor, TheKeyboardShowsTheNotesHeldInMidiMode) {
    InstrumentRig rig("Bassline");
    auto* keyboard = rig.Part<NXPianoKeyboard>("HeldNotesKeyboard");
    ASSERT_TRUE(keyboard);
    rig.engine.AddToGraph(rig.contraption.get());
    SGDynSigContext& context = rig.engine.Context();
    // One block of the bassline with the messages, as the graph hands them
    // over (it feeds nothing here, so the graph alone would not run it).
    auto play = [&](std::vector<SGBlockMidiEvent> events) {
        context.SetBlockMidi(events);
        rig.Processor<QWBassline>().Process();
        context.SetBlockMidi({});
    };
    // Status 0x90 is a note-on and 0x80 a note-off on MIDI channel 1, here with velocity 90 for
    // the note-ons.
    auto on = [](int note) { return SGBlockMidiEvent{0, {0x90, std::uint8_t(note), 90, 3}}; };
    auto off = [](int note) { return SGBlockMidiEvent{0, {0x80, std::uint8_t(note), 0, 3}}; };
    const QColor heldColor(230, 120, 20);
    // A held key is painted in heldColor three pixels above the bottom of its rectangle.
    auto heldDrawn = [&](int key) {
        const QRect r = keyboard->KeyRect(key);
        return PixelAt(keyboard, QPoint(r.center().x(), r.bottom() - 3)) == heldColor;
    };
    ASSERT_GT(keyboard->width(), 0);
    // Key 52 must lie fully inside the widget, or its pixel could not be read.
    ASSERT_TRUE(keyboard->KeyRect(52).right() < keyboard->width());

    // Not in MIDI mode: the notes are not played, nothing is shown.
    play({on(48)});
    // Waits two refresh intervals of the held-notes display, so a wrong update would have had time
    // to appear.
    QTest::qWait(2 * TCB303Form::HeldNotesInterval);
    EXPECT_FALSE(keyboard->IsHeld(48));

    Click(rig.Part<QCheckBox>("MidiModeCheckBox"));
    play({on(48), on(52)});
    // qWaitFor polls until the display has taken up both notes, giving up after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboard->IsHeld(48) && keyboard->IsHeld(52); }, 5000));
    EXPECT_TRUE(heldDrawn(52));
    EXPECT_FALSE(keyboard->IsHeld(50));
    play({off(48)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !keyboard->IsHeld(48); }, 5000));
    EXPECT_TRUE(keyboard->IsHeld(52));
    EXPECT_FALSE(heldDrawn(48));
    // Leaving MIDI mode lets every note go.
    Click(rig.Part<QCheckBox>("MidiModeCheckBox"));
    // Checked at once, without waiting: leaving MIDI mode clears the held notes right away.
    EXPECT_FALSE(keyboard->IsHeld(52));
    // The keyboard only shows: a click on it selects nothing and changes nothing.
    rig.ClearMarks();
    // The click on key 50 must neither select a key nor mark any property.
    QTest::mouseClick(keyboard, Qt::LeftButton, Qt::NoModifier, keyboard->KeyRect(50).center());
    EXPECT_EQ(keyboard->SelectedKeysCount(), 0);
    EXPECT_EQ(rig.MarkedProperties(), std::vector<std::string>{});
}
