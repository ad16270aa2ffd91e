// The size of the device's screen in cells, the one layout that the screen
// model (text_screen.h) and the window's copy of its cells (screen_window.h)
// share.
#pragma once

constexpr int SCREEN_COLUMNS = 28;
constexpr int SCREEN_ROWS = 18;
