/*
 * Tests NXDocumentManager, which carries out New, Open, Save, Save As, Revert and close checks on
 * a QWDocument and asks its questions through an NXDocumentQueries object. ScriptedQueries answers
 * save questions from a queue and counts them, while DialogView returns preset file-dialog choices
 * and records each request. The tests check which questions are asked and in what order, what
 * reaches the disk, and the document's path, modified mark, caption and patch after each answer.
 */
#include <gtest/gtest.h>

#include <deque>

#include "document_test_support.h"

namespace {
// Answers the document's questions from a script and records what was asked.
class ScriptedQueries : public NXDocumentQueries {
public:
    enum Answer { Yes, No, Cancel };
    // Answers are taken from the front; once the queue is empty, every further question is
    // answered Cancel.
    std::deque<Answer> answers;
    std::optional<std::string> fileToOpen;
    bool confirmRevert = true;
    // Counts only AskSaveChanges calls; ConfirmRevert and ChooseFileToOpen are not counted.
    int asked = 0;

    // Returns true only for Yes and sets cancelled only for Cancel, so No gives false with
    // cancelled false.
    bool AskSaveChanges(bool& cancelled) override {
        ++asked;
        const Answer a = answers.empty() ? Cancel : answers.front();
        if (!answers.empty()) answers.pop_front();
        cancelled = a == Cancel;
        return a == Yes;
    }
    bool ConfirmRevert() override { return confirmRevert; }
    std::optional<std::string> ChooseFileToOpen() override { return fileToOpen; }
};

// The headless view with a scripted save dialog that records its request.
class DialogView : public THeadlessDocumentView {
public:
    using THeadlessDocumentView::THeadlessDocumentView;
    // An empty optional acts as a cancelled dialog.
    std::optional<std::string> saveChoice, openChoice;
    TFileDialogRequest lastSave, lastOpen;
    std::optional<std::string> ChooseSaveFile(const TFileDialogRequest& r) override {
        lastSave = r;
        return saveChoice;
    }
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest& r) override {
        lastOpen = r;
        return openChoice;
    }
};

// A document with tempo 100 and one TestGen; the file is compared with this text byte for byte to
// tell whether it was rewritten.
const std::string SavedSong = DocumentHead(100) + "contraptions:\n" +
                              ContraptionLine("TestGen", "TestGen_1", "{ 0.5, 440, 1 }") + "connections:\nend\n";
}  // namespace

