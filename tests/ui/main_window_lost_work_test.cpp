// The window never loses the patch on screen: a document that cannot be read
// whole is shown with the lines left out listed, and saving over it asks; a
// file that is not a document leaves everything as it was.
#include <QTest>

#include "app/document.h"
#include "app/document_test_support.h"
#include "main_window_fixture.h"

namespace {
std::string Line(const std::string& kind, const std::string& name, const std::string& properties) {
    return ContraptionLine(kind, name, properties, 20, 20);
}
}  // namespace

TEST_F(MainWindowTest, APartlyReadDocumentListsItsLostLinesAndSavingOverItAsks) {
    const std::string path = dir / "song.twp";
    const std::string original = ".twp 0.5\ntempo:\n\t100\ncontraptions:\n" +
                                 Line("TestGen", "TestGen_1", "{ 0.5, 440, 4294967296 }") +
                                 Line("TestGen", "TestGen_2", "{ 0.5, 880, 1 }") +
                                 Line("RingAM", "RingAM_1", "{ 300, 0 }") +
                                 "connections:\n\tTestGen_1\t0\tRingAM_1\t0\n\tTestGen_2\t0\tRingAM_1\t1\nend\n";
    WriteFile(path, original);
    form->openAnswer = path;
    Action("FileOpenItem")->trigger();

    // What could be read is on screen, and one message says what was left out.
    EXPECT_EQ(patcher->NodeCount(), 2);
    EXPECT_TRUE(NodeNamed("TestGen_2") && NodeNamed("RingAM_1"));
    ASSERT_EQ(form->messages.size(), 1u);
    const std::string& message = form->messages[0];
    EXPECT_EQ(message.find("Error Reading Document: "), 0u) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("line 5: TestGen_1: the value of \"Waveform\" could not be read"), std::string::npos) << message;
    EXPECT_NE(message.find("line 9: the wire from TestGen_1 to RingAM_1: TestGen_1 was left out"), std::string::npos)
        << message;

    // Save asks before replacing the file; Cancel writes nothing.
    form->answers = {maCancel};
    Action("FileSaveItem")->trigger();
    ASSERT_EQ(form->messages.size(), 2u);
    EXPECT_NE(form->messages[1].find(path), std::string::npos) << form->messages[1];
    EXPECT_EQ(ReadFile(path), original);
    // Yes replaces it, and from then on Save saves without asking.
    form->answers = {maYes};
    Action("FileSaveItem")->trigger();
    EXPECT_NE(ReadFile(path), original);
    EXPECT_EQ(form->messages.size(), 3u);
    Action("FileSaveItem")->trigger();
    EXPECT_EQ(form->messages.size(), 3u);
}

TEST_F(MainWindowTest, AFileThatIsNotADocumentLeavesThePatchItsAudioAndClockAsTheyWere) {
    NXPatcherNode* gen = Add("TestGen", 30, 30);
    NXPatcherNode* out = Add("SoundOut", 30, 120);
    ASSERT_TRUE(gen && out);
    Wire(gen, 0, out, 0);
    Action("StartClockItem")->trigger();  // starts audio out with the clock
    ASSERT_TRUE(engine->DACsRunning());
    ASSERT_TRUE(engine->Context().ClockRunning());
    form->Document().SetTempo(90);

    const std::string notes = dir / "notes.txt";
    WriteFile(notes, "shopping list\n");
    form->openAnswer = notes;
    form->answers = {maNo};  // do not save the changes first
    Action("FileOpenItem")->trigger();

    EXPECT_EQ(patcher->NodeCount(), 2);
    EXPECT_TRUE(Feeds(gen, 0, out, 0));
    EXPECT_TRUE(engine->DACsRunning());
    EXPECT_TRUE(engine->Context().ClockRunning());
    EXPECT_EQ(form->Document().Tempo(), 90);
    EXPECT_TRUE(form->Document().Modified());
    EXPECT_EQ(form->windowTitle().toStdString(), "Untitled - Tarnwave");
    ASSERT_FALSE(form->messages.empty());
    EXPECT_NE(form->messages.back().find(notes), std::string::npos) << form->messages.back();
    EXPECT_NE(form->messages.back().find(NotDocumentText), std::string::npos) << form->messages.back();
}
