#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests of one build folder share, if
# it is not there yet: a fresh prefix, made without prompts (no Mono or
# Gecko installers, no input). Then starts its server and system processes
# once, kept for a minute after the last program ends, so that each test
# does not pay Wine's start-up of several seconds.
#   wine-prefix.sh PREFIX        make it if need be, and start it
#   wine-prefix.sh PREFIX stop   stop its server, if it still runs
set -eu
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${2:-}" = stop ]; then
  wineserver -k 2>/dev/null || true
  exit 0
fi
if [ ! -f "$prefix/system.reg" ]; then
  rm -rf "$prefix"
  echo "creating the Wine prefix $prefix"
  wineboot --init </dev/null
  wineserver -w
  [ -f "$prefix/system.reg" ] || { echo "wineboot made no prefix in $prefix"; exit 1; }
fi
# Not on this script's output: the test runner would wait for them to end.
wineserver -p60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
