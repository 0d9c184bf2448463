/*
 * Puts a QSettings INI file behind the TSettingsStorage interface. Every key and value name
 * becomes a slash path under the settings-version group, so "Closed Files" and "File_0" address
 * <version>/Closed Files/File_0. Reads return std::optional, so an absent or unconvertible value
 * reads as nothing. Writes stay in QSettings until Sync or until the store is destroyed.
 */
#include "app/settings.h"

#include <QSettings>
#include <QString>
#include <cstdlib>

#include "app/version.h"

namespace {
// An empty name gives the key's group path alone, which KeyExists, ValueNames and DeleteKey use.
QString Path(std::string_view key, std::string_view name = {}) {
    QString path = QString::fromLatin1(TarnwaveSettingsVersion) + QLatin1Char('/') +
                   QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (!name.empty()) path += QLatin1Char('/') + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return path;
}
}  // namespace

std::string TSettingsStore::DefaultConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls through to HOME.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    // With HOME unset or empty this gives "./.config", which is relative to the working directory.
    return std::string(home && *home ? home : ".") + "/.config";
}

TSettingsStore::TSettingsStore() : TSettingsStore(DefaultConfigDirectory()) {}

TSettingsStore::TSettingsStore(const std::string& configDirectory)
    : fileName_(configDirectory + "/Fenwright/Tarnwave.ini"),
      settings_(std::make_unique<QSettings>(QString::fromStdString(fileName_), QSettings::IniFormat)) {}

TSettingsStore::~TSettingsStore() = default;

bool TSettingsStore::KeyExists(std::string_view key) const {
    // allKeys also counts values in nested groups, so a key that holds only subgroups still
    // exists.
    settings_->beginGroup(Path(key));
    const bool exists = !settings_->allKeys().isEmpty();
    settings_->endGroup();
    return exists;
}

bool TSettingsStore::ValueExists(std::string_view key, std::string_view name) const {
    return settings_->contains(Path(key, name));
}

std::vector<std::string> TSettingsStore::ValueNames(std::string_view key) const {
    settings_->beginGroup(Path(key));
    // childKeys lists only the group's direct values, not its nested groups.
    const QStringList keys = settings_->childKeys();
    settings_->endGroup();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(keys.size()));
    for (const QString& k : keys) names.push_back(k.toStdString());
    return names;
}

std::optional<std::string> TSettingsStore::ReadString(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(Path(key, name));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<int> TSettingsStore::ReadInt(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(Path(key, name));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    // The text form is trimmed before conversion, so " 42 " reads as 42 while "4x" reads as
    // nothing.
    const int n = v.toString().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return n;
}

std::optional<bool> TSettingsStore::ReadBool(std::string_view key, std::string_view name) const {
    const QVariant v = settings_->value(Path(key, name));
    if (!v.isValid()) return std::nullopt;
    // Case and surrounding spaces are ignored, so "True" and " 1 " read as true; anything else,
    // such as "yes", reads as nothing.
    const QString s = v.toString().trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1")) return true;
    if (s == QLatin1String("false") || s == QLatin1String("0")) return false;
    return std::nullopt;
}

void TSettingsStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    settings_->setValue(Path(key, name), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

void TSettingsStore::WriteInt(std::string_view key, std::string_view name, int value) {
    settings_->setValue(Path(key, name), value);
}

void TSettingsStore::WriteBool(std::string_view key, std::string_view name, bool value) {
    settings_->setValue(Path(key, name), value);
}

void TSettingsStore::DeleteValue(std::string_view key, std::string_view name) { settings_->remove(Path(key, name)); }

void TSettingsStore::DeleteKey(std::string_view key) { settings_->remove(Path(key)); }

bool TSettingsStore::Sync() {
    settings_->sync();
    // sync() reports nothing itself; the status after it tells whether the file could be written
    // or parsed.
    return settings_->status() == QSettings::NoError;
}
