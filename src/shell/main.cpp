// SPDX-License-Identifier: GPL-3.0-or-later
// main.cpp -- process entry: the screen-saver switches, or the Linux long options
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "shell/options.h"
#include "shell/out_of_memory.h"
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
                // Help or the version that could not be written is no success.
                std::fputs(out.c_str(), stdout);
                return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
            case kParseError:
                std::fprintf(stderr, "kyvel: %s\n", error.c_str());
                return 2;
            case kParseRun:
                return KyvelRunLong();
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
    return KyvelMain(line);
}
