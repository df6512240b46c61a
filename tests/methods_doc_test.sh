#!/usr/bin/env bash
# Runs every example of the method reference through the tool, so the document says what the
# plug-in does. An example is a line's code span `METHOD [--option=VALUE]... INPUT` followed by
# " gives " and a code span `OUTPUT`; INPUT and OUTPUT are pieces 'TEXT' or 'TEXT'*N (N copies),
# side by side, with the escapes of printf's %b (\r, \n, \t, \\, \xHH). Anything else that looks
# like an example fails the test, so a typo cannot drop one unnoticed.
#
# Usage: methods_doc_test.sh TOOL DOCUMENT
set -uo pipefail
tool=$(realpath "$1")
document=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
examples=0

# bytes PIECES FILE: writes the quoted pieces ('text' or 'text'*N) to FILE; fails on anything else.
bytes() {
  local pieces=$1 out=$2 copies
  : >"$out"
  while [[ $pieces =~ ^\ *\'([^\']*)\'(\*([0-9]+))?(.*)$ ]]; do
    for ((copies = ${BASH_REMATCH[3]:-1}; copies > 0; copies--)); do printf '%b' "${BASH_REMATCH[1]}" >>"$out"; done
    pieces=${BASH_REMATCH[4]}
  done
  [ -z "${pieces// /}" ]
}

example_shape='^`([A-Za-z0-9]+)((  *--[a-z-]+=[^ `]+)*) ([^`]*)` gives `([^`]*)`$'
while IFS= read -r example; do
  examples=$((examples + 1))
  fields=()
  [[ $example =~ $example_shape ]] && fields=("${BASH_REMATCH[@]}")
  if ((${#fields[@]} == 0)) || ! bytes "${fields[4]}" "$work/input" || ! bytes "${fields[5]}" "$work/want"; then
    echo "FAIL: not an example's shape: $example"
    failures=$((failures + 1))
    continue
  fi
  read -ra options <<<"${fields[2]}"
  if "$tool" call "${fields[1]}" "${options[@]}" "$work/input" >"$work/got" 2>"$work/err" &&
    cmp -s "$work/got" "$work/want"; then
    echo "ok:   $example"
  else
    echo "FAIL: $example"
    echo "    got: $(od -An -c "$work/got" | tr -s ' ' | head -c 400)"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  fi
done < <(grep -o '`[^`]*` gives `[^`]*`' "$document")

if [ "$examples" -eq 0 ]; then
  echo "FAIL: no example found in $document"
  failures=1
fi
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
