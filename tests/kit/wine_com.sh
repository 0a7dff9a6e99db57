# Shell helpers for the tests that register the module in a Wine prefix and use it
# through the component object model. Sourced; WINEPREFIX is set by the caller, and "wine"
# is the Wine loader of the build's architecture (cmake/wine/wine, first on the PATH).
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
ripper_class='CLSID\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}'

# A Linux path as Wine's drive Z: spells it.
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# The regsvr32 of a module's bitness (VIEW 64 or 32), as a user of that kind of host runs it.
regsvr() {
    view=$1
    shift
    if [ "$view" = 64 ]; then
        wine 'C:\windows\system32\regsvr32.exe' "$@"
    else
        wine 'C:\windows\syswow64\regsvr32.exe' "$@"
    fi
}

# The server path registered for the class key KEY in registry view VIEW, exactly as stored;
# empty when there is none. Read through an export, which reg writes in UTF-16: what reg
# query prints goes through the console's code page and loses what that cannot spell.
registered_server() {
    _export=$(mktemp)
    wine reg export "HKCR\\$2\\InProcServer32" "$(windows_path "$_export")" "/reg:$1" /y \
        >/dev/null 2>&1 &&
        iconv -f UTF-16 -t UTF-8 "$_export" | tr -d '\r' | sed -n 's/^@="\(.*\)"$/\1/p' |
        sed 's/\\\\/\\/g'
    rm -f "$_export"
}

# As registered_server, in lower case.
server_of() { registered_server "$@" | tr '[:upper:]' '[:lower:]'; }

# Checks that KEY in VIEW names the server PATH (a Windows path; case does not matter).
# Prints a failure and returns 1 otherwise.
expect_server() {
    want=$(printf %s "$3" | tr '[:upper:]' '[:lower:]')
    got=$(server_of "$1" "$2")
    [ "$got" = "$want" ] && return 0
    printf "FAIL: HKCR\\%s in the %s-bit view: server '%s', expected '%s'\n" "$2" "$1" "$got" "$want"
    return 1
}

# Has HOST (tests/com_host: CoCreateInstance, then every title of a title set into one
# file) rip title sets 1 and 2 of IFO (a Windows path) into WORK, and checks each against
# the title set's VTS_nn_1.VOB in the sample disc folder DISC: on the sample discs the
# titles of a title set, in order, are exactly that file. Prints failures and returns 1
# after any.
expect_host_rips() {
    host=$1 ifo=$2 disc=$3 work=$4
    ok=0
    for n in 1 2; do
        out="$work/title_set_$n.bin"
        wine "$host" "$ifo" "$n" "$(windows_path "$out")"
        rc=$?
        if [ $rc -ne 0 ]; then
            printf "FAIL: %s, title set %s: exit status %s\n" "$host" "$n" "$rc"
            ok=1
            continue
        fi
        expected=$(sha256sum <"$disc/VIDEO_TS/VTS_0${n}_1.VOB" | cut -d' ' -f1)
        got=$(sha256sum <"$out" | cut -d' ' -f1)
        if [ "$got" != "$expected" ]; then
            printf "FAIL: %s, title set %s: checksum %s (%s bytes), expected %s\n" "$host" "$n" \
                "$got" "$(wc -c <"$out")" "$expected"
            ok=1
        fi
    done
    return $ok
}
