// Undo and redo bring a patch back to each earlier state exactly, touching only
// what an edit changed.
#include <gtest/gtest.h>

#include <functional>

#include "contraptions/TestSignalGen.h"
#include "document_test_support.h"

namespace {
// Fixture helpers build a patch through the same engine and view the document reads, so every edit
// they make is one that CommitEdit can find in the written text.
class DocumentHistoryTest : public DocumentTest {
protected:
    // Creates a contraption with the factory and sets its processor's context to the engine's
    // while the engine is locked. It then places the contraption in the view at (x, y) and returns
    // the pointer, which stays in the view's keeping.
    TWeavingContraption* Add(const std::string& kind, int x, int y) {
        TWeavingContraption* c = TContraptionFactory::Instance().CreateByKind(&engine, kind, "");
        {
            // The lock covers only the context change; AddNode runs after it is released.
            std::lock_guard<TAudioEngineModule> lock(engine);
            c->Processor()->SetContext(&engine.Context());
        }
        view.AddNode(x, y, *c);
        return c;
    }
    // Searches the view's nodes in order by contraption name and returns -1 when none matches; the
    // other helpers pass that -1 on unchecked.
    int NodeOf(const std::string& name) const {
        for (int i = 0; i < view.NodeCount(); ++i)
            if (view.NodeContraption(i)->Name() == name) return i;
        return -1;
    }
    // The wire is made in the engine first and recorded in the view only if that succeeds; a
    // failed ASSERT_TRUE returns from this helper, leaving the view without the wire.
    void Wire(const std::string& from, int outlet, const std::string& to, int inlet) {
        const int a = NodeOf(from), b = NodeOf(to);
        ASSERT_TRUE(engine.ConnectPipes(view.NodeContraption(a), outlet, view.NodeContraption(b), inlet));
        view.AddConnection(a, outlet, b, inlet);
    }
    // Finds the property's index by name and returns a reference into the processor's own list, so
    // setting it changes the live patch.
    SGProperty& Property(const std::string& name, const std::string& property) {
        SGSignalProcessor* p = view.NodeContraption(NodeOf(name))->Processor();
        return p->Properties().Property(p->Properties().IndexOf(property));
    }
};
}  // namespace

// Writes the document after each committed edit, then undoes every step comparing against the
// earlier texts and undo/redo names, then redoes every step comparing against the later ones.
TEST_F(DocumentHistoryTest, UndoingEveryStepGivesBackEachSavedDocumentAndRedoingGivesThemAgain) {
    document.Clear();
    struct Step {
        const char* name;  // what the step is called in the Edit menu
        std::function<void()> edit;
    };
    // Every step must change the written text, or CommitEdit returns false and the ASSERT stops
    // the test; each name is what UndoName must report right after that step's commit.
    const std::vector<Step> steps = {
        {"Add TestGen_1", [&] { Add("TestGen", 10, 10); }},
        {"Add RingAM_1", [&] { Add("RingAM", 10, 80); }},
        {"Wire", [&] { Wire("TestGen_1", 0, "RingAM_1", 0); }},
        {"Frequency", [&] { static_cast<SGDoubleProperty&>(Property("TestGen_1", "Frequency")).SetValue(660); }},
        {"Move", [&] { view.MoveNode(NodeOf("RingAM_1"), 70, 140); }},
        {"Add M2Mixer_1", [&] { Add("M2Mixer", 120, 10); }},
        {"Wire", [&] { Wire("RingAM_1", 0, "M2Mixer_1", 1); }},
        {"Presets", [&] { view.NodeContraption(NodeOf("TestGen_1"))->StorePreset(4); }},
        {"Tempo", [&] { document.SetTempo(96); }},
        {"Unwire", [&] { view.RemoveConnection(0); }},
        {"Amplitude", [&] { static_cast<SGDoubleProperty&>(Property("TestGen_1", "Amplitude")).SetValue(0.125); }},
        {"Delete RingAM_1", [&] { view.RemoveNode(NodeOf("RingAM_1")); }},
        {"Add TestGen_2", [&] { Add("TestGen", 200, 200); }},
    };
    // saved[0] is the cleared document and saved[i] the text after step i, so it ends with
    // steps.size() + 1 entries.
    std::vector<std::string> saved{Written()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        ASSERT_TRUE(document.CommitEdit());
        EXPECT_EQ(document.History().UndoName(), step.name);
        saved.push_back(Written());
    }
    EXPECT_FALSE(document.CommitEdit());  // nothing changed since

    // For i = 13 down to 1: step i-1 is next to undo, undoing it must give saved[i-1], and then it
    // is next to redo.
    for (std::size_t i = steps.size(); i > 0; --i) {
        SCOPED_TRACE(steps[i - 1].name);
        EXPECT_EQ(document.History().UndoName(), steps[i - 1].name);
        document.Undo();
        EXPECT_EQ(Written(), saved[i - 1]);
        EXPECT_EQ(document.History().RedoName(), steps[i - 1].name);
    }
    EXPECT_FALSE(document.History().CanUndo());
    // Redo goes forward again, so after the i-th redo the text must equal saved[i].
    for (std::size_t i = 1; i <= steps.size(); ++i) {
        SCOPED_TRACE(steps[i - 1].name);
        document.Redo();
        EXPECT_EQ(Written(), saved[i]);
    }
    EXPECT_FALSE(document.History().CanRedo());
    // Every wire in the pane is in the engine.
    for (int w = 0; w < view.ConnectionCount(); ++w) {
        const TDocumentWire wire = view.Connection(w);
        const SGSignalProcessor* destination = view.NodeContraption(wire.destinationNode)->Processor();
        // A connected inlet shows the redone wire was put back in the engine and not only drawn in
        // the pane.
        EXPECT_TRUE(destination->InletConnected(wire.inlet));
    }
}

