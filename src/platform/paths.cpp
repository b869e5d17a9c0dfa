// paths.cpp -- per-user file locations and atomic whole-file writes
#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string HomeDir() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? h : "/tmp";
}
std::string XdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    std::string base = (v && *v == '/') ? std::string(v) : HomeDir() + fallback;
    return base + "/kyvel";
}
}  // namespace

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }
std::string StateDir() { return XdgDir("XDG_STATE_HOME", "/.local/state"); }
std::string SettingsPath() { return ConfigDir() + "/settings.reg"; }
std::string ProfilePath() { return ConfigDir() + "/kyvel.ini"; }
std::string DebugLogPath() { return StateDir() + "/k_debug.txt"; }

bool EnsureParentDir(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string dir = path.substr(0, slash);
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
    if (!EnsureParentDir(path)) return false;
    std::string tmp = path + ".tmpXXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    fchmod(fd, 0600);
    if (fsync(fd) != 0 || close(fd) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}
