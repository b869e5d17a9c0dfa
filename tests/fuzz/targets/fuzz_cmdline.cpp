// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_cmdline.cpp -- the command line: any text through the screen-saver switch parse, and the
// same bytes split at NUL bytes into arguments through the long-option parse. A refusal always
// says why; an accepted line leaves options the run can use.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/options.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ResetShell();
    ParseCommandLine(text.c_str());
    fuzz::Check(shell.iRunMode >= kRunNone && shell.iRunMode <= kRunNormal, "a run mode");

    std::vector<std::string> args = {"kyvel"};
    std::string cur;
    for (char c : text) {
        if (c) {
            cur.push_back(c);
        } else {
            args.push_back(cur);
            cur.clear();
        }
    }
    args.push_back(cur);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ResetOptions();
    std::string out, error;
    switch (ParseLongOptions(static_cast<int>(args.size()), argv.data(), &out, &error)) {
        case kParseError: fuzz::Check(!error.empty(), "a refusal without a reason"); break;
        case kParseDone: fuzz::Check(!out.empty(), "--help and --version print something"); break;
        case kParseRun:
            fuzz::Check(!(opts.bHeadless && opts.bWindow), "headless and windowed at once");
            fuzz::Check(!opts.bHeadless || opts.frames > 0 || !opts.audio.empty(),
                        "a render without a length");
            fuzz::Check(opts.sizeW == 0 || (opts.sizeW >= 32 && opts.sizeH >= 32), "a size");
            fuzz::Check(opts.fps >= 1.0 && opts.fps <= 1000.0, "a frame rate");
            break;
    }
    return 0;
}
