#!/usr/bin/env bash
# The installed tree works wherever it is put: installs the build into a temporary prefix as the
# package does, moves the prefix, and uses the moved tool from another folder. The moved tool must
# load the moved plug-in, list the six methods as the build tree does, and round-trip a file.
#
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# verdict WHAT COMMAND...: runs COMMAND and reports it.
verdict() {
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok:   $what"
  else
    echo "FAIL: $what"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  fi
}

cmake --install "$build" --prefix "$work/installed" --strip >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
mv "$work/installed" "$work/moved"
mkdir "$work/elsewhere"
cd "$work/elsewhere" || exit 1
tool=$work/moved/bin/quorvane-host

verdict "the moved tool lists the methods the build tree lists" \
  cmp <("$tool" list) <("$build/tools/quorvane-host" list)
verdict "the moved tool loads the moved plug-in" \
  grep -qE "^plug-in $work/moved/lib[^ ]*/libquorvane\.so [0-9.]+$" <("$tool" --version)
head -c 5000 /dev/urandom >sample
verdict "a file through EncodeBase64 and DecodeBase64 -" \
  bash -c '"$1" call EncodeBase64 sample | "$1" call DecodeBase64 - | cmp - sample' - "$tool"
verdict "the README and the method reference are installed beside each other" \
  test -f "$work/moved/share/doc/Quorvane/README.md" -a -f "$work/moved/share/doc/Quorvane/docs/methods.md"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
