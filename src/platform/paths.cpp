// SPDX-License-Identifier: GPL-3.0-or-later
// paths.cpp -- per-user file locations and atomic whole-file writes
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/system.h"

namespace {

std::string XdgDir(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && *v == '/') return std::string(v) + "/kyvel";
    const std::string home = HomeDir();
    if (home.empty()) return "";
    return home + fallback + "/kyvel";
}

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Six characters of [A-Za-z0-9] from the kernel's random source.
void RandomSuffix(char out[7]) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    for (int i = 0; i < 6; ++i) out[i] = kChars[bytes[i] % 62];
    out[6] = '\0';
}

// The name is name.tmp followed by six characters of [A-Za-z0-9].
bool IsTempNameOf(const char* entry, const std::string& name) {
    const std::string prefix = name + ".tmp";
    if (std::strlen(entry) != prefix.size() + 6 || std::strncmp(entry, prefix.c_str(), prefix.size()))
        return false;
    for (const char* p = entry + prefix.size(); *p; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) return false;
    return true;
}

}  // namespace

std::string HomeDir() {
    const char* h = std::getenv("HOME");
    if (h && *h == '/') return h;
    std::vector<char> buf(16384);
    passwd pw;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

std::string ConfigDir() { return XdgDir("XDG_CONFIG_HOME", "/.config"); }
std::string StateDir() { return XdgDir("XDG_STATE_HOME", "/.local/state"); }

std::string SettingsPath() {
    const std::string dir = ConfigDir();
    return dir.empty() ? dir : dir + "/settings.reg";
}
std::string ProfilePath() {
    const std::string dir = ConfigDir();
    return dir.empty() ? dir : dir + "/kyvel.ini";
}
std::string DebugLogPath() {
    const std::string dir = StateDir();
    return dir.empty() ? dir : dir + "/k_debug.txt";
}

bool EnsureParentDir(const std::string& path, unsigned mode) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    std::string dir = path.substr(0, slash);
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

std::string ResolveLinks(const std::string& path) {
    std::string cur = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
        // The kernel's own rule for links in shared folders such as /tmp: a link in a sticky,
        // world-writable folder is followed only when it is ours or the folder owner's. Reading
        // the link here is not following it for the kernel, so the rule is applied here too.
        struct stat dir;
        if (lstat(DirOf(cur).c_str(), &dir) != 0) return cur;
        if ((dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && st.st_uid != geteuid() &&
            st.st_uid != dir.st_uid) {
            errno = EACCES;
            return {};
        }
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlink(cur.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return cur;
        const std::string target(buf.data(), static_cast<size_t>(n));
        cur = (!target.empty() && target[0] == '/') ? target : DirOf(cur) + "/" + target;
    }
    return cur;  // a loop: the write below fails on it
}

int CreateTempBeside(const std::string& target, std::string* tmpName, mode_t mode,
                     void (*announce)(const char* name)) {
    const std::string stem = DirOf(target) + "/" + BaseOf(target) + ".tmp";
    auto withdraw = [announce] {
        if (announce) announce(nullptr);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        RandomSuffix(suffix);
        std::string name = stem + suffix;
        int fd;
        {
            // Named only once it is ours, so a signal's handler never takes a file of the same
            // name that belongs to someone else; the signals that end a run wait meanwhile, so
            // the handler never misses the file either.
            std::optional<EndSignalsBlocked> hold;
            if (announce) hold.emplace();
            fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 && announce) announce(name.c_str());
        }
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Between the open and the lock another run's cleaning may take the new file for a
        // stale one (it holds its lock only for the unlink): wait for that, and if the name
        // is gone, take another.
        struct stat st;
        int locked;
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // A file system that cannot lock (some network mounts) is written unlocked, as the
        // cleaner there cannot lock a file either and so removes none.
        if (locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS)) locked = 0;
        if (locked != 0 || fstat(fd, &st) != 0) {
            const int saved = errno;
            unlink(name.c_str());
            close(fd);
            withdraw();
            errno = saved;
            return -1;
        }
        if (st.st_nlink == 0) {
            close(fd);
            withdraw();
            continue;
        }
        *tmpName = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, mode_t mode,
                     void (*announce)(const char* name)) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string target = ResolveLinks(path);
    if (target.empty()) return false;
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: renaming a file over it would replace it, so write to it in place.
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = WriteAll(fd, data);
        const int saved = errno;
        if (close(fd) != 0 && ok) return false;
        errno = saved;
        return ok;
    }
    if (!EnsureParentDir(target)) return false;
    std::string tmp;
    const int fd = CreateTempBeside(target, &tmp, 0600, announce);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data);
    if (ok) fchmod(fd, exists ? (st.st_mode & 07777) : mode);
    ok = ok && fsync(fd) == 0;
    // The rename comes before the close: the lock tells another run's cleaning that this
    // temporary file is still wanted, until it has its final name.
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        const int saved = errno;
        unlink(tmp.c_str());
        if (announce) announce(nullptr);
        close(fd);
        errno = saved;
        return false;
    }
    if (announce) announce(nullptr);
    close(fd);
    // The rename itself reaches the disk with the folder.
    const int dfd = open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

int RemoveStaleTempFiles(const std::string& file) {
    if (file.empty()) return 0;
    const std::string target = ResolveLinks(file);
    if (target.empty()) return 0;
    const std::string dir = DirOf(target), name = BaseOf(target);
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!IsTempNameOf(e->d_name, name)) continue;
        const std::string full = dir + "/" + e->d_name;
        const int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A writer holds its lock until it has renamed the file; a killed one holds nothing.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(full.c_str()) == 0)
            ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}

int LockFolderOf(const std::string& path) {
    if (path.empty()) return -1;
    const std::string target = ResolveLinks(path);
    if (target.empty() || !EnsureParentDir(target)) return -1;
    const int fd = open(DirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Holders keep it for one read and one write (milliseconds); a holder stuck for longer must
    // not stop this run's save, nor its frames.
    constexpr int kTries = 1000;
    for (int i = 0; i < kTries; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        usleep(2000);
    }
    close(fd);
    return -1;
}

void UnlockFolder(int fd) {
    if (fd >= 0) close(fd);  // closing the only descriptor releases the lock
}

namespace {

// A read that fails part-way: the text is not the file's, so none of it is given.
bool FailRead(int fd, std::string* out) {
    const int saved = errno;
    close(fd);
    out->clear();
    errno = saved;
    return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* out) {
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out->clear();
    // A regular file is read in one piece of its size, straight into the text; anything else,
    // or whatever a file grew by since, in blocks.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return FailRead(fd, out);
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        out->resize(got);
        if (got < static_cast<size_t>(st.st_size)) {
            close(fd);
            return true;
        }
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailRead(fd, out);
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}
