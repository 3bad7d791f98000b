#!/usr/bin/env bash
# html_window_win32_display_test.sh PROGRAM BIG_ICON_PNG SMALL_ICON_PNG
# Runs PROGRAM (html_window_win32_display_test.exe) under Wine on the current X display and
# checks its window from the X side: 836 x 593 pixels, the program's caption, and the program's
# icon in both sizes, pixel for pixel. Run it through tests/wine/run_suite_on_display.sh.
set -euo pipefail
program=$1
big_icon=$2
small_icon=$3
caption='汀岚银行网银安全检测工具'

fail() {
  echo "html_window display test: $*" >&2
  exit 1
}

coproc shown { wine "$program" 2>&1; }
program_pid=$shown_PID
exec {from_program}<&"${shown[0]}" {to_program}>&"${shown[1]}"
line=
while [ "${line%$'\r'}" != shown ]; do
  read -r -t 60 line <&"$from_program" || fail "the program did not show its window"
done

window=$(xwininfo -root -tree | awk -v name="\"$caption\":" '$2 == name { print $1; exit }')
[ -n "$window" ] || fail "no X window has the caption $caption"

geometry=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 836x593 ] || fail "the window is $geometry, not 836x593"

name=$(xprop -id "$window" -notype _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME = \"$caption\"" ] || fail "the window's name is $name"

# _NET_WM_ICON: for each image its width, its height, then its pixels as ARGB numbers.
icons=$(xprop -id "$window" -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON | sed 's/^_NET_WM_ICON=//')
expected_icon() {
  convert "$1" -depth 8 rgba:- | od -An -v -tu1 -w4 |
    awk '{ printf "%s%.0f", (NR > 1 ? ", " : ""), $4 * 16777216 + $1 * 65536 + $2 * 256 + $3 }'
}
for image in "$big_icon" "$small_icon"; do
  size=$(identify -format '%w, %h' "$image")
  case ", $icons, " in
    *", $size, $(expected_icon "$image"), "*) ;;
    *) fail "the window has no icon of $size pixels equal to $(basename "$image")" ;;
  esac
done

echo quit >&"$to_program"
status=0
wait "$program_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with $status"
echo "html_window display test: 836x593, caption and icons as the program gives them"
