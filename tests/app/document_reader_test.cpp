#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

#include "contraptions/TestSignalGen.h"
#include "document_test_support.h"

namespace {
const std::string OneTestGen = DocumentHead() + "contraptions:\n" +
                               ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }", 10, 20) +
                               "connections:\nend\n";
}

TEST_F(DocumentTest, FilesThatCannotBeReadAsDocumentsAreRefusedWithTheirMessages) {
    struct Case {
        const char* name;
        const char* content;  // none: the file does not exist
        TReadStatus status;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {"missing", nullptr, rsCannotOpen, OpenErrorText, "Tarnwave"},
        {"other text", "hello world\r\nend\r\n", rsNotDocument, NotDocumentText, "Error Reading Document"},
        {"no version", ".twp\r\nend\r\n", rsNotDocument, NotDocumentText, "Error Reading Document"},
        {"empty file", "", rsNotDocument, NotDocumentText, "Error Reading Document"},
        {"version 0.91", ".twp 0.91\r\nend\r\n", rsNewerVersion, NewerVersionText, "Error Reading Document"},
        {"version 1", ".twp 1\r\nend\r\n", rsNewerVersion, NewerVersionText, "Error Reading Document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenText(OneTestGen, "old.twp"));
        document.SetTempo(77);  // an unsaved change
        messages.str("");
        const std::size_t shown = view.Messages().size();
        const std::string path = dir / (std::string(c.name) + ".twp");
        if (c.content) WriteFile(path, c.content);

        EXPECT_FALSE(document.Open(path));
        EXPECT_EQ(document.LastReadStatus(), c.status);
        ASSERT_EQ(view.Messages().size(), shown + 1);
        // The message names the file.
        EXPECT_EQ(view.Messages().back().find(c.text), 0u) << view.Messages().back();
        EXPECT_NE(view.Messages().back().find(path), std::string::npos) << view.Messages().back();
        EXPECT_EQ(messages.str().find(std::string(c.caption) + ": " + c.text), 0u) << messages.str();
        // Nothing was read: the patch, its unsaved change, path and caption are as they were.
        EXPECT_EQ(NodeNames(), std::vector<std::string>{"TestGen_1"});
        EXPECT_EQ(document.Tempo(), 77);
        EXPECT_TRUE(document.Modified());
        EXPECT_EQ(document.Path(), dir / "old.twp");
        EXPECT_EQ(view.Caption(), "old - Tarnwave");
    }
    const std::string path = dir / "0.9.twp";
    WriteFile(path, ".twp 0.9\r\ntempo:\r\n\t77\r\nend\r\n");
    EXPECT_TRUE(document.Open(path));
    EXPECT_EQ(document.LastReadStatus(), rsRead);
    EXPECT_TRUE(NodeNames().empty());
    EXPECT_EQ(document.Tempo(), 77);
}

TEST_F(DocumentTest, SectionsAreReadAsLongAsTheyCome) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> nodes;
        int tempo, width;
        bool patcher, properties;
        std::vector<int> problemLines;  // lines reported as left out
    };
    const std::string testGen = ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }");
    const Case cases[] = {
        {"without end", DocumentHead(90) + "contraptions:\n" + testGen, {"TestGen_1"}, 90, 300, true, true},
        {"splitter only", ".twp 0.3\nsplitter:\n\t250\nend\n", {}, 120, 250, true, true},
        {"panes hidden", DocumentHead(100, 420, 0, 1) + "end\n", {}, 100, 420, false, true},
        {"unknown sections skipped",
         ".twp 0.5\nmystery:\n\tone\n\ttwo\tthree\n\tcontraptions:\nvisual2:\nnotes: free text\n\tx\ntempo:\n\t66\n"
         "contraptions:\n" + testGen + "end\n",
         {"TestGen_1"}, 66, 180, true, true},
        {"nothing after end", DocumentHead(80) + "end\ncontraptions:\n" + testGen, {}, 80, 300, true, true},
        {"visual1 with a 2 is reported, the rest read", ".twp 0.5\nvisual1:\n\t400\n\t2\n\t1\ntempo:\n\t70\nend\n", {}, 70,
         180, true, true, {4}},
        {"tempo below range", DocumentHead(0) + "end\n", {}, 1, 300, true, true},
        {"tempo above range", DocumentHead(999) + "end\n", {}, 240, 300, true, true},
        {"negative tempo", DocumentHead(-5) + "end\n", {}, 1, 300, true, true},
        {"malformed tempo is reported, the rest read", ".twp 0.5\ntempo:\n\tfast\nsplitter:\n\t200\nend\n", {}, 120, 200,
         true, true, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.ShowPanes(true, true);
        view.SetPatcherPaneWidth(THeadlessDocumentView::DefaultPatcherPaneWidth);
        const std::size_t shown = view.Messages().size();
        ASSERT_TRUE(OpenText(c.text));
        EXPECT_EQ(document.LastReadStatus(), rsRead);
        EXPECT_EQ(NodeNames(), c.nodes);
        EXPECT_EQ(document.Tempo(), c.tempo);
        EXPECT_EQ(view.TempoBox(), c.tempo);
        EXPECT_DOUBLE_EQ(engine.Context().SamplesPerTick(), 44100.0 / (c.tempo * 24.0 / 60.0));
        EXPECT_EQ(view.PatcherPaneWidth(), c.width);
        EXPECT_EQ(view.PatcherPaneShown(), c.patcher);
        EXPECT_EQ(view.PropertiesPaneShown(), c.properties);
        std::vector<int> lines;
        for (const auto& problem : document.ReadProblems()) lines.push_back(problem.line);
        EXPECT_EQ(lines, c.problemLines);
        EXPECT_EQ(view.Messages().size() - shown, c.problemLines.empty() ? 0u : 1u);
        EXPECT_EQ(document.PartlyRead(), !c.problemLines.empty());
    }
}

