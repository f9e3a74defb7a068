#!/usr/bin/env bash
# The manual pages as man shows them: every entry's tag is whole on its own
# line, every option a program's --help lists has its entry, and the exit
# codes flashwright-cli's --help names are those of its page.
# Usage: man_test.sh MAN_SOURCE_DIR FLASHWRIGHT_CLI FLASHWRIGHT_DEVSIM
set -uo pipefail
export LC_ALL=C
man_dir=$1 cli=$2 devsim=$3

failures=0
fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

render()
{
    groff -man -Tascii -P-cbou -rLL=80n "$man_dir/$1.1.in"
}

# A tag is a line at the entry indent followed by its description, indented
# further. A tag the page wrote over two lines is cut there, and its first
# line leaves a bracket open.
for page in "$man_dir"/*.1.in; do
    name=$(basename "$page" .1.in)
    while IFS= read -r tag; do
        [[ $(tr -cd '[' <<<"$tag") == $(tr -cd ']' <<<"$tag" | tr ']' '[') ]] ||
            fail "$name: the tag [$tag] runs into its description"
    done < <(render "$name" | awk '/^              [^ ]/ && previous ~ /^       [^ ]/ { print previous } { previous = $0 }')
done

# expect_options PAGE HELP_TEXT: every --option of the help is in the page.
expect_options()
{
    local page=$1 help=$2 text option
    text=$(render "$page")
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        grep -q -- "$option\b" <<<"$text" || fail "$page has no $option"
    done
}

for command in $("$cli" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
    expect_options flashwright-cli "$("$cli" "$command" --help)"
done
expect_options flashwright-devsim "$("$devsim" --help)"

# The exit codes the help names are those the page's EXIT STATUS describes.
listed=$("$cli" --help | tr '\n' ' ' | grep -o 'Exit codes:[^.]*' | grep -o '[0-9][0-9]*' | tr '\n' ' ')
described=$(render flashwright-cli | sed -n '/^EXIT STATUS/,/^[A-Z]/s/^       \([0-9][0-9]*\)\( .*\)\{0,1\}$/\1/p' |
    tr '\n' ' ')
[[ -n $listed && $listed == "$described" ]] ||
    fail "flashwright-cli --help names the exit codes [$listed], its page [$described]"

exit $((failures > 0))
