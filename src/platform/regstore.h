// SPDX-License-Identifier: GPL-3.0-or-later
// regstore.h -- the per-user settings store: one key of named DWORD and binary values, kept
// as a REGEDIT4 text file so it can be read, edited and compared by hand
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// An open settings key: the file's lines as read, with changes applied in memory until close.
struct RegKey {
    std::string path;                // the file behind the key
    std::vector<std::string> lines;  // every line of the file; unknown lines are kept as they are
    bool dirty = false;              // a value was set since opening
    bool open = false;
    int lockFd = -1;  // the store's lock, held from Reg_CreateKey to Reg_CloseKey
    // How the file is written back: its byte-order mark (none, UTF-8 or UTF-16LE) and its line
    // ending, as they were read.
    enum Encoding { kPlain, kUtf8Bom, kUtf16 } encoding = kPlain;
    bool crlf = false;
    // The file exists but is not a settings file we can read: it is never written over. Closing
    // after a change first sets it aside as settings.reg.bad.
    bool unreadable = false;
    std::string message;  // what happened to the file, for the log (empty when nothing notable)
    // Where each value of our key is among the lines (by its name in lower case), built on the
    // first search after the lines were read or a line was added.
    mutable std::unordered_map<std::string, int> valueAt;
    mutable int keyBegin = -1, keyEnd = 0;
    mutable bool indexed = false;
};

// Opens the existing key. False (and nothing opened) when the file or its key line is missing:
// callers take that as "no settings yet".
bool Reg_OpenKey(RegKey* key);

// Opens the key for a change, starting an empty one in memory when there is none. Always
// succeeds; the file is only created by Reg_CloseKey. Takes the store's advisory lock before it
// reads the file and keeps it until Reg_CloseKey has written it, so that two writers (two runs,
// a run and the dialog) never write back a value from a stale read: every Reg_CreateKey must be
// followed by its Reg_CloseKey.
void Reg_CreateKey(RegKey* key);

// Reads a 4-byte value (stored as dword:, or as hex: of at most four bytes, little-endian).
// False when the value is missing or does not parse.
bool Reg_QueryDword(const RegKey& key, const char* name, int32_t* out);

// Reads a binary value of exactly n bytes (hex:). False when missing or of another length.
bool Reg_QueryBinary(const RegKey& key, const char* name, uint8_t* out, size_t n);

// Reads a string value ("Name"="text", with \" and \\ escapes). False when missing or not a
// string.
bool Reg_QueryString(const RegKey& key, const char* name, std::string* out);

// Sets a value in memory, replacing the line of an existing value in place, else appending.
void Reg_SetDword(RegKey* key, const char* name, int32_t value);
void Reg_SetBinary(RegKey* key, const char* name, const uint8_t* data, size_t n);
// A string value, quoted with \" and \\ escapes; control characters (a line break would end
// the value's line) are left out.
void Reg_SetString(RegKey* key, const char* name, const std::string& value);

// Closes the key, writing the file atomically when a value was set, and lets the store's lock go. False when that write failed
// (key->message then says why). A file that could not be read is renamed to settings.reg.bad
// before the new one is written (key->message says so); when that rename fails nothing is written.
bool Reg_CloseKey(RegKey* key);

// The key line that heads our values in the file.
extern const char* const kRegKeyLine;

// While set, Reg_CloseKey never writes (headless runs read the settings but never change them).
void Reg_SetReadOnly(bool readOnly);
