#pragma once

// The version the About box, the splash window and --version show.
inline constexpr const char* TarnwaveVersionText = "Version 0.7b3";
// The settings version under which per-user settings are kept.
inline constexpr const char* TarnwaveSettingsVersion = "0.7";

// "Tarnwave Version 0.7b3", as --version prints it.
const char* TarnwaveVersionLine();
