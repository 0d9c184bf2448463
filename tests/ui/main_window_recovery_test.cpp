// Unsaved work survives a window that never closes: the window keeps a recovery
// copy while the document has unsaved changes, and the next start offers it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/recovery.h"
#include "main_window_fixture.h"

namespace {

// Another program run by the test, killed when the test is done with it.
class TChildProcess {
public:
    explicit TChildProcess(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~TChildProcess() {
        if (pid_ > 0) Kill();
    }
    bool Running() const { return pid_ > 0; }
    // Waits until the file exists. False when the program ended first (its exit
    // status in status) or did not get there in minutes (it hangs).
    bool WaitForFile(const std::string& path, int& status) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!std::filesystem::exists(path)) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // SIGKILL: no handler, no clean-up, as when the machine loses power or the
    // program is killed. Returns the wait status.
    int Kill() {
        int status = 0;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace

class MainWindowRecoveryTest : public MainWindowTest {
protected:
    // A window that has taken its place on the screen before it starts: the
    // panes of a document read before that are narrowed with the window as it
    // takes its place (1000 pixels wide as made, less on this screen), which
    // would put that narrowing, not the copy, into the comparisons.
    void OpenPlacedWindow(std::deque<TMessageAnswer> answers = {}, std::vector<std::string> commandLine = {}) {
        form.reset();
        TMainFormOptions options;
        options.commandLine = ParseWindowCommandLine(commandLine);
        options.registerFileType = false;
        form = std::make_unique<TTestMainForm>(*engine, std::move(options));
        ASSERT_TRUE(twtest::ShowActive(form.get()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return form->isMaximized() && form->centralWidget()->width() == form->width(); }, 5000));
        patcher = form->PatcherPanel();
        viewport = patcher->viewport();
        form->answers = std::move(answers);
        form->RunCommandLine();
    }
    std::string StateDir() const { return dir / "state/tarnwave"; }
    // The names in the recovery directory, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(StateDir(), ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // TestGen -> SoundOut (both inlets) at tempo 90.
    void BuildPatch() {
        NXPatcherNode* gen = Add("TestGen", 30, 40);
        NXPatcherNode* out = Add("SoundOut", 60, 160);
        ASSERT_TRUE(gen && out);
        Wire(gen, 0, out, 0);
        Wire(gen, 0, out, 1);
        TypeTempo("90");
    }
    void TypeTempo(const char* text) {
        QLineEdit* tempo = Widget<QLineEdit>("TempoEdit");
        tempo->selectAll();
        QTest::keyClicks(tempo, text);
    }
    // What the window shows, as Save would write it.
    std::string ScreenText() const {
        std::ostringstream text;
        form->Document().WriteDocument(text);
        return text.str();
    }
    std::string CopyText() const {
        return form->Recovery().HasCopy() ? ReadFile(form->Recovery().CopyPath()) : std::string();
    }
    // The window goes as one that never closed: its copy stays, and its lock
    // goes with the descriptor, as with the process of a crashed window.
    void LeaveWithoutClosing() { form.reset(); }
};

TEST_F(MainWindowRecoveryTest, AKilledWindowsEditComesBackOnRestoreAndTheFileStaysAsSaved) {
    OpenPlacedWindow();
    BuildPatch();
    const std::string path = dir / "song.twp", screen = dir / "screen.twp";
    form->saveAnswer = path;
    form->FileSave();
    const std::string saved = ReadFile(path);
    ASSERT_NE(saved.find("TestGen_1"), std::string::npos);
    form.reset();
    ASSERT_TRUE(Files().empty());

    const std::int64_t started = std::time(nullptr);
    TChildProcess window({TARNWAVE_KILLED_WINDOW, path, screen});
    ASSERT_TRUE(window.Running());
    int status = 0;
    ASSERT_TRUE(window.WaitForFile(screen, status))
        << "the window ended with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
        << " before its edit was copied";
    const std::string shown = ReadFile(screen);
    ASSERT_NE(shown, saved);

    // While that window runs its copy is its own: another window leaves it alone.
    OpenWindow();
    EXPECT_TRUE(form->messages.empty());
    EXPECT_EQ(patcher->NodeCount(), 0);
    form.reset();
    EXPECT_EQ(Files().size(), 3u);

    status = window.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string offer;
    {
        std::vector<TOrphanedCopy> copies = ClaimOrphanedCopies(StateDir());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_TRUE(copies[0].Whole());
        EXPECT_EQ(copies[0].Text(), shown);
        EXPECT_EQ(copies[0].Copy().documentPath, path);
        EXPECT_GE(copies[0].Copy().savedAt, started);
        EXPECT_LE(copies[0].Copy().savedAt, std::time(nullptr));
        offer = RecoveryOfferText(copies[0].Copy());
    }  // released for the window below
    EXPECT_NE(offer.find("\"" + path + "\""), std::string::npos) << offer;

    // Started again on the same document, as from the file manager: the restored
    // copy is that document's newest state, and nothing asks to save it first.
    OpenPlacedWindow({maRestore}, {path});
    ASSERT_EQ(form->messages, std::vector<std::string>{"Tarnwave: " + offer});
    EXPECT_EQ(ScreenText(), shown);
    EXPECT_EQ(form->Document().Path(), path);
    EXPECT_EQ(form->windowTitle(), "song - Tarnwave");
    EXPECT_TRUE(form->Document().Modified());
    EXPECT_EQ(Widget<QLineEdit>("TempoEdit")->text(), "97");
    NXPatcherNode* gen = NodeNamed("TestGen_1");
    NXPatcherNode* ring = NodeNamed("RingAM_1");
    ASSERT_TRUE(gen && ring);
    EXPECT_TRUE(Feeds(gen, 0, ring, 0));
    EXPECT_TRUE(Editor(ring));
    EXPECT_EQ(ReadFile(path), saved) << "restoring wrote the user's file";
    // The killed window's copy is gone; this window's own copy holds the work now.
    ASSERT_TRUE(form->Recovery().HasCopy());
    EXPECT_EQ(CopyText(), shown);
    EXPECT_EQ(Files().size(), 3u);

    Action("FileSaveItem")->trigger();
    EXPECT_TRUE(form->saveRequests.empty());
    EXPECT_EQ(ReadFile(path), shown);
    EXPECT_FALSE(form->Document().Modified());
    EXPECT_TRUE(Files().empty());
}

TEST_F(MainWindowRecoveryTest, TheStartDoesWhatTheAnswerToACopyLeftBehindSays) {
    struct Case {
        const char* name;
        TMessageAnswer answer;
        bool restored;
        bool copyStays;
    };
    const Case cases[] = {
        {"Restore", maRestore, true, true},  // as this window's copy
        {"Discard", maDiscard, false, false},
        {"box closed undecided", maCancel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(StateDir());
        OpenPlacedWindow();
        BuildPatch();
        const std::string shown = ScreenText();
        form->Autosave();
        ASSERT_EQ(CopyText(), shown);
        LeaveWithoutClosing();

        OpenPlacedWindow({c.answer});
        ASSERT_EQ(form->messages.size(), 1u);
        EXPECT_EQ(form->messages[0].rfind("Tarnwave: Tarnwave was not closed normally. A recovery copy of an untitled "
                                          "document made at ",
                                          0),
                  0u)
            << form->messages[0];
        EXPECT_EQ(Files().size(), c.copyStays ? 3u : 0u);
        if (c.restored) {
            EXPECT_EQ(ScreenText(), shown);
            EXPECT_EQ(form->windowTitle(), "Untitled - Tarnwave");
            EXPECT_TRUE(form->Document().Modified());
            EXPECT_EQ(CopyText(), shown);
            // Untitled it stays: saving asks for a name.
            const std::string path = dir / "restored.twp";
            form->saveAnswer = path;
            form->FileSave();
            EXPECT_EQ(form->saveRequests.size(), 1u);
            EXPECT_EQ(ReadFile(path), shown);
            EXPECT_TRUE(Files().empty());
        } else {
            EXPECT_EQ(patcher->NodeCount(), 0);
            EXPECT_FALSE(form->Document().Modified());
            EXPECT_FALSE(form->Recovery().HasCopy());
        }
        if (c.copyStays && !c.restored) {
            // Undecided: offered again at the next start.
            form.reset();
            OpenPlacedWindow({maDiscard});
            EXPECT_EQ(form->messages.size(), 1u);
            EXPECT_TRUE(Files().empty());
        }
    }
}

TEST_F(MainWindowRecoveryTest, ADamagedCopyIsReportedAndDiscardedOnlyWhenTheUserSaysSo) {
    OpenPlacedWindow();
    BuildPatch();
    const std::string shown = ScreenText();
    form->Autosave();
    const std::string copyPath = form->Recovery().CopyPath();
    LeaveWithoutClosing();
    // Cut short, as by a disk that lost the end of it.
    WriteFile(copyPath, shown.substr(0, shown.size() / 2));

    OpenPlacedWindow({maNo});
    ASSERT_EQ(form->messages.size(), 1u);
    EXPECT_NE(form->messages[0].find("is damaged and cannot be restored.\n\nDiscard it?"), std::string::npos)
        << form->messages[0];
    EXPECT_EQ(patcher->NodeCount(), 0);
    EXPECT_FALSE(form->Document().Modified());
    EXPECT_EQ(Files().size(), 3u);
    form.reset();

    OpenPlacedWindow({maYes});
    EXPECT_EQ(form->messages.size(), 1u);
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(patcher->NodeCount(), 0);
}

TEST_F(MainWindowRecoveryTest, TheCopyFollowsUnsavedChangesOnlyAndGoesWithSaveAndClose) {
    auto* timer = form->findChild<QTimer*>(QStringLiteral("AutosaveTimer"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_TRUE(timer->isActive());
    form->SetAutosaveInterval(5);
    QSignalSpy ticks(timer, &QTimer::timeout);
    const auto tick = [&](int n) {
        const qsizetype target = ticks.count() + n;
        return QTest::qWaitFor([&] { return ticks.count() >= target; }, 10000);
    };

    // A new document, untouched, never leaves a copy.
    ASSERT_TRUE(tick(3));
    EXPECT_TRUE(Files().empty());

    BuildPatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyText() == ScreenText(); }, 10000));
    EXPECT_EQ(Files().size(), 3u);
    // Each change reaches the copy.
    Add("RingAM", 200, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyText() == ScreenText(); }, 10000));

