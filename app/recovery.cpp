#include "app/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include "app/document.h"

namespace {

constexpr const char* CopySuffix = ".twp";
constexpr const char* InfoSuffix = ".info";
constexpr const char* LockSuffix = ".lock";
// Far beyond any patch; a larger file is not a copy this program wrote.
constexpr std::uintmax_t MaxCopySize = 256u << 20;

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One line per value; a path may hold any character but NUL, so line ends and
// the escape character are escaped.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string InfoText(const std::string& documentPath, std::int64_t savedAt) {
    return "document=" + Escape(documentPath) + "\nsaved=" + std::to_string(savedAt) + "\n";
}

// Reads what an info file says; fields it lacks keep their values.
void ReadInfo(const std::string& path, TRecoveryCopy& copy) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("document=", 0) == 0) {
            copy.documentPath = Unescape(std::string_view(line).substr(9));
        } else if (line.rfind("saved=", 0) == 0) {
            std::int64_t value = 0;
            const char* first = line.data() + 6;
            const char* last = line.data() + line.size();
            const auto r = std::from_chars(first, last, value);
            if (r.ec == std::errc() && r.ptr == last) copy.savedAt = value;
        }
    }
}

bool IsRegularFile(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

int CreateLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Locks the open lock file; true when nobody else holds it and it still is the
// file at that path. Whoever held it before may have deleted it meanwhile, and a
// lock on a file that is no longer there guards nothing. Closes fd otherwise.
bool Lock(int fd, const std::string& path) {
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return true;
    ::close(fd);
    return false;
}

// The lock file's descriptor, locked, made when it is missing; -1 when another
// process holds it.
int ClaimLockFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) fd = CreateLockFile(path);
    return fd >= 0 && Lock(fd, path) ? fd : -1;
}

void RemoveFiles(const std::string& base) {
    // The lock goes last: while it exists nobody else takes the other two for theirs.
    ::unlink((base + CopySuffix).c_str());
    ::unlink((base + InfoSuffix).c_str());
    ::unlink((base + LockSuffix).c_str());
}

bool ReadWhole(const std::string& path, std::string& text) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > MaxCopySize) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsWholeDocument(std::string_view text) {
    return text.rfind(".twp ", 0) == 0 && (EndsWith(text, "\nend\r\n") || EndsWith(text, "\nend\n"));
}

// When the file was last written, in nanoseconds since the epoch.
std::int64_t ModificationTime(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) return 0;
    return static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
}

std::string DocumentNamed(const TRecoveryCopy& copy) {
    return copy.documentPath.empty() ? std::string("an untitled document")
                                     : "the document \"" + copy.documentPath + "\"";
}

}  // namespace

std::string DefaultRecoveryDirectory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/tarnwave";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/tarnwave";
}

// ---------------------------------------------------------------------------
// TRecoveryStore

TRecoveryStore::TRecoveryStore(std::string directory) : directory_(std::move(directory)) {}

TRecoveryStore::~TRecoveryStore() {
    if (lockFd_ < 0) return;
    if (!hasCopy_) ::unlink((Base() + LockSuffix).c_str());
    ::close(lockFd_);
}

std::string TRecoveryStore::CopyPath() const { return id_.empty() ? std::string() : Base() + CopySuffix; }

bool TRecoveryStore::TakeLock() {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(directory_).parent_path(), ec);
    // Only this user reads the copies: documents may be private.
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // The process id and the start time make the id unique on this machine; the
    // counter steps past a name that is taken anyway.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    for (int attempt = 0; attempt < 100; ++attempt) {
        id_ = std::to_string(::getpid()) + "-" + std::to_string(now.count()) + "-" + std::to_string(attempt);
        const std::string lock = Base() + LockSuffix;
        const int fd = CreateLockFile(lock);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            id_.clear();
            return false;
        }
        // A window starting just now may take the bare lock file for a leftover and
        // delete it before it is locked here: then another name.
        if (Lock(fd, lock)) {
            lockFd_ = fd;
            return true;
        }
    }
    id_.clear();
    return false;
}

bool TRecoveryStore::Write(const std::string& documentPath, std::string_view text, std::int64_t savedAt) {
    if (lockFd_ < 0 && !TakeLock()) return false;
    std::string absolute = documentPath;
    if (!documentPath.empty()) {
        // The next start may run in another directory.
        std::error_code ec;
        const auto full = std::filesystem::absolute(documentPath, ec);
        if (!ec) absolute = full.string();
    }
    // The text first: a kill between the two renames leaves the new text with the
    // previous description, which names the same document.
    if (!ReplaceFile(Base() + CopySuffix, text)) return false;
    hasCopy_ = true;
    return ReplaceFile(Base() + InfoSuffix, InfoText(absolute, savedAt));
}

