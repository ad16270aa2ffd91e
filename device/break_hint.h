// The one byte the break test reads before every statement: nonzero while the
// break button may be down. The console (console.cpp) owns the bits of a
// Ctrl-C and of the end of the session, the key pad (keypad.cpp and each
// platform's) the others, each changing only its own; the break test scans
// the keys only when a bit is set.
#pragma once
#include <atomic>
#include <cstdint>

inline std::atomic<uint8_t> break_hint{0};
constexpr uint8_t BREAK_HINT_CONSOLE = 0x01;  // a Ctrl-C waits to be taken
constexpr uint8_t BREAK_HINT_KEY = 0x02;      // the break key may be held
constexpr uint8_t BREAK_HINT_END = 0x04;      // the session is to end (SIGTERM, SIGHUP); never taken
constexpr uint8_t BREAK_HINT_KEY_SEEN = 0x08; // a platform's periodic look saw the break key held (Windows)
constexpr uint8_t BREAK_HINT_TURNS = 0x10;    // the break test gives the browser its turns (single-thread page); for good
