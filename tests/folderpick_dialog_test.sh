#!/bin/sh
# Runs the real-dialog test under Wine on an Xvfb display of its own, with a
# Wine prefix and a wineserver of its own, and keeps a screenshot of the open
# dialog (folderpick_dialog.png in the work folder). Everything it starts is
# stopped when it ends, also on failure.
#
#   folderpick_dialog_test.sh WINE TEST_PROGRAM WORK_FOLDER
set -u
wine=$1
test_program=$2
work=$3

mkdir -p "$work"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# No download prompts for the .NET and HTML engines, which the test does not use.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

xvfb_pid=""
test_pid=""
finish() {
    [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null
    # Ends every Wine process of this prefix, the server's own ones included.
    "$wineserver" -k 2>/dev/null
    [ -n "$test_pid" ] && wait "$test_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -f "$work/display" "$work/dialog-open" "$work/screenshot-taken"
}
trap finish EXIT
trap 'exit 1' INT TERM

# Polls a command for up to $1 tenths of a second.
wait_until() {
    tenths=$1
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}
display_known() { [ -s "$work/display" ]; }
dialog_open() { [ -e "$work/dialog-open" ] || ! kill -0 "$test_pid" 2>/dev/null; }

# Xvfb picks a free display and writes its number.
rm -f "$work/display" "$work/dialog-open" "$work/screenshot-taken" "$work/folderpick_dialog.png"
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! wait_until 100 display_known; then
    echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(cat "$work/display")"

mkdir -p "$WINEPREFIX"
"$wineserver" -p
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot -i >"$work/wineboot.log" 2>&1
# Without a window manager a managed window takes seconds to close.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

FOLDERPICK_SCREENSHOT_DIRECTORY="Z:$(printf '%s' "$work" | tr / '\\')"
export FOLDERPICK_SCREENSHOT_DIRECTORY
timeout 50 "$wine" "$test_program" &
test_pid=$!
if wait_until 400 dialog_open && [ -e "$work/dialog-open" ]; then
    import -display "$DISPLAY" -window root "$work/folderpick_dialog.png" && touch "$work/screenshot-taken"
fi
wait "$test_pid"
status=$?
test_pid=""
[ -s "$work/folderpick_dialog.png" ] && echo "screenshot of the open dialog: $work/folderpick_dialog.png"
exit $status
