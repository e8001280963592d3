#!/usr/bin/env bash
# The layering check passes on a clean tree and fails on each planted
# violation: an include of a higher library, a folder of no library, a folder
# in two libraries, a source handed to a library by name.
set -uo pipefail
check=$1
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
status=0

plant() {  # name, then the CMakeLists text; the tree gets low/ and high/
  tree=$work/$1; mkdir -p "$tree/low" "$tree/high" "$tree/program"
  printf '%s\n' "$2" > "$tree/CMakeLists.txt"
  printf '#include "low/a.h"\n' > "$tree/high/b.cpp"
  printf '#pragma once\n' > "$tree/low/a.h"
  printf '#include "high/b.h"\n#include "low/a.h"\n' > "$tree/program/main.cpp"
}
expect() {  # name, expected status, a text the output must hold
  out=$("$check" "$work/$1" 2>&1); got=$?
  if [ $got -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "FAIL $1: status $got, output: $out"; status=1
  else
    echo "ok   $1"
  fi
}
layers='zuv_layer(zuv_low
  FOLDERS
    low
  DEPS Qt6::Core)
zuv_layer(zuv_high
  FOLDERS
    high
  DEPS zuv_low)
add_executable(zuv program/main.cpp)'

plant clean "$layers"
expect clean 0 ""

plant upward "$layers"
printf '#include "high/b.h"\n' > "$work/upward/low/a.cpp"
expect upward 1 "low/a.cpp (zuv_low) includes high/b.h of the higher zuv_high"

plant stray "$layers"
mkdir -p "$work/stray/other"; printf '\n' > "$work/stray/other/c.cpp"
expect stray 1 "src/other/ belongs to no library"

plant twice "${layers/    high/    high
    low}"
expect twice 1 "folder low is in two libraries"

plant named "${layers/  DEPS zuv_low)/  DEPS zuv_low)
target_sources(zuv_high PRIVATE low/a.cpp)}"
expect named 1 "names a source outside a program"

exit $status
