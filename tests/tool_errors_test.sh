#!/usr/bin/env bash
# The command-line tool under bad use: every error gives one line on standard error, nothing on
# standard output, and exit status 2 for a usage error or 1 for any other failure. Help, versions,
# both forms of option values and the FILE operand work as a shell user expects. Binary input,
# zero bytes included, goes through unchanged.
#
# Usage: tool_errors_test.sh TOOL PLUGIN_WITHOUT_ENTRY_POINT
set -uo pipefail
tool=$(realpath "$1")
no_entry=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS MESSAGE ARGS...: runs the tool on $work/input and checks status and stderr, where
# MESSAGE is an extended regular expression for the text after "quorvane-host: ".
expect() {
  local status=$1 message=$2
  shift 2
  "$tool" "$@" <"$work/input" >"$work/out" 2>"$work/err"
  check "$?" "$status" "$message" "$*"
}

# check GOT WANT MESSAGE WHAT: judges a run whose output is in $work/out and $work/err.
check() {
  local got=$1 status=$2 message=$3 what=$4 problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, not $status")
  [ -s "$work/out" ] && problems+=("$(wc -c <"$work/out") bytes on standard output")
  [ "$(wc -l <"$work/err")" -eq 1 ] || problems+=("$(wc -l <"$work/err") lines on standard error")
  grep -qE "^quorvane-host: ($message)" "$work/err" || problems+=("not the message /$message/")
  if ((${#problems[@]})); then
    echo "FAIL: $what: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok:   $what -> $(cat "$work/err")"
  fi
}

# same WHAT COMMAND... -- COMMAND...: both commands succeed with the same standard output.
same() {
  local what=$1 first=() second=()
  shift
  while [ "$1" != -- ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  if "${first[@]}" >"$work/first" 2>"$work/err" && "${second[@]}" >"$work/second" 2>>"$work/err" &&
    [ -s "$work/first" ] && cmp -s "$work/first" "$work/second"; then
    echo "ok:   $what"
  else
    echo "FAIL: $what: the outputs differ or a command failed"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  fi
}

# shows WHAT PATTERN ARGS...: the tool succeeds silently on standard error, and each line of
# PATTERN (extended regular expressions) matches a line of its standard output.
shows() {
  local what=$1 patterns=$2 missing=()
  shift 2
  if ! "$tool" "$@" <"$work/input" >"$work/out" 2>"$work/err" || [ -s "$work/err" ]; then
    missing+=("failed or wrote to standard error")
  fi
  while IFS= read -r pattern; do
    grep -qE -- "$pattern" "$work/out" || missing+=("no line /$pattern/")
  done <<<"$patterns"
  if ((${#missing[@]})); then
    echo "FAIL: $what: $(IFS=';'; echo "${missing[*]}")"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok:   $what"
  fi
}

printf 'hello' >"$work/input"
printf 'Notes, not a shared object: long enough that the loader reads a whole ELF header.\n' >"$work/notes.txt"
# A shared object of the wrong word size.
printf 'void MIVOPluginMain(void* resolver) { (void)resolver; }\n' >"$work/plugin64.c"
cc -m64 -shared -fPIC -o "$work/plugin64.so" "$work/plugin64.c" || { echo "FAIL: cannot build a 64-bit .so"; exit 1; }

# Help and versions, on standard output with status 0.
help_lines='^Usage: quorvane-host .*list$
call METHOD .*\[FILE\]
--plugin=PATH
--host-version=V
EncodeBase64 \[--line-wrap=N\]
DecodeURLComponent \[--encoding=NAME\]
CR LF
^Exit status'
shows "--help" "$help_lines" --help
shows "-h" "$help_lines" -h
shows "--help after options" "$help_lines" --runtime --host-version 5.0 --help
shows "--version" '^quorvane-host [0-9]+\.[0-9]+\.[0-9]+$
^plug-in /.*/libquorvane\.so [0-9]+\.[0-9]+\.[0-9]+$' --version
version=$("$tool" --version)
[ "$(sed -n '1s/.* //p' <<<"$version")" = "$(sed -n '2s/.* //p' <<<"$version")" ] &&
  echo "ok:   the tool and the plug-in file have one version" ||
  { echo "FAIL: versions differ: $version"; failures=$((failures + 1)); }

# Option values attached with "=", and FILE operands.
printf 'the bytes of a file, long enough for a line break at 64 characters, and a few more' >"$work/data"
same "--line-wrap=64 is --line-wrap 64" "$tool" call EncodeBase64 --line-wrap=64 "$work/data" -- \
  "$tool" call EncodeBase64 --line-wrap 64 "$work/data"
same "call EncodeBase64 FILE reads FILE" "$tool" call EncodeBase64 "$work/data" -- \
  bash -c '"$1" call EncodeBase64 <"$2"' - "$tool" "$work/data"
"$tool" call EncodeBase64 --line-wrap=8 "$work/data" >"$work/data.b64"
same "call DecodeBase64 - reads standard input" bash -c '"$1" call DecodeBase64 - <"$2"' - "$tool" "$work/data.b64" -- \
  cat "$work/data"
same "--encoding=UTF-8 and a file after it" "$tool" call DecodeBase64 --encoding=UTF-8 "$work/data.b64" -- \
  cat "$work/data"
same "-- ends the options" bash -c 'cd "$1" && cp data ./-x && "$2" call EncodeURLComponent -- -x' - "$work" "$tool" -- \
  "$tool" call EncodeURLComponent "$work/data"
same "--host-version=2008.05 and --plugin=PATH" "$tool" --host-version=2008.05 --plugin="$(sed -n '2s/^plug-in \(.*\) [^ ]*$/\1/p' <<<"$version")" list -- \
  "$tool" list

# Usage errors.
expect 2 "usage: "
expect 2 "unknown option -x" -x list
expect 2 "--help takes no value" --help=yes
expect 2 "--runtime takes no value" --runtime=1 list
expect 2 "--host-version takes a number" --host-version= list
expect 2 "extra operand $work/data after $work/data" call EncodeBase64 "$work/data" "$work/data"
expect 2 "unknown option --line-wrap for EncodeURLComponent" call EncodeURLComponent --line-wrap=4
expect 2 "unknown command frobnicate" frobnicate
expect 2 "list takes no arguments" list EncodeBase64
expect 2 "call needs a method name" call
expect 2 "unknown option --verbose" --verbose list
expect 2 "--plugin needs a value" --plugin
expect 2 "--host-version needs a value" --host-version
expect 2 "--host-version takes a number" --host-version 2008.05x list
expect 2 "--host-version takes a number" --host-version '' list
expect 2 "unknown method EncodeBase65" call EncodeBase65
expect 2 "unknown option --encoding for EncodeBase64" call EncodeBase64 --encoding UTF-8
expect 2 "unknown option --line-wrap for EncodeURLComponent" call EncodeURLComponent --line-wrap 4
expect 2 "--line-wrap needs a value" call EncodeBase64 --line-wrap
expect 2 "--encoding needs a value" call DecodeBase64 --encoding
for width in x 7.5 '' 2147483648 -2147483649 1e99 nan; do
  expect 2 "--line-wrap takes a 32-bit integer, not $width\$" call EncodeBase64 --line-wrap "$width"
  expect 2 "--line-wrap takes a 32-bit integer, not $width\$" call EncodeBase64 --line-wrap="$width"
done
expect 2 "unknown encoding KOI8-R" call DecodeQuotedPrintable --encoding KOI8-R
expect 2 "unknown encoding KOI8-R" call DecodeQuotedPrintable --encoding=KOI8-R

# Failures.
expect 1 "method EncodeBase64 was not registered" --host-version 5.0 call EncodeBase64
expect 1 "method DecodeBase64 was not registered" --host-version 5.9 --runtime call DecodeBase64
expect 1 "no plug-in file at $work/missing.so" --plugin "$work/missing.so" list
expect 1 "no plug-in file at $work\$" --plugin "$work" list
expect 1 ".*notes.txt is not a loadable 32-bit plug-in: .*invalid ELF header" --plugin "$work/notes.txt" list
expect 1 ".*plugin64.so is not a loadable 32-bit plug-in: .*wrong ELF class" --plugin "$work/plugin64.so" list
expect 1 "the plug-in has no MIVOPluginMain" --plugin "$no_entry" list
expect 1 "cannot read $work/missing: No such file or directory" call EncodeBase64 "$work/missing"
expect 1 "cannot read $work: Is a directory" call DecodeBase64 "$work"
# --version names the tool's version first, then the plug-in file's, or why it has none.
for plugin in "$work/missing.so:cannot read $work/missing.so: No such file or directory" \
  "$no_entry:.*no_entry_plugin.so carries no Quorvane version note" "$work/notes.txt:.*notes.txt carries no"; do
  "$tool" --plugin "${plugin%%:*}" --version >"$work/version" 2>"$work/err"
  status=$?
  mv "$work/version" "$work/out"
  if grep -qE '^quorvane-host [0-9.]+$' "$work/out"; then : >"$work/out"; fi
  check "$status" 1 "${plugin#*:}" "--plugin ${plugin%%:*} --version"
done
# A plain file name is the file in the current folder, not a search of the library path.
(cd "$work" && expect 1 "notes.txt is not a loadable 32-bit plug-in: $work/notes.txt: invalid ELF header" --plugin notes.txt list)
rm -f "$work/out"
"$tool" call EncodeBase64 <"$work/input" >/dev/full 2>"$work/err"
check "$?" 1 "cannot write standard output" "call EncodeBase64 >/dev/full"
rm -f "$work/out"
"$tool" list >/dev/full 2>"$work/err"
check "$?" 1 "cannot write standard output" "list >/dev/full"
"$tool" call EncodeBase64 <"$work" >"$work/out" 2>"$work/err"
check "$?" 1 "cannot read standard input: Is a directory" "call EncodeBase64 <folder"

# Binary input: every byte value, and runs of zero bytes, through each encoder and back.
{
  for ((b = 0; b < 256; b++)); do printf "\\x$(printf %02x "$b")"; done
  head -c 300 /dev/zero
  printf 'end\0'
} >"$work/binary"
for pair in "EncodeBase64 DecodeBase64" "EncodeQuotedPrintable DecodeQuotedPrintable" \
  "EncodeURLComponent DecodeURLComponent"; do
  read -r encoder decoder <<<"$pair"
  if "$tool" call "$encoder" <"$work/binary" | "$tool" call "$decoder" >"$work/back" &&
    cmp -s "$work/binary" "$work/back"; then
    echo "ok:   $encoder then $decoder: $(wc -c <"$work/binary") bytes unchanged"
  else
    echo "FAIL: $encoder then $decoder changed the bytes"
    failures=$((failures + 1))
  fi
done
# Zero bytes outside escapes are copied by a decoder, not taken as the end of the text.
printf 'a\0%%00b\0' | "$tool" call DecodeURLComponent >"$work/back"
if cmp -s "$work/back" <(printf 'a\0\0b\0'); then
  echo "ok:   DecodeURLComponent keeps zero bytes"
else
  echo "FAIL: DecodeURLComponent lost zero bytes"
  failures=$((failures + 1))
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
