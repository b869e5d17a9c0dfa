// window_capture_test.cpp -- a windowed run under a virtual X server captures SDL's disk audio
// device and its picture reacts to the sound (window_capture.sh does the work)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

TEST(WindowCapture, WindowedRunCapturesAndReacts) {
    const std::string cmd = std::string("bash '") + KYVEL_SOURCE_DIR + "/tests/sound/window_capture.sh' '" +
                            KYVEL_BINARY + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "xvfb-run, xdotool or ffmpeg is not installed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