TEST_F(DocumentTest, ContraptionsAreCreatedInFileOrderInTheEnginesGraph) {
    const std::string text = DocumentHead() + "contraptions:\n" +
                             ContraptionLine("TestGen", "TestGen_4", "{ 0.25, 880, 0 }", 30, 40) +
                             ContraptionLine("NoSuchKind", "NoSuchKind_1", "{ 1 }") +
                             ContraptionLine("DocTestSingle", "DocTestSingle", "{ \"first\", 1, 2, 1, 0 1, 0 0 0 0 0 0 0 0  }") +
                             ContraptionLine("DocTestSingle", "DocTestSingle", "{ \"second\", 1, 2, 1, 0 1, 0 0 0 0 0 0 0 0  }") +
                             ContraptionLine("M2Buss", "M2Buss_1", "{  }", 50, 60) + "end\n";
    ASSERT_TRUE(OpenText(text));
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"TestGen_4", "DocTestSingle", "M2Buss_1"}));
    auto* gen = static_cast<QWTestSignalGenerator*>(view.NodeContraption(0)->Processor());
    EXPECT_EQ(gen->Amplitude.Value(), 0.25);
    EXPECT_EQ(gen->Frequency.Value(), 880);
    EXPECT_EQ(gen->Waveform.Value(), 0);
    auto* single = static_cast<DocTestProcessor*>(view.NodeContraption(1)->Processor());
    EXPECT_EQ(single->Text.String(), "first");  // the second line of a single-instance kind is skipped
    int x = 0, y = 0;
    view.NodePosition(2, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    for (int i = 0; i < view.NodeCount(); ++i)
        EXPECT_EQ(view.NodeContraption(i)->Processor()->Context(), &engine.Context()) << NodeNames()[i];
    // A new contraption does not take a number a document already uses.
    TWeavingContraption* next = TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", "");
    EXPECT_EQ(next->Name(), "TestGen_1");
    DestroyContraption(engine, next);
}

