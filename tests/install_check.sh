#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop needs of it:
#   install_check.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
for f in bin/torvelle share/doc/torvelle/torvelle.html share/man/man1/torvelle.1 \
         share/applications/org.torvelle.Torvelle.desktop \
         share/metainfo/org.torvelle.Torvelle.metainfo.xml \
         share/icons/hicolor/16x16/apps/torvelle.xpm share/icons/hicolor/32x32/apps/torvelle.xpm \
         share/icons/hicolor/48x48/apps/torvelle.png share/icons/hicolor/64x64/apps/torvelle.png \
         share/icons/hicolor/128x128/apps/torvelle.png share/icons/hicolor/scalable/apps/torvelle.svg; do
  [ -s "$prefix/$f" ] || { echo "missing or empty: $f"; exit 1; }
done
for size in 48 64 128; do
  file "$share/icons/hicolor/${size}x${size}/apps/torvelle.png" | grep -q "PNG image data, $size x $size" ||
    { echo "icon ${size}x${size} is not a $size x $size PNG"; exit 1; }
done
grep -q '^\.TH TORVELLE "1"' "$share/man/man1/torvelle.1" || { echo "man page without its title"; exit 1; }
grep -q 'script.*FILE' "$share/man/man1/torvelle.1" || { echo "man page without the options"; exit 1; }
desktop-file-validate "$share/applications/org.torvelle.Torvelle.desktop"
appstreamcli validate --no-net "$share/metainfo/org.torvelle.Torvelle.metainfo.xml" >/dev/null
echo "installed tree is complete"
