// Per-user settings as the core sees them: named values in groups ("keys").
// Where they are kept is the application's business (TSettingsStore, app/settings.h,
// keeps them in an INI file); the core is handed one to load from and save to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The keys the core reads and writes.
inline constexpr const char* SettingsKeyOutStream = "OutStream";
inline constexpr const char* SettingsKeyInStream = "InStream";
inline constexpr const char* SettingsKeySoundFilePaths = "SFPaths";
inline constexpr const char* SettingsKeyEngine = "Engine";  // "Threads"
inline constexpr const char* SettingsKeyMidi = "MIDI";  // the ports by name, the clock

class TSettingsStorage {
public:
    virtual ~TSettingsStorage() = default;

    // Whether the key holds any value.
    virtual bool KeyExists(std::string_view key) const = 0;
    virtual bool ValueExists(std::string_view key, std::string_view name) const = 0;

    // Absent values, and values that do not convert, read as nothing.
    virtual std::optional<std::string> ReadString(std::string_view key, std::string_view name) const = 0;
    virtual std::optional<int> ReadInt(std::string_view key, std::string_view name) const = 0;

    virtual void WriteString(std::string_view key, std::string_view name, std::string_view value) = 0;
    virtual void WriteInt(std::string_view key, std::string_view name, int value) = 0;
    virtual void DeleteValue(std::string_view key, std::string_view name) = 0;

    // Writes pending changes out; false when they could not be written.
    virtual bool Sync() = 0;
};
