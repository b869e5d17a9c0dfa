#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# xscreensaver.sh -- the real xscreensaver runs the program as its hack, `kyvel --root`: when
# the saver is activated a moving picture covers the screen, and when it is deactivated the hack
# has ended within a second. xscreensaver never starts a hack as root, so the test makes a user
# of its own and runs xscreensaver as that user (which needs root; skipped otherwise, and where
# the tools are missing: exit 77).
#   xscreensaver.sh KYVEL_BINARY
set -u
bin=$1
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root to make the user that runs xscreensaver"
    exit 77
fi
. "$(dirname "$0")/../x11_lib.sh"
x11_require xvfb-run xscreensaver xscreensaver-command runuser useradd ffmpeg
# -ac: the test's user may use the server without the root's authority file.
x11_enter KYVEL_XSS_IN_X "-ac -screen 0 800x600x24" "$0" "$@"

user=kyvel-xss-test
work=$(mktemp -d /tmp/kyvel-xss-XXXXXX)
art=${KYVEL_ARTEFACTS:-$work/artefacts}
mkdir -p "$art"
chmod 755 "$work"
saver=""
cleanup() {
    # runuser hands the signal on to xscreensaver, which ends its own helpers and hack.
    [ -n "$saver" ] && kill "$saver" 2>/dev/null && wait "$saver" 2>/dev/null
    userdel -r "$user" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$user" || exit 1
home=$(getent passwd "$user" | cut -d: -f6)
# The build folder may be closed to other users: the hack runs from a copy.
install -m 755 "$bin" "$work/kyvel"
mkdir -p "$home/.config/kyvel"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"SoundEnabled"=dword:00000000\n"g_bDisableCdControls"=dword:00000001\n' \
    >"$home/.config/kyvel/settings.reg"
cat >"$home/.xscreensaver" <<EOT
timeout: 0:30:00
lock: False
fade: False
unfade: False
splash: False
dpmsEnabled: False
mode: one
selected: 0
programs: "Kyvel" $work/kyvel --root \\n
EOT
chown -R "$user:" "$home"

as_user() {
    runuser -u "$user" -- env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
        ASAN_OPTIONS=detect_leaks=0 "$@"
}
as_user xscreensaver -no-splash -verbose >"$work/xscreensaver.log" 2>&1 &
saver=$!
for _ in $(seq 50); do as_user xscreensaver-command -time >/dev/null 2>&1 && break; sleep 0.2; done

grab() { x11_grab_rgb "$1" 800 600; }
bright_bytes() { tr -d '\000-\020' <"$1" | wc -c; }

as_user xscreensaver-command -activate >/dev/null
hack=""
for _ in $(seq 100); do
    hack=$(pgrep -u "$user" -x kyvel | head -1)
    [ -n "$hack" ] && break
    sleep 0.1
done
if [ -z "$hack" ]; then
    fail "xscreensaver did not start the hack"
    tail -20 "$work/xscreensaver.log"
else
    moving=0
    # Up to about 30 s: on a loaded machine the hack's first frames can take a while to show.
    for _ in $(seq 30); do
        grab "$work/a.rgb"
        sleep 0.7
        grab "$work/b.rgb"
        if [ "$(bright_bytes "$work/b.rgb")" -gt 1000 ] && ! cmp -s "$work/a.rgb" "$work/b.rgb"; then
            moving=1
            break
        fi
    done
    ffmpeg -loglevel error -f x11grab -video_size 800x600 -i "$DISPLAY" -frames:v 1 \
        -y "$art/xscreensaver-active.png" </dev/null
    if [ "$moving" != 1 ]; then
        fail "no moving picture on the screen while the saver is active"
        tail -20 "$work/xscreensaver.log"
    fi
    as_user xscreensaver-command -deactivate >/dev/null
    # Ended: gone, or a zombie its parent has not collected yet.
    ended=0
    for _ in $(seq 10); do
        state=$(awk '{print $3}' "/proc/$hack/stat" 2>/dev/null)
        if [ -z "$state" ] || [ "$state" = Z ]; then
            ended=1
            break
        fi
        sleep 0.1
    done
    [ "$ended" = 1 ] || fail "the hack still runs 1 s after the saver was deactivated"
    grep -q "X Error\|kyvel:" "$work/xscreensaver.log" && fail "the hack reported errors: $(grep -m3 "X Error\|kyvel:" "$work/xscreensaver.log")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "ok: xscreensaver showed the hack and ended it on deactivation"
