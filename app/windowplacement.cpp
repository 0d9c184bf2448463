/*
 * Reads and writes the main window's bounds, its maximised state and whether each bar shows, under
 * SettingsKeyMainWindow. Loaded bounds are fitted to the given screen size.
 */
#include "app/windowplacement.h"

#include <algorithm>

#include "app/settings.h"

std::optional<TWindowPlacement> LoadWindowPlacement(const TSettingsStore& settings, int currentLeft, int currentTop,
                                                    int currentWidth, int currentHeight, int screenWidth,
                                                    int screenHeight) {
    const char* key = SettingsKeyMainWindow;
    if (!settings.KeyExists(key)) return std::nullopt;
    TWindowPlacement p;
    p.maximized = settings.ReadBool(key, "Maximized").value_or(false);
    p.left = settings.ReadInt(key, "Left").value_or(currentLeft);
    p.top = settings.ReadInt(key, "Top").value_or(currentTop);
    // A window needs some size; a stored 0 or negative one keeps the current size.
    p.width = std::max(1, settings.ReadInt(key, "Width").value_or(currentWidth));
    p.height = std::max(1, settings.ReadInt(key, "Height").value_or(currentHeight));
    if (p.width > screenWidth) p.width = screenWidth;
    if (p.height > screenHeight) p.height = screenHeight;
    // Example: a screen 1920 wide, width 800 and stored left 2500 give left (1920 - 800) / 2 =
    // 560. A negative left is kept.
    if (p.left > screenWidth) p.left = (screenWidth - p.width) / 2;
    if (p.top > screenHeight) p.top = (screenHeight - p.height) / 2;
    // Stays absent when the value is not stored. Saving writes true for an absent value.
    p.toolBar = settings.ReadBool(key, "ToolBar");
    p.statusBar = settings.ReadBool(key, "StatusBar");
    return p;
}

void SaveWindowPlacement(TSettingsStore& settings, const TWindowPlacement& placement) {
    const char* key = SettingsKeyMainWindow;
    settings.WriteBool(key, "Maximized", placement.maximized);
    settings.WriteInt(key, "Left", placement.left);
    settings.WriteInt(key, "Top", placement.top);
    settings.WriteInt(key, "Width", placement.width);
    settings.WriteInt(key, "Height", placement.height);
    settings.WriteBool(key, "ToolBar", placement.toolBar.value_or(true));
    settings.WriteBool(key, "StatusBar", placement.statusBar.value_or(true));
    // Called once, after all seven values are written.
    settings.Sync();
}
