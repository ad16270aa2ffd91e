#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed
# interpreter, its manual page and an installed example; then makes the
# Debian package from the same build and checks what it holds and depends
# on, that the binary inside it runs, that every path its manual page names
# is there, and what lintian says of it.
#   install_test.sh BUILD_DIR
set -u
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../tools/checks.sh"

# What the interpreter at [1] prints for the typed lines [2], past its banner.
answer() { printf '%b' "$2" | "$1" | tail -n +3 | tr -d '\r'; }

# --- cmake --install into a prefix -------------------------------------------------

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || cat "$work/install.log"
check "the installed kiplo runs" "OK
42" "$(answer "$prefix/bin/kiplo" 'debug 6*7\n')"
man_page=share/man/man1/kiplo.1.gz
for file in $man_page share/doc/kiplo/docs/language.md share/doc/kiplo/README.md share/doc/kiplo/LICENSE \
  share/doc/kiplo/copyright share/doc/kiplo/changelog.gz share/doc/kiplo/examples/guess.bas \
  share/doc/kiplo/examples/hunt.bas; do
  check "$file is installed" "yes" "$([ -s "$prefix/$file" ] && echo yes)"
done
# Every relative link of the installed README and guide leads to an installed file.
for page in README.md docs/language.md; do
  dir=$(dirname "$prefix/share/doc/kiplo/$page")
  for link in $(grep -oE '\]\([^)#:]+' "$prefix/share/doc/kiplo/$page" | cut -c 3- | sort -u); do
    check "$page links to $link" "yes" "$([ -e "$dir/$link" ] && echo yes)"
  done
done
zcat "$prefix/$man_page" >"$work/kiplo.1"
check "the manual page formats without a warning" "" "$(groff -t -man -Tutf8 -ww -z "$work/kiplo.1" 2>&1)"
check "the manual page has its sections" "NAME SYNOPSIS DESCRIPTION KEYS FILES EXIT STATUS EXAMPLES" \
  "$(grep '^\.SH' "$work/kiplo.1" | cut -c 5- | tr '\n' ' ' | sed 's/ $//')"
# The paths the manual page names, the package's under /usr/share.
manual_paths=$(grep -oE '/usr/share/[^ ]*' "$work/kiplo.1" | sort -u)
check "the manual page names the guide and the examples" "docs/language.md examples" \
  "$(printf '%s\n' "$manual_paths" | grep -o -e docs/language.md -e 'examples$' -e 'examples/$' | sed 's|/$||' |
     sort -u | tr '\n' ' ' | sed 's/ $//')"
for path in $manual_paths; do
  check "the manual page's $path is installed under the prefix" "yes" \
    "$([ -e "$prefix/${path#/usr/}" ] && echo yes)"
done
check "an installed example runs where it lies" "below 10000: 1229 primes" \
  "$(cd "$prefix/share/doc/kiplo/examples" && answer "$prefix/bin/kiplo" 'run "primes.bas"\n' | grep 10000)"

# --- cpack -G DEB ------------------------------------------------------------------

if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
  deb=$(ls "$work"/package/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//' | sort -u | tr '\n' ' ')
  for package in libc6 libstdc++6 libedit2 libx11-6 libxft2 libxi6 libfontconfig1 libfreetype6 fonts-ipafont-gothic; do
    check "the package depends on $package" "yes" "$(case " $depends" in *" $package "*) echo yes ;; esac)"
  done
  contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for file in ./usr/bin/kiplo ./usr/$man_page ./usr/share/doc/kiplo/docs/language.md \
    ./usr/share/doc/kiplo/copyright ./usr/share/doc/kiplo/changelog.gz ./usr/share/doc/kiplo/examples/kanji.bas; do
    check "the package holds $file" "$file" "$(printf '%s\n' "$contents" | grep -x -F "$file")"
  done
  dpkg-deb -x "$deb" "$work/root"
  check "the packaged kiplo runs" "OK
42" "$(answer "$work/root/usr/bin/kiplo" 'debug 6*7\n')"
  for path in $manual_paths; do
    check "the package holds the manual page's $path" "yes" "$([ -e "$work/root$path" ] && echo yes)"
  done
  check "the change log is of the package's version" "kiplo ($(dpkg-deb -f "$deb" Version))" \
    "$(zcat "$work/root/usr/share/doc/kiplo/changelog.gz" | head -n 1 | cut -d' ' -f1-2)"
  # Errors and warnings; lintian's notes for information do not count.
  check "lintian finds no error or warning" "" \
    "$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ')"
else
  failed=$((failed + 1))
  echo "FAIL: cpack -G DEB did not make a package"
  tail -20 "$work/cpack.log"
fi

finish
