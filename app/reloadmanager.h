// The list of recently closed documents behind File > "&Reopen": at most ten
// paths, most recent first, kept in the per-user settings under "Closed Files"
// as "File_0" .. "File_9".
#pragma once

#include <string>
#include <vector>

class NXReloadManager {
public:
    static constexpr int MaxFiles = 10;

    // Reads the list from the settings in configDirectory (empty: the user's
    // config directory).
    explicit NXReloadManager(std::string configDirectory = {});
    // Saves the list.
    ~NXReloadManager();
    NXReloadManager(const NXReloadManager&) = delete;
    NXReloadManager& operator=(const NXReloadManager&) = delete;

    // Puts the path at the front; an equal entry (exact comparison) moves there,
    // and the oldest entry drops out when the list is full.
    void AddFile(const std::string& path);
    const std::vector<std::string>& Files() const { return files_; }
    // The menu caption of entry i: "&", the index, a space and the path.
    std::string Caption(int index) const;

    // Writes File_0.. for every entry and removes the values past the end.
    void Save() const;

private:
    std::string configDirectory_;
    std::vector<std::string> files_;
};
