/*
 * Keeps the Reopen list in memory and mirrors it to the settings file. The constructor reads
 * File_0 upward, AddFile changes only the vector, and Save, which the destructor also runs, writes
 * every entry and deletes the slots past the end, so a shorter list leaves no stale names. Each
 * read or write opens its own settings store and lets it go.
 */
#include "app/reloadmanager.h"

#include <algorithm>
#include <memory>

#include "app/settings.h"

namespace {
std::string ValueName(int index) { return "File_" + std::to_string(index); }

std::unique_ptr<TSettingsStore> OpenStore(const std::string& configDirectory) {
    return configDirectory.empty() ? std::make_unique<TSettingsStore>()
                                   : std::make_unique<TSettingsStore>(configDirectory);
}
}  // namespace

NXReloadManager::NXReloadManager(std::string configDirectory) : configDirectory_(std::move(configDirectory)) {
    const auto store = OpenStore(configDirectory_);
    // With no "Closed Files" group at all, the list starts empty without probing ten values.
    if (!store->KeyExists(SettingsKeyClosedFiles)) return;
    // A missing slot is skipped rather than ending the read: File_0 and File_2 without File_1 give
    // a list of two.
    for (int i = 0; i < MaxFiles; ++i)
        if (std::optional<std::string> path = store->ReadString(SettingsKeyClosedFiles, ValueName(i)))
            files_.push_back(std::move(*path));
}

NXReloadManager::~NXReloadManager() { Save(); }

void NXReloadManager::AddFile(const std::string& path) {
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    // The list is cut to nine before the insert, so it never passes MaxFiles: with ten entries and
    // a new path, the tenth, oldest one drops.
    if (files_.size() > MaxFiles - 1) files_.resize(MaxFiles - 1);
    files_.insert(files_.begin(), path);
}

std::string NXReloadManager::Caption(int index) const {
    if (index < 0 || index >= static_cast<int>(files_.size())) return {};
    return "&" + std::to_string(index) + " " + files_[static_cast<std::size_t>(index)];
}

void NXReloadManager::Save() const {
    const auto store = OpenStore(configDirectory_);
    for (std::size_t i = 0; i < files_.size(); ++i)
        store->WriteString(SettingsKeyClosedFiles, ValueName(static_cast<int>(i)), files_[i]);
    // Slots from the current size up to MaxFiles - 1 are removed: with three entries, File_3 to
    // File_9 go.
    for (int i = static_cast<int>(files_.size()); i < MaxFiles; ++i)
        store->DeleteValue(SettingsKeyClosedFiles, ValueName(i));
    store->Sync();
}
