// Per-user settings: an INI file in the user's config directory
// ($XDG_CONFIG_HOME, default ~/.config), organisation "Fenwright", application
// "Tarnwave", everything under the group "0.7". Inside it each key is a group
// of its own ("Main Window", "Closed Files", "OutStream", "InStream",
// "SFPaths") holding named values.
//
// A store is cheap to make: open one where settings are loaded or saved and let
// it go out of scope; changes reach the file at Sync or destruction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/settingsstorage.h"

class QSettings;

// The application's own keys; the core's are in framework/settingsstorage.h.
inline constexpr const char* SettingsKeyMainWindow = "Main Window";
inline constexpr const char* SettingsKeyClosedFiles = "Closed Files";

class TSettingsStore final : public TSettingsStorage {
public:
    // The user's config directory: $XDG_CONFIG_HOME when it is an absolute path,
    // else $HOME/.config (the current directory's .config when HOME is unset).
    static std::string DefaultConfigDirectory();

    // The store in DefaultConfigDirectory() as the environment says now.
    TSettingsStore();
    // The store in another config directory (tests use a temporary one).
    explicit TSettingsStore(const std::string& configDirectory);
    ~TSettingsStore() override;
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // <config directory>/Fenwright/Tarnwave.ini
    const std::string& FileName() const { return fileName_; }

    // Whether the key holds any value.
    bool KeyExists(std::string_view key) const override;
    bool ValueExists(std::string_view key, std::string_view name) const override;
    // The names of the key's values, sorted.
    std::vector<std::string> ValueNames(std::string_view key) const;

    // Absent values, and values that do not convert, read as nothing.
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const override;
    std::optional<int> ReadInt(std::string_view key, std::string_view name) const override;
    std::optional<bool> ReadBool(std::string_view key, std::string_view name) const;

    void WriteString(std::string_view key, std::string_view name, std::string_view value) override;
    void WriteInt(std::string_view key, std::string_view name, int value) override;
    void WriteBool(std::string_view key, std::string_view name, bool value);
    void DeleteValue(std::string_view key, std::string_view name) override;
    // Removes the key with all its values.
    void DeleteKey(std::string_view key);

    // Writes pending changes to the file; false when it could not be written.
    bool Sync() override;

private:
    std::string fileName_;
    std::unique_ptr<QSettings> settings_;
};
