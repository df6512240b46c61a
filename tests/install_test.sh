#!/usr/bin/env bash
# The installed tree works wherever it is put: installs the build into a temporary prefix with a
# plain `cmake --install` (which strips), moves the prefix, and checks the moved tree
# (installed_tree.sh): exactly bin/quorvane-host, lib/quorvane/libquorvane.so and the documents in
# share/doc/quorvane/, with the moved tool loading the moved plug-in from another folder.
#
# Usage: install_test.sh BUILD_DIR   (a build folder configured with a prefix other than /usr)
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
source "$(dirname "$0")/installed_tree.sh"

cmake --install "$build" --prefix "$work/installed" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
mv "$work/installed" "$work/moved"
check_tree "moved install" "$work/moved" "$(configured_version "$build")" "$build/tools/quorvane-host" \
  bin lib/quorvane share/doc/quorvane

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
