#include <gtest/gtest.h>

#include <locale>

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
        bool opens;           // Open's result
        TReadStatus status;
        const char* text;
        const char* caption;
        bool keepsOldDocument;
    };
    const Case cases[] = {
        {"missing", nullptr, false, rsCannotOpen, OpenErrorText, "Tarnwave", true},
        {"other text", "hello world\r\nend\r\n", true, rsNotDocument, NotDocumentText, "Error Reading Document", false},
        {"no version", ".twp\r\nend\r\n", true, rsNotDocument, NotDocumentText, "Error Reading Document", false},
        {"empty file", "", true, rsNotDocument, NotDocumentText, "Error Reading Document", false},
        {"version 0.91", ".twp 0.91\r\nend\r\n", true, rsNewerVersion, NewerVersionText, "Error Reading Document", false},
        {"version 1", ".twp 1\r\nend\r\n", true, rsNewerVersion, NewerVersionText, "Error Reading Document", false},
        {"version 0.9", ".twp 0.9\r\ntempo:\r\n\t77\r\nend\r\n", true, rsRead, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenText(OneTestGen, "old.twp"));
        document.ClearModified();
        messages.str("");
        const std::size_t shown = view.Messages().size();
        const std::string path = dir / (std::string(c.name) + ".twp");
        if (c.content) WriteFile(path, c.content);

        EXPECT_EQ(document.Open(path), c.opens);
        EXPECT_EQ(document.LastReadStatus(), c.status);
        if (c.text) {
            ASSERT_EQ(view.Messages().size(), shown + 1);
            EXPECT_EQ(view.Messages().back(), c.text);
            EXPECT_EQ(messages.str().find(std::string(c.caption) + ": " + c.text), 0u) << messages.str();
        } else {
            EXPECT_EQ(view.Messages().size(), shown);
        }
        if (c.keepsOldDocument) {
            // Nothing was read: contents, path and caption still belong to the old file.
            EXPECT_EQ(NodeNames(), std::vector<std::string>{"TestGen_1"});
            EXPECT_EQ(document.Path(), dir / "old.twp");
            EXPECT_EQ(view.Caption(), "old - Tarnwave");
        } else if (c.status == rsRead) {
            EXPECT_TRUE(NodeNames().empty());
            EXPECT_EQ(document.Tempo(), 77);
            EXPECT_EQ(document.Path(), path);
        } else {
            // An empty untitled document.
            EXPECT_TRUE(NodeNames().empty());
            EXPECT_FALSE(document.HasPath());
            EXPECT_EQ(view.Caption(), "Untitled - Tarnwave");
            EXPECT_EQ(document.Tempo(), 120);
        }
    }
}

TEST_F(DocumentTest, SectionsAreReadAsLongAsTheyCome) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> nodes;
        int tempo, width;
        bool patcher, properties;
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
        {"visual1 with a 2 stops the read", ".twp 0.5\nvisual1:\n\t400\n\t2\n\t1\ntempo:\n\t70\nend\n", {}, 120, 180,
         true, true},
        {"tempo below range", DocumentHead(0) + "end\n", {}, 1, 300, true, true},
        {"tempo above range", DocumentHead(999) + "end\n", {}, 240, 300, true, true},
        {"negative tempo", DocumentHead(-5) + "end\n", {}, 1, 300, true, true},
        {"malformed tempo stops the read", ".twp 0.5\ntempo:\n\tfast\nsplitter:\n\t200\nend\n", {}, 120, 180, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.ShowPanes(true, true);
        view.SetPatcherPaneWidth(THeadlessDocumentView::DefaultPatcherPaneWidth);
        ASSERT_TRUE(OpenText(c.text));
        EXPECT_EQ(document.LastReadStatus(), rsRead);
        EXPECT_EQ(NodeNames(), c.nodes);
        EXPECT_EQ(document.Tempo(), c.tempo);
        EXPECT_EQ(view.TempoBox(), c.tempo);
        EXPECT_DOUBLE_EQ(engine.Context().SamplesPerTick(), 44100.0 / (c.tempo * 24.0 / 60.0));
        EXPECT_EQ(view.PatcherPaneWidth(), c.width);
        EXPECT_EQ(view.PatcherPaneShown(), c.patcher);
        EXPECT_EQ(view.PropertiesPaneShown(), c.properties);
        EXPECT_TRUE(view.Messages().empty());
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

TEST_F(DocumentTest, AMalformedLineEndsTheReadingKeepingWhatWasRead) {
    struct Case {
        const char* name;
        std::string badLine;
        std::vector<std::string> nodes;
    };
    const Case cases[] = {
        {"property separator", "\tTestGen\tTestGen_2\t{ 0.5; 440, 1 }\t" + EmptyPresets() + "{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n",
         {"TestGen_1", "TestGen_2"}},
        {"preset group", "\tTestGen\tTestGen_2\t{ 0.5, 440, 1 }\t{ { 1 } oops }{ }{ 0 0 F Z Z 0 0 Z Z Z Z  }\t\n",
         {"TestGen_1", "TestGen_2"}},
        {"editor state", ContraptionLine("TestGen", "TestGen_2", "{ 0.5, 440, 1 }", 1, 2, 'Q'), {"TestGen_1", "TestGen_2"}},
        {"connection number", "", {"TestGen_1", "TestGen_3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = DocumentHead(99) + "contraptions:\n" + ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }") +
                           c.badLine + ContraptionLine("TestGen", "TestGen_3", "{ 0.5, 440, 1 }") + "connections:\n";
        if (c.badLine.empty()) text += "\tTestGen_1\tzero\tTestGen_3\t0\n";
        text += "\tTestGen_1\t0\tTestGen_3\t0\ntempo:\n\t50\nend\n";
        ASSERT_TRUE(OpenText(text));
        EXPECT_EQ(document.LastReadStatus(), rsRead);
        EXPECT_EQ(NodeNames(), c.nodes);
        EXPECT_TRUE(WireNames().empty());
        EXPECT_EQ(document.Tempo(), 99);  // read before the fault, and nothing after it
        EXPECT_TRUE(view.Messages().empty());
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
