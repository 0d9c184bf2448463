/*
 * Keeps the places sound files are looked up in and the starting directories of file dialogs,
 * guarded by one mutex. MakeRelative strips the first matching directory from a full path, trying
 * the document's directory, then the configured sound-file directories, then the program's
 * directory. ResolvePath tries the same places in the same order and returns the first existing
 * file, or the name itself. Each dialog directory falls back to the document dialog's directory,
 * then to the program directory. Load and Save keep the configured directories in the settings as
 * numbered values Path_0, Path_1 and so on.
 */
#include "framework/soundfilepaths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "framework/settingsstorage.h"

namespace {
// A proper prefix: the directory is shorter than the path, so a path that is
// the directory itself stays as it is.
bool IsProperPrefix(const std::string& directory, const std::string& path) {
    // With directory "/a/", the path "/a/x.wav" matches but "/a/" does not. An empty directory
    // never matches, so an unknown program directory or an empty document directory strips
    // nothing.
    return !directory.empty() && directory.size() < path.size() && path.compare(0, directory.size(), directory) == 0;
}

bool IsExistingFile(const std::string& name) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    return std::filesystem::is_regular_file(name, ec);
}

std::string WithSlashes(std::string name) {
    // Stored names may carry backslashes; after this they can be appended to the slash-terminated
    // directories.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string RunningProgramFile() {
    std::error_code ec;
    // If the link cannot be read, the program directory stays empty.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}
}  // namespace

TSoundFilePaths::TSoundFilePaths() { SetProgramFile(RunningProgramFile()); }

std::vector<std::string> TSoundFilePaths::SoundFileDirectories() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return directories_;
}

void TSoundFilePaths::SetSoundFileDirectories(const std::vector<std::string>& directories) {
    std::vector<std::string> list;
    for (const std::string& d : directories) {
        if (d.empty()) continue;
        // Every kept directory ends in '/', so MakeRelative can cut at its length and ResolvePath
        // can append a name directly; "/snd" becomes "/snd/".
        list.push_back(d.back() == '/' ? d : d + '/');
    }
    std::lock_guard<std::mutex> lock(mutex_);
    directories_ = std::move(list);
}

std::string TSoundFilePaths::ProgramDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return programDirectory_;
}

void TSoundFilePaths::SetProgramFile(const std::string& programFile) {
    const std::size_t slash = programFile.rfind('/');
    std::lock_guard<std::mutex> lock(mutex_);
    // The trailing slash is kept: "/opt/tw/tw" gives "/opt/tw/". A name without a slash gives the
    // empty string.
    programDirectory_ = slash == std::string::npos ? std::string() : programFile.substr(0, slash + 1);
}

void TSoundFilePaths::SetDocumentDirectory(const std::string& documentPath) {
    const std::size_t slash = documentPath.rfind('/');
    std::lock_guard<std::mutex> lock(mutex_);
    // A bare file name still sets the optional, to the empty string. ResolvePath then tries the
    // current directory first, while MakeRelative strips nothing for it.
    documentDirectory_ = slash == std::string::npos ? std::string() : documentPath.substr(0, slash + 1);
}

std::optional<std::string> TSoundFilePaths::DocumentDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documentDirectory_;
}

std::string TSoundFilePaths::MakeRelative(const std::string& fullPath) const {
    if (fullPath.empty()) return {};
    std::lock_guard<std::mutex> lock(mutex_);
    if (documentDirectory_ && IsProperPrefix(*documentDirectory_, fullPath))
        return fullPath.substr(documentDirectory_->size());
    for (const std::string& d : directories_)
        if (IsProperPrefix(d, fullPath)) return fullPath.substr(d.size());
    if (IsProperPrefix(programDirectory_, fullPath)) return fullPath.substr(programDirectory_.size());
    return fullPath;
}

std::string TSoundFilePaths::ResolvePath(const std::string& storedName) const {
    if (storedName.empty()) return {};
    const std::string name = WithSlashes(storedName);
    // The candidates are copied under the lock, so the filesystem checks below run without holding
    // it.
    std::vector<std::string> candidates;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A document opened by a bare file name has the empty directory: its
        // neighbours are then found in the current directory, still first.
        if (documentDirectory_) candidates.push_back(*documentDirectory_);
        candidates.insert(candidates.end(), directories_.begin(), directories_.end());
        // An unknown program directory is not a place to look in.
        if (!programDirectory_.empty()) candidates.push_back(programDirectory_);
    }
    for (const std::string& d : candidates) {
        const std::string full = d + name;
        if (IsExistingFile(full)) return full;
    }
    // If nothing exists, the slash-converted name is returned as it is, so SoundFileExists then
    // tests it relative to the current directory.
    return name;
}

