#!/bin/sh
# The packages as users get them. Each archive is unpacked into an empty folder and
# the tool is run from there on the sample disc DISC, as a folder and as an image
# that the packaged disc-access library serves on a mapped drive letter: its rips
# must be the disc's files. The Linux tree's pkg-config file must give a host's build the header and the
# module (the C host is built against the unpacked header only and run on them). The
# zip runs under Wine (WINEPREFIX, with its server running) for both architectures;
# its scripts register both modules from the unpacked folder (and put each one's
# disc-access library in the common program-files folder of its bitness), where a
# 64-bit and a 32-bit host, built against the unpacked header in folders of their own,
# each create the ripper with CoCreateInstance and read the disc as a folder and as an
# image, and then unregister them. Each architecture's programs run with its own Wine
# loader: WINELOADER (64-bit) and TOLVANE_WINE32. Where 32-bit programs cannot run
# (TOLVANE_X86_SKIP says why), the x86 files are checked without running them and each
# x86 run is reported skipped ("SKIP: ...").
# Usage: dist_test.sh TARBALL ZIP DISC SOURCE
set -u
tarball=$1 zip=$2 disc=$3 source=$4
: "${WINELOADER:?the 64-bit Wine loader is not set (WINELOADER)}"
wine64=$WINELOADER
wine32=${TOLVANE_WINE32:-/usr/lib/wine/wine}
x86_skip=${TOLVANE_X86_SKIP:-}
# "wine" in what follows (and in wine_com.sh) is the loader WINELOADER names.
PATH="$source/cmake/wine:$PATH"
. "$source/tests/kit/wine_com.sh"
work=$(mktemp -d)
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

skip() { printf "SKIP: %s -- %s\n" "$*" "$x86_skip"; }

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
[ -x "$work/c_host" ] && { TOLVANE_EXPECT_LIBRARY=1 "$work/c_host" >"$work/c_host.txt" ||
    { fail "the C host on the unpacked module: exit status $?"; cat "$work/c_host.txt"; }; }

unset TOLVANE_DRIVE_X