TEST_F(DocumentTest, ConnectionLinesThatCannotBeWiredAreSkipped) {
    const std::string text =
        DocumentHead() + "contraptions:\n" + ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }") +
        ContraptionLine("TestGen", "TestGen_2", "{ 0.5, 440, 1 }") + ContraptionLine("RingAM", "RingAM_1", "{ 440, 0 }") +
        "connections:\n"
        "\tTestGen_1\t0\tRingAM_1\t0\n"       // kept
        "\tGhost_1\t0\tRingAM_1\t1\n"         // no such source
        "\tTestGen_2\t0\tGhost_2\t0\n"        // no such destination
        "\tTestGen_2\t1\tRingAM_1\t1\n"       // TestGen has one outlet
        "\tTestGen_2\t0\tRingAM_1\t2\n"       // RingAM has two inlets
        "\tTestGen_2\t0\tRingAM_1\t-1\n"
        "\tTestGen_2\t0\tRingAM_1\t0\n"       // inlet 0 already has its wire
        "\ttestgen_2\t0\tRingAM_1\t1\n"       // names are case-sensitive
        "\tTestGen_2\t0\tRingAM_1\t1\n"       // kept
        "end\n";
    ASSERT_TRUE(OpenText(text));
    EXPECT_EQ(WireNames(), (std::vector<std::string>{"TestGen_1:0>RingAM_1:0", "TestGen_2:0>RingAM_1:1"}));
    const SGSignalProcessor* ring = view.NodeContraption(2)->Processor();
    EXPECT_EQ(ring->InletAt(0).source, view.NodeContraption(0)->Processor());
    EXPECT_EQ(ring->InletAt(1).source, view.NodeContraption(1)->Processor());
}

// A document's wires are connected together and the graph's order worked out
// once, not once a wire (which made a document of tens of thousands of
// contraptions take minutes to open and to close); the order comes out as wired
// one by one.
TEST_F(DocumentTest, WiresAreConnectedTogetherAndTheOrderWorkedOutOnce) {
    std::string text = DocumentHead() + "contraptions:\n" + ContraptionLine("SoundOut", "SoundOut", "{ \"\", 0, 0, 0, 1000 }") +
                       ContraptionLine("M2Buss", "M2Buss_0", "{  }");
    std::string wires = "\tM2Buss_0\t0\tSoundOut\t0\n";
    // Each bus fed by the next, the wires listed from the source's end: taken
    // away in that order, each leaves its source feeding nothing.
    constexpr int chain = 200;
    for (int i = 1; i <= chain; ++i) {
        text += ContraptionLine("M2Buss", "M2Buss_" + std::to_string(i), "{  }");
        wires = "\tM2Buss_" + std::to_string(i) + "\t0\tM2Buss_" + std::to_string(i - 1) + "\t0\n" + wires;
    }
    text += ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }");
    wires = "connections:\n\tTestGen_1\t0\tM2Buss_" + std::to_string(chain) + "\t0\n" + wires;
    const int generation = engine.Context().Generation();
    ASSERT_TRUE(OpenText(text + wires + "end\n"));
    EXPECT_LE(engine.Context().Generation() - generation, 2) << "the order was worked out once a wire";
    // Every pipe of the chain, the source first, then the buses from the farthest, the output last.
    const std::vector<SGDynSigPipe*> order = engine.Context().UpdateList();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(chain + 3));
    const auto at = [&](std::size_t i) { return std::find(order.begin(), order.end(), view.NodeContraption(static_cast<int>(i))->Processor()); };
    for (std::size_t i = 0; i + 1 < chain + 3; ++i) EXPECT_LT(at(i + 1), at(i)) << i;
    EXPECT_EQ(view.ConnectionCount(), chain + 2);

    // Brought back to a text without the wires and then with them again (as
    // undo and redo do), the wires that come back go in together, even listed
    // from the output's end, where every one of them would change what is heard.
    document.ApplyText(text + "connections:\nend\n");
    EXPECT_EQ(view.ConnectionCount(), 0);
    std::string outputFirst = "connections:\n\tM2Buss_0\t0\tSoundOut\t0\n";
    for (int i = 1; i <= chain; ++i)
        outputFirst += "\tM2Buss_" + std::to_string(i) + "\t0\tM2Buss_" + std::to_string(i - 1) + "\t0\n";
    outputFirst += "\tTestGen_1\t0\tM2Buss_" + std::to_string(chain) + "\t0\n";
    const int beforeRestore = engine.Context().Generation();
    document.ApplyText(text + outputFirst + "end\n");
    EXPECT_LE(engine.Context().Generation() - beforeRestore, 2) << "the order was worked out once a restored wire";
    EXPECT_EQ(view.ConnectionCount(), chain + 2);
    EXPECT_EQ(engine.Context().UpdateList().size(), static_cast<std::size_t>(chain + 3));

    // Pasted, the copy comes with its wires.
    std::vector<int> buses;
    for (int node = 0; node < view.NodeCount(); ++node)
        if (view.NodeContraption(node)->Name().rfind("M2Buss_", 0) == 0) buses.push_back(node);
    const auto pasted = document.PasteText(document.SelectionText(buses), 20, 20);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->size(), static_cast<std::size_t>(chain + 1));
    EXPECT_EQ(view.ConnectionCount(), 2 * chain + 2);

    // Cleared at once too: the order worked out once, not once for each wire that goes.
    const int beforeClear = engine.Context().Generation();
    document.Clear();
    EXPECT_LE(engine.Context().Generation() - beforeClear, 2) << "the order was worked out once a wire";
    // Nothing of the document is left in the order but the engine's own output.
    EXPECT_LE(engine.Context().UpdateList().size(), 1u);
}

