#!/bin/sh
# script/run starts the interpreter where the user stands, not in the
# checkout: run from another directory, the program it starts sees that
# directory as its own. Checked on a stand-in checkout whose "interpreter"
# prints its working directory, so that the real build tree is left alone.
set -eu
top=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/checkout/script" "$work/checkout/build" "$work/elsewhere"
cp "$top/script/run" "$top/script/deps.sh" "$work/checkout/script/"
cat >"$work/checkout/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(stand_in NONE)
add_custom_target(kiplo)
CMAKE
printf '#!/bin/sh\npwd\n' >"$work/checkout/build/kiplo"
chmod +x "$work/checkout/build/kiplo"
cd "$work/elsewhere"
got=$("$work/checkout/script/run" 2>/dev/null)
if [ "$got" != "$(pwd)" ]; then
  echo "script/run started the interpreter in '$got', not in '$(pwd)'"
  exit 1
fi
echo "ok: script/run keeps the caller's directory"