void TRecoveryStore::Remove() {
    if (lockFd_ < 0) return;
    RemoveFiles(Base());
    ::close(lockFd_);
    lockFd_ = -1;
    hasCopy_ = false;
}

// ---------------------------------------------------------------------------
// TOrphanedCopy

TOrphanedCopy::TOrphanedCopy(TOrphanedCopy&& other) noexcept
    : copy_(std::move(other.copy_)),
      base_(std::move(other.base_)),
      text_(std::move(other.text_)),
      whole_(other.whole_),
      written_(other.written_),
      lockFd_(std::exchange(other.lockFd_, -1)) {}

TOrphanedCopy& TOrphanedCopy::operator=(TOrphanedCopy&& other) noexcept {
    if (this != &other) {
        Release();
        copy_ = std::move(other.copy_);
        base_ = std::move(other.base_);
        text_ = std::move(other.text_);
        whole_ = other.whole_;
        written_ = other.written_;
        lockFd_ = std::exchange(other.lockFd_, -1);
    }
    return *this;
}

TOrphanedCopy::~TOrphanedCopy() { Release(); }

void TOrphanedCopy::Release() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

void TOrphanedCopy::Discard() {
    if (lockFd_ < 0) return;
    RemoveFiles(base_);
    Release();
}

std::vector<TOrphanedCopy> ClaimOrphanedCopies(const std::string& directory) {
    // Every id that has any of the three files.
    std::set<std::string> ids;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (const char* suffix : {CopySuffix, InfoSuffix, LockSuffix})
                if (EndsWith(name, suffix) && name.size() > std::string_view(suffix).size())
                    ids.emplace(name.substr(0, name.size() - std::string_view(suffix).size()));
        }
        ::closedir(dir);
    }

    std::vector<TOrphanedCopy> copies;
    for (const std::string& id : ids) {
        const std::string base = directory + "/" + id;
        // A copy without a lock file is a leftover too: its owner always makes the
        // lock first and deletes it last.
        const int fd = ClaimLockFile(base + LockSuffix);
        if (fd < 0) continue;  // its window runs, or another start has claimed it
        TOrphanedCopy copy;
        copy.base_ = base;
        copy.lockFd_ = fd;
        copy.copy_.copyPath = base + CopySuffix;
        if (!IsRegularFile(copy.copy_.copyPath)) {
            copy.Discard();  // a description or a lock without a text holds no work
            continue;
        }
        copy.written_ = ModificationTime(copy.copy_.copyPath);
        copy.copy_.savedAt = copy.written_ / 1000000000;
        ReadInfo(base + InfoSuffix, copy.copy_);
        copy.whole_ = ReadWhole(copy.copy_.copyPath, copy.text_) && IsWholeDocument(copy.text_);
        if (!copy.whole_) copy.text_.clear();
        copies.push_back(std::move(copy));
    }
    // Copies made within the same second are told apart by their files' times.
    std::sort(copies.begin(), copies.end(), [](const TOrphanedCopy& a, const TOrphanedCopy& b) {
        return a.Copy().savedAt != b.Copy().savedAt ? a.Copy().savedAt > b.Copy().savedAt : a.written_ > b.written_;
    });
    return copies;
}

// ---------------------------------------------------------------------------
// Messages

std::string RecoveryTimeText(std::int64_t savedAt) {
    const std::time_t t = static_cast<std::time_t>(savedAt);
    std::tm local {};
    char text[32] = {};
    if (!::localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::to_string(savedAt);
    return text;
}

std::string RecoveryOfferText(const TRecoveryCopy& copy) {
    return "Tarnwave was not closed normally. A recovery copy of " + DocumentNamed(copy) + " made at " +
           RecoveryTimeText(copy.savedAt) +
           " holds changes that were not saved.\n\nRestore opens them as unsaved changes of the document; "
           "Discard deletes the copy.";
}

std::string RecoveryDamagedText(const TRecoveryCopy& copy) {
    return "A recovery copy of " + DocumentNamed(copy) + " made at " + RecoveryTimeText(copy.savedAt) +
           " was found, but it is damaged and cannot be restored.\n\nDiscard it?";
}
