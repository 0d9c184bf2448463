// Recovery copies of unsaved work. While a document has changes that were not
// saved, the main window keeps a copy of its text in the user's state directory
// ($XDG_STATE_HOME/tarnwave), so that a crash or a kill loses at most the last
// minute of work; the next start offers the copy back.
//
// Each running window owns one copy, three files named by an id of its own:
//   <id>.twp   the document text exactly as Save writes it (a valid document);
//   <id>.info  whose document it is (its path, or none when untitled) and when
//              the copy was made;
//   <id>.lock  locked (flock) by the owner for as long as it runs.
// The lock, not the process id, tells whether the owner still runs: the kernel
// drops it when the process ends however it ends, and a process id can be taken
// again by another program. A starting window claims a copy by taking its lock,
// so two windows starting at once never offer the same copy, and never touches a
// copy whose owner runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// $XDG_STATE_HOME/tarnwave when that is an absolute path, else
// $HOME/.local/state/tarnwave.
std::string DefaultRecoveryDirectory();

// What a copy's files say about it.
struct TRecoveryCopy {
    std::string copyPath;      // the document text
    std::string documentPath;  // the document's own file (absolute); empty when untitled
    std::int64_t savedAt = 0;  // when the copy was made, in seconds since the epoch
};

// This window's own copy.
class TRecoveryStore {
public:
    explicit TRecoveryStore(std::string directory = DefaultRecoveryDirectory());
    // The copy stays: work that was neither saved nor given up is offered again.
    ~TRecoveryStore();
    TRecoveryStore(const TRecoveryStore&) = delete;
    TRecoveryStore& operator=(const TRecoveryStore&) = delete;

    // Replaces the copy with the text of the document at documentPath (empty:
    // untitled), made at savedAt. Each file is replaced in one rename, so a kill
    // at any moment leaves a whole copy. False when it could not be written; the
    // previous copy, if any, then stays.
    bool Write(const std::string& documentPath, std::string_view text, std::int64_t savedAt);
    // Deletes the copy: the work was saved or given up.
    void Remove();

    bool HasCopy() const { return hasCopy_; }
    // The copy's document text file (empty before the first Write).
    std::string CopyPath() const;
    const std::string& Directory() const { return directory_; }

private:
    bool TakeLock();
    std::string Base() const { return directory_ + "/" + id_; }

    std::string directory_;
    std::string id_;
    int lockFd_ = -1;
    bool hasCopy_ = false;
};

// A copy left by a window that no longer runs, locked by this one while the user
// decides. Released without Discard, it stays for the next start.
class TOrphanedCopy {
public:
    TOrphanedCopy(TOrphanedCopy&& other) noexcept;
    TOrphanedCopy& operator=(TOrphanedCopy&& other) noexcept;
    ~TOrphanedCopy();

    const TRecoveryCopy& Copy() const { return copy_; }
    const std::string& Text() const { return text_; }
    // A whole document text: a ".twp" header line first and "end" last (the
    // writer always ends so, and the copy is replaced in one rename). A damaged
    // copy can only be discarded.
    bool Whole() const { return whole_; }
    // Deletes the copy's files.
    void Discard();

private:
    TOrphanedCopy() = default;
    void Release();
    friend std::vector<TOrphanedCopy> ClaimOrphanedCopies(const std::string& directory);

    TRecoveryCopy copy_;
    std::string base_;
    std::string text_;
    bool whole_ = false;
    std::int64_t written_ = 0;  // the text file's time, ns
    int lockFd_ = -1;
};

// Claims every copy in the directory whose window no longer runs, newest first.
// Leftovers without a document text are deleted on the way; a copy whose
// description is missing or unreadable is taken as untitled, made when its file
// was last written.
std::vector<TOrphanedCopy> ClaimOrphanedCopies(const std::string& directory = DefaultRecoveryDirectory());

// The time of a copy as the messages show it: local time "YYYY-MM-DD HH:MM:SS".
std::string RecoveryTimeText(std::int64_t savedAt);
// The question at start for a whole copy (buttons "Restore" and "Discard").
std::string RecoveryOfferText(const TRecoveryCopy& copy);
// The question at start for a damaged copy (Yes discards it).
std::string RecoveryDamagedText(const TRecoveryCopy& copy);
