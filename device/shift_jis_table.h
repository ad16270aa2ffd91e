// The data of code page 932, made by tools/make-shift-jis-table into
// shift_jis_table.cpp. Only shift_jis.cpp reads it; shift_jis.h is what
// everything else uses.
#pragma once
#include <cstddef>
#include <cstdint>

// The lead bytes (0x81 to 0x9F, then 0xE0 to 0xFC) and the trail bytes (0x40
// to 0xFC but 0x7F) of the double-byte codes, in order.
constexpr size_t SHIFT_JIS_LEADS = 60;
constexpr size_t SHIFT_JIS_TRAILS = 188;

// The character of every double-byte code as a Unicode code point, by lead
// and trail byte; 0 where the code stands for none.
extern const uint16_t SHIFT_JIS_DOUBLE_BYTE[SHIFT_JIS_LEADS][SHIFT_JIS_TRAILS];

// The double-byte code each character is written with, in the order of the
// characters it stands for: one code for each character, the preferred one
// where several codes stand for it.
extern const uint16_t SHIFT_JIS_CODE_BY_CHARACTER[];
extern const size_t SHIFT_JIS_CHARACTERS;
