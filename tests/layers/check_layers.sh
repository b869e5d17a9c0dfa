#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_layers.sh -- fails on an include that reaches a layer above its own (unless named in the
# exceptions table of docs/ARCHITECTURE.md) and on a toolkit header outside src/platform/
#
# Usage: check_layers.sh SOURCE_DIR. The order is CMakeLists.txt's KYVEL_LAYERS, bottom first.
set -euo pipefail
root=${1:?usage: check_layers.sh SOURCE_DIR}
cd "$root"

order=$(sed -n 's/^set(KYVEL_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$order" ] || { echo "no set(KYVEL_LAYERS ...) line in CMakeLists.txt" >&2; exit 1; }
declare -A rank
i=0
for layer in $order; do rank[$layer]=$i; i=$((i + 1)); done
echo "layer order: $(echo $order | sed 's/ / < /g')"

# "file layer" pairs from the table rows: | `src/x/y.cpp` | layer | reason |
exceptions=$(sed -n 's/^| `\(src\/[a-z_/]*\.cpp\)` | \([a-z]*\) |.*/\1 \2/p' docs/ARCHITECTURE.md | sort -u)

fail=0
upward=0
declare -A used
while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    inc=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"${rest#*:}")
    [ -n "$inc" ] || continue
    own=$(cut -d/ -f2 <<<"$file")
    case $inc in */*) target=${inc%%/*} ;; *) continue ;; esac
    if [ -z "${rank[$own]+x}" ]; then
        echo "$file: the folder src/$own is no layer: add it to KYVEL_LAYERS in CMakeLists.txt" >&2
        fail=1; continue
    fi
    if [ -z "${rank[$target]+x}" ]; then
        echo "$file:$line: \"$inc\" is in no layer (KYVEL_LAYERS: $order)" >&2
        fail=1; continue
    fi
    if [ "${rank[$target]}" -gt "${rank[$own]}" ]; then
        upward=$((upward + 1))
        if grep -qxF "$file $target" <<<"$exceptions"; then
            used["$file $target"]=1
        else
            echo "$file:$line: $own includes \"$inc\" of $target, a layer above it: move what it needs" \
                 "down, or name the file in the exceptions table of docs/ARCHITECTURE.md with the reason" >&2
            fail=1
        fi
    fi
done < <(grep -rn --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src)

while IFS= read -r e; do
    [ -n "$e" ] || continue
    if [ -z "${used[$e]+x}" ]; then
        echo "docs/ARCHITECTURE.md names \"$e\" as an exception, but that file includes nothing of" \
             "that layer any more: remove the row" >&2
        fail=1
    fi
done <<<"$exceptions"

# The toolkits' headers are the platform layer's alone.
toolkit='<(SDL[^>]*|X11/[^>]*|gtk/[^>]*|gdk/[^>]*|glib[^>]*|pulse/[^>]*|systemd/[^>]*|dbus/[^>]*|security/[^>]*|wayland-[^>]*|xkbcommon/[^>]*|cdio/[^>]*|png\.h|sndfile\.h|fontconfig/[^>]*)>'
if grep -rnE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*$toolkit" src \
        | grep -v '^src/platform/' >&2; then
    echo "a toolkit header outside src/platform/ (above): put the call behind a platform header" >&2
    fail=1
fi

echo "upward includes: $upward (each named with its reason in docs/ARCHITECTURE.md)"
exit $fail