TEST_F(DocumentTest, AnUnreadableLineIsLeftOutAndReportedWhileTheRestIsRead) {
    struct Case {
        const char* name;
        std::string badLine;  // a contraption record named TestGen_2, or none
        std::string badWire;  // a wire line, or none
        std::string reason;   // what the message says of line 6
    };
    const Case cases[] = {
        {"property separator", "\tTestGen\tTestGen_2\t{ 0.5; 440, 1 }\t" + EmptyPresets() + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n",
         "", "TestGen_2: the value of \"Amplitude\" is followed by \";\""},
        {"int out of range", ContraptionLine("TestGen", "TestGen_2", "{ 0.5, 440, 4294967295 }"), "",
         "TestGen_2: the value of \"Waveform\" could not be read"},
        {"not a number", ContraptionLine("TestGen", "TestGen_2", "{ nan, 440, 1 }"), "",
         "TestGen_2: the value of \"Amplitude\" could not be read"},
        {"infinite", ContraptionLine("TestGen", "TestGen_2", "{ 1e999, 440, 1 }"), "",
         "TestGen_2: the value of \"Amplitude\" could not be read"},
        {"preset group", "\tTestGen\tTestGen_2\t{ 0.5, 440, 1 }\t{ { 1 } oops }{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n", "",
         "TestGen_2: the presets could not be read"},
        {"editor state", ContraptionLine("TestGen", "TestGen_2", "{ 0.5, 440, 1 }", 1, 2, 'Q'), "",
         "TestGen_2: the patcher position and editor state could not be read"},
        {"unknown kind", ContraptionLine("Theremin", "TestGen_2", "{ 1 }"), "",
         "TestGen_2: \"Theremin\" is not a kind of contraption"},
        {"connection number", "", "\tTestGen_2\tzero\tRingAM_1\t1\n", "a wire could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad record is line 10, a bad wire line 14; the wire of a record
        // that was left out (line 15) is left out with it.
        std::string text = DocumentHead(99) + "contraptions:\n" + ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }") +
                           c.badLine + ContraptionLine("TestGen", "TestGen_3", "{ 0.5, 440, 1 }") +
                           ContraptionLine("RingAM", "RingAM_1", "{ 440, 0 }") + "connections:\n\tTestGen_1\t0\tRingAM_1\t0\n";
        text += c.badLine.empty() ? c.badWire : "\tTestGen_2\t0\tRingAM_1\t1\n";
        text += "\tTestGen_3\t0\tRingAM_1\t1\ntempo:\n\t50\nend\n";
        const std::size_t shown = view.Messages().size();
        ASSERT_TRUE(OpenText(text, "song.twp"));
        EXPECT_EQ(document.LastReadStatus(), rsRead);
        EXPECT_EQ(NodeNames(), (std::vector<std::string>{"TestGen_1", "TestGen_3", "RingAM_1"}));
        EXPECT_EQ(WireNames(), (std::vector<std::string>{"TestGen_1:0>RingAM_1:0", "TestGen_3:0>RingAM_1:1"}));
        EXPECT_EQ(document.Tempo(), 50);  // read after the fault
        const int badLine = c.badLine.empty() ? 14 : 10;
        ASSERT_EQ(document.ReadProblems().size(), c.badLine.empty() ? 1u : 2u);
        EXPECT_EQ(document.ReadProblems()[0].line, badLine);
        EXPECT_EQ(document.ReadProblems()[0].what, c.reason);
        if (!c.badLine.empty()) {
            EXPECT_EQ(document.ReadProblems()[1].line, 15);
            EXPECT_EQ(document.ReadProblems()[1].what, "the wire from TestGen_2 to RingAM_1: TestGen_2 was left out");
        }
        // One message box names the file and lists every line left out.
        ASSERT_EQ(view.Messages().size(), shown + 1);
        const std::string& message = view.Messages().back();
        EXPECT_NE(message.find(document.Path()), std::string::npos) << message;
        EXPECT_NE(message.find("line " + std::to_string(badLine) + ": " + c.reason), std::string::npos) << message;
        EXPECT_TRUE(document.PartlyRead());
    }
}

