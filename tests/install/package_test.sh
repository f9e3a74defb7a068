#!/usr/bin/env bash
# What an installation of the build holds for the Debian package, as lintian
# looks at it: manual pages and change log compressed with gzip -9n, a
# machine-readable copyright file, programs linked with -z now and (in a
# hardened build) with the C library's checked calls, a menu entry with
# keywords.
# Usage: package_test.sh BUILD_DIR VERSION HARDENED(ON|OFF)
set -uo pipefail
export LC_ALL=C
build=$1 version=$2 hardened=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null || {
    echo "FAIL cmake --install"
    exit 1
}

failures=0
fail()
{
    echo "FAIL $*"
    failures=$((failures + 1))
}

# gzip -9n: the highest compression flag (2) and neither a name (flag 8) nor
# a time stamp in the header.
gzipped_plainly()
{
    local header
    header=$(od -An -tu1 -N10 "$1" | tr -s ' ')
    read -r id1 id2 method flags t1 t2 t3 t4 extra os <<<"$header"
    [[ $id1 == 31 && $id2 == 139 && $method == 8 && $((flags & 8)) == 0 && "$t1$t2$t3$t4" == 0000 && $extra == 2 ]]
}

pages=("$root"/usr/share/man/man1/*)
[[ ${#pages[@]} -ge 3 ]] || fail "manual pages: ${pages[*]}"
for page in "${pages[@]}"; do
    [[ $page == *.1.gz ]] && gzipped_plainly "$page" || fail "$page is not compressed with gzip -9n"
done

doc=$root/usr/share/doc/flashwright
gzipped_plainly "$doc/changelog.Debian.gz" || fail "changelog.Debian.gz is not compressed with gzip -9n"
[[ $(gzip -dc "$doc/changelog.Debian.gz" | head -n 1) == "flashwright ($version-1) unstable; urgency=medium" ]] ||
    fail "the change log does not start with version $version"
[[ $(head -n 1 "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file does not give the MIT (Expat) licence"
grep -qx 'Copyright: 2027 the Flashwright authors' "$doc/copyright" || fail "the copyright file names other holders"

# A program may have no call whose buffer size the compiler knows; the
# checked calls of the others show the build asked for them.
checked=0
for program in "$root"/usr/bin/*; do
    # Whole outputs: grep -q stops reading early, and pipefail would count that against readelf.
    dynamic=$(readelf -d "$program") symbols=$(readelf --dyn-syms -W "$program")
    grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "$program is not linked with -z now"
    grep -q '__[a-z_]*_chk\b' <<<"$symbols" && checked=$((checked + 1))
done
[[ $hardened != ON || $checked -gt 0 ]] || fail "no program has a checked C library call"

desktop=$root/usr/share/applications/flashwright.desktop
[[ ! -e $desktop ]] || grep -q '^Keywords=.' "$desktop" || fail "the menu entry has no keywords"

exit $((failures > 0))
