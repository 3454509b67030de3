#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine.
# Idempotent: does nothing when every package is already present.
set -eu

PACKAGES="g++-multilib cmake ninja-build make
libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 libabsl-dev:i386 libedit-dev:i386
libpcre2-dev:i386 libhyperscan-dev:i386 python3 python3-matplotlib
clang libclang-rt-14-dev
g++-mingw-w64-i686-posix googletest wine wine32:i386
xvfb imagemagick zip unzip hyperfine
gcovr clang-tidy-14 clang-format-14 cppcheck valgrind libc6-dbg:i386
pandoc chromium"

missing=""
for package in $PACKAGES; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *" installed") ;;
        *) missing="$missing $package" ;;
    esac
done

if [ -z "$missing" ]; then
    exit 0
fi

needs_i386=no
case "$missing" in *:i386*) needs_i386=yes ;; esac

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages:$missing" >&2
    echo "setup: run this as root, then try again:" >&2
    if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing" >&2
    else
        echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
    fi
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
updated=no
if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update
    updated=yes
fi
# Refresh the package lists only when apt cannot find what is missing.
if [ "$updated" = no ] && ! apt-get install -y --no-install-recommends $missing; then
    apt-get update
    updated=yes
fi
if [ "$updated" = yes ]; then
    apt-get install -y --no-install-recommends $missing
fi
