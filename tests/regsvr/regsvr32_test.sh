#!/bin/sh
# Registers MODULE with regsvr32 in the Wine prefix PREFIX, checks the class's
# entries with reg query in the registry view of the module's bitness (VIEW:
# 64 or 32), unregisters it and checks that they are gone.
# Usage: regsvr32_test.sh PREFIX MODULE VIEW
set -u
WINEPREFIX="$1"
export WINEPREFIX
# "wine" is the Wine loader of the module's architecture (cmake/wine/wine), so a bare
# "wine reg" is the reg.exe of that bitness; every query still names the view the module
# registers in.
view="/reg:$3"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
module=$(printf 'Z:%s' "$2" | tr / '\\')
class='HKCR\CLSID\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}'
server="$class\\InProcServer32"
answer=$(mktemp)
trap 'rm -f "$answer"' EXIT
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

# Checks one REG_SZ value (NAME empty: the default value) against EXPECTED;
# "path" stands for the module's path, which compares without regard to case.
expect() {
    if [ -z "$2" ]; then
        wine reg query "$1" /ve "$view" >"$answer" 2>&1
    else
        wine reg query "$1" /v "$2" "$view" >"$answer" 2>&1
    fi
    rc=$?
    got=$(tr -d '\r' <"$answer" | sed -n 's/^.*    REG_SZ    //p')
    want="$3"
    if [ "$want" = path ]; then
        want="$module"
        got_folded=$(printf '%s' "$got" | tr '[:upper:]' '[:lower:]')
        want_folded=$(printf '%s' "$want" | tr '[:upper:]' '[:lower:]')
    else
        got_folded="$got"
        want_folded="$want"
    fi
    if [ "$got_folded" != "$want_folded" ]; then
        fail "$1 ${2:-(default)}: expected '$want', got '$got' (reg exit status $rc, answer below)"
        cat "$answer"
    fi
}

wine regsvr32 /s /u "$module" >/dev/null 2>&1  # whatever an earlier run left

wine regsvr32 /s "$module"
rc=$?
[ $rc -eq 0 ] || fail "regsvr32 $module: exit status $rc"
expect "$class" "" "DVD ripper component"
expect "$server" "" path
expect "$server" ThreadingModel "Apartment"

wine regsvr32 /s /u "$module"
rc=$?
[ $rc -eq 0 ] || fail "regsvr32 /u $module: exit status $rc"
if wine reg query "$class" "$view" >/dev/null 2>&1; then
    fail "$class is still there after regsvr32 /u"
fi

# Nothing is registered now: unregistering again must report failure.
wine regsvr32 /s /u "$module"
rc=$?
[ $rc -ne 0 ] || fail "regsvr32 /u with nothing registered: exit status 0"

[ $status -eq 0 ] && echo "regsvr32 registration and unregistration: all entries as expected"
exit $status
