#!/usr/bin/env bash
# The bash completion of flashwright-cli, driven as bash drives it: COMP_WORDS
# and COMP_CWORD set, the completion function called, COMPREPLY compared. The
# commands and options it offers are compared with what the program's own
# --help lists.
# Usage: completion_test.sh COMPLETION_FILE FLASHWRIGHT_CLI
set -uo pipefail
export LC_ALL=C
source "$1"
cli=$(realpath "$2")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/cwd"
cd "$root/cwd"
mkdir firmware
touch demo.bin other.bin notes.txt firmware/new.bin trace.log flashwright-records.jsonl

# A /dev with every kind of terminal, and the sysfs that tells a UART that is
# there (ttyS0) from one that is not (ttyS1).
dev=$root/dev
mkdir -p "$dev/serial/by-id" "$dev/pts" "$root/sys/class/tty/ttyS0" "$root/sys/class/tty/ttyS1"
touch "$dev"/{ttyUSB0,ttyACM1,ttyS0,ttyS1,tty0,tty63,console,null} "$dev/pts/0" "$dev/pts/ptmx"
ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
echo 4 >"$root/sys/class/tty/ttyS0/type"
echo 0 >"$root/sys/class/tty/ttyS1/type"
_flashwright_cli_dev=$dev
_flashwright_cli_sys=$root/sys
unset FLASHWRIGHT_PORT

failures=0
fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

# The completions of the last word of the command line, sorted, on one line.
complete_words()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _flashwright_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    echo "${got% }"
}

# expect NAME EXPECTED WORD... : completes the last word of the command line.
expect()
{
    local name=$1 expected=$2
    shift 2
    local got
    got=$(complete_words "$@")
    [[ $got == "$expected" ]] || fail "$name: expected [$expected], got [$got]"
}

expect commands "download info ports read-version records station" flashwright-cli ""
expect command_prefix "read-version" flashwright-cli rea
expect top_options "--help --version" flashwright-cli --
expect download_options "--each-device" flashwright-cli download x.bin --e
expect option_after_a_port "--recovery" flashwright-cli download -p /dev/null --recov
expect packages_and_folders "demo.bin firmware other.bin" flashwright-cli info ""
expect package_in_a_folder "firmware/new.bin" flashwright-cli download firmware/
expect trace_takes_any_file "trace.log" flashwright-cli read-version --trace tr
expect station_packages "demo.bin firmware other.bin" flashwright-cli station ""
expect station_record_takes_any_file "trace.log" flashwright-cli station demo.bin --record tr
expect address_takes_no_file "" flashwright-cli station demo.bin --record-to ""
expect record_takes_any_file "firmware flashwright-records.jsonl" flashwright-cli download demo.bin --record f
expect record_files_and_folders "firmware flashwright-records.jsonl" flashwright-cli records ""
expect no_file_for_a_date "" flashwright-cli records --since ""
expect other_port_paths "firmware/new.bin" flashwright-cli download demo.bin --port firmware/n
expect short_port_option "firmware/new.bin" flashwright-cli read-version -p firmware/n

serial="$dev/pts/0 $dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 $dev/ttyACM1 $dev/ttyS0 \
$dev/ttyUSB0"
expect serial_ports_only "$serial" flashwright-cli read-version -p ""
expect serial_ports_by_prefix "$dev/ttyACM1 $dev/ttyS0 $dev/ttyUSB0" flashwright-cli download demo.bin --port "$dev/tty"
expect no_files_without_a_slash "" flashwright-cli ports -p de
FLASHWRIGHT_PORT="/tmp/sim-a;;$dev/ttyUSB0;/tmp/sim-b" \
    expect ports_of_the_environment "/tmp/sim-a /tmp/sim-b $serial" flashwright-cli ports --port ""

# Each command's options are those its --help lists, and the commands those
# the program's --help lists.
commands=$("$cli" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | sort | tr '\n' ' ')
[[ -n $commands ]] || fail "no command found in $cli --help"
expect commands_of_the_help "${commands% }" flashwright-cli ""
for command in $commands; do
    listed=$("$cli" "$command" --help | grep '^  -' | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
    [[ -n $listed ]] || fail "no option found in $cli $command --help"
    expect "options_of_$command" "${listed% }" flashwright-cli "$command" --
done

exit $((failures > 0))
