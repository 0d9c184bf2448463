// MIDI controller bindings in the document: kept in a section of their own that
// survives saving and reopening, undo and redo, renaming; older documents and
// malformed lines read as they did.
#include <gtest/gtest.h>

#include "document_test_support.h"

namespace {
// The second binding uses a contraption name with a space and a control name with '#' and ':', so
// the tab-separated line must carry both unchanged.
std::vector<TControllerBinding> TwoBindings() {
    return {{1, 7, "DocTest_1", "MasterKnob"}, {16, 0, "Doc Test", "NXDWRangeSlider#2:1"}};
}
}  // namespace

TEST_F(DocumentTest, ControllerBindingsSurviveSavingAndReopening) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    view.AddNode(10, 10, *factory.CreateByKind(&engine, "DocTest", ""));
    view.AddNode(50, 10, *factory.CreateByKind(&engine, "DocTest", "Doc Test"));
    for (const TControllerBinding& b : TwoBindings()) document.BindController(b);
    document.SetPath(dir / "bound.twp");
    ASSERT_TRUE(document.Write());
    const std::string saved = ReadFile(dir / "bound.twp");
    // The saved line is channel, controller, contraption and control separated by tabs, under a
    // "controllers:" heading, with CR LF line endings.
    EXPECT_NE(saved.find("controllers:\r\n\t1\t7\tDocTest_1\tMasterKnob\r\n"), std::string::npos) << saved;

    document.Clear();
    EXPECT_TRUE(document.ControllerBindings().empty());
    ASSERT_TRUE(document.Open(dir / "bound.twp"));
    EXPECT_TRUE(document.ReadProblems().empty());
    EXPECT_EQ(document.ControllerBindings(), TwoBindings());
    // Writing after reopening gives back the saved text byte for byte.
    EXPECT_EQ(Written(), saved);
}

TEST_F(DocumentTest, ADocumentWithoutBindingsIsWrittenAsBeforeAndAnOldOneReadsTheSame) {
    // An older document with no controllers section reads with no problems, and writing it adds no
    // empty section.
    const std::string old = DocumentHead(100) + "contraptions:\n" + ContraptionLine("DocTest", "DocTest_1", "{ }") +
                            "connections:\nend\n";
    ASSERT_TRUE(OpenText(old));
    EXPECT_TRUE(document.ReadProblems().empty());
    EXPECT_TRUE(document.ControllerBindings().empty());
    EXPECT_EQ(NodeNames(), std::vector<std::string>{"DocTest_1"});
    EXPECT_EQ(Written().find("controllers:"), std::string::npos);
}

TEST_F(DocumentTest, ControllerLinesThatCannotBeReadAreLeftOutAndSaid) {
    struct Case {
        const char* line;
        bool read;
    };
    // Channels outside 1..16, controllers outside 0..127, a missing control field and a
    // non-numeric channel each drop that line and add exactly one read problem.
    const Case cases[] = {
        {"\t3\t74\tDocTest_1\tKnob1\n", true},
        {"\t0\t74\tDocTest_1\tKnob1\n", false},    // channels are 1..16
        {"\t17\t74\tDocTest_1\tKnob1\n", false},
        {"\t3\t128\tDocTest_1\tKnob1\n", false},   // controllers 0..127
        {"\t3\t-1\tDocTest_1\tKnob1\n", false},
        {"\t3\t74\tDocTest_1\n", false},           // no control
        {"\tthree\t74\tDocTest_1\tKnob1\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = DocumentHead() + "contraptions:\n" + ContraptionLine("DocTest", "DocTest_1", "{ }") +
                                 "connections:\ncontrollers:\n" + c.line + "end\n";
        ASSERT_TRUE(OpenText(text));
        EXPECT_EQ(document.ControllerBindings().size(), c.read ? 1u : 0u);
        EXPECT_EQ(document.ReadProblems().size(), c.read ? 0u : 1u);
        // A dropped controller line does not stop the rest of the document from loading.
        EXPECT_EQ(NodeNames(), std::vector<std::string>{"DocTest_1"});  // the rest reads on
    }
}

// Binding (1,7) to Knob3 takes it off Knob1, and binding Knob2 to (2,9) takes it off (1,8), which
// leaves two bindings.
TEST_F(DocumentTest, AControllerMovesOneControlAndAControlHasOneController) {
    document.BindController({1, 7, "A", "Knob1"});
    document.BindController({1, 8, "A", "Knob2"});
    document.BindController({1, 7, "A", "Knob3"});  // the controller moves on
    document.BindController({2, 9, "A", "Knob2"});  // the control takes another
    EXPECT_EQ(document.ControllerBindings(),
              (std::vector<TControllerBinding>{{1, 7, "A", "Knob3"}, {2, 9, "A", "Knob2"}}));
    // Forgetting returns true only when a binding was removed, so a second call finds nothing.
    EXPECT_TRUE(document.ForgetController("A", "Knob3"));
    EXPECT_FALSE(document.ForgetController("A", "Knob3"));
    // Renaming a contraption moves its bindings to the new name.
    document.RenameControllerBindings("A", "B");
    EXPECT_EQ(document.ControllerBindings(), (std::vector<TControllerBinding>{{2, 9, "B", "Knob2"}}));
}

TEST_F(DocumentTest, BindingsOfContraptionsThatWentAreNotWrittenAndUndoBringsBindingsBack) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    view.AddNode(10, 10, *factory.CreateByKind(&engine, "DocTest", ""));
    // Committing before binding gives Undo a state with no bindings to go back to.
    document.CommitEdit();
    document.BindController({1, 7, "DocTest_1", "Knob1"});
    document.BindController({1, 8, "Gone_1", "Knob1"});
    document.CommitEdit("Learn MIDI Controller");
    const std::string written = Written();
    // A binding whose contraption is not in the document is left out when writing.
    EXPECT_EQ(written.find("Gone_1"), std::string::npos);
    document.Undo();
    EXPECT_TRUE(document.ControllerBindings().empty());
    // Redo brings back only the binding whose contraption exists.
    document.Redo();
    EXPECT_EQ(document.ControllerBindings(), (std::vector<TControllerBinding>{{1, 7, "DocTest_1", "Knob1"}}));
}
