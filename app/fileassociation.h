// Tells the desktop that ".twp" files are Tarnwave documents and that this
// program opens them: a shared-mime-info package for
// application/x-tarnwave-document, a tarnwave.desktop entry and the icons,
// under the user's data directory ($XDG_DATA_HOME, default ~/.local/share).
// Files are written only when missing or different; the desktop's databases
// are then refreshed in the background when their tools are installed.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* DocumentMimeType = "application/x-tarnwave-document";

struct TAssociationFile {
    std::string relativePath;  // below the data directory
    std::string content;
};

// What the association consists of for a program at programPath.
std::vector<TAssociationFile> FileAssociationFiles(const std::string& programPath);

// The user's data directory: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DefaultDataDirectory();

// Writes the files that are missing or different below dataDirectory (empty:
// the user's) and returns how many were written. Never throws; a file that
// cannot be written is skipped. With runTools, update-mime-database and
// update-desktop-database are started, without waiting, when anything changed.
int RegisterFileAssociation(const std::string& programPath, const std::string& dataDirectory = {},
                            bool runTools = true);

// The program's path quoted for a desktop entry's Exec key.
std::string DesktopExecQuoted(const std::string& programPath);