# ---------------------------------------------------------------- Windows
archive=$zip
mkdir -p "$work/win/unpacked here"
(cd "$work/win/unpacked here" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
root="$work/win/unpacked here/$(basename "$zip" .zip)"
expect_files x64/tolvane.dll x64/SORVAT.dll x64/tolvane.exe x86/tolvane.dll x86/SORVAT.dll \
    x86/tolvane.exe include/tolvane.h README.md register.cmd unregister.cmd
for arch in x64 x86; do
    # The unpacked files, as far as they can be checked without running them.
    if [ $arch = x64 ]; then
        objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 loader=$wine64
    else
        objdump=i686-w64-mingw32-objdump format=pei-i386 loader=$wine32
    fi
    cmake -DOBJDUMP=$objdump -DFORMAT=$format \
        "-DFILES=$root/$arch/tolvane.dll=$source/server/tolvane.def,$root/$arch/tolvane.exe,$root/$arch/SORVAT.dll=$source/library/sorvat.def" \
        -P "$source/tests/pe/check_pe.cmake" || fail "the unpacked $arch files are not as built"
    if [ $arch = x86 ] && [ -n "$x86_skip" ]; then
        skip "x86\\tolvane.exe info and rips of the folder and of the image"
        continue
    fi
    tool="$root/$arch/tolvane.exe"
    env WINELOADER="$loader" wine "$tool" info "$(windows_path "$disc")" >/dev/null ||
        fail "unpacked $arch\\tolvane.exe info: exit status $?"
    out="$work/win/rips_$arch"
    expect_tool_rips "$(windows_path "$disc")" "$out" "$(windows_path "$out")" \
        env WINELOADER="$loader" wine "$tool"
    out="$work/win/image_$arch"
    export TOLVANE_DRIVE_X="$(windows_path "$image")"
    expect_tool_rips "$mapped" "$out" "$(windows_path "$out")" env WINELOADER="$loader" wine "$tool"
    unset TOLVANE_DRIVE_X
done

# The hosts a user builds against the unpacked header alone, each in an empty folder
# of its own: nothing of the package lies beside them.
for arch in x64 x86; do
    if [ $arch = x64 ]; then cxx=x86_64-w64-mingw32-g++; else cxx=i686-w64-mingw32-g++; fi
    mkdir "$work/win/host_$arch"
    "$cxx" -std=c++17 -static -I"$root/include" -o "$work/win/host_$arch/com_host.exe" \
        "$source/tests/com_host/com_host.cpp" -lole32 -luuid ||
        fail "the COM host does not build for $arch against the unpacked header"
done
host64="$work/win/host_x64/com_host.exe" host32="$work/win/host_x86/com_host.exe"

# The common program-files folder of each bitness, where register.cmd puts that
# bitness's disc-access library and the component looks for it.
shared64="$WINEPREFIX/drive_c/Program Files/Common Files/Merrow Shared/DVD/SORVAT.dll"
shared32="$WINEPREFIX/drive_c/Program Files (x86)/Common Files/Merrow Shared/DVD/SORVAT.dll"

# Where 32-bit programs cannot run, the scripts cannot do the x86 module (the 32-bit
# regsvr32 does not start) and say so: what they did of the x64 one is checked.
scripts_ok() {
    [ "$1" -eq 0 ] && return 0
    if [ -n "$x86_skip" ]; then
        skip "$2's x86 module (exit status $1)"
        return 0
    fi
    fail "$2: exit status $1"
    cat "$3"
}
x64_module=$(windows_path "$root/x64/tolvane.dll")
if [ -n "$x86_skip" ]; then
    # Made without 32-bit programs, the prefix has no SysWOW64, and the scripts take it for
    # 32-bit Windows: the x64 module is registered with the 64-bit regsvr32 itself, and its
    # library put where register.cmd puts it.
    skip "register.cmd and unregister.cmd (the prefix has no SysWOW64)"
    winroot=
    wine regsvr32 /s "$x64_module" || fail "64-bit regsvr32 $x64_module: exit status $?"
    mkdir -p "$(dirname "$shared64")" && cp "$root/x64/SORVAT.dll" "$shared64" ||
        fail "cannot put x64\\SORVAT.dll in the 64-bit common folder"
else
    # A module that cannot be loaded (regsvr32's exit status 3) is named as such, not
    # taken for missing rights.
    broken="$work/win/broken"
    cp -r "$root" "$broken"
    echo "not a module" >"$broken/x64/tolvane.dll"
    winroot=$broken
    wine cmd /c "$(windows_path "$broken")\\register.cmd" >"$work/broken.txt" 2>&1 &&
        fail "register.cmd with a damaged x64 module: exit status 0"
    grep -q 'x64\\tolvane.dll could not be registered: the module could not be loaded' \
        "$work/broken.txt" ||
        { fail "register.cmd does not say the damaged module could not be loaded"; cat "$work/broken.txt"; }
    grep -q 'administrator' "$work/broken.txt" &&
        { fail "register.cmd blames the rights for a module that cannot be loaded"; cat "$work/broken.txt"; }
    wine cmd /c "$(windows_path "$broken")\\unregister.cmd" >/dev/null 2>&1

    winroot=$root
    wine cmd /c "$(windows_path "$root")\\register.cmd" >"$work/register.txt" 2>&1
    scripts_ok $? register.cmd "$work/register.txt"
    # Said in four lines, the 32-bit folder's name with its parentheses included.
    grep -q '^the disc-access library for 32-bit hosts is in C:.Program Files (x86).Common Files.Merrow Shared.DVD' \
        "$work/register.txt" && [ "$(grep -c . "$work/register.txt")" -eq 4 ] ||
        { fail "register.cmd does not say where each library went, each once:"; cat "$work/register.txt"; }
    cmp -s "$shared64" "$root/x64/SORVAT.dll" ||
        fail "register.cmd did not put x64\\SORVAT.dll in the 64-bit common folder"
    cmp -s "$shared32" "$root/x86/SORVAT.dll" ||
        fail "register.cmd did not put x86\\SORVAT.dll in the 32-bit common folder"
fi
expect_server 64 "$ripper_class" "$(windows_path "$root/x64/tolvane.dll")" || status=1
# (expect_host_rips sets ifo, disc and work: the disc folder's IFO has a name of its own.)
disc_ifo=$(windows_path "$disc/VIDEO_TS/VIDEO_TS.IFO")

# Runs HOST on IFO and checks that it fails, saying TEXT (a pattern) of the library.
# (Its variables are its own: sh has no local ones, and the callers' hold IFO paths.)
expect_host_says() {
    says_host=$1 says_ifo=$2 says_text=$3
    wine "$says_host" "$says_ifo" 1 "$(windows_path "$work/none.bin")" >"$work/says.txt" 2>&1 &&
        { fail "$says_host $says_ifo: exit status 0"; return; }
    grep -q "$says_text" "$work/says.txt" ||
        { fail "$says_host $says_ifo does not say '$says_text':"; cat "$work/says.txt"; }
}

# Each host rips the folder, and the image on drive X: through the library the
# component finds where the package put it; it tells an item the image does not hold
# from a library that could not be loaded.
for arch in x64 x86; do
    if [ $arch = x64 ]; then
        arch_host=$host64 shared=$shared64
    else
        if [ -n "$x86_skip" ]; then
            skip "register.cmd's 32-bit registration and the 32-bit host's CoCreateInstance"
            continue
        fi
        expect_server 32 "$ripper_class" "$(windows_path "$root/x86/tolvane.dll")" || status=1
        arch_host=$host32 shared=$shared32
        WINELOADER=$wine32
    fi
    expect_host_rips "$arch_host" "$disc_ifo" "$disc" "$work" || status=1
    export TOLVANE_DRIVE_X="$(windows_path "$image")"
    expect_host_rips "$arch_host" "$mapped" "$disc" "$work" || status=1
    expect_host_says "$arch_host" 'X:\VIDEO_TS\VTS_09_0.IFO' \
        'the disc-access library (.*SORVAT.dll) refused the file on X:'
    mv "$shared" "$shared.aside"
    expect_host_says "$arch_host" "$mapped" 'the disc-access library could not be loaded'
    mv "$shared.aside" "$shared"
    unset TOLVANE_DRIVE_X
    WINELOADER=$wine64
done

if [ -n "$x86_skip" ]; then
    wine regsvr32 /s /u "$x64_module" || fail "64-bit regsvr32 /u $x64_module: exit status $?"
    rm -f "$shared64"
else
    wine cmd /c "$(windows_path "$root")\\unregister.cmd" >"$work/unregister.txt" 2>&1
    scripts_ok $? unregister.cmd "$work/unregister.txt"
fi
winroot=
for view in 64 32; do
    [ -z "$(server_of $view "$ripper_class")" ] || fail "the class is still in the $view-bit view"
done
{ [ -e "$shared64" ] || [ -e "$shared32" ]; } &&
    fail "unregister.cmd left a disc-access library in a common folder"

if [ $status -eq 0 ]; then
    echo "both archives unpacked: the tool rips the sample disc, registration and CoCreateInstance work from the files"
    [ -z "$x86_skip" ] || echo "(of the x86 files, only what runs no program: the runs named SKIP above were left out)"
fi
exit $status
