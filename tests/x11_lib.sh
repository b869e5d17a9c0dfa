# SPDX-License-Identifier: GPL-3.0-or-later
# x11_lib.sh -- what the X test scripts share: the tools a script needs (a missing one skips
# the test with exit 77), running the script again inside a virtual X server of its own, and
# raw grabs of the screen. Sourced by the scripts; defines functions only.

# x11_require TOOL...: skips the test (exit 77) where a tool is not installed.
x11_require() {
    local t
    for t in "$@"; do
        if ! command -v "$t" >/dev/null 2>&1; then
            echo "skipped: $t is not installed"
            exit 77
        fi
    done
}

# x11_enter MARKER SERVER_ARGS SCRIPT [ARG...]: unless the variable MARKER is set (the script
# already runs inside its server), runs SCRIPT with its arguments again inside xvfb-run with
# MARKER set, and never returns. -noreset: the server must not reset (dropping connections)
# whenever its last client has gone between two runs. Also keeps the leak checker of sanitizer
# builds off: the X and GTK client libraries are not built for it.
x11_enter() {
    local marker=$1 server=$2
    shift 2
    if [ -z "${!marker:-}" ]; then
        exec env "$marker=1" xvfb-run -a -s "-noreset $server" bash "$@"
    fi
    export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0
}

# x11_grab_rgb FILE W H [X Y]: the screen area W x H at X, Y as raw RGB bytes.
x11_grab_rgb() {
    ffmpeg -loglevel error -f x11grab -video_size "$2x$3" -i "$DISPLAY+${4:-0},${5:-0}" \
        -frames:v 1 -f rawvideo -pix_fmt rgb24 -y "$1" </dev/null
}
