#!/usr/bin/env bash
# The tool's peak memory for `call` on 100 MB inputs: the input is read once into the host string
# that the method receives, and the result is written from the host string the method built, so
# the peak is their two sizes and the few MiB the process takes anyway. A FILE and a pipe, an
# encoder and a decoder (whose result goes through the host's DefineEncoding).
#
# Usage: tool_memory_test.sh TOOL
set -uo pipefail
tool=$(realpath "$1")
[ -x /usr/bin/time ] || { echo "SKIP: no /usr/bin/time (Debian package time)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
input_bytes=100000000
overhead_kib=$((8 * 1024))
# Zero bytes read from a sparse file take the tool's memory as any others do.
truncate -s "$input_bytes" "$work/input"

# peak WHAT SOURCE ARGS...: runs the tool with ARGS on the input, given as FILE (SOURCE "file") or
# through a pipe ("pipe"), and checks its peak resident memory against the input and its result.
peak() {
  local what=$1 source=$2 result_bytes peak_kib limit_kib
  shift 2
  if [ "$source" = pipe ]; then
    result_bytes=$(/usr/bin/time -o "$work/peak" -f %M "$tool" "$@" < <(cat "$work/input") | wc -c)
  else
    result_bytes=$(/usr/bin/time -o "$work/peak" -f %M "$tool" "$@" "$work/input" | wc -c)
  fi
  peak_kib=$(tail -n 1 "$work/peak")
  limit_kib=$(((input_bytes + result_bytes) / 1024 + overhead_kib))
  if [ "$result_bytes" -gt 0 ] && [ "$peak_kib" -le "$limit_kib" ]; then
    echo "ok:   $what: peak $((peak_kib / 1024)) MiB for $((input_bytes >> 20)) MiB in, $((result_bytes >> 20)) MiB out"
  else
    echo "FAIL: $what: peak $peak_kib KiB, more than $limit_kib KiB, or no result ($result_bytes bytes)"
    failures=$((failures + 1))
  fi
}

peak "EncodeBase64 FILE" file call EncodeBase64
peak "EncodeURLComponent FILE" file call EncodeURLComponent
peak "DecodeURLComponent FILE" file call DecodeURLComponent
peak "EncodeBase64 from a pipe" pipe call EncodeBase64

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
