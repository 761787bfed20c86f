#!/bin/sh
# Builds the Debian package from the build and checks it as a user's machine would take it:
# its control fields and dependencies, lintian, an install into a scratch root (this machine's
# own packages stay as they are) with the installed tree's checks, and a purge that leaves
# nothing behind.
#   package_check.sh BUILD_DIR [HARDENED]
# With HARDENED 1 (a build with the hardening flags), lintian's notes on missing hardening
# count as failures too.
set -eu
build=$(cd "$1" && pwd)
hardened=${2:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
set -- "$work"/out/torvelle_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no torvelle_*.deb: $(ls "$work/out")"
deb=$1

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = torvelle ] || fail "package name: $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture: $(field Architecture)"
# Worked out from the binary: Qt's widgets, FFmpeg's codecs and the C++ library at least.
for lib in libqt6widgets6 libavcodec libstdc++6 libc6; do
  field Depends | grep -q "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
# The help button needs xdg-open, which nothing the package depends on brings.
field Recommends | grep -qw xdg-utils || fail "Recommends lacks xdg-utils: $(field Recommends)"
# No maintainer scripts: removing the package removes exactly its files.
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE 'preinst|postinst|prerm|postrm'; then
  fail "the package has maintainer scripts"
fi

lintian --fail-on error --display-info --suppress-tags-from-file /dev/null "$deb" \
  > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
if [ "$hardened" = 1 ] && grep -q 'hardening-' "$work/lintian.log"; then
  cat "$work/lintian.log"; fail "the binary lacks hardening a Debian package has"
fi

# A scratch root with a database of its own; the package's dependencies are this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
# Every file is unpacked, also where this machine's dpkg leaves out manual pages or documents.
dpkg_root() {
  dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
       --path-include='*' "$@"
}
dpkg_root --install "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --install failed"; }
sh "$here/installed_tree_check.sh" "$root/usr"
dpkg_root --purge torvelle > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg*' -type f)
[ -z "$left" ] || fail "left behind after the purge: $left"

# The source tarball (make package_source): the repository's files at its top, no build output,
# and it configures by itself.
cpack --config "$build/CPackSourceConfig.cmake" -B "$work/source" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack made no source tarball"; }
mkdir "$work/unpacked"
tar -xzf "$work"/source/torvelle-*-Source.tar.gz -C "$work/unpacked"
set -- "$work"/unpacked/*
[ $# -eq 1 ] && [ -f "$1/CMakeLists.txt" ] || fail "the source tarball's top holds $(ls "$work/unpacked")"
built=$(cd "$1" && find . -name CMakeCache.txt -o -name node_modules -o -name '*.deb' -o -name .git)
[ -z "$built" ] || fail "the source tarball holds build output: $built"
cmake -S "$1" -B "$work/from-source" > "$work/configure.log" 2>&1 ||
  { tail -20 "$work/configure.log"; fail "the source tarball does not configure"; }
echo "package $(basename "$deb") installs, passes lintian and is removed without a trace;" \
  "the source tarball configures"
