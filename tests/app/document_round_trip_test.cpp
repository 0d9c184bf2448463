/*
 * Checks that a document written and read back restores the same state: every accepted tempo with
 * its samples per tick, contraptions with each property kind, stored presets, editor state, node
 * positions, wires, pane layout, and names that need quoting. Each test builds state through the
 * fixture, writes it to text or to disk, clears the document, reads it back, and compares the
 * restored objects and a second write with the first.
 */
#include <gtest/gtest.h>

#include "document_test_support.h"

TEST_F(DocumentTest, EveryTempoSurvivesSavingAndReopening) {
    for (int tempo = 1; tempo <= 240; ++tempo) {
        SCOPED_TRACE(tempo);
        document.Clear();
        ASSERT_TRUE(document.SetTempo(tempo));
        // Through the text rather than the disk: 240 saves would mostly wait for fsync.
        std::istringstream text(Written());
        // Samples per tick is set to a wrong value before reading, so the check below proves that
        // reading the tempo recomputes it rather than keeping the value SetTempo left.
        engine.Context().SetSamplesPerTick(1.0);
        document.Clear();
        ASSERT_EQ(document.ReadDocument(text), rsRead);
        ASSERT_EQ(document.Tempo(), tempo);
        ASSERT_EQ(view.TempoBox(), tempo);
        // Samples per tick is 44100 samples per second divided by tempo × 24 / 60 ticks per
        // second; at 120 that is 44100 / 48 = 918.75.
        ASSERT_DOUBLE_EQ(engine.Context().SamplesPerTick(), 44100.0 / (tempo * 24.0 / 60.0));
    }
    EXPECT_FALSE(document.SetTempo(0));  // what the tempo box greys out changes nothing
    EXPECT_FALSE(document.SetTempo(241));
    // Both refused values leave the last accepted tempo, 240 from the loop, in place.
    EXPECT_EQ(document.Tempo(), 240);
    EXPECT_TRUE(document.SetTempo(60));
    // At 60 there are 24 ticks per second, so 44100 / 24 = 1837.5 samples per tick.
    EXPECT_DOUBLE_EQ(engine.Context().SamplesPerTick(), 1837.5);
}

