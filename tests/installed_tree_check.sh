#!/bin/sh
# Checks an installed tree below PREFIX (from `cmake --install` or an unpacked package): every
# file a desktop needs, each checked by the desktop's own validators, the manual page's
# sections, and that the installed program finds its help page beside itself.
#   installed_tree_check.sh PREFIX
set -eu
prefix=$1
share=$prefix/share
fail() { echo "$*"; exit 1; }
for f in bin/torvelle share/torvelle/torvelle.html share/man/man1/torvelle.1.gz \
         share/doc/torvelle/copyright share/doc/torvelle/changelog.gz \
         share/applications/org.torvelle.Torvelle.desktop \
         share/metainfo/org.torvelle.Torvelle.metainfo.xml \
         share/icons/hicolor/16x16/apps/torvelle.xpm share/icons/hicolor/32x32/apps/torvelle.xpm \
         share/icons/hicolor/48x48/apps/torvelle.png share/icons/hicolor/64x64/apps/torvelle.png \
         share/icons/hicolor/128x128/apps/torvelle.png share/icons/hicolor/scalable/apps/torvelle.svg; do
  [ -s "$prefix/$f" ] || fail "missing or empty: $f"
done
for size in 48 64 128; do
  file "$share/icons/hicolor/${size}x${size}/apps/torvelle.png" | grep -q "PNG image data, $size x $size" ||
    fail "icon ${size}x${size} is not a $size x $size PNG"
done
for size in 16 32; do
  file "$share/icons/hicolor/${size}x${size}/apps/torvelle.xpm" | grep -q "X pixmap" ||
    fail "icon ${size}x${size} is not an X pixmap"
  grep -q "\"$size $size " "$share/icons/hicolor/${size}x${size}/apps/torvelle.xpm" ||
    fail "icon ${size}x${size} is not $size x $size"
done

# The manual page: its sections, and groff finds nothing wrong in it.
man=$(mktemp)
trap 'rm -f "$man"' EXIT
zcat "$share/man/man1/torvelle.1.gz" > "$man"
grep -q '^\.TH TORVELLE 1 ' "$man" || fail "man page without its title"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "SCRIPT COMMANDS" FILES ENVIRONMENT \
               "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^\.SH \"\?$section\"\?\$" "$man" || fail "man page without $section"
done
for option in script preset presets user\\\\-presets fullscreen fps; do
  grep -q "\\\\-\\\\-$option" "$man" || fail "man page without --$option"
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page warnings: $warnings"

desktop-file-validate "$share/applications/org.torvelle.Torvelle.desktop"
grep -q '^Exec=torvelle --user-presets$' "$share/applications/org.torvelle.Torvelle.desktop" ||
  fail "the desktop entry does not keep presets in the user's data folder"
appstreamcli validate --no-net "$share/metainfo/org.torvelle.Torvelle.metainfo.xml" >/dev/null

# The installed program opens the installed help page, from any current directory.
out=$(cd / && printf 'click IDC_HELP_BUTTON\n' | "$prefix/bin/torvelle" --script -)
page=$(cd "$share/torvelle" && pwd -P)/torvelle.html
[ "$out" = "open $page" ] || fail "the help button gave '$out', not 'open $page'"
