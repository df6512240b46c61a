#!/usr/bin/env bash
# Every key the plug-in can ask the host for is named in docs/hosting.md, in a code span as
# `"KEY"`: the keys of the wrapper fixture, of the wrapper table, and of the plug-in's own resolver
# calls (the entry point, the routines the methods call, the hand-written wrappers); and the
# DefineEncoding declaration the decoders look up, byte for byte.
#
# Usage: hosting_doc_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
document=docs/hosting.md
failures=0

# The sources of keys, one key a line (the empty key included).
fixture_keys() { grep -v '^#' tests/fixtures/wrapper_keys.txt | sed -n 's/.*"\([^"]*\)"$/\1/p'; }
table_keys() { sed -n 's/^QV_WRAPPER(.*"\([^"]*\)")$/\1/p' host/wrapper_table.inc; }
# The calls that hand a key to the resolver: its last quoted text is the key.
own_call_keys() {
  grep -ohE '(resolve|resolver|register_with_table|element_proc)\(.*"[^"]*"' host/*.h host/*.cpp plugin/*.cpp |
    sed 's/.*"\([^"]*\)"$/\1/'
}

keys=()
for source in fixture_keys table_keys own_call_keys; do
  mapfile -t found < <("$source")
  if ((${#found[@]} == 0)); then
    echo "FAIL: $source finds no key"
    failures=$((failures + 1))
  fi
  keys+=("${found[@]}")
done
mapfile -t keys < <(printf '%s\n' "${keys[@]}" | LC_ALL=C sort -u)
for key in "${keys[@]}"; do
  if ! grep -qF -- "\`\"$key\"\`" "$document"; then
    echo "FAIL: key \"$key\" is not in $document"
    failures=$((failures + 1))
  fi
done
echo "checked ${#keys[@]} keys"

declaration=$(grep -oE '"DefineEncoding\([^"]*"' host/define_encoding.cpp | tr -d '"')
if [ -z "$declaration" ] || ! grep -qF -- "\`$declaration\`" "$document"; then
  echo "FAIL: the DefineEncoding declaration ${declaration:-(not found in host/define_encoding.cpp)} is not in $document"
  failures=$((failures + 1))
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
