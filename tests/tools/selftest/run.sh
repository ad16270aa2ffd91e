#!/bin/sh
# Checks the transcript runner against the stand-in interpreter: pass.txt must pass
# whole, and each case of fail.txt, and each broken transcript below, must fail at
# its own line with its own message; wrapper.txt passes only under a wrapper, and
# a posix-only case is skipped when asked. Usage: run.sh RUNNER FAKE FAKE_PROBE SELFTEST_DIR
set -u
runner=$1
fake=$2
probe=$3
dir=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runner's temporary directories go here, so that leftovers can be seen.
TMPDIR="$work/tmp"
mkdir "$TMPDIR"
# Set here so that the runner's removal of the display variables is tested.
DISPLAY=:99
WAYLAND_DISPLAY=wayland-9
KIPLO_SELFTEST_MARK=kept
export TMPDIR DISPLAY WAYLAND_DISPLAY KIPLO_SELFTEST_MARK
# Ignored here and so inherited by the runner, which must put it back to the
# default for the interpreter (see the @limit-file-size case of pass.txt).
trap '' XFSZ

problems=0
complain() {
  echo "SELFTEST: $*"
  problems=$((problems + 1))
}

# Runs the runner and keeps its output in $out and its status in $rc.
run() {
  out=$("$runner" "$@" 2>&1)
  rc=$?
}

# Fails the self-test unless the last run printed the fixed string $2; $1 names the check.
expect_text() {
  case $out in
    *"$2"*) ;;
    *) complain "$1: output lacks \"$2\"" ; printf '%s\n' "$out" | sed 's/^/    /' | head -40 ;;
  esac
}

# The line of $2 that is exactly $1, which must be there once; "+N" instead
# means N lines below the header of case $3.
line_of() {
  case $1 in
    +*) found=$(grep -n -- "^=== $3 " "$2" | cut -d: -f1)
        [ -n "$found" ] && found=$((found ${1}))
        ;;
    *) found=$(grep -nxF -- "$1" "$2" | cut -d: -f1) ;;
  esac
  if [ "$(printf '%s\n' "$found" | grep -c .)" != 1 ]; then
    complain "the line \"$1\" is not in $2 exactly once"
    found=0
  fi
  printf '%s' "$found"
}

# --- Everything in pass.txt passes.
run --kiplo "$fake" --probe "$probe" "$dir/pass.txt"
[ "$rc" = 0 ] || complain "pass.txt: runner exit status $rc"
last=$(printf '%s\n' "$out" | tail -n 1)
case $last in
  *" passed, 0 failed, 0 skipped") ;;
  *) complain "pass.txt: summary is \"$last\"" ; printf '%s\n' "$out" | sed 's/^/    /' ;;
esac

# --- Each failing case alone: case prefix ~ the line it must blame ~ message ~ how to run it.
# The line is its exact text, or +N for N lines below the case header.
# "cat" stands in for an interpreter without a banner; "noprobe" leaves out --probe;
# "fakeprobe" passes a probe that writes no screen dump.
while IFS='~' read -r name text message mode; do
  [ -n "$name" ] || continue
  kiplo=$fake
  set -- --probe "$probe"
  case $mode in
    cat) kiplo=$(command -v cat) ;;
    noprobe) set -- ;;
    fakeprobe) set -- --probe "$fake" ;;
  esac
  line=$(line_of "$text" "$dir/fail.txt" "$name")
  run --kiplo "$kiplo" "$@" --only "$name " "$dir/fail.txt"
  [ "$rc" = 1 ] || complain "$name: runner exit status $rc, expected 1"
  expect_text "$name" "fail.txt:$line: FAIL [$name "
  expect_text "$name" "$message"
  expect_text "$name" "0 passed, 1 failed"
done <<'EOF'
f01~WRONG~stdout differs~
f02~+5~stdout goes on after the expected output~
f03~missing f03~stdout differs~
f04~a\tb~a b~
f05~@exit 1~exit code 0, expected 1~
f06~=== f06 a nonzero exit when none was expected~exit code 2, expected 0~
f07~=== f07 a crash~killed by signal 11~
f08~=== f08 a hang is killed~timed out after 1 s~
f09~NOT LOOPING~differs from what must be there before !sigint~
f10~+5~timed out after 1 s waiting for the output expected before !sigint~
f11~MORE f11~ended before the output expected before !sigint~
f12~=== f12 stderr output~oops on stderr~
f13~=== f13 a missing banner~does not begin with the two banner lines~cat
f14~@expect-file never.bas~the file never.bas does not exist~
f15~|20 end~the file out.bas differs~
f16~@no-file left.txt~the file left.txt exists~
f17~|HELL0~screen differs from row 1~
f18~+2~screen differs from row 5~
f19~+2~cursor is at 4 3, expected 0 0~
f20~+3~stdout differs~
f21~=== f21 extra stderr before the screen dump~before the dump~
f22~not posix~stdout differs~
f23~@expect-symlink link.txt real.txt~the file link.txt is no symbolic link any more~
f17~+0~needs --probe~noprobe
f19~+0~wrote no screen dump~fakeprobe
EOF

# --- Broken transcripts are reported at the broken line: file text (a printf format) ~ line ~ message.
while IFS='~' read -r text line message; do
  [ -n "$text" ] || continue
  printf "$text" >"$work/broken.txt"
  run --kiplo "$fake" "$work/broken.txt"
  [ "$rc" = 1 ] || complain "broken transcript $line: runner exit status $rc"
  expect_text "broken $line" "broken.txt:$line: transcript error: $message"
  expect_text "broken $line" "0 passed, 1 failed"
