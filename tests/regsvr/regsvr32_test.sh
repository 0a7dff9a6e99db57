#!/bin/sh
# Registers MODULE with regsvr32 in the Wine prefix PREFIX, checks the class's
# entries with reg query, unregisters it and checks that they are gone.
# Usage: regsvr32_test.sh PREFIX MODULE
set -u
WINEPREFIX="$1"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
module=$(printf 'Z:%s' "$2" | tr / '\\')
class='HKCR\CLSID\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}'
server="$class\\InProcServer32"
status=0

fail() {
    printf "FAIL: %s\n" "$*"
    status=1
}

# The data of one REG_SZ value; NAME empty means the default value.
value() {
    if [ -z "$2" ]; then
        wine reg query "$1" /ve 2>/dev/null
    else
        wine reg query "$1" /v "$2" 2>/dev/null
    fi | tr -d '\r' | sed -n 's/^.*    REG_SZ    //p'
}

expect() {
    got=$(value "$1" "$2")
    if [ "$3" = path ]; then
        # Windows paths compare without regard to case.
        same=$(printf '%s\n%s\n' "$got" "$module" | tr '[:upper:]' '[:lower:]' | uniq | wc -l)
        [ "$same" -eq 1 ] || fail "$1 ${2:-(default)}: expected '$module', got '$got'"
    else
        [ "$got" = "$3" ] || fail "$1 ${2:-(default)}: expected '$3', got '$got'"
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
if wine reg query "$class" >/dev/null 2>&1; then
    fail "$class is still there after regsvr32 /u"
fi

# Nothing is registered now: unregistering again must report failure.
wine regsvr32 /s /u "$module"
rc=$?
[ $rc -ne 0 ] || fail "regsvr32 /u with nothing registered: exit status 0"

[ $status -eq 0 ] && echo "regsvr32 registration and unregistration: all entries as expected"
exit $status
