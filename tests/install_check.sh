#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop needs of it, and that the
# installed program finds its help page there; and that `make run`'s build (the torvelle target)
# makes every file an install takes from the build tree, so the README's install works after it:
#   install_check.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
sh "$here/installed_tree_check.sh" "$prefix"

if [ -f "$build/build.ninja" ]; then
  needed=$(ninja -C "$build" -t commands torvelle)
  for f in $(grep -o "\"$build/[^\"]*\"" "$build/cmake_install.cmake" | tr -d '"' |
             grep -v -e '/cmake_install\.cmake$' -e 'CMAKE_INSTALL_MANIFEST' -e "^$build/torvelle\$"); do
    printf '%s\n' "$needed" | grep -qF "$f" ||
      { echo "the install takes $f, which building the torvelle target does not make"; exit 1; }
  done
fi
echo "installed tree is complete"
