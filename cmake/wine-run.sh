#!/bin/sh
# Runs a Windows test executable under Wine, in the build's own prefix, with the Wine loader
# of its architecture (WINELOADER, which the build sets).
# Usage: WINELOADER=LOADER wine-run.sh PREFIX PROGRAM [ARGS...]
WINEPREFIX="$1"
shift
: "${WINELOADER:?the Wine loader to use is not set (WINELOADER)}"
export WINEPREFIX WINELOADER
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$WINELOADER" "$@"
