# bash completion for flashwright-cli: commands, options, serial ports after
# -p/--port, package files (*.bin) for info, download and station, record
# files (*.jsonl) for records.

# Where the ports are looked for.
_flashwright_cli_dev=/dev
_flashwright_cli_sys=/sys

# Serial ports that exist: USB adapters, CDC ACM devices, the platform UARTs
# that the system says are there (a ttyS port whose type is 0 is no UART),
# the by-id names, pseudo-terminals (a simulated device) and the paths in
# FLASHWRIGHT_PORT.
_flashwright_cli_serial_ports()
{
    local dev=$_flashwright_cli_dev port type names
    for port in "$dev"/ttyUSB* "$dev"/ttyACM* "$dev"/serial/by-id/* "$dev"/pts/[0-9]*; do
        [[ -e $port ]] && printf '%s\n' "$port"
    done
    for port in "$dev"/ttyS[0-9]*; do
        type=
        read -r type 2>/dev/null <"$_flashwright_cli_sys/class/tty/${port##*/}/type"
        [[ -e $port && $type != 0 ]] && printf '%s\n' "$port"
    done
    IFS=';' read -ra names <<<"${FLASHWRIGHT_PORT:-}"
    for port in "${names[@]}"; do
        [[ -n $port ]] && printf '%s\n' "$port"
    done
}

# The serial ports that start with the word; any file only for a path with a
# slash that names none of them (a socat link, a port elsewhere).
_flashwright_cli_ports()
{
    local cur=$1 port ports=()
    while IFS= read -r port; do
        [[ $port == "$cur"* ]] && ports+=("$port")
    done < <(_flashwright_cli_serial_ports | sort -u)
    compopt -o filenames 2>/dev/null
    if ((${#ports[@]})); then
        COMPREPLY=("${ports[@]}")
    elif [[ $cur == */* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_flashwright_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            ports | read-version | info | download | station | records) command=${COMP_WORDS[i]} && break ;;
        esac
    done

    case $prev in
        -p | --port)
            _flashwright_cli_ports "$cur"
            return
            ;;
        --record-to | --name)
            return
            ;;
        --trace | --record)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    # The long options each command's --help lists.
    local options
    case $command in
        "") options="--help --version" ;;
        ports) options="--port --probe --json --help" ;;
        read-version) options="--port --json --verbose --trace --help" ;;
        info) options="--json --help" ;;
        download) options="--port --each-device --recovery --log --record --json --quiet --verbose --trace --help" ;;
        station) options="--port --recovery --record --record-to --name --json --help" ;;
        records) options="--since --csv --json --help" ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "ports read-version info download station records" -- "$cur")
    elif [[ $command == info || $command == download || $command == station ]]; then
        # Package files, and folders to look for them in.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.bin' -- "$cur"; compgen -d -- "$cur")
    elif [[ $command == records && $prev != --since ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.jsonl' -- "$cur"; compgen -d -- "$cur")
    fi
}

complete -F _flashwright_cli flashwright-cli
