#!/bin/sh
# The module as the component object model serves it, from one build or from an
# x86-64 and an x86 build side by side in the Wine prefix PREFIX. Each MODULE is
# registered with the regsvr32 of its bitness (VIEW 64 or 32: the 64-bit one
# writes HKCR\CLSID, the 32-bit one HKCR\WOW6432Node\CLSID), drive D: is mapped
# to the sample disc DISC, and each HOST, of its module's bitness, creates the
# ripper through CoCreateInstance and rips every title of each title set through
# D:, checked against the disc's files. Side by side, unregistering either module
# leaves the other registered and serving its host. With --in FOLDER (one build),
# the module is first copied into C:\FOLDER, as an installer puts it, and the
# registered path must be that copy's exactly: a folder name the process code page
# cannot spell must not come out with '?' in it. Unregisters and unmaps at the end.
# Usage: com_host_test.sh PREFIX DISC [--in FOLDER] VIEW MODULE HOST [VIEW MODULE HOST]
set -u
WINEPREFIX="$1"
export WINEPREFIX
. "$(dirname "$0")/../kit/wine_com.sh"
disc="$2"
shift 2
folder=
if [ "${1:-}" = --in ] && [ $# -ge 2 ]; then
    folder="$2"
    shift 2
    # Wine reads its command line, and spells Linux paths, in the locale's character set.
    export LC_ALL=C.UTF-8
fi
if ! { [ $# -eq 3 ] || { [ $# -eq 6 ] && [ -z "$folder" ]; }; }; then
    echo "usage: $0 PREFIX DISC [--in FOLDER] VIEW MODULE HOST [VIEW MODULE HOST]"
    exit 2
fi
views="$1${4:+ $4}"
eval "module_$1=\$(windows_path \"\$2\") host_$1=\$3"
[ $# -eq 6 ] && eval "module_$4=\$(windows_path \"\$5\") host_$4=\$6"
if [ -n "$folder" ]; then
    installed="$WINEPREFIX/drive_c/$folder"
    mkdir -p "$installed" && cp "$2" "$installed/" ||
        { echo "FAIL: cannot copy $2 into $installed"; exit 1; }
    copy="C:\\$folder\\$(basename "$2")"
    eval "module_$1=\$copy"
fi
class=$ripper_class
drive="$WINEPREFIX/dosdevices/d:"
work=$(mktemp -d)
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

module_of() { eval "printf %s \"\$module_$1\""; }
host_of() { eval "printf %s \"\$host_$1\""; }

expect_rips() { expect_host_rips "$(host_of "$1")" 'D:\VIDEO_TS\VIDEO_TS.IFO' "$disc" "$work" || status=1; }

expect_no_class() {
    wine "$(host_of "$1")" 'D:\VIDEO_TS\VIDEO_TS.IFO' 1 "$(windows_path "$work/none.bin")" \
        >/dev/null 2>&1 && fail "the $1-bit host created a ripper with no class registered for it"
    [ -z "$(server_of "$1" "$class")" ] || fail "HKCR\\$class is still in the $1-bit view"
}

cleanup() {
    for v in $views; do regsvr "$v" /s /u "$(module_of "$v")" >/dev/null 2>&1; done
    [ -L "$drive" ] && rm -f "$drive"
    [ -n "$folder" ] && rm -rf "$installed"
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
    if [ -n "$folder" ]; then
        got=$(registered_server "$v" "$class")
        [ "$got" = "$(module_of "$v")" ] ||
            fail "HKCR\\$class in the $v-bit view: server '$got', expected '$(module_of "$v")'"
    else
        expect_server "$v" "$class" "$(module_of "$v")" || status=1
    fi
    expect_rips "$v"
done

if [ "$views" = "64 32" ] || [ "$views" = "32 64" ]; then
    # The 64-bit view shows the 32-bit registration where 32-bit programs find it.
    expect_server 64 "WOW6432Node\\$class" "$(module_of 32)" || status=1
    for gone in 64 32; do
        kept=$((96 - gone))
        regsvr "$gone" /s /u "$(module_of "$gone")"
        rc=$?
        [ $rc -eq 0 ] || fail "$gone-bit regsvr32 /u: exit status $rc"
        expect_no_class "$gone"
        expect_server "$kept" "$class" "$(module_of "$kept")" || status=1
        expect_rips "$kept"
        regsvr "$gone" /s "$(module_of "$gone")"
    done
fi

[ $status -eq 0 ] && echo "CoCreateInstance through the registry ($views-bit), disc on D:: every title as read natively"
exit $status
