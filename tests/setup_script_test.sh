#!/bin/sh
# The set-up script: silent and successful when everything is there, and,
# for a user who is not root with packages missing, the exact command to run.
set -u
script="$1/scripts/setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Stand-ins for dpkg-query, dpkg and id that make every package look missing,
# i386 not yet added, and the user not root.
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "unknown ok not-installed"
STUB
cat > "$work/bin/dpkg" <<'STUB'
#!/bin/sh
exit 0
STUB
cat > "$work/bin/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
chmod +x "$work/bin/"*

PATH="$work/bin:$PATH" sh "$script" > "$work/out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "missing packages as a user: exit status $status, expected 1"
grep -q "sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y" "$work/out" ||
    fail "missing packages as a user: no command to run in: $(cat "$work/out")"
grep -q "libgtest-dev:i386" "$work/out" || fail "the command does not name the missing packages"

# On this machine everything is installed: a second run changes nothing.
sh "$script" > "$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "with everything installed: exit status $status: $(cat "$work/out")"
[ -s "$work/out" ] && fail "with everything installed it printed: $(cat "$work/out")"

[ "$failures" -eq 0 ] && echo "setup script: all checks passed"
exit "$failures"
