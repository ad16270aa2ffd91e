# What PRINT, LOCATE and CLS leave in the screen window's grid: one table of
# cases for the interpreter's window on X11 and the Windows program's under
# Wine. Sourced after console_fixture.sh.

# Each case: the typed line, then the cells that must hold ink and no others.
grid_cases=(
  'print "HELLO"|0,0 1,0 2,0 3,0 4,0'
  'locate 26,3:print "ABCD"|26,3 27,3 0,4 1,4'
  'locate 0,6:print 1,2,3,4|0,6 8,6 16,6 24,6'
  'locate 20,7:print ,"T"|0,8'
  'locate 30,-2:print "Z";|27,0'
  'locate -5,100:print "Z";|0,17'
  'locate 5,9:print chr 0x82A0;"A"|5,9 6,9'
  'locate 27,10:print chr 0x82A0;"A"|27,10 0,11'
  $'locate 0,12:print "A\tB"|0,12 2,12'
  'for I=1 to 18:print I:next|0,0 0,1 0,2 0,3 0,4 0,5 0,6 0,7 0,8 1,8 0,9 1,9 0,10 1,10 0,11 1,11 0,12 1,12 0,13 1,13 0,14 1,14 0,15 1,15 0,16 1,16'
  'print "GONE":cls|'
)

# Runs every case against the window [window], each after a CLS.
check_grid_cases() {
  local window=$1 case typed expected
  for case in "${grid_cases[@]}"; do
    typed=${case%|*}
    expected=$(ink_map ${case#*|})
    ask "cls" >/dev/null
    ask "$typed" >/dev/null
    check "$typed" "$expected" "$(settle "$expected" cell_map "$window")"
  done
}

# Letters, kana and kanji, each with blank cells around it: A and g, the
# kana a and i and the half-width katakana a, and two kanji. Each must draw
# ink in its own cell and nowhere else, and no two the same glyph: a font
# that lacks a kind of character draws the same box for each of them.
glyph_cells=(1,3 3,3 5,3 7,3 9,3 11,3 13,3)
glyph_line='cls:locate 1,3:print "A g ";chr 0x82A0;" ";chr 0x82A2;" ";chr 0xB1;" ";chr 0x8ABF;" ";chr 0x8E9A'

# Runs the glyph line in [window]; [label] names the system it runs on.
check_glyph_cells() {
  local window=$1 label=$2 expected cell
  ask "$glyph_line" >/dev/null
  expected=$(ink_map "${glyph_cells[@]}")
  check "$label: letters, kana and kanji each in its own cell" "$expected" "$(settle "$expected" cell_map "$window")"
  check "$label: seven different glyphs" 7 "$(for cell in "${glyph_cells[@]}"; do
    "$PROBE" cell "$window" "${cell%,*}" "${cell#*,}"; done | sort -u | wc -l)"
}