TEST_F(DocumentTest, ChangesAreOfferedForSavingBeforeTheyAreDiscarded) {
    enum Start { untitled, titled };
    struct Case {
        const char* name;
        Start start;
        bool modified;
        std::deque<ScriptedQueries::Answer> answers;
        bool proceeds;   // New goes ahead
        int questions;
        bool fileSaved;  // the open document's file was rewritten
    };
    // For example, "Cancel keeps everything": a modified titled document answered Cancel refuses
    // New after one question, and its file stays equal to SavedSong.
    const Case cases[] = {
        {"unchanged: nothing asked", titled, false, {}, true, 0, false},
        {"No discards", titled, true, {ScriptedQueries::No}, true, 1, false},
        {"Cancel keeps everything", titled, true, {ScriptedQueries::Cancel}, false, 1, false},
        {"Yes saves first", titled, true, {ScriptedQueries::Yes}, true, 1, true},
        {"Yes on an untitled document whose save dialog is cancelled", untitled, true, {ScriptedQueries::Yes}, false, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedQueries queries;
        queries.answers = c.answers;
        // A fresh manager and query script for each case, so no answers or counts carry over.
        NXDocumentManager manager(&queries, &document);
        document.Clear();
        document.ClearModified();
        if (c.start == titled) {
            WriteFile(dir / "song.twp", SavedSong);
            ASSERT_TRUE(manager.OpenFile(dir / "song.twp"));
        } else {
            // An untitled case adds one node with no path, so both kinds of start hold exactly one
            // node before New.
            view.AddNode(0, 0, *TContraptionFactory::Instance().CreateByKind(&engine, "TestGen", ""));
            document.ClearModified();
        }
        EXPECT_FALSE(document.Modified());
        // Tempo 150 is the change; in the Yes case the saved file is searched for it.
        if (c.modified) document.SetTempo(150);

        // What the window stops before the patch goes (audio, the clock) is
        // stopped only when New goes ahead, after the question and before clearing.
        int nodesBeforeClear = -1, questionsBeforeClear = -1;
        // The callback notes the node count and question count when it runs; -1 left in either
        // means it never ran.
        EXPECT_EQ(manager.New([&] {
            nodesBeforeClear = view.NodeCount();
            questionsBeforeClear = queries.asked;
        }),
                  c.proceeds);
        EXPECT_EQ(nodesBeforeClear, c.proceeds ? 1 : -1);
        EXPECT_EQ(questionsBeforeClear, c.proceeds ? c.questions : -1);
        EXPECT_EQ(queries.asked, c.questions);
        EXPECT_EQ(view.NodeCount(), c.proceeds ? 0 : 1);
        // A path survives only when New was refused on a titled document.
        EXPECT_EQ(document.HasPath(), !c.proceeds && c.start == titled);
        EXPECT_EQ(document.Modified(), !c.proceeds && c.modified);
        if (c.start == titled)
            EXPECT_EQ(ReadFile(dir / "song.twp") == SavedSong, !c.fileSaved);
        if (c.fileSaved) EXPECT_NE(ReadFile(dir / "song.twp").find("tempo:\r\n\t150\r\n"), std::string::npos);
    }
}

TEST_F(DocumentTest, EditsInWindowsAndThePatcherMakeTheDocumentModified) {
    ScriptedQueries queries;
    NXDocumentManager manager(&queries, &document);
    WriteFile(dir / "song.twp", SavedSong);
    ASSERT_TRUE(manager.OpenFile(dir / "song.twp"));
    EXPECT_FALSE(document.Modified());
    EXPECT_FALSE(engine.ContraptionChanged());  // reading does not count as a change
    EXPECT_FALSE(view.PatcherModified());

    // The document takes up the contraption's edited flag only in UpdateModified, and
    // ClearModified clears the engine's flag as well.
    view.NodeContraption(0)->MarkEdited();  // an editor window was used
    document.UpdateModified();
    EXPECT_TRUE(document.Modified());
    document.ClearModified();
    EXPECT_FALSE(engine.ContraptionChanged());

    view.MoveNode(0, 5, 5);  // the patcher pane changed
    document.UpdateModified();
    EXPECT_TRUE(document.Modified());
    document.ClearModified();
    EXPECT_FALSE(view.PatcherModified());

    // Nothing is modified, so CanClose asks nothing.
    EXPECT_TRUE(manager.CanClose());
    // The move is not followed by UpdateModified; the Cancel answer being honoured shows CanClose
    // picks the change up itself.
    view.MoveNode(0, 6, 6);
    queries.answers = {ScriptedQueries::Cancel};
    EXPECT_FALSE(manager.CanClose());  // asked through UpdateModified, and cancelled
    queries.answers = {ScriptedQueries::No};
    EXPECT_TRUE(manager.CanClose());
    // A manager without a document can always close.
    NXDocumentManager empty(&queries, nullptr);
    EXPECT_TRUE(empty.CanClose());
}

TEST_F(DocumentTest, RevertRereadsTheFileOnlyWhenConfirmed) {
    ScriptedQueries queries;
    NXDocumentManager manager(&queries, &document);
    // Nothing has been opened yet, so there is no path.
    EXPECT_FALSE(manager.Revert());  // untitled: nothing to revert to

    WriteFile(dir / "song.twp", SavedSong);
    ASSERT_TRUE(manager.OpenFile(dir / "song.twp"));
    document.SetTempo(200);
    queries.confirmRevert = false;
    EXPECT_FALSE(manager.Revert());
    EXPECT_EQ(document.Tempo(), 200);
    queries.confirmRevert = true;
    EXPECT_TRUE(manager.Revert());
    // 100 is the tempo written in SavedSong.
    EXPECT_EQ(document.Tempo(), 100);
    EXPECT_FALSE(document.Modified());
    EXPECT_EQ(queries.asked, 0);  // Revert does not ask to save

    document.SetTempo(210);
    std::filesystem::remove(dir / "song.twp");
    EXPECT_FALSE(manager.Revert());  // the file is gone: the changes stay, still unsaved
    EXPECT_EQ(document.Tempo(), 210);
    EXPECT_TRUE(document.Modified());
    // The message begins with the open error text and names the missing file.
    EXPECT_EQ(view.Messages().back().find(OpenErrorText), 0u);
    EXPECT_NE(view.Messages().back().find(dir / "song.twp"), std::string::npos);
}

TEST(DocumentPartlyRead, SavingOverTheFileAsksUntilConfirmedOrSavedElsewhere) {
    RegisterDocumentTestKinds();
    TempDir dir;
    TAudioEngineModule engine;
    std::ostringstream messages;
    TSoundFilePaths paths;
    DialogView view(engine, &messages);
    QWDocument document(engine, view, &paths);
    // Adds a queue for the replace question and records each path asked about; an empty queue
    // answers rcCancel.
    struct Queries : ScriptedQueries {
        std::deque<TReplaceChoice> replace;
        std::vector<std::string> askedFor;
        TReplaceChoice ConfirmReplacePartlyRead(const std::string& path) override {
            askedFor.push_back(path);
            const TReplaceChoice c = replace.empty() ? rcCancel : replace.front();
            if (!replace.empty()) replace.pop_front();
            return c;
        }
    } queries;
    NXDocumentManager manager(&queries, &document);

    const std::string song = dir / "song.twp";
    // DocTest_1 holds a value the reader refuses, giving one read problem, while DocTest_2 reads;
    // the document is therefore partly read.
    const std::string original = DocumentHead(100) + "contraptions:\n" +
                                 ContraptionLine("DocTest", "DocTest_1", "{ \"\", 0.5, 99999999999, 0, 0 1, 0 0 0 0 0 0 0 0  }") +
                                 ContraptionLine("DocTest", "DocTest_2", "{ \"\", 0.5, 3, 0, 0 1, 0 0 0 0 0 0 0 0  }") + "end\n";
    WriteFile(song, original);
    ASSERT_TRUE(manager.OpenFile(song));
    ASSERT_EQ(document.ReadProblems().size(), 1u);
    ASSERT_TRUE(document.PartlyRead());

    // Cancel: nothing is written.
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(queries.askedFor, std::vector<std::string>{song});
    EXPECT_EQ(ReadFile(song), original);

    // Save elsewhere: the original stays, and the new file is the document's.
    const std::string copy = dir / "copy.twp";
    view.saveChoice = copy;
    queries.replace = {NXDocumentQueries::rcSaveAs};
    // rcSaveAs goes through the save dialog, which returns copy.
    EXPECT_TRUE(manager.Save());
    EXPECT_EQ(ReadFile(song), original);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(document.Path(), copy);
    EXPECT_FALSE(document.PartlyRead());
    // askedFor stays at 2 because the save to copy asks nothing.
    EXPECT_TRUE(manager.Save());  // the new file holds all the document has: no question
    EXPECT_EQ(queries.askedFor.size(), 2u);

    // Reopened, the question comes back; once confirmed it is not asked again.
    ASSERT_TRUE(manager.OpenFile(song));
    queries.replace = {NXDocumentQueries::rcReplace};
    // rcReplace overwrites the original, and that one confirmation covers later saves to it.
    EXPECT_TRUE(manager.Save());
    EXPECT_NE(ReadFile(song), original);
    EXPECT_EQ(queries.askedFor.size(), 3u);
    document.SetTempo(90);
    EXPECT_TRUE(manager.Save());
    EXPECT_EQ(queries.askedFor.size(), 3u);
}

TEST(DocumentDialogs, OpenAndSaveAsUseTheRememberedDirectoryAndTheDesignedTexts) {
    RegisterDocumentTestKinds();
    TempDir dir;
    TAudioEngineModule engine;
    std::ostringstream messages;
    TSoundFilePaths paths;
    // With no remembered directory, the save dialog starts in the program file's directory:
    // /opt/tarnwave.
    paths.SetProgramFile("/opt/tarnwave/tarnwave");
    DialogView view(engine, &messages);
    QWDocument document(engine, view, &paths);
    QWDocumentQueries queries(view, &paths);
    NXDocumentManager manager(&queries, &document);
    int swallowed = 0;
    // The handler is called only after an accepted dialog, so the count tells accepted dialogs
    // from cancelled ones.
    paths.SetSwallowMouseUpHandler([&] { ++swallowed; });

    EXPECT_EQ(document.DisplayName(), "Untitled");
    EXPECT_EQ(document.CaptionText(), "Untitled - Tarnwave");

    // Save As of an untitled document offers Untitled.twp in the remembered directory.
    EXPECT_FALSE(manager.SaveAs());
    EXPECT_EQ(view.lastSave.title, "Save");
    EXPECT_EQ(view.lastSave.initialName, "/opt/tarnwave/Untitled.twp");
    EXPECT_EQ(view.lastSave.defaultExtension, ".twp");
    EXPECT_EQ(view.lastSave.filter, "Tarnwave document (*.twp)|*.twp|All documents (*.*)|*.*");
    EXPECT_TRUE(view.lastSave.confirmOverwrite);
    EXPECT_EQ(swallowed, 0);  // a cancelled dialog changes nothing

    view.AddNode(0, 0, *TContraptionFactory::Instance().CreateByKind(&engine, "RingAM", ""));
    // The name has two dots; the caption drops only the last extension, giving "My Song".
    view.saveChoice = dir / "My Song.v2.twp";
    EXPECT_TRUE(manager.SaveAs());
    EXPECT_EQ(swallowed, 1);
    EXPECT_EQ(document.Path(), dir / "My Song.v2.twp");
    EXPECT_EQ(view.Caption(), "My Song - Tarnwave");
    // The dialog directory has no trailing slash; the document directory has one.
    EXPECT_EQ(paths.DocumentDialogDirectory(), dir.Path());
    EXPECT_EQ(paths.DocumentDirectory(), dir.Path() + "/");
    EXPECT_FALSE(document.Modified());
    EXPECT_NE(ReadFile(dir / "My Song.v2.twp").find("RingAM_1"), std::string::npos);

    view.openChoice = std::nullopt;
    EXPECT_FALSE(manager.Open());
    EXPECT_EQ(view.lastOpen.title, "Open");
    // The open dialog starts with the remembered directory followed by the pattern *.twp.
    EXPECT_EQ(view.lastOpen.initialName, dir / "*.twp");
    EXPECT_EQ(view.lastOpen.filter, "Tarnwave document (*.twp)|*.twp|All files (*.*)|*.*");
    EXPECT_TRUE(view.lastOpen.mustExist);
    WriteFile(dir / "sub/other.twp", SavedSong);
    view.openChoice = dir / "sub/other.twp";
    EXPECT_TRUE(manager.Open());
    EXPECT_EQ(swallowed, 2);
    EXPECT_EQ(document.Tempo(), 100);
    EXPECT_EQ(view.Caption(), "other - Tarnwave");
    // The remembered directory follows the file just opened, into sub.
    EXPECT_EQ(paths.DocumentDialogDirectory(), dir / "sub");

    // The questions' texts.
    document.SetTempo(99);
    EXPECT_FALSE(manager.New());  // the headless answer to "save changes?" is Cancel
    EXPECT_EQ(view.Messages().back(), "The current document has changed.\n\nDo you want to save the changes?");
    EXPECT_FALSE(manager.Revert());  // and to "revert?" it is No
    EXPECT_EQ(view.Messages().back(),
              "Reverting the document will discard all changes since the last save operation\n\n"
              "Are you sure you want to revert?");
    EXPECT_EQ(document.Tempo(), 99);
    // The stream gets the caption, then ": ", then the text.
    EXPECT_NE(messages.str().find("Tarnwave: The current document has changed."), std::string::npos);
}
