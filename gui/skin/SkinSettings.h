// The two skin switches among the interface program's settings: DWORD values under the current
// user's "Software\Ulmara Devive\Settings", off when absent or 0.
//   "SkinMissingResourceLog": the missing-resource log is written;
//   "SkinOnDemandBitmaps":    bitmaps are read from "ui.xml" again when used after being let go.
#pragma once

#include <filesystem>

class CSkinScheme;

inline constexpr const char* kSkinSettingsKey = "Software\\Ulmara Devive\\Settings";
inline constexpr const char* kSkinLogValue = "SkinMissingResourceLog";
inline constexpr const char* kSkinOnDemandValue = "SkinOnDemandBitmaps";
// The log's file name in the folder the program gives.
inline constexpr const char* kSkinLogFileName = "skin-missing-resources.log";

struct SkinSettings {
    bool log = false;
    bool onDemand = false;
};

SkinSettings ReadSkinSettings();

// Sets the scheme's on-demand option and, with the log on, opens the log in `logFolder` and turns
// logging on; run before the skin is loaded. False when the log was asked for and could not be
// opened (logging then stays off).
bool ApplySkinSettings(CSkinScheme& scheme, const SkinSettings& settings, const std::filesystem::path& logFolder);
