#!/usr/bin/env bash
# The Windows program's screen window and key pad under Wine, whose X11 driver
# shows it on a private Xvfb server: the window as Windows sees it (through
# win32_probe under the same Wine), what it shows (through x11_probe, since
# Wine's window is an X window), typed and held buttons with the window
# focused (Wine reports keys only to its own windows), the ignored close
# request and EXIT. A window of win32_probe stands for the console the
# program is started from. The letters, kana and kanji are drawn on each
# system's code page, and with a Japanese font that has no letters as Wine's
# only one (FONTS_PREFIX, made by wine_prefix.sh start-fallback-fonts).
# Usage: window_tests.sh KIPLO_EXE WIN32_PROBE_EXE X11_PROBE FONTS_PREFIX
# (with WINEPREFIX and a running wineserver from the test fixture);
# kiplo_held_window.exe is taken from beside WIN32_PROBE_EXE.
set -u
KIPLO=$1
WIN32_PROBE=$2
PROBE=$3
FONTS_PREFIX=$4
. "$(dirname "$0")/../x11/fixture.sh"
command -v wine >/dev/null || { echo "wine is missing: install Debian's wine and wine64" >&2; exit 1; }

# Wine answers more slowly than a Linux program.
MARK_SECONDS=20
KEY_PAUSE=0.3
. "$(dirname "$0")/../x11/console_fixture.sh"
. "$(dirname "$0")/../x11/grid_cases.sh"
. "$(dirname "$0")/../x11/button_cases.sh"

HELD_KIPLO=$(cd "$(dirname "$WIN32_PROBE")" && pwd)/kiplo_held_window.exe

win32_probe() { wine "$WIN32_PROBE" "$@" </dev/null 2>&1 | tr -d '\r'; }
# "gone" or "there": whether the window is gone within [milliseconds].
window_gone() { wine "$WIN32_PROBE" gone "$1" </dev/null >/dev/null 2>&1 && echo gone || echo there; }

# Room for a console window and the screen window side by side.
start_server 1280x1024
# The stand-in has the focus when the program starts, as the console it is
# typed into has. The session's first window brings up Wine's desktop too,
# which can take a while on a loaded machine.
wine "$WIN32_PROBE" stand-in >"$WORK/stand-in.log" 2>&1 </dev/null &
HELPER_PIDS+=($!)
stand_in=$("$PROBE" wait-window "CONSOLE STAND-IN" 30000) || { echo "the stand-in did not appear" >&2; exit 1; }
# Wine takes the system's code page from the locale: 1252 here.
start_client env LC_ALL=C.UTF-8 wine "$KIPLO"
mark
"$PROBE" wait-window "KIPLO TEXT" 30000 >/dev/null || { echo "the window did not appear" >&2; exit 1; }
window=$(find_window)

# --- The window comes up on top, and the focus stays in the console ----------

check "the window above the console's stand-in, which keeps the focus" "foreground stand-in
screen above stand-in yes" "$(win32_probe order)"

# --- The window as Windows sees it, and what it shows ------------------------

check "class, title, style and outer size" "class kiplo_win32text
title KIPLO TEXT
style overlapped
outer 512x424" "$(win32_probe window 5000)"