TEST_F(DocumentTest, ContraptionsPresetsEditorStatesAndWiresSurviveSavingAndReopening) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    TWeavingContraption* a = factory.CreateByKind(&engine, "DocTest", "");
    TWeavingContraption* b = factory.CreateByKind(&engine, "DocTest", "");
    TWeavingContraption* buss = factory.CreateByKind(&engine, "S2Buss", "");
    for (TWeavingContraption* c : {a, b}) c->Processor()->SetContext(&engine.Context());  // as the window does
    auto* pa = static_cast<DocTestProcessor*>(a->Processor());
    // The written text must escape these backslashes and double quotes; the search after saving
    // looks for that escaped form.
    pa->Text.SetValue(R"(C:\Samples\"Loud" kick.wav)");
    pa->Level.SetValue(0.123456789);
    pa->Steps.SetValue(-7);
    pa->On.SetValue(true);
    pa->Span.SetValue(-1.5f, 2.25f);
    pa->Pattern.SetValues({1, -2, 3, -4, 127, -128, 0, 9});
    // Slot 0 keeps these values and slot 19 keeps the empty text and tiny level set next; the live
    // text then changes again, so each of the three states is checked separately.
    a->StorePreset(0);
    pa->Text.SetValue("");
    pa->Level.SetValue(1e-05);
    a->StorePreset(19);
    pa->Text.SetValue("\\\\server\\share\\");
    a->ShowEditor();  // open: written as "T", reopened on reading
    a->EditorState().editorTop = 130;
    a->EditorState().editorLeft = 250;
    view.AddNode(40, 60, *a);
    view.AddNode(-20, 500, *b);
    view.AddNode(300, 10, *buss);
    ASSERT_TRUE(engine.ConnectPipes(a, 1, buss, 3));
    // View wires name nodes by their index in AddNode order: 0 is a, 1 is b and 2 is the buss,
    // matching the engine pipe made just before.
    view.AddConnection(0, 1, 2, 3);
    ASSERT_TRUE(engine.ConnectPipes(b, 0, a, 0));
    view.AddConnection(1, 0, 0, 0);
    view.MoveNode(1, -10, 510);  // the writer takes the node's current position
    view.ShowPanes(false, true);
    view.SetPatcherPaneWidth(333);
    document.SetTempo(97);

    document.SetPath(dir / "song.twp");
    ASSERT_TRUE(document.Write());
    const std::string saved = ReadFile(dir / "song.twp");
    EXPECT_EQ(saved, Written());
    EXPECT_NE(saved.find(R"("C:\\Samples\\\"Loud\" kick.wav")"), std::string::npos) << saved;

    document.Clear();
    ASSERT_TRUE(view.NodeCount() == 0);
    // Both panes are shown before reopening, so the hidden patcher pane checked below must come
    // from the file and not from the view's earlier state.
    view.ShowPanes(true, true);
    ASSERT_TRUE(document.Open(dir / "song.twp"));
    EXPECT_EQ(Written(), saved);  // the same document, byte for byte
    // Nodes come back in their original order with their generated names.
    EXPECT_EQ(NodeNames(), (std::vector<std::string>{"DocTest_1", "DocTest_2", "S2Buss_1"}));
    EXPECT_EQ(WireNames(), (std::vector<std::string>{"DocTest_1:1>S2Buss_1:3", "DocTest_2:0>DocTest_1:0"}));
    EXPECT_FALSE(view.PatcherPaneShown());
    EXPECT_EQ(view.PatcherPaneWidth(), 333);

    TWeavingContraption* ra = view.NodeContraption(0);
    auto* qa = static_cast<DocTestProcessor*>(ra->Processor());
    EXPECT_EQ(qa->Text.String(), "\\\\server\\share\\");
    EXPECT_TRUE(ra->EditorState().EditorOpen());
    EXPECT_EQ(ra->EditorState().editorTop, 130);
    EXPECT_EQ(ra->EditorState().editorLeft, 250);
    EXPECT_FALSE(view.NodeContraption(1)->EditorState().EditorOpen());
    int x = 0, y = 0;
    view.NodePosition(1, x, y);
    EXPECT_EQ(x, -10);
    EXPECT_EQ(y, 510);

    ra->RecallPreset(0);
    EXPECT_EQ(qa->Text.String(), R"(C:\Samples\"Loud" kick.wav)");
    EXPECT_EQ(qa->Level.Value(), 0.123457);  // six significant digits in documents
    EXPECT_EQ(qa->Steps.Value(), -7);
    EXPECT_TRUE(qa->On.Value());
    EXPECT_EQ(qa->Span.Low(), -1.5f);
    EXPECT_EQ(qa->Span.High(), 2.25f);
    EXPECT_EQ(qa->Pattern.Values(), (std::array<std::int8_t, 8>{1, -2, 3, -4, 127, -128, 0, 9}));
    ra->RecallPreset(19);
    EXPECT_EQ(qa->Text.String(), "");
    // 1e-05 comes back exactly, because six significant digits hold it whole.
    EXPECT_EQ(qa->Level.Value(), 1e-05);
    for (int i = 1; i < 19; ++i) EXPECT_FALSE(ra->HasPreset(i)) << i;
}

// A name read from a quoted token may hold white space; it is written quoted
// again, in its contraption line and in its wires, so it reads back whole.
TEST_F(DocumentTest, NamesWithWhiteSpaceAreWrittenQuoted) {
    const std::string text = DocumentHead() + "contraptions:\n" + ContraptionLine("DocTest", "\"My Tone\"", "{ \"\", 0.25 }") +
                             ContraptionLine("S2Buss", "\"Bus\tA\"", "{  }") + ContraptionLine("DocTest", "a\"b", "{  }") +
                             "connections:\n\t\"My Tone\"\t1\t\"Bus\tA\"\t2\n\ta\"b\t0\t\"My Tone\"\t0\nend\n";
    ASSERT_TRUE(OpenText(text));
    const std::vector<std::string> names{"My Tone", "Bus\tA", "a\"b"};
    const std::vector<std::string> wires{"My Tone:1>Bus\tA:2", "a\"b:0>My Tone:0"};
    ASSERT_EQ(NodeNames(), names);
    ASSERT_EQ(WireNames(), wires);
    const std::string saved = Written();
    // Only Text and Level were given, yet the written list goes on after 0.25: the writer appends
    // the remaining properties.
    EXPECT_NE(saved.find("\tDocTest\t\"My Tone\"\t{ \"\", 0.25,"), std::string::npos) << saved;
    // Written lines end in CR LF although the input used LF, and both names that need quotes keep
    // them in the wire.
    EXPECT_NE(saved.find("\t\"My Tone\"\t1\t\"Bus\tA\"\t2\r\n"), std::string::npos) << saved;

    // Reading the writer's own output under a new file name must give the same nodes, wires and
    // level, and must write the same text again.
    ASSERT_TRUE(OpenText(saved, "again.twp"));
    EXPECT_EQ(NodeNames(), names);
    EXPECT_EQ(WireNames(), wires);
    EXPECT_EQ(static_cast<DocTestProcessor*>(view.NodeContraption(0)->Processor())->Level.Value(), 0.25);
    EXPECT_EQ(Written(), saved);
}
