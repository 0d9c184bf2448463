// Where sound files are looked for, and the directories the file dialogs start in.
//
// Contraptions that play sound files (drum machine, loop player) store their
// file names relative to the document's directory, to one of the user's
// sound-file directories or to the program's directory, whichever holds the
// file first, and absolute otherwise; reading a document searches the same
// places in the same order. Directories end with "/". Stored names read from
// documents made on the other desktop system may use "\" as separator: both
// are accepted, and names are written with "/". The prefix test is
// case-sensitive, as the file system is.
//
// One instance is the program's (SoundFilePaths()); every member is safe to call
// from any thread, but resolving touches the file system, so processors resolve
// names in PropertiesChanged, never in Process.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TSettingsStorage;

class TSoundFilePaths {
public:
    // The program directory is computed from the running program's file.
    TSoundFilePaths();

    // The user's sound-file directories, in search order, each ending with "/".
    std::vector<std::string> SoundFileDirectories() const;
    // Replaces the list (the settings dialog); "/" is appended to entries that
    // lack it, empty entries are dropped.
    void SetSoundFileDirectories(const std::vector<std::string>& directories);

    // The program file's directory with its trailing "/" ("" when unknown).
    std::string ProgramDirectory() const;
    // Takes the directory of this program file instead of the running one's.
    void SetProgramFile(const std::string& programFile);

    // The document's directory up to and including its last "/" ("" when the
    // path has none). Called by the document before writing and after opening.
    void SetDocumentDirectory(const std::string& documentPath);
    // Unset until the first SetDocumentDirectory.
    std::optional<std::string> DocumentDirectory() const;

    // The stored form of a full path: the rest after the first of document
    // directory, sound-file directories, program directory that is a proper
    // prefix of it; the path itself otherwise.
    std::string MakeRelative(const std::string& fullPath) const;
    // The file to open for a stored name: the first existing file among the
    // document directory, the sound-file directories and the program directory
    // followed by the name; the name itself (with "/" separators) otherwise.
    std::string ResolvePath(const std::string& storedName) const;
    bool SoundFileExists(const std::string& storedName) const;

    // Remembered dialog directories. Each setter takes a file path and keeps its
    // directory (without the trailing "/"; "/" for a file in the root); an empty
    // path unsets it. Each getter falls back as the dialogs expect.
    void SetDocumentDialogDirectory(const std::string& filePath);
    std::string DocumentDialogDirectory() const;  // else the program directory
    void SetSoundFileDialogDirectory(const std::string& filePath);
    std::string SoundFileDialogDirectory() const;  // else the document dialog directory, else the program directory
    void SetOutputDialogDirectory(const std::string& filePath);
    std::string OutputDialogDirectory() const;  // else the document dialog directory, else the program directory

    // Reads "SFPaths" ("Path_0", "Path_1", ... up to the first missing index) and
    // replaces the list with it; a missing key leaves the list empty.
    void Load(const TSettingsStorage& settings);
    // Writes the list as "Path_0" ... and deletes the values after the last one.
    void Save(TSettingsStorage& settings) const;

    // Called right after a file dialog returned a file, so that the click that
    // closed the dialog does not reach the window beneath. The window layer
    // installs the handler; without one this does nothing.
    void SwallowMouseUp() const;
    void SetSwallowMouseUpHandler(std::function<void()> handler);

private:
    static std::string DirectoryOf(const std::string& filePath);
    std::string ProgramDirectoryNoSlash() const;

    mutable std::mutex mutex_;
    std::vector<std::string> directories_;
    std::string programDirectory_;
    std::optional<std::string> documentDirectory_;
    std::optional<std::string> documentDialogDirectory_;
    std::optional<std::string> soundFileDialogDirectory_;
    std::optional<std::string> outputDialogDirectory_;
    std::function<void()> swallowMouseUp_;
};

// The program's one set of paths.
TSoundFilePaths& SoundFilePaths();

// dir + "/" + name without doubling a "/" already at the end of dir.
std::string JoinPath(const std::string& directory, const std::string& name);
