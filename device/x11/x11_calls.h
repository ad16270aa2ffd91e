// The calls the X11 screen window and key pad make into the window libraries
// (Xlib, XInput, Xft, fontconfig), as pointers in one table. The libraries are
// opened only when a display is set, so a run without one loads none of them.
#pragma once
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <fontconfig/fontconfig.h>

// ORDER: indexes x11_libraries in screen_window_x11.cpp.
enum X11Library : int {
  LIBRARY_X11,
  LIBRARY_XI,
  LIBRARY_XFT,
  LIBRARY_FONTCONFIG,
};

#ifdef KIPLO_HAVE_IO_ERROR_EXIT_HANDLER
#define X11_EXIT_HANDLER_CALLS(CALL) CALL(LIBRARY_X11, XSetIOErrorExitHandler)
#else
#define X11_EXIT_HANDLER_CALLS(CALL)
#endif

// Every call, with the library that has it. One list makes the table's
// fields, their types (from the libraries' own headers) and the names to
// look up, so the three cannot drift apart.
#define X11_CALLS(CALL)                        \
  CALL(LIBRARY_X11, XOpenDisplay)              \
  CALL(LIBRARY_X11, XCloseDisplay)             \
  CALL(LIBRARY_X11, XSetErrorHandler)          \
  CALL(LIBRARY_X11, XSetIOErrorHandler)        \
  X11_EXIT_HANDLER_CALLS(CALL)                 \
  CALL(LIBRARY_X11, XPending)                  \
  CALL(LIBRARY_X11, XNextEvent)                \
  CALL(LIBRARY_X11, XCheckTypedWindowEvent)    \
  CALL(LIBRARY_X11, XSendEvent)                \
  CALL(LIBRARY_X11, XFlush)                    \
  CALL(LIBRARY_X11, XFree)                     \
  CALL(LIBRARY_X11, XInternAtom)               \
  CALL(LIBRARY_X11, XGetWindowProperty)        \
  CALL(LIBRARY_X11, XChangeProperty)           \
  CALL(LIBRARY_X11, XCreateWindow)             \
  CALL(LIBRARY_X11, XDestroyWindow)            \
  CALL(LIBRARY_X11, XMapWindow)                \
  CALL(LIBRARY_X11, XResizeWindow)             \
  CALL(LIBRARY_X11, XSelectInput)              \
  CALL(LIBRARY_X11, XStoreName)                \
  CALL(LIBRARY_X11, XSetClassHint)             \
  CALL(LIBRARY_X11, XSetWMHints)               \
  CALL(LIBRARY_X11, XSetWMProtocols)           \
  CALL(LIBRARY_X11, XCreatePixmap)             \
  CALL(LIBRARY_X11, XFreePixmap)               \
  CALL(LIBRARY_X11, XCreateGC)                 \
  CALL(LIBRARY_X11, XFreeGC)                   \
  CALL(LIBRARY_X11, XCopyArea)                 \
  CALL(LIBRARY_X11, XLookupString)             \
  CALL(LIBRARY_X11, XKeysymToKeycode)          \
  CALL(LIBRARY_X11, XQueryKeymap)              \
  CALL(LIBRARY_X11, XQueryExtension)           \
  CALL(LIBRARY_X11, XRefreshKeyboardMapping)   \
  CALL(LIBRARY_X11, XGetEventData)             \
  CALL(LIBRARY_X11, XFreeEventData)            \
  CALL(LIBRARY_XI, XIQueryVersion)             \
  CALL(LIBRARY_XI, XISelectEvents)             \
  CALL(LIBRARY_XFT, XftDefaultSubstitute)      \
  CALL(LIBRARY_XFT, XftFontOpenPattern)        \
  CALL(LIBRARY_XFT, XftFontClose)              \
  CALL(LIBRARY_XFT, XftCharExists)             \
  CALL(LIBRARY_XFT, XftTextExtents32)          \
  CALL(LIBRARY_XFT, XftColorAllocValue)        \
  CALL(LIBRARY_XFT, XftDrawCreate)             \
  CALL(LIBRARY_XFT, XftDrawChange)             \
  CALL(LIBRARY_XFT, XftDrawDestroy)            \
  CALL(LIBRARY_XFT, XftDrawRect)               \
  CALL(LIBRARY_XFT, XftDrawCharFontSpec)       \
  CALL(LIBRARY_XFT, XftDrawSetClipRectangles)  \
  CALL(LIBRARY_XFT, XftDrawSetClip)            \
  CALL(LIBRARY_FONTCONFIG, FcNameParse)        \
  CALL(LIBRARY_FONTCONFIG, FcConfigSubstitute) \
  CALL(LIBRARY_FONTCONFIG, FcFontMatch)        \
  CALL(LIBRARY_FONTCONFIG, FcFontSort)         \
  CALL(LIBRARY_FONTCONFIG, FcFontRenderPrepare)\
  CALL(LIBRARY_FONTCONFIG, FcFontSetDestroy)   \
  CALL(LIBRARY_FONTCONFIG, FcPatternDestroy)   \
  CALL(LIBRARY_FONTCONFIG, FcPatternDuplicate) \
  CALL(LIBRARY_FONTCONFIG, FcPatternDel)       \
  CALL(LIBRARY_FONTCONFIG, FcPatternAddDouble) \
  CALL(LIBRARY_FONTCONFIG, FcPatternGetCharSet)\
  CALL(LIBRARY_FONTCONFIG, FcCharSetHasChar)   \
  CALL(LIBRARY_FONTCONFIG, FcFini)

struct X11Calls {
#define X11_CALL_FIELD(library, name) decltype(&::name) name;
  X11_CALLS(X11_CALL_FIELD)
#undef X11_CALL_FIELD
};

// Filled by load_x11_calls; unusable (all null) until it has returned true.
extern X11Calls x11;

// Opens the window libraries and looks every call up. Returns false when a
// library or a call is missing, which leaves the program without a window
// as if no display were set. Called once, by the window thread before its
// first X call.
bool load_x11_calls();