done <<'EOF'
# note\nOK\n~2~only comments and blank lines
=== a\n> echo \\q\n~2~unknown escape \q
=== a\nOK\\c more\n~2~\c may only end a line
=== a\n\n|stray\n~3~a '|' line must follow
=== a\n!sigusr1\n~2~unknown directive
=== a\n@screen\n|\\x4\n~3~truncated cell escape
=== a\n@limit-file-size -1\n~2~@limit-file-size needs a number of bytes
=== a\n!wait\n~2~unknown directive
=== a\n@file big.bin size 10 byte 0\n~2~expected @file NAME, NAME lf or NAME raw
=== a\n@posix-only now\n~2~@posix-only takes no arguments
EOF

# --- A posix-only case is not run at all when such cases are skipped, and is
# counted apart; the skip alone counts as a match for --only.
line=$(line_of "=== f22 a posix-only case that fails when it runs" "$dir/fail.txt")
run --kiplo "$fake" --skip-posix-only --only "f22 " "$dir/fail.txt"
[ "$rc" = 0 ] || complain "skipped posix-only case: runner exit status $rc"
expect_text "skipped posix-only case" "fail.txt:$line: SKIP [f22 a posix-only case that fails when it runs] posix-only"
expect_text "skipped posix-only case" "0 passed, 0 failed, 1 skipped"
run --kiplo "$fake" --probe "$probe" --skip-posix-only "$dir/pass.txt"
[ "$rc" = 0 ] || complain "pass.txt skipping posix-only cases: runner exit status $rc"
expect_text "pass.txt skipping posix-only cases" " passed, 0 failed, 2 skipped"

# --- A wrapper starts both programs: given as words to find on PATH, or as a
# relative path, which must still work from inside each case's directory.
run --kiplo "$fake" --probe "$probe" "$dir/wrapper.txt"
[ "$rc" = 1 ] || complain "wrapper.txt without a wrapper: runner exit status $rc"
expect_text "wrapper.txt without a wrapper" "0 passed, 2 failed"
run --kiplo "$fake" --probe "$probe" --wrapper "env  KIPLO_WRAPPED=yes" "$dir/wrapper.txt"
[ "$rc" = 0 ] || complain "--wrapper env: runner exit status $rc"
expect_text "--wrapper env" "2 passed, 0 failed"
printf '#!/bin/sh\nKIPLO_WRAPPED=yes exec "$@"\n' >"$work/wrap.sh"
chmod +x "$work/wrap.sh"
cd "$work" || exit 1
run --kiplo "$fake" --probe "$probe" --wrapper ./wrap.sh "$dir/wrapper.txt"
cd - >/dev/null || exit 1
[ "$rc" = 0 ] || complain "--wrapper ./wrap.sh: runner exit status $rc"
expect_text "--wrapper ./wrap.sh" "2 passed, 0 failed"

# --- A wrapped run that ends having written nothing is tried once more; one
# that does so twice fails as it is.
# (Every case runs in a directory of its own: the flaky wrapper fails every
# other start, the first of each case.)
printf '#!/bin/sh\nif [ -e "%s/failed" ]; then rm "%s/failed"; else : >"%s/failed"; exit 1; fi\nKIPLO_WRAPPED=yes exec "$@"\n' \
  "$work" "$work" "$work" >"$work/flaky.sh"
printf '#!/bin/sh\nexit 1\n' >"$work/dead.sh"
chmod +x "$work/flaky.sh" "$work/dead.sh"
run --kiplo "$fake" --probe "$probe" --wrapper "$work/flaky.sh" "$dir/wrapper.txt"
[ "$rc" = 0 ] || complain "--wrapper failing once: runner exit status $rc"
expect_text "--wrapper failing once" "trying once more"
expect_text "--wrapper failing once" "2 passed, 0 failed"
run --kiplo "$fake" --probe "$probe" --wrapper "$work/dead.sh" "$dir/wrapper.txt"
[ "$rc" = 1 ] || complain "--wrapper always failing: runner exit status $rc"
expect_text "--wrapper always failing" "does not begin with the two banner lines"
expect_text "--wrapper always failing" "0 passed, 2 failed"

# --- A Windows build's text streams: CR LF is read as LF only when asked.
run --kiplo "$fake" --text-streams "$dir/text_streams.txt"
[ "$rc" = 0 ] || complain "--text-streams: runner exit status $rc"
expect_text "--text-streams" "1 passed, 0 failed"
run --kiplo "$fake" "$dir/text_streams.txt"
[ "$rc" = 1 ] || complain "text_streams.txt without --text-streams: runner exit status $rc"
expect_text "text_streams.txt without --text-streams" "0 passed, 1 failed"

# --- A filter that matches nothing is a mistake, not a pass.
run --kiplo "$fake" --only "no such case" "$dir/pass.txt"
[ "$rc" = 1 ] || complain "--only matching nothing: runner exit status $rc"
expect_text "--only matching nothing" "0 passed, 0 failed"

# --- No case leaves its temporary directory behind, whatever became of it.
leftover=$(ls -A "$TMPDIR")
[ -z "$leftover" ] || complain "temporary directories left behind: $leftover"

if [ "$problems" -ne 0 ]; then
  echo "SELFTEST: $problems problem(s)"
  exit 1
fi
echo "SELFTEST: all checks passed"