# Wine's X window is the client area; the 28 x 18 cells of 16 x 16 pixels are
# centred in it with truncating halves, whatever the fonts' sizes.
grid_of_16() {
  local size width height
  size=$("$PROBE" describe "$1" | sed -n 's/^size //p')
  width=${size%x*} height=${size#*x}
  echo "grid $((width / 2 - 224)) $((height / 2 - 144)) $((width / 2 + 224)) $((height / 2 + 144))"
}
grid=$(grid_of_16 "$window")
check "a blank white grid centred on gray" "$grid
cell 16x16
outside gray
$(ink_map)" "$(settle "$grid" eval '"$PROBE" grid "$window" | head -n 1'; "$PROBE" grid "$window" | tail -n +2)"

check_grid_cases "$window"

# The cells' Shift_JIS reaches the fonts whatever Wine's code page.
check_glyph_cells "$window" "code page 1252"
ask 'cls:print "A";chr 0x8140;"A"' >/dev/null
settle "$(ink_map 0,0 2,0)" cell_map "$window" >/dev/null
check "the full-width space draws blank" "ink 0" "$("$PROBE" cell "$window" 1 0 | cut -d' ' -f1-2)"

# --- The close request is ignored -------------------------------------------

win32_probe close >/dev/null
"$PROBE" close "$window"
ask "" >/dev/null
check "the window stays after close requests" "title KIPLO TEXT" "$(win32_probe window 0 | grep title)"

# The program's own message to end its window, posted by another process, is
# ignored too: the window and its keyboard hook stay (held P still breaks below).
# The window would go a second or so later.
win32_probe post-destroy >/dev/null
check "the window stays after a stray end request" "there" "$(window_gone 3000)"

# --- Typed buttons answer "wait", other keys do not --------------------------

check_typed_buttons "$window"

# --- Held buttons, with the window focused ----------------------------------

check_held_buttons
check_held_break

# --- EXIT removes the window ------------------------------------------------

send "exit"
finish_client
check "EXIT ends the program with 0" "exit 0" "$CLIENT_EXIT"
check "the window is gone after EXIT" "gone" "$(window_gone 2000)"

# --- P breaks even when the keyboard hook serves nothing ----------------------

# The held window's thread has installed the hook but serves no messages for
# 10 s, as a hook that Windows has dropped for being slow; P goes down in the
# stand-in, another window of Wine, whose keys the program cannot see either
# way but through the key state. The break must come well within the hold.
mkdir "$WORK/held"
start_client sh -c 'cd "$1" && exec wine "$2"' sh "$WORK/held" "$HELD_KIPLO"
ask "10 goto 10" >/dev/null
send "run"
sleep 0.3
"$PROBE" focus "$stand_in"
xdotool keydown p
wait_for_output "Break in 10" 1 5
check "held P stops 10 GOTO 10 with the hook starved" "Break in 10" "$(grep -a -o "Break in 10" "$CLIENT_LOG")"
xdotool keyup p
touch "$WORK/held/release-window"
send "exit"
finish_client

# --- Started in a console window of its own, the window does not hide it -----

# `start` gives the program a console window of its own, where the platform
# puts the screen window too; the screen window goes beside it.
env LC_ALL=C.UTF-8 wine start /unix "$KIPLO" </dev/null >/dev/null 2>&1
"$PROBE" wait-window "KIPLO TEXT" 30000 >/dev/null || { echo "the started program's window did not appear" >&2; exit 1; }
check "the window beside the program's own console" "console covered 0" "$(win32_probe beside-console | head -n 1)"
check "EXIT typed into that console ends the program" "gone" "$(window_gone 10000)"

# --- Other systems: letters, kana and kanji in their cells --------------------

# Starts the program with [command...] before wine, for the system [label],
# checks its cells against [cell] (the cell size, or a start of it), draws the
# glyph line and ends it.
check_system() {
  local label=$1 cell=$2
  shift 2
  start_client "$@" wine "$KIPLO"
  mark
  "$PROBE" wait-window "KIPLO TEXT" 30000 >/dev/null || { echo "the $label window did not appear" >&2; exit 1; }
  window=$(find_window)
  check "$label: cells of $cell" "cell $cell" "$("$PROBE" grid "$window" | sed -n "s/^\(cell $cell\).*/\1/p")"
  check_glyph_cells "$window" "$label"
  send "exit"
  finish_client
  check "$label: EXIT ends the program with 0" "exit 0" "$CLIENT_EXIT"
}

# The locales are made by script/deps.sh when it runs as root.
have_locale() { locale -a 2>/dev/null | grep -qix "$1"; }

if have_locale en_US.utf8; then
  check_system "code page 1252 in en_US" 16x16 env LC_ALL=en_US.UTF-8
else
  echo "SKIP: no en_US.UTF-8 locale, so the drawing in en_US is not tested"
fi

# The default font draws the cells' own bytes, in cells as wide as its
# full-width characters.
if have_locale ja_JP.utf8; then
  check_system "code page 932" 16x env LC_ALL=ja_JP.UTF-8
else
  echo "SKIP: no ja_JP.UTF-8 locale, so the drawing on code page 932 is not tested"
fi

# A Japanese font without letters as the only one: the letters come from
# another face, in the same 16 x 16 cells.
check_system "a Japanese font without letters" 16x16 \
  env LC_ALL=C.UTF-8 WINEPREFIX="$FONTS_PREFIX" FONTCONFIG_FILE="$FONTS_PREFIX-fonts/fonts.conf"

finish
