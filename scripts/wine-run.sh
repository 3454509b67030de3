#!/bin/sh
# Runs Windows programs under Wine, in a prefix of the build tree's own.
#   wine-run.sh PREFIX start                 make the prefix if it does not exist, keep a wineserver alive
#   wine-run.sh PREFIX run PROGRAM ARGS...   run one program (the tests' emulator)
#   wine-run.sh PREFIX stop                  stop the wineserver and every program of the prefix
# Wine's own messages are silenced; the .NET and HTML engines, which the
# tests do not need and which Wine would offer to download, are disabled.
set -eu

WINEPREFIX=$1
command=$2
shift 2
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

log="$WINEPREFIX.log"

case "$command" in
    start)
        mkdir -p "$WINEPREFIX"
        # Stays alive for a while after the last program, so that a run that
        # is cut short before "stop" leaves nothing behind for long.
        wineserver --persistent=600 >"$log" 2>&1 </dev/null
        # Makes the prefix when it does not exist yet, and starts the session's
        # services here rather than in the first test, whose output they would
        # hold open.
        wineboot --init >>"$log" 2>&1 </dev/null
        ;;
    run)
        exec wine "$@"
        ;;
    stop)
        wineserver --kill >>"$log" 2>&1 </dev/null || true
        wineserver --wait
        ;;
    *)
        echo "usage: $0 PREFIX start|run PROGRAM ARGS...|stop" >&2
        exit 2
        ;;
esac
