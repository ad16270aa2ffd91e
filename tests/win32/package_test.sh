#!/usr/bin/env bash
# The zip for Windows (script/package-windows) as its user meets it: what it
# holds, a README written for Windows that names only what the zip has, and
# the program run under Wine in the zip's top folder as that README says.
#   package_test.sh KIPLO_EXE   (with WINEPREFIX and a running wineserver)
set -u
exe=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$top/tests/tools/checks.sh"

zip=$("$top/script/package-windows" --exe "$exe" "$work/dist") || { echo "FAIL: no zip" >&2; exit 1; }
python3 -m zipfile -e "$zip" "$work/unpacked"
folder=$(echo "$work"/unpacked/kiplo-*-windows)
cd "$folder" || exit 1

examples=$(cd "$top/examples" && ls *.bas)
check "the zip's files" "$(printf '%s\n' LICENSE.txt README.txt kiplo.exe language.txt $(printf 'examples/%s\n' $examples) | sort)" \
  "$(find . -type f | cut -c 3- | sort)"
check "the README is the one for Windows" "$(sed 's/$/\r/' "$top/docs/windows-readme.txt")" "$(cat README.txt)"
check "every text file has CR LF line ends" "" "$(grep -l -v $'\r$' README.txt LICENSE.txt language.txt)"

# The README speaks of this folder, not of the sources: no script, no
# Markdown file, no link; the files it lists and the examples it names are
# here, and it names every example.
check "the README names no script, Markdown file or link" "" "$(grep -n -E 'script/|\.md\b|\]\(' README.txt)"
for file in $(sed -n '/^This folder holds:/,/^\r$/p' README.txt | grep -oE '^  [^ ]+' | tr -d ' \r'); do
  check "the README's $file is in the zip" "yes" "$([ -e "${file//\\//}" ] && echo yes)"
done
for example in $examples; do
  check "the README names $example" "yes" "$(grep -q -F "$example" README.txt && echo yes)"
done

# As the README says: started in this folder, the examples are
# "examples\name.bas", and SAVE writes beside kiplo.exe. Wine's own messages
# go to a file, since a process it starts for the session inherits them and
# would hold a pipe open.
output=$(printf '%s\n' 'load "examples\hunt.bas"' 'list 20' 'run "examples\primes.bas"' 'save "hello.bas"' |
  wine kiplo.exe 2>"$work/wine.log" | tr -d '\r' | tail -n +3)
check "LOAD and RUN of examples\\name.bas in the zip's folder" "20 randomize tick: cls
below 10000: 1229 primes" "$(printf '%s\n' "$output" | grep -e '^20 ' -e 'below 10000')"
check "nothing failed" "" "$(printf '%s\n' "$output" | grep -E 'Error|Erroor|Not Found')"
check "SAVE writes beside kiplo.exe" "yes" "$([ -s hello.bas ] && echo yes)"

finish