// Undo must apply the earlier text to the existing contraption rather than build a new one, and
// raise the changed flag only on properties whose values differ.
TEST_F(DocumentHistoryTest, UndoKeepsTheContraptionsThatStayAndMarksOnlyWhatChanged) {
    document.Clear();
    TWeavingContraption* gen = Add("TestGen", 10, 10);
    ASSERT_TRUE(document.CommitEdit());
    auto* processor = static_cast<QWTestSignalGenerator*>(gen->Processor());
    processor->Frequency.SetValue(880);
    ASSERT_TRUE(document.CommitEdit());
    // Both flags are cleared after the commit, so any flag seen after Undo was raised by Undo
    // itself.
    processor->Frequency.ClearChanged();
    processor->Amplitude.ClearChanged();
    document.Undo();
    EXPECT_EQ(view.NodeContraption(0), gen);  // the same contraption, its sound going on
    // 440 is the frequency TestGen had before it was set to 880.
    EXPECT_EQ(processor->Frequency.Value(), 440);
    EXPECT_TRUE(processor->Frequency.Changed());
    EXPECT_FALSE(processor->Amplitude.Changed());
}

// The modified mark compares the current history position with the last one written or opened, not
// with whether any edit happened.
TEST_F(DocumentHistoryTest, TheModifiedMarkFollowsTheHistoryAndOpeningStartsAfresh) {
    ASSERT_TRUE(OpenText(DocumentHead(100) + "contraptions:\n" + ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }") +
                         "end\n"));
    document.ClearModified();
    EXPECT_FALSE(document.History().CanUndo());
    document.SetTempo(110);
    ASSERT_TRUE(document.CommitEdit());
    EXPECT_TRUE(document.Modified());
    document.Undo();
    EXPECT_FALSE(document.Modified());  // back at what the file holds
    document.Redo();
    EXPECT_TRUE(document.Modified());
    // Writing after the redo makes that position the saved one, so undoing away from it counts as
    // modified and redoing back does not.
    ASSERT_TRUE(document.Write());
    document.Undo();
    EXPECT_TRUE(document.Modified());
    document.Redo();
    EXPECT_FALSE(document.Modified());
    // Opening replaces the history, leaving nothing to undo or redo.
    ASSERT_TRUE(OpenText(Written(), "again.twp"));
    EXPECT_FALSE(document.History().CanUndo());
    EXPECT_FALSE(document.History().CanRedo());
}

