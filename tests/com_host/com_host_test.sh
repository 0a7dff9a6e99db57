#!/bin/sh
# The module as the component object model serves it, from one build or from an
# x86-64 and an x86 build side by side in the Wine prefix PREFIX. Each MODULE is
# registered with the regsvr32 of its bitness (VIEW 64 or 32: the 64-bit one
# writes HKCR\CLSID, the 32-bit one HKCR\WOW6432Node\CLSID), drive D: is mapped
# to the sample disc DISC, and each HOST, of its module's bitness, creates the
# ripper through CoCreateInstance and rips every title of each title set through
# D:. On these discs the titles of a title set, in order, are exactly its file
# VTS_nn_1.VOB, so each rip must have that file's checksum, computed here
# natively. Side by side, unregistering either module leaves the other registered
# and serving its host. Unregisters and unmaps at the end.
# Usage: com_host_test.sh PREFIX DISC VIEW MODULE HOST [VIEW MODULE HOST]
set -u
WINEPREFIX="$1"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
disc="$2"
shift 2
[ $# -eq 3 ] || [ $# -eq 6 ] || { echo "usage: $0 PREFIX DISC VIEW MODULE HOST [VIEW MODULE HOST]"; exit 2; }
views="$1${4:+ $4}"
eval "module_$1=\$2 host_$1=\$3"
[ $# -eq 6 ] && eval "module_$4=\$5 host_$4=\$6"
class='CLSID\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}'
drive="$WINEPREFIX/dosdevices/d:"
work=$(mktemp -d)
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
module_of() { eval "windows_path \"\$module_$1\""; }
host_of() { eval "printf %s \"\$host_$1\""; }

# The regsvr32 of the module's bitness, as a user of either kind of host runs it.
regsvr() {
    view=$1
    shift
    if [ "$view" = 64 ]; then
        wine 'C:\windows\system32\regsvr32.exe' "$@"
    else
        wine 'C:\windows\syswow64\regsvr32.exe' "$@"
    fi
}

# The server path registered for the class under KEY in registry view VIEW; empty when none.
server_of() {
    wine reg query "HKCR\\$2\\InProcServer32" /ve "/reg:$1" 2>/dev/null | tr -d '\r' |
        sed -n 's/^.*    REG_SZ    //p' | tr '[:upper:]' '[:lower:]'
}

expect_server() {
    want=$(printf %s "$3" | tr '[:upper:]' '[:lower:]')
    got=$(server_of "$1" "$2")
    [ "$got" = "$want" ] || fail "HKCR\\$2 in the $1-bit view: server '$got', expected '$want'"
}

# Has the host of VIEW rip each title set through D: and checks the bytes.
expect_rips() {
    for n in 1 2; do
        out="$work/host$1_title_set_$n.bin"
        wine "$(host_of "$1")" 'D:\VIDEO_TS\VIDEO_TS.IFO' "$n" "$(windows_path "$out")"
        rc=$?
        if [ $rc -ne 0 ]; then
            fail "$1-bit com_host, title set $n: exit status $rc"
            continue
        fi
        expected=$(sha256sum <"$disc/VIDEO_TS/VTS_0${n}_1.VOB" | cut -d' ' -f1)
        got=$(sha256sum <"$out" | cut -d' ' -f1)
        [ "$got" = "$expected" ] ||
            fail "$1-bit host, title set $n through D:: checksum $got ($(wc -c <"$out") bytes), expected $expected"
    done
}

expect_no_class() {
    wine "$(host_of "$1")" 'D:\VIDEO_TS\VIDEO_TS.IFO' 1 "$(windows_path "$work/none.bin")" \
        >/dev/null 2>&1 && fail "the $1-bit host created a ripper with no class registered for it"
    [ -z "$(server_of "$1" "$class")" ] || fail "HKCR\\$class is still in the $1-bit view"
}

cleanup() {
    for v in $views; do regsvr "$v" /s /u "$(module_of "$v")" >/dev/null 2>&1; done
    [ -L "$drive" ] && rm -f "$drive"
    rm -rf "$work"
}
trap cleanup EXIT

if [ -e "$drive" ] && [ ! -L "$drive" ]; then
    echo "FAIL: $drive exists and is not a drive mapping"
    exit 1
fi
ln -sfn "$disc" "$drive"

for v in $views; do
    regsvr "$v" /s /u "$(module_of "$v")" >/dev/null 2>&1  # whatever an earlier run left
    regsvr "$v" /s "$(module_of "$v")"
    rc=$?
    [ $rc -eq 0 ] || fail "$v-bit regsvr32 $(module_of "$v"): exit status $rc"
done
for v in $views; do
    expect_server "$v" "$class" "$(module_of "$v")"
    expect_rips "$v"
done

if [ "$views" = "64 32" ] || [ "$views" = "32 64" ]; then
    # The 64-bit view shows the 32-bit registration where 32-bit programs find it.
    expect_server 64 "WOW6432Node\\$class" "$(module_of 32)"
    for gone in 64 32; do
        kept=$((96 - gone))
        regsvr "$gone" /s /u "$(module_of "$gone")"
        rc=$?
        [ $rc -eq 0 ] || fail "$gone-bit regsvr32 /u: exit status $rc"
        expect_no_class "$gone"
        expect_server "$kept" "$class" "$(module_of "$kept")"
        expect_rips "$kept"
        regsvr "$gone" /s "$(module_of "$gone")"
    done
fi

[ $status -eq 0 ] && echo "CoCreateInstance through the registry ($views-bit), disc on D:: every title as read natively"
exit $status
