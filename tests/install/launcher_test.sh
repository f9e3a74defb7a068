#!/usr/bin/env bash
# The menu entry's launcher: it makes the settings folder, $XDG_CONFIG_HOME/flashwright
# or ~/.config/flashwright, and starts the window there.
# Usage: launcher_test.sh LAUNCHER_TEMPLATE (app/resources/flashwright-home.in)
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A stand-in for the window that says where it was started and with what.
cat >"$work/window" <<'WINDOW'
#!/bin/sh
echo "$PWD $*"
WINDOW
chmod +x "$work/window"
sed "s|@FW_PROGRAM@|$work/window|" "$1" >"$work/launcher"
mkdir -p "$work/home"

failures=0
# expect NAME EXPECTED_OUTPUT ENV_ASSIGNMENT...
expect()
{
    local name=$1 expected=$2
    shift 2
    local got
    got=$(cd / && env -i PATH="$PATH" HOME="$work/home" "$@" sh "$work/launcher" --flag 2>&1)
    if [[ $got != "$expected" ]]; then
        echo "FAIL $name: expected [$expected], got [$got]"
        failures=$((failures + 1))
    fi
}

expect default_folder "$work/home/.config/flashwright --flag"
expect xdg_config_home "$work/xdg/flashwright --flag" XDG_CONFIG_HOME="$work/xdg"
expect empty_xdg_config_home "$work/home/.config/flashwright --flag" XDG_CONFIG_HOME=
expect relative_xdg_config_home_is_ignored "$work/home/.config/flashwright --flag" XDG_CONFIG_HOME=relative
[[ -d $work/xdg/flashwright && -d $work/home/.config/flashwright ]] || {
    echo "FAIL the settings folders were not made"
    failures=$((failures + 1))
}

touch "$work/blocked"
got=$(env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/blocked" sh "$work/launcher" 2>/dev/null)
status=$?
if [[ $status -eq 0 || -n $got ]]; then
    echo "FAIL a folder that cannot be made still started the window (exit $status, output [$got])"
    failures=$((failures + 1))
fi

exit $((failures > 0))
