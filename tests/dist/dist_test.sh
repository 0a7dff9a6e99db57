#!/bin/sh
# The packages as users get them. Each archive is unpacked into an empty folder and
# the tool is run from there on the sample disc DISC, as a folder and as an image
# that the packaged disc-access library serves on a mapped drive letter: its rips
# must be the disc's files. The Linux tree's pkg-config file must give a host's build the header and the
# module (the C host is built against the unpacked header only and run on them). The
# zip runs under Wine (WINEPREFIX, with its server running) for both architectures;
# its scripts register both modules from the unpacked folder, where a 64-bit and a
# 32-bit host (HOST64, HOST32) each create the ripper with CoCreateInstance, and then
# unregister them.
# Usage: dist_test.sh TARBALL ZIP HOST64 HOST32 DISC SOURCE
set -u
tarball=$1 zip=$2 host64=$3 host32=$4 disc=$5 source=$6
. "$source/tests/kit/wine_com.sh"
work=$(mktemp -d)
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

expect_files() {
    for f in "$@"; do [ -f "$root/$f" ] || fail "$(basename "$archive") has no $f"; done
}

# Rips every title of the disc at WHERE with the tool (the command that follows) into OUT
# (a folder, and OUT_ARG as the tool spells it), and checks that each title set's titles,
# in order, are its VTS_nn_1.VOB.
expect_tool_rips() {
    where=$1 out=$2 out_arg=$3
    shift 3
    "$@" rip "$where" --all "$out_arg" -q || { fail "$* rip $where: exit status $?"; return; }
    for n in 1 2; do
        cat "$out"/ts0${n}_title*.vob | cmp -s - "$disc/VIDEO_TS/VTS_0${n}_1.VOB" ||
            fail "$* rip $where: the titles of title set $n differ from VTS_0${n}_1.VOB"
    done
}

image="$work/disc.iso"
genisoimage -quiet -dvd-video -udf -o "$image" "$disc" || fail "genisoimage cannot make $image"
mapped='X:\VIDEO_TS\VIDEO_TS.IFO'  # drive X: mapped to the image, for the library

