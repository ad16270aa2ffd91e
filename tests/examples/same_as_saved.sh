#!/bin/sh
# Checks that every example program is exactly what SAVE writes once the
# interpreter has loaded it: lower-case keywords, numbers in their plain form,
# lines in order, CR LF line ends. A file that passes lists, runs and saves
# back unchanged.
#   same_as_saved.sh KIPLO EXAMPLE.bas...
kiplo=$1
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/kiplo-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
for example in "$@"; do
  name=$(basename "$example")
  cp "$example" "$work/$name"
  output=$(cd "$work" && printf 'load "%s"\nsave "saved.bas"\n' "$name" | "$kiplo" | tail -n +3)
  if [ "$output" = "OK
OK" ] && cmp -s "$work/$name" "$work/saved.bas"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $name is not what SAVE writes back"
    printf '%s\n' "$output" | grep -v '^OK$'
    cmp "$work/$name" "$work/saved.bas"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
