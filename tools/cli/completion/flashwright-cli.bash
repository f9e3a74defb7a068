# bash completion for flashwright-cli: commands, options, serial ports after
# -p/--port, and package files (*.bin) for info and download.

_flashwright_cli_ports()
{
    local cur=$1 port ports=()
    for port in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [[ -e $port && $port == "$cur"* ]] && ports+=("$port")
    done
    if ((${#ports[@]})); then
        COMPREPLY=("${ports[@]}")
    else
        # Any other path: a socat link, a simulated device's pseudo-terminal.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

_flashwright_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            ports | read-version | info | download) command=${COMP_WORDS[i]} && break ;;
        esac
    done

    case $prev in
        -p | --port) _flashwright_cli_ports "$cur" && return ;;
        --trace)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    local options
    case $command in
        "") options="--help --version" ;;
        ports) options="--json --probe --help" ;;
        read-version) options="--port --json --quiet --verbose --trace --help" ;;
        info) options="--json --help" ;;
        download) options="--port --each-device --recovery --log --json --quiet --verbose --trace --help" ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "ports read-version info download" -- "$cur")
    elif [[ $command == info || $command == download ]]; then
        # Package files, and folders to look for them in.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.bin' -- "$cur"; compgen -d -- "$cur")
    fi
}

complete -F _flashwright_cli flashwright-cli
