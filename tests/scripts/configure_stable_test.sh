#!/usr/bin/env bash
# A second configure of a fresh build folder changes no build command, so
# that a second `make run` builds nothing when nothing changed.
set -uo pipefail
source=$1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
configure() {
  cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUV_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
  ninja -C "$work/build" -t commands >"$work/commands.$1"
}
configure first
configure second
if ! cmp -s "$work/commands.first" "$work/commands.second"; then
  echo "FAIL: the second configure changed build commands:"
  diff "$work/commands.first" "$work/commands.second" | head -6
  exit 1
fi
echo "ok   $(wc -l <"$work/commands.first") build commands unchanged by a second configure"
