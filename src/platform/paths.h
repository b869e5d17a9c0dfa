// SPDX-License-Identifier: GPL-3.0-or-later
// paths.h -- per-user file locations (XDG base directories) and atomic file writes
#pragma once
#include <sys/types.h>
#include <string>

// The user's home folder: $HOME when it is an absolute path, else the password database's
// entry for the user. Empty when neither gives one: there is then no per-user folder at all,
// and nothing falls back to a shared place such as /tmp.
std::string HomeDir();

// $XDG_CONFIG_HOME/kyvel, or ~/.config/kyvel when the variable is unset or not absolute.
// Empty when there is no home folder to put it in.
std::string ConfigDir();

// $XDG_STATE_HOME/kyvel, or ~/.local/state/kyvel; empty without a home folder.
std::string StateDir();

// The settings store file: ConfigDir()/settings.reg (empty without a config folder).
std::string SettingsPath();

// The preset and custom-message file: ConfigDir()/kyvel.ini (empty without a config folder).
std::string ProfilePath();

// The debug log: StateDir()/k_debug.txt (empty without a state folder).
std::string DebugLogPath();

// Creates the folder that will hold `path` (and its parents), with `mode` less the umask: 0700
// for our own configuration, 0777 for an output the user names. False when it cannot.
bool EnsureParentDir(const std::string& path, unsigned mode = 0700);

// Where a write to `path` lands: the file a symbolic link (or a chain of them) points to, so the
// link itself stays; `path` itself otherwise. Empty (errno EACCES) for a link in a sticky,
// world-writable folder made by another user than us and the folder's owner: never followed.
std::string ResolveLinks(const std::string& path);

// Creates a new, empty file beside `target` (same folder) with a unique name made from the
// target's name, ".tmp" and six random characters, opened write-only with O_CREAT | O_EXCL |
// O_NOFOLLOW, so no planted file or link is ever opened. The file is locked (flock) for as long
// as the descriptor is open: RemoveStaleTempFiles leaves locked ones alone. Returns the
// descriptor (-1 and errno on failure) and the name in *tmpName. `announce`, when given, is
// told the name as soon as the file is created, and nullptr when it turns out not to be this
// call's file after all (another run's cleaning took it), so a signal handler knows the file.
int CreateTempBeside(const std::string& target, std::string* tmpName, mode_t mode = 0600,
                     void (*announce)(const char* name) = nullptr);

// Replaces the file at `path` with `data`. A regular file (or a missing one) is written to a
// temporary file in the same folder, flushed and renamed over the old one, so a crash or a full
// disk never leaves a half-written file; an existing file keeps its permissions, a new one gets
// `mode`. A symbolic link keeps pointing where it did and its target is replaced that way.
// Anything else (a device, a pipe) is opened and written in place. False with errno set when
// the write failed; the old file is then untouched. `announce` (as CreateTempBeside's) is told
// the temporary file's name once it exists, and nullptr once it is renamed or removed.
bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0600,
                     void (*announce)(const char* name) = nullptr);

// Removes temporary files that an earlier, interrupted WriteFileAtomic of `file` left beside it
// (or beside the file its link points to): regular files of this user named after it with
// ".tmp" and six characters, not held by a running writer. Returns how many were removed.
int RemoveStaleTempFiles(const std::string& file);

// Takes the advisory lock (flock) of the folder that holds `path` (or the file its link points
// to), creating the folder when needed: writers that read, change and write back a shared file
// hold it from their read to their rename, so none writes values from a stale read. Waits at
// most about two seconds for another holder. Returns the descriptor to give to UnlockFolder, or
// -1 when there is no lock to be had (no folder, a file system without locks, a holder that does
// not let go): the caller then goes on without it, as before there was one.
int LockFolderOf(const std::string& path);
void UnlockFolder(int fd);

// Reads a whole file. Returns false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* out);
