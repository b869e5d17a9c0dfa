// paths.h -- per-user file locations (XDG base directories) and atomic file writes
#pragma once
#include <string>

// $XDG_CONFIG_HOME/kyvel, or ~/.config/kyvel when the variable is unset or empty.
std::string ConfigDir();

// $XDG_STATE_HOME/kyvel, or ~/.local/state/kyvel.
std::string StateDir();

// The settings store file: ConfigDir()/settings.reg.
std::string SettingsPath();

// The preset and custom-message file: ConfigDir()/kyvel.ini.
std::string ProfilePath();

// The debug log: StateDir()/k_debug.txt.
std::string DebugLogPath();

// Creates the folder that will hold `path` (and its parents). Returns false when it cannot.
bool EnsureParentDir(const std::string& path);

// Replaces the file at `path` with `data`: written to a temporary file in the same folder,
// flushed, then renamed over the old one, so a crash never leaves a half-written file.
bool WriteFileAtomic(const std::string& path, const std::string& data);

// Reads a whole file. Returns false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* out);
