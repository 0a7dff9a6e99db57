#!/bin/sh
# Runs a Windows test under Wine beside a failing drive: the Linux fixture
# (failing_drive.py) serves IMAGE through FUSE for the whole run, and the test
# finds its folder, as Windows sees it, in TOLVANE_FAILING_DRIVE (the file
# drive\disc.iso, the list of damaged sectors "bad", the log "requests"; see
# failing_drive.cpp). Where FUSE cannot be mounted the test still runs, with
# the reason in TOLVANE_FAILING_DRIVE_UNAVAILABLE, and skips itself by name.
# Usage: WINELOADER=LOADER failing_drive_wine.sh IMAGE PREFIX TEST_EXE [ARGS...]
image="$1" prefix="$2"
shift 2
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-failing-drive.XXXXXX") || exit 1
mkdir "$folder/drive"
: >"$folder/bad"
: >"$folder/requests"
server=
cleanup() {
    if [ -n "$server" ]; then
        for _ in $(seq 50); do umount "$folder/drive" 2>/dev/null && break; sleep 0.1; done
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unavailable=
if ! [ -r /dev/fuse ] || ! [ -w /dev/fuse ]; then
    unavailable="cannot open /dev/fuse (FUSE needs root here)"
else
    /usr/bin/python3 "$here/failing_drive.py" "$image" "$folder/drive" --bad "$folder/bad" \
        --log "$folder/requests" >"$folder/server.log" 2>&1 &
    server=$!
    # Up when the file appears; down if the server ends first.
    tries=0
    while ! [ -e "$folder/drive/disc.iso" ]; do
        if ! kill -0 "$server" 2>/dev/null; then
            server=
            unavailable="cannot mount the failing drive through FUSE: $(cat "$folder/server.log")"
            break
        fi
        tries=$((tries + 1))
        if [ $tries -gt 1000 ]; then
            unavailable="the FUSE mount did not come up: $(cat "$folder/server.log")"
            break
        fi
        sleep 0.02
    done
fi

if [ -n "$unavailable" ]; then
    TOLVANE_FAILING_DRIVE_UNAVAILABLE="$unavailable" \
        "$here/../../cmake/wine-run.sh" "$prefix" "$@"
else
    TOLVANE_FAILING_DRIVE="Z:$(printf '%s' "$folder" | tr / '\\')" \
        "$here/../../cmake/wine-run.sh" "$prefix" "$@"
fi
status=$?
exit $status
