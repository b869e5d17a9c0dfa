// SPDX-License-Identifier: GPL-3.0-or-later
// test_util.h -- helpers shared by the test programs: temporary folders, files, running the
// kyvel binary with its own environment
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

// A fresh empty folder under /tmp, removed at the end of the scope.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/kyvel-test-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~TempDir() {
        if (path.rfind("/tmp/kyvel-test-", 0) == 0) {
            std::string cmd = "rm -rf '" + path + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline void MakeDirs(const std::string& path) {
    std::string cmd = "mkdir -p '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

// Points the settings, preset and log files of this process at dir.
inline void UseConfigDir(const TempDir& dir) {
    setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir.path + "/state").c_str(), 1);
}

struct RunResult {
    int exitCode = -1;
    std::string err;  // standard error
};

#ifdef KYVEL_BINARY
// Runs the kyvel binary with the given arguments (a shell-quoted string) under the config and
// state folders of dir, in dir, standard input from /dev/null, no display.
inline RunResult RunKyvel(const TempDir& dir, const std::string& args) {
    std::string errFile = dir.path + "/stderr.txt";
    std::string cmd = "cd '" + dir.path +
                      "' && env -u DISPLAY -u WAYLAND_DISPLAY -u KYVEL_BACKEND XDG_CONFIG_HOME='" + dir.path +
                      "/config' XDG_STATE_HOME='" + dir.path + "/state' '" KYVEL_BINARY "' " + args +
                      " </dev/null 2>'" + errFile + "' >/dev/null";
    int st = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(errFile);
    return r;
}

// The same with extra environment assignments (shell-quoted, "NAME='value' ...") and the
// standard output kept in *out.
inline RunResult RunKyvelWith(const TempDir& dir, const std::string& env, const std::string& args,
                              std::string* out = nullptr) {
    const std::string errFile = dir.path + "/stderr.txt", outFile = dir.path + "/stdout.txt";
    const std::string cmd =
        "cd '" + dir.path + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u KYVEL_BACKEND XDG_CONFIG_HOME='" +
        dir.path + "/config' XDG_STATE_HOME='" + dir.path + "/state' " + env + " '" KYVEL_BINARY "' " + args +
        " </dev/null 2>'" + errFile + "' >'" + outFile + "'";
    const int st = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(errFile);
    if (out) *out = ReadFile(outFile);
    return r;
}
#endif

// Writes a REGEDIT4 settings file holding the given value lines ("\"Name\"=dword:...\n").
inline void WriteSettings(const TempDir& dir, const std::string& valueLines) {
    std::string cfg = dir.path + "/config/kyvel";
    MakeDirs(cfg);
    WriteFile(cfg + "/settings.reg",
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n" + valueLines);
}

// Value of a top-level (or "Object.key") number in a flat JSON dump; NaN when missing.
// "\"name\"" followed by tail, built by appending: each piece is copied once into a string that
// already has its room.
inline std::string QuotedName(const std::string& name, const char* tail) {
    std::string q;
    q.reserve(name.size() + 8);
    q += '"';
    q += name;
    q += '"';
    q += tail;
    return q;
}

inline double JsonNumber(const std::string& json, const std::string& path) {
    std::string scope = json;
    std::string key = path;
    size_t dot = path.find('.');
    if (dot != std::string::npos) {
        size_t at = json.find(QuotedName(path.substr(0, dot), ":{"));
        if (at == std::string::npos) return std::nan("");
        scope = json.substr(at);
        key = path.substr(dot + 1);
    }
    size_t at = scope.find(QuotedName(key, ":"));
    if (at == std::string::npos) return std::nan("");
    return std::strtod(scope.c_str() + at + key.size() + 3, nullptr);
}

}  // namespace testutil
