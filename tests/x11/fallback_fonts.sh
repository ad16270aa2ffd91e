# The hard case of the font tests, sourced by them: a fontconfig
# configuration whose only Japanese font is a CJK fallback font that has no
# Latin letters (Droid Sans Fallback), beside a Latin monospace font (DejaVu
# Sans Mono), under the system's own rules for choosing among fonts. It is
# what a machine without the IPA fonts but with a package that pulls in the
# fallback font offers the window; Wine lends the same fonts to Windows
# programs.

# Writes [dir]/fonts.conf, with links to the two fonts in [dir]/fonts; fails
# when either font is not installed.
make_fallback_fonts() {
  local dir=$1 family file rule
  mkdir -p "$dir/fonts" || return 1
  for family in "Droid Sans Fallback" "DejaVu Sans Mono"; do
    if [ "$(fc-match -f '%{family[0]}' "$family" 2>/dev/null)" != "$family" ]; then
      echo "the font $family is missing: install Debian's fonts-droid-fallback and fonts-dejavu-core" >&2
      return 1
    fi
    file=$(fc-match -f '%{file}' "$family")
    ln -sf "$file" "$dir/fonts/"
  done
  {
    printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n'
    printf '  <dir>%s/fonts</dir>\n  <cachedir>%s/cache</cachedir>\n' "$dir" "$dir"
    # The user's own fonts (50-user.conf) stay out.
    for rule in /etc/fonts/conf.d/*.conf; do
      case $rule in *-user.conf) continue ;; esac
      printf '  <include ignore_missing="yes">%s</include>\n' "$rule"
    done
    printf '</fontconfig>\n'
  } >"$dir/fonts.conf"
}
