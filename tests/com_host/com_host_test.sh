#!/bin/sh
# Registers MODULE in the Wine prefix PREFIX, maps drive D: to the sample disc
# DISC, and has HOST (created through CoCreateInstance) rip every title of each
# title set through D:. On these discs the titles of a title set, in order,
# are exactly its file VTS_nn_1.VOB, so each rip must have that file's checksum,
# computed here natively. Unregisters and unmaps at the end.
# Usage: com_host_test.sh PREFIX MODULE HOST DISC
set -u
WINEPREFIX="$1"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
module=$(printf 'Z:%s' "$2" | tr / '\\')
host="$3"
disc="$4"
drive="$WINEPREFIX/dosdevices/d:"
work=$(mktemp -d)
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

cleanup() {
    wine regsvr32 /s /u "$module" >/dev/null 2>&1
    [ -L "$drive" ] && rm -f "$drive"
    rm -rf "$work"
}
trap cleanup EXIT

if [ -e "$drive" ] && [ ! -L "$drive" ]; then
    echo "FAIL: $drive exists and is not a drive mapping"
    exit 1
fi
ln -sfn "$disc" "$drive"

wine regsvr32 /s "$module"
rc=$?
[ $rc -eq 0 ] || fail "regsvr32 $module: exit status $rc"

for n in 1 2; do
    out="$work/title_set_$n.bin"
    wine "$host" 'D:\VIDEO_TS\VIDEO_TS.IFO' "$n" "Z:$(printf %s "$out" | tr / '\\')"
    rc=$?
    if [ $rc -ne 0 ]; then
        fail "com_host, title set $n: exit status $rc"
        continue
    fi
    expected=$(sha256sum <"$disc/VIDEO_TS/VTS_0${n}_1.VOB" | cut -d' ' -f1)
    got=$(sha256sum <"$out" | cut -d' ' -f1)
    [ "$got" = "$expected" ] ||
        fail "title set $n through D:: checksum $got ($(wc -c <"$out") bytes), expected $expected"
done

[ $status -eq 0 ] && echo "CoCreateInstance through the registry, disc on D:: every title as read natively"
exit $status