cleanup() {
    [ -n "${winroot:-}" ] && wine cmd /c "$(windows_path "$winroot")\\unregister.cmd" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- Linux
archive=$tarball
mkdir "$work/linux"
tar xzf "$tarball" -C "$work/linux" || fail "cannot unpack $tarball"
root="$work/linux/$(basename "$tarball" .tar.gz)"
expect_files bin/tolvane lib/libtolvane.so lib/SORVAT.dll include/tolvane.h include/tolvane_com.h \
    lib/pkgconfig/tolvane.pc README.md
"$root/bin/tolvane" info "$disc" >/dev/null || fail "unpacked tolvane info: exit status $?"
expect_tool_rips "$disc" "$work/linux/rips" "$work/linux/rips" "$root/bin/tolvane"
export TOLVANE_DRIVE_X="$image"
expect_tool_rips "$mapped" "$work/linux/image" "$work/linux/image" "$root/bin/tolvane"

export PKG_CONFIG_PATH="$root/lib/pkgconfig"
module=$(pkg-config --variable=module tolvane)
[ -f "$module" ] || fail "pkg-config names the module '$module', which is not there"
cc -std=c11 $(pkg-config --cflags tolvane) -o "$work/c_host" "$source/tests/c_host/c_host.c" \
    "-DTOLVANE_MODULE_PATH=\"$module\"" \
    "-DTOLVANE_SAMPLE_DISC=\"$source/tests/data/pal_disc/VIDEO_TS/VIDEO_TS.IFO\"" ||
    fail "the C host does not build with pkg-config's flags"
# The installed module finds the disc-access library beside it, whatever folder the host is in.
[ -x "$work/c_host" ] && { TOLVANE_EXPECT_LIBRARY=1 "$work/c_host" ||
    fail "the C host on the unpacked module: exit status $?"; }

unset TOLVANE_DRIVE_X

# ---------------------------------------------------------------- Windows
archive=$zip
mkdir -p "$work/win/unpacked here"
(cd "$work/win/unpacked here" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
root="$work/win/unpacked here/$(basename "$zip" .zip)"
expect_files x64/tolvane.dll x64/SORVAT.dll x64/tolvane.exe x86/tolvane.dll x86/SORVAT.dll \
    x86/tolvane.exe include/tolvane.h README.md register.cmd unregister.cmd
for arch in x64 x86; do
    tool="$root/$arch/tolvane.exe"
    wine "$tool" info "$(windows_path "$disc")" >/dev/null ||
        fail "unpacked $arch\\tolvane.exe info: exit status $?"
    out="$work/win/rips_$arch"
    expect_tool_rips "$(windows_path "$disc")" "$out" "$(windows_path "$out")" wine "$tool"
    out="$work/win/image_$arch"
    export TOLVANE_DRIVE_X="$(windows_path "$image")"
    expect_tool_rips "$mapped" "$out" "$(windows_path "$out")" wine "$tool"
    unset TOLVANE_DRIVE_X
done

# A module that cannot be loaded is named as such, not taken for missing rights.
broken="$work/win/broken"
cp -r "$root" "$broken"
echo "not a module" >"$broken/x64/tolvane.dll"
wine cmd /c "$(windows_path "$broken")\\register.cmd" >"$work/broken.txt" 2>&1 &&
    fail "register.cmd with a damaged x64 module: exit status 0"
grep -q 'tolvane.dll could not be registered: the module could not be loaded' "$work/broken.txt" ||
    { fail "register.cmd does not say the damaged module could not be loaded"; cat "$work/broken.txt"; }
grep -q 'administrator' "$work/broken.txt" &&
    { fail "register.cmd blames the rights for a module that cannot be loaded"; cat "$work/broken.txt"; }
wine cmd /c "$(windows_path "$broken")\\unregister.cmd" >/dev/null 2>&1

winroot=$root
wine cmd /c "$(windows_path "$root")\\register.cmd" >"$work/register.txt" 2>&1 ||
    { fail "register.cmd: exit status $?"; cat "$work/register.txt"; }
expect_server 64 "$ripper_class" "$(windows_path "$root/x64/tolvane.dll")" || status=1
expect_server 32 "$ripper_class" "$(windows_path "$root/x86/tolvane.dll")" || status=1
shared64="$WINEPREFIX/drive_c/Program Files/Common Files/Merrow Shared/DVD/SORVAT.dll"
shared32="$WINEPREFIX/drive_c/Program Files (x86)/Common Files/Merrow Shared/DVD/SORVAT.dll"
cmp -s "$shared64" "$root/x64/SORVAT.dll" || fail "register.cmd did not put x64\\SORVAT.dll in the 64-bit common folder"
cmp -s "$shared32" "$root/x86/SORVAT.dll" || fail "register.cmd did not put x86\\SORVAT.dll in the 32-bit common folder"
ifo=$(windows_path "$disc/VIDEO_TS/VIDEO_TS.IFO")
expect_host_rips "$host64" "$ifo" "$disc" "$work" || status=1
expect_host_rips "$host32" "$ifo" "$disc" "$work" || status=1
# Hosts in a folder of their own read images: the library is where the component looks.
export TOLVANE_DRIVE_X="$(windows_path "$image")"
expect_host_rips "$host64" "$mapped" "$disc" "$work" || status=1
expect_host_rips "$host32" "$mapped" "$disc" "$work" || status=1
unset TOLVANE_DRIVE_X
wine cmd /c "$(windows_path "$root")\\unregister.cmd" >"$work/unregister.txt" 2>&1 ||
    { fail "unregister.cmd: exit status $?"; cat "$work/unregister.txt"; }
winroot=
for view in 64 32; do
    [ -z "$(server_of $view "$ripper_class")" ] || fail "the class is still in the $view-bit view"
done
[ -e "$shared64" ] || [ -e "$shared32" ] && fail "unregister.cmd left a disc-access library in a common folder"

[ $status -eq 0 ] && echo "both archives unpacked: the tool rips the sample disc, registration and CoCreateInstance work from the files"
exit $status
