# The checks of the test scripts, sourced by them (bash): check records one
# expectation and shows expected and actual side by side when they differ;
# finish prints the closing "N passed, N failed" and fails if any failed.
passed=0
failed=0

# Records one check: [name], then the expected and the actual text.
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s (%s line %s)\n' "$1" "${BASH_SOURCE[1]##*/}" "${BASH_LINENO[0]}"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^</  expected:/; s/^>/  actual:  /' | grep -v '^---'
  fi
}

finish() {
  printf '%d passed, %d failed\n' "$passed" "$failed"
  [ "$failed" -eq 0 ]
}
