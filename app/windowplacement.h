// The main window's position, size and bar visibility, kept in the per-user
// settings under "Main Window" ("Maximized", "Left", "Top", "Width", "Height",
// "ToolBar", "StatusBar").
#pragma once

#include <optional>
#include <string>

class TSettingsStore;

struct TWindowPlacement {
    bool maximized = false;
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<bool> toolBar;    // absent: leave the bar as it is
    std::optional<bool> statusBar;
};

// The stored placement, or nothing when "Main Window" is missing (the window
// then starts maximised). Missing bounds keep the given current ones; the
// bounds are fitted to the screen: no wider or higher than it, and centred in
// a direction where the stored corner lies beyond it.
std::optional<TWindowPlacement> LoadWindowPlacement(const TSettingsStore& settings, int currentLeft, int currentTop,
                                                    int currentWidth, int currentHeight, int screenWidth,
                                                    int screenHeight);
void SaveWindowPlacement(TSettingsStore& settings, const TWindowPlacement& placement);
