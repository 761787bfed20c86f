#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop needs of it, and that the
# installed program finds its help page there:
#   install_check.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
sh "$here/installed_tree_check.sh" "$prefix"
echo "installed tree is complete"