bool TSoundFilePaths::SoundFileExists(const std::string& storedName) const {
    if (storedName.empty()) return false;
    return IsExistingFile(ResolvePath(storedName));
}

std::string TSoundFilePaths::DirectoryOf(const std::string& filePath) {
    const std::size_t slash = filePath.rfind('/');
    if (slash == std::string::npos) return {};
    // Unlike SetProgramFile, the slash is dropped: "/a/b.wav" gives "/a". A file in the root gives
    // "/".
    return slash == 0 ? std::string("/") : filePath.substr(0, slash);
}

std::string TSoundFilePaths::ProgramDirectoryNoSlash() const {
    // Trims to the same form DirectoryOf gives, but leaves "/" whole. Here it is called only from
    // methods that already hold the lock.
    if (programDirectory_.size() > 1 && programDirectory_.back() == '/')
        return programDirectory_.substr(0, programDirectory_.size() - 1);
    return programDirectory_;
}

void TSoundFilePaths::SetDocumentDialogDirectory(const std::string& filePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filePath.empty())
        documentDialogDirectory_.reset();
    else
        documentDialogDirectory_ = DirectoryOf(filePath);
}

std::string TSoundFilePaths::DocumentDialogDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documentDialogDirectory_ ? *documentDialogDirectory_ : ProgramDirectoryNoSlash();
}

void TSoundFilePaths::SetSoundFileDialogDirectory(const std::string& filePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filePath.empty())
        soundFileDialogDirectory_.reset();
    else
        soundFileDialogDirectory_ = DirectoryOf(filePath);
}

std::string TSoundFilePaths::SoundFileDialogDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (soundFileDialogDirectory_) return *soundFileDialogDirectory_;
    // Sound-file dialogs start where the last one was; otherwise they follow the document dialog,
    // then the program directory.
    return documentDialogDirectory_ ? *documentDialogDirectory_ : ProgramDirectoryNoSlash();
}

void TSoundFilePaths::SetOutputDialogDirectory(const std::string& filePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filePath.empty())
        outputDialogDirectory_.reset();
    else
        outputDialogDirectory_ = DirectoryOf(filePath);
}

std::string TSoundFilePaths::OutputDialogDirectory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outputDialogDirectory_) return *outputDialogDirectory_;
    return documentDialogDirectory_ ? *documentDialogDirectory_ : ProgramDirectoryNoSlash();
}

void TSoundFilePaths::Load(const TSettingsStorage& settings) {
    std::vector<std::string> list;
    // Values are read in order until the first missing one, so a gap in the numbering ends the
    // list.
    for (int i = 0;; ++i) {
        const auto value = settings.ReadString(SettingsKeySoundFilePaths, "Path_" + std::to_string(i));
        if (!value) break;
        list.push_back(*value);
    }
    // The list passes through SetSoundFileDirectories, so empty entries are dropped and slashes
    // are added.
    SetSoundFileDirectories(list);
}

void TSoundFilePaths::Save(TSettingsStorage& settings) const {
    const std::vector<std::string> list = SoundFileDirectories();
    for (std::size_t i = 0; i < list.size(); ++i)
        settings.WriteString(SettingsKeySoundFilePaths, "Path_" + std::to_string(i), list[i]);
    // Removes numbers left over from a longer earlier list. Saving one directory over three writes
    // Path_0, deletes Path_1 and Path_2, and stops at the absent Path_3.
    for (std::size_t i = list.size();; ++i) {
        const std::string name = "Path_" + std::to_string(i);
        if (!settings.ValueExists(SettingsKeySoundFilePaths, name)) break;
        settings.DeleteValue(SettingsKeySoundFilePaths, name);
    }
}

void TSoundFilePaths::SwallowMouseUp() const {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The handler is copied under the lock and called outside it, so it can call back into
        // this object without blocking on the same mutex.
        handler = swallowMouseUp_;
    }
    if (handler) handler();
}

void TSoundFilePaths::SetSwallowMouseUpHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    swallowMouseUp_ = std::move(handler);
}

TSoundFilePaths& SoundFilePaths() {
    // The instance is never deleted, so it stays usable during static destruction.
    static TSoundFilePaths* paths = new TSoundFilePaths;  // lives until the program ends
    return *paths;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    // A slash is added only when the directory lacks one; an empty directory leaves the name
    // unchanged.
    if (directory.back() == '/') return directory + name;
    return directory + '/' + name;
}
