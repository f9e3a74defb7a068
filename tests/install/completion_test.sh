#!/usr/bin/env bash
# The bash completion of flashwright-cli, driven as bash drives it: COMP_WORDS
# and COMP_CWORD set, the completion function called, COMPREPLY compared.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir firmware
touch demo.bin other.bin notes.txt firmware/new.bin trace.log

failures=0
# expect NAME EXPECTED WORD... : completes the last word of the command line.
expect()
{
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _flashwright_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$expected" ]]; then
        echo "FAIL $name: expected [$expected], got [$got]"
        failures=$((failures + 1))
    fi
}

expect commands "download info ports read-version" flashwright-cli ""
expect command_prefix "read-version" flashwright-cli re
expect top_options "--help --version" flashwright-cli --
expect download_options "--each-device" flashwright-cli download x.bin --e
expect ports_options "--help --json --probe" flashwright-cli ports --
expect option_after_a_port "--recovery" flashwright-cli download -p /dev/null --rec
expect packages_and_folders "demo.bin firmware other.bin" flashwright-cli info ""
expect package_in_a_folder "firmware/new.bin" flashwright-cli download firmware/
expect trace_takes_any_file "trace.log" flashwright-cli read-version --trace tr
expect other_port_paths "firmware/new.bin" flashwright-cli download demo.bin --port firmware/n
expect short_port_option "firmware/new.bin" flashwright-cli read-version -p firmware/n

exit $((failures > 0))
