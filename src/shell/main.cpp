// SPDX-License-Identifier: GPL-3.0-or-later
// main.cpp -- process entry: the screen-saver switches, or the Linux long options
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/out_of_memory.h"
#include "shell/options.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    // Standard input, output and error always name something: a file or connection opened later
    // must never take their numbers, or a message would be written into it.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) (void)open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    InstallOutOfMemoryHandler();
    // The full command line, program name first, as the switch parser expects it: the name in
    // quotes (without any of its own), so no blank, tab or quote in it reads as a switch.
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (i) line.push_back(' ');
        if (i == 0) {
            line += '"';
            for (char c : a)
                if (c != '"') line += c;
            line += '"';
        } else {
            line += a;
        }
    }
    shell.szCommandLine = line;
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
        std::string out, error;
        switch (ParseLongOptions(argc, argv, &out, &error)) {
            case kParseDone:
                // Help or the version that could not be written is no success, and says so.
                std::fputs(out.c_str(), stdout);
                if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
                std::fprintf(stderr, "kyvel: cannot write to standard output: %s\n", std::strerror(errno));
                return 1;
            case kParseError: std::fprintf(stderr, "kyvel: %s\n", error.c_str()); return 2;
            case kParseRun: return KyvelRunLong();
        }
    }
    // A switch reads only its own first letter and a number: long options after it would be
    // ignored without a word.
    for (int i = 2; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] == '-')
            std::fprintf(stderr,
                         "kyvel: %s is ignored after the switch %s (long options work without a "
                         "switch: kyvel %s)\n",
                         argv[i], argv[1], argv[i]);
    // A switch of another letter ends at once, as a screen saver's must; but -h or -v typed by
    // a person is met with a hint rather than silence.
    if (argc > 1) {
        const char* p = argv[1];
        if (*p == '-' || *p == '/') ++p;
        if (*p && !std::strchr("pPlLsScCaA", *p))
            std::fprintf(stderr,
                         "kyvel: %s is not a switch of kyvel (kyvel --help lists them; "
                         "kyvel --version shows the version)\n",
                         argv[1]);
    }
    return KyvelMain(line);
}
