# Sourced by script/run and script/test: makes sure the Debian packages the
# build needs are installed, installing them when running as root.
kiplo_require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || {
      echo "apt-get could not install: ${missing[*]}" >&2
      return 1
    }
  else
    echo "Please install these Debian packages first (as root):" >&2
    echo "  apt-get update && apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# What building the interpreter needs; the Japanese font lets the screen
# window draw double-byte characters, and libedit gives the console line
# editing and history at a terminal.
KIPLO_BUILD_PACKAGES=(g++ cmake make pkg-config libx11-dev libxft-dev libxi-dev libfontconfig-dev
  libfreetype-dev libedit-dev fonts-ipafont-gothic)
# What the tests need on top: GoogleTest, a private X server with a window
# manager and a key sender for the window tests, Python for the tests that
# drive the console through a pseudo-terminal, and clang with its runtime
# (only recommended by clang, and recommendations are not installed) for the
# fuzz target.
KIPLO_TEST_PACKAGES=(libgtest-dev xvfb xdotool openbox python3 clang libclang-rt-14-dev)
# The install test builds a Debian package, formats the manual page and
# checks the package with lintian.
KIPLO_TEST_PACKAGES+=(dpkg-dev groff-base lintian)
# The font tests' hard case: a CJK fallback font without Latin letters (one
# that common packages pull in) beside a Latin monospace font, and the
# fontconfig tools that find them.
KIPLO_TEST_PACKAGES+=(fonts-droid-fallback fonts-dejavu-core fontconfig)
# What the Windows build and its tests under Wine need: the mingw-w64 cross
# compiler, Wine for 64-bit programs and the fonts Wine draws its own text
# with, and zip for the package for Windows.
KIPLO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 wine wine64 fonts-wine locales zip)

# Wine takes its code page from the locale: the window tests draw on code
# page 932 in a Japanese one and on 1252 in an American one as well as in
# C.UTF-8. Made when missing and running as root; otherwise those tests are
# skipped.
kiplo_make_locales() {
  local name
  for name in ja_JP en_US; do
    locale -a 2>/dev/null | grep -qix "$name.utf8" && continue
    [ "$(id -u)" -eq 0 ] || continue
    localedef -i "$name" -f UTF-8 "$name.UTF-8" 2>/dev/null || echo "could not make the $name.UTF-8 locale" >&2
  done
}

# What the browser page needs: the WebAssembly compiler (npm brings the
# console's terminal), and for its tests a browser of each engine: Chromium
# and Firefox run headless; WebKit's WebDriver (with WebKitGTK's
# MiniBrowser) draws on a private X server.
KIPLO_WEB_PACKAGES=(emscripten cmake make)
KIPLO_WEB_TEST_PACKAGES=(chromium firefox-esr webkit2gtk-driver xvfb fonts-ipafont-gothic)

# npm comes with some builds of node; Debian packages it on its own.
kiplo_require_npm() {
  command -v npm >/dev/null 2>&1 || kiplo_require_packages npm
}