TEST(DocumentHistoryMemory, AThousandStepsKeepTheirLimitAndShareUnchangedLines) {
    TDocumentHistory history(1000);
    std::string head = ".twp 0.5\r\ntempo:\r\n\t120\r\ncontraptions:\r\n";
    std::string lines;
    // 200 records, each padded with 1500 spaces, so a line is about 1.6 kB and the whole text
    // about 320 kB.
    for (int i = 0; i < 200; ++i) lines += "\tTestGen\tTestGen_" + std::to_string(i) + "\t{ 0.5, 440, 1 }\t" + std::string(1500, ' ') + "{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\r\n";
    std::string text = head + lines + "end\r\n";
    history.Reset(text);
    const std::size_t one = history.MemoryBytes();
    for (int step = 0; step < 1500; ++step) {
        // One knob turned a step further each time, on the contraptions in turn.
        const std::string name = "TestGen_" + std::to_string(step % 200) + "\t{ 0.5, ";
        // Finds TestGen_n's record and replaces the characters from after "{ 0.5, " up to the next
        // comma with 1000 + step. Each commit therefore changes exactly one line, cycling through
        // the 200 records.
        const std::size_t at = text.find(name) + name.size();
        text.replace(at, text.find(',', at) - at, std::to_string(1000 + step));
        ASSERT_TRUE(history.Commit(text, "Frequency"));
    }
    // 1500 commits against a limit of 1000: the oldest 500 are dropped.
    EXPECT_EQ(history.StepCount(), 1000u);
    // Each step holds its one changed line and a table of shared ones.
    EXPECT_LT(history.MemoryBytes(), one + 1000 * (2000 + 200 * 16 + 1024));
}

TEST_F(DocumentHistoryTest, ASelectionPastesWithItsValuesPresetsAndWiresUnderFreshNames) {
    document.Clear();
    TWeavingContraption* gen = Add("TestGen", 10, 10);
    Add("RingAM", 10, 80);
    Add("TestGen", 90, 10);
    Wire("TestGen_1", 0, "RingAM_1", 0);
    Wire("TestGen_2", 0, "RingAM_1", 1);  // leaves the selection: not copied
    static_cast<QWTestSignalGenerator*>(gen->Processor())->Frequency.SetValue(123);
    gen->StorePreset(5);
    // Nodes 0 and 1 are TestGen_1 and RingAM_1; TestGen_2 stays out.
    const std::string text = document.SelectionText({0, 1});
    const auto added = document.PasteText(text, 20, 30);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->size(), 2u);
    // Pasted names take the next free numbers: TestGen_3 because TestGen_2 exists, and RingAM_2.
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"TestGen_1", "RingAM_1", "TestGen_2", "TestGen_3", "RingAM_2"}));
    EXPECT_EQ(WireNames(), (std::vector<std::string>{"TestGen_1:0>RingAM_1:0", "TestGen_2:0>RingAM_1:1",
                                                     "TestGen_3:0>RingAM_2:0"}));
    TWeavingContraption* copy = view.NodeContraption((*added)[0]);
    EXPECT_TRUE(copy->HasPreset(5));
    EXPECT_EQ(static_cast<QWTestSignalGenerator*>(copy->Processor())->Frequency.Value(), 123);
    int x = 0, y = 0;
    view.NodePosition((*added)[0], x, y);
    // The copy lands at the original (10, 10) moved by the paste offset (20, 30): 10 + 20 = 30 and
    // 10 + 30 = 40.
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);

    // Anything else is refused whole.
    for (const char* bad : {"hello", ".twp 0.5\r\ncontraptions:\r\n\tTestGen\tX\t{ nan }\t{ }{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\r\nend\r\n",
                            ".twp 0.5\r\ncontraptions:\r\nend\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(document.PasteText(bad, 0, 0));
        EXPECT_EQ(view.NodeCount(), 5);
    }
}