TEST_F(DocumentTest, StepMasksReadAsTheirThirtyTwoBitsOtherIntegersOnlyInRange) {
    struct Case {
        const char* text;
        bool read;
        std::int32_t value;
    };
    const Case cases[] = {
        {"4294967295", true, -1},          {"-1", true, -1},
        {"2147483648", true, INT32_MIN},   {"65535", true, 65535},
        {"4294967296", false, 0},          {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SGIntProperty mask(7, SGIntProperty::ifBitMask), number(7);
        std::istringstream maskText(c.text), numberText(c.text);
        mask.Read(maskText);
        EXPECT_EQ(!maskText.fail(), c.read);
        EXPECT_EQ(mask.Value(), c.read ? c.value : 7);
        // A plain integer takes only what an int holds.
        number.Read(numberText);
        const bool fits = !c.read || std::string(c.text).rfind("-", 0) == 0 || c.value >= 0;
        EXPECT_EQ(!numberText.fail(), c.read && fits);
        // A mask's clone (a preset's copy) reads the same way.
        std::istringstream again(c.text);
        mask.Clone()->Read(again);
        EXPECT_EQ(!again.fail(), c.read);
    }
}

TEST_F(DocumentTest, NonFiniteValuesAreNeverWritten) {
    SGDoubleProperty level(0.5);
    SGRangeProperty span(0.25f, 0.75f);
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    for (double v : bad) {
        SCOPED_TRACE(v);
        level.SetValue(v);
        span.SetValue(static_cast<float>(v), 0.5f);
        std::ostringstream out;
        out.imbue(std::locale::classic());
        level.Write(out);
        out << ' ';
        span.Write(out);
        EXPECT_EQ(out.str(), "0.5 0.25 0.5");  // the defaults stand in for what no reader takes
        // And a clone, as a preset keeps it, writes the same.
        std::ostringstream copy;
        copy.imbue(std::locale::classic());
        level.Clone()->Write(copy);
        EXPECT_EQ(copy.str(), "0.5");
    }
}

TEST_F(DocumentTest, CrLfAndLfDocumentsReadAlike) {
    const std::string text = DocumentHead(133, 260, 1, 0) + "contraptions:\n" +
                             ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }", 10, 20) +
                             ContraptionLine("RingAM", "RingAM_1", "{ 1000, 1 }", 10, 80) +
                             "connections:\n\tTestGen_1\t0\tRingAM_1\t0\nend\n";
    ASSERT_TRUE(OpenText(text));
    const std::string fromLf = Written();
    ASSERT_TRUE(OpenText(CrLf(text)));
    EXPECT_EQ(Written(), fromLf);
    EXPECT_EQ(fromLf, CrLf(text));  // the writer writes what it read, with CR LF
}

namespace {
// A locale writing "1.234,5": what documents must never depend on.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST_F(DocumentTest, NumbersAreReadAndWrittenWhateverTheLocale) {
    const std::string text = DocumentHead(120, 1200) + "contraptions:\n" +
                             ContraptionLine("TestGen", "TestGen_1", "{ 0.25, 1234.5, 1 }", 1500, 2000) +
                             "connections:\nend\n";
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const bool opened = OpenText(text);
    const std::string written = Written();
    std::locale::global(previous);
    ASSERT_TRUE(opened);
    auto* gen = static_cast<QWTestSignalGenerator*>(view.NodeContraption(0)->Processor());
    EXPECT_EQ(gen->Amplitude.Value(), 0.25);
    EXPECT_EQ(gen->Frequency.Value(), 1234.5);
    EXPECT_EQ(written, CrLf(text));
}