    const std::string path = dir / "saved.twp";
    form->saveAnswer = path;
    Action("FileSaveItem")->trigger();
    EXPECT_TRUE(Files().empty());
    ASSERT_TRUE(tick(3));
    EXPECT_TRUE(Files().empty()) << "a saved document has nothing to recover";

    TypeTempo("100");
    ASSERT_TRUE(QTest::qWaitFor([&] { return CopyText() == ScreenText(); }, 10000));
    form->answers = {maCancel};
    EXPECT_FALSE(form->close());
    EXPECT_EQ(Files().size(), 3u) << "a cancelled close keeps the work and its copy";
    form->answers = {maNo};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(Files().empty()) << "the changes were given up";
    EXPECT_FALSE(timer->isActive());
    form.reset();
    EXPECT_TRUE(Files().empty());
    // Nothing is offered at the next start.
    OpenWindow();
    EXPECT_TRUE(form->messages.empty());
}

TEST_F(MainWindowRecoveryTest, CommandsThatMayGoWrongFindTheCopyWrittenBeforeTheyStart) {
    BuildPatch();
    const std::string path = dir / "risky.twp", other = dir / "other.twp";
    form->saveAnswer = path;
    form->FileSave();
    WriteFile(other, ReadFile(path));
    form->openAnswer = other;
    // The copy as it is when the command's first box or dialog opens. The timer
    // waits a minute: within the test only the commands write the copy.
    std::string atModal;
    form->onModal = [&] { atModal = CopyText(); };

    struct Case {
        const char* name;
        const char* action;
        std::deque<TMessageAnswer> answers;
    };
    const Case cases[] = {
        {"opening another document", "FileOpenItem", {maCancel}},  // cancelled at the save question
        {"reverting", "FileRevertItem", {maNo}},                     // not confirmed
        {"the settings and their audio devices", "SettingsItem", {}},
        {"rendering a pattern", "Pattern2WaveItem", {}},
    };
    int tempo = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeTempo(std::to_string(tempo++).c_str());
        const std::string shown = ScreenText();
        atModal.clear();
        form->answers = c.answers;
        Action(c.action)->trigger();
        EXPECT_EQ(atModal, shown);
        EXPECT_EQ(ScreenText(), shown);
        EXPECT_EQ(CopyText(), shown);
    }
    EXPECT_EQ(ReadFile(other), ReadFile(path));
}

TEST_F(MainWindowRecoveryTest, OneCopyIsRestoredAtATimeTheOthersWaitForTheNextStart) {
    std::vector<std::string> shown;
    for (const char* tempo : {"80", "70"}) {  // the second is the newer
        OpenPlacedWindow();
        BuildPatch();
        TypeTempo(tempo);
        shown.push_back(ScreenText());
        form->Autosave();
        LeaveWithoutClosing();
    }

    OpenPlacedWindow({maRestore});
    ASSERT_EQ(form->messages.size(), 1u);
    EXPECT_EQ(ScreenText(), shown[1]) << "the newest copy is offered first";
    EXPECT_EQ(Files().size(), 6u) << "this window's copy, and the older one waiting";
    LeaveWithoutClosing();

    // Both now wait: the one restored above lives on in that window's copy.
    OpenPlacedWindow({maDiscard, maRestore});
    EXPECT_EQ(form->messages.size(), 2u);
    EXPECT_EQ(ScreenText(), shown[0]);
    EXPECT_EQ(Files().size(), 3u);
}
