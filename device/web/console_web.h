// What the console of the threaded page and the page's start-up agree on,
// printed into the page's device.js (tools/device_js.cpp).
#pragma once
#include <cstdint>

// The answer to a console read while the page has still to give one: the
// page stores the line's length, or -1 at the end of the input, in its
// place. The page looks for it to see that the interpreter waits for a line.
constexpr int32_t LINE_ASKED = -2;
