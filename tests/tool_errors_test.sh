#!/usr/bin/env bash
# The command-line tool under bad use: every error gives one line on standard error, nothing on
# standard output, and exit status 2 for a usage error or 1 for any other failure. Help, versions,
# both forms of option values, the FILE operand and standard input (from where the caller left
# it, through a pipe or a socket) work as a shell user expects. Inputs and results past the host's
# string limit, and memory that runs out, end in one line and status 1. Binary input, zero bytes
# included, goes through unchanged.
#
# Usage: tool_errors_test.sh TOOL PLUGIN_WITHOUT_ENTRY_POINT FAULTY_PLUGIN SANITIZED(0|1)
set -uo pipefail
tool=$(realpath "$1")
no_entry=$(realpath "$2")
faulty=$(realpath "$3")
sanitized=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS MESSAGE ARGS...: runs the tool and checks status and stderr, where MESSAGE is an
# extended regular expression for the text after "quorvane-host: ". Standard input is $work/input
# unless the variable stdin names another file, of which the variable skip says how many bytes
# were read before the tool starts; the variable memory_kib limits the tool's address space.
expect() {
  local status=$1 message=$2
  shift 2
  (
    if [ -n "${skip:-}" ]; then dd bs=1 count="$skip" of=/dev/null status=none; fi
    if [ -n "${memory_kib:-}" ]; then ulimit -v "$memory_kib"; fi
    exec "$tool" "$@"
  ) <"${stdin:-$work/input}" >"$work/out" 2>"$work/err"
  check "$?" "$status" "$message" "$*${stdin:+ <${stdin##*/}}${skip:+ after $skip bytes}${memory_kib:+ in $memory_kib KiB}"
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

# literal TEXT: TEXT as an extended regular expression that matches it alone.
literal() { sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1"; }

# same WHAT COMMAND... :: COMMAND...: both commands succeed with the same standard output.
same() {
  local what=$1 first=() second=()
  shift
  while [ "$1" != :: ]; do first+=("$1"); shift; done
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

# matches WHAT FILE PATTERNS: each line of PATTERNS (extended regular expressions) matches a line
# of FILE, or, after a leading "!", none; adds to $problems what does not hold.
matches() {
  local file=$1 patterns=$2 pattern
  while IFS= read -r pattern; do
    if [ "${pattern:0:1}" = "!" ]; then
      grep -qE -- "${pattern:1}" "$file" && problems+=("a line /${pattern:1}/")
    else
      grep -qE -- "$pattern" "$file" || problems+=("no line /$pattern/")
    fi
  done <<<"$patterns"
}

# shows WHAT PATTERNS ARGS...: the tool succeeds silently on standard error, and its standard
# output matches PATTERNS (see matches).
# tells WHAT PATTERNS ARGS...: the tool succeeds, and its standard error matches PATTERNS.
shows() { succeeds out "$@"; }
tells() { succeeds err "$@"; }
succeeds() {
  local stream=$1 what=$2 patterns=$3 problems=()
  shift 3
  "$tool" "$@" <"$work/input" >"$work/out" 2>"$work/err" || problems+=("exit status $?")
  [ "$stream" = out ] && [ -s "$work/err" ] && problems+=("wrote to standard error")
  matches "$work/$stream" "$patterns"
  if ((${#problems[@]})); then
    echo "FAIL: $what: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok:   $what"
  fi
}

# on_socket FILE COMMAND...: runs COMMAND with a socket as standard input that carries FILE's bytes.
on_socket() {
  perl -MSocket -e '
    my $file = shift;
    socketpair(my $ours, my $theirs, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!";
    if (!fork) {
      close $theirs;
      open my $in, "<", $file or die "$file: $!";
      local $/;
      print $ours scalar <$in>;
      exit;
    }
    close $ours;
    open STDIN, "<&", $theirs or die "dup: $!";
    exec @ARGV or die "exec: $!";' "$@"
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

# Option values attached with "=", repeated options, FILE operands and standard input.
printf 'the bytes of a file, long enough for a line break at 64 characters, and a few more' >"$work/data"
tail -c +5 "$work/data" >"$work/data-after-4"
same "--line-wrap=64 is --line-wrap 64" "$tool" call EncodeBase64 --line-wrap=64 "$work/data" :: \
  "$tool" call EncodeBase64 --line-wrap 64 "$work/data"
same "the last --line-wrap counts" "$tool" call EncodeBase64 --line-wrap=8 --line-wrap 64 "$work/data" :: \
  "$tool" call EncodeBase64 --line-wrap=64 "$work/data"
same "--line-wrap=2147483647, the largest: no break in a short text" \
  "$tool" call EncodeBase64 --line-wrap=2147483647 "$work/data" :: "$tool" call EncodeBase64 --line-wrap=0 "$work/data"
same "--line-wrap -2147483648, the smallest: no breaks below 4" \
  "$tool" call EncodeBase64 --line-wrap -2147483648 "$work/data" :: "$tool" call EncodeBase64 --line-wrap=0 "$work/data"
same "call EncodeBase64 FILE reads FILE" "$tool" call EncodeBase64 "$work/data" :: \
  bash -c '"$1" call EncodeBase64 <"$2"' - "$tool" "$work/data"
same "standard input is read from where the caller left it" \
  bash -c '{ dd bs=1 count=4 of=/dev/null status=none; "$1" call EncodeURLComponent; } <"$2"' - "$tool" "$work/data" :: \
  "$tool" call EncodeURLComponent "$work/data-after-4"
same "- is standard input, from where the caller left it" \
  bash -c '{ dd bs=1 count=4 of=/dev/null status=none; "$1" call EncodeURLComponent -; } <"$2"' - "$tool" "$work/data" :: \
  "$tool" call EncodeURLComponent "$work/data-after-4"
same "standard input from a pipe" bash -c 'cat "$2" | "$1" call EncodeURLComponent' - "$tool" "$work/data" :: \
  "$tool" call EncodeURLComponent "$work/data"
same "standard input from a socket" on_socket "$work/data" "$tool" call EncodeURLComponent :: \
  "$tool" call EncodeURLComponent "$work/data"
same "a file longer than its size (/proc) is read whole" "$tool" call EncodeBase64 /proc/version :: \
  bash -c 'cat /proc/version | "$1" call EncodeBase64' - "$tool"
"$tool" call EncodeBase64 --line-wrap=8 "$work/data" >"$work/data.b64"
same "call DecodeBase64 - reads standard input" bash -c '"$1" call DecodeBase64 - <"$2"' - "$tool" "$work/data.b64" :: \
  cat "$work/data"
same "--encoding=UTF-8 and a file after it" "$tool" call DecodeBase64 --encoding=UTF-8 "$work/data.b64" :: \
  cat "$work/data"
same "-- ends a method's options" bash -c 'cd "$1" && cp data ./-x && "$2" call EncodeURLComponent -- -x' - "$work" "$tool" :: \
  "$tool" call EncodeURLComponent "$work/data"
same "-- ends the tool's options" "$tool" -- list :: "$tool" list
same "--host-version=2008.05 and --plugin=PATH" "$tool" --host-version=2008.05 --plugin="$(sed -n '2s/^plug-in \(.*\) [^ ]*$/\1/p' <<<"$version")" list :: \
  "$tool" list
same "the last --host-version counts" "$tool" --host-version 5.0 --host-version 2008.05 --runtime list :: \
  "$tool" --runtime list

# Host versions: nan is a host whose version routine answers NaN, none a host without one, each
# unlike version 0 (a routine that answers 0) and 2008.05 (the methods registered in either mode);
# messages show the version as it was given.
tells "--host-version nan" '^call +MIVOGetKJVersion\(\) = nan$
!MIVOGetKJVersion\(\) = [^n]
!PluginRegisterMethod
no methods registered for host version nan in the design environment$' --trace --host-version nan list
tells "--host-version none" '^lookup MIVOGetKJVersion$
!MIVOGetKJVersion\(\) =
!PluginRegisterMethod
no methods registered for host version none in the design environment$' --trace --host-version none list
tells "--host-version 0" '^call +MIVOGetKJVersion\(\) = 0$
!PluginRegisterMethod' --trace --host-version 0 list
tells "--host-version 7.0 in a built application" \
  'no methods registered for host version 7\.0 in a built application$' --host-version 7.0 --runtime list
shows "--host-version 2008.05 in a built application" '^EncodeBase64\(' --host-version 2008.05 --runtime list

# Usage errors.
expect 2 "usage: "
expect 2 "unknown option -x$" -x list
expect 2 "unknown option --verbose$" --verbose list
expect 2 "unknown option --=x$" --=x list
expect 2 "unknown option --=x for EncodeBase64$" call EncodeBase64 --=x
expect 2 "unknown option --=76 for EncodeBase64$" call EncodeBase64 --=76
expect 2 "unknown option --line for EncodeBase64$" call EncodeBase64 --line 64
expect 2 "unknown option --line-wrap=4 for EncodeURLComponent$" call EncodeURLComponent --line-wrap=4
expect 2 "unknown option --line-wrap for EncodeURLComponent$" call EncodeURLComponent --line-wrap 4
expect 2 "unknown option --encoding for EncodeBase64$" call EncodeBase64 --encoding UTF-8
expect 2 "--help takes no value" --help=yes
expect 2 "--version takes no value" --version=1
expect 2 "--runtime takes no value" --runtime=1 list
expect 2 "--trace takes no value" --trace= list
expect 2 "--plugin needs a value" --plugin
expect 2 "--host-version needs a value" --host-version
expect 2 "--line-wrap needs a value" call EncodeBase64 --line-wrap
expect 2 "--encoding needs a value" call DecodeBase64 --encoding
expect 2 "unknown command frobnicate" frobnicate
expect 2 "list takes no arguments" list EncodeBase64
expect 2 "call needs a method name" call
expect 2 "unknown method EncodeBase65" call EncodeBase65
expect 2 "extra operand $work/data after $work/data" call EncodeBase64 "$work/data" "$work/data"
expect 2 "unknown encoding KOI8-R" call DecodeQuotedPrintable --encoding KOI8-R
expect 2 "unknown encoding KOI8-R" call DecodeQuotedPrintable --encoding=KOI8-R
for host_version in '' 2008.05x ' 7' '7 ' +7 0x7DA 7,0 1e999; do
  expect 2 "--host-version takes a number, \"nan\" or \"none\", not $(literal "$host_version")\$" \
    --host-version "$host_version" list
done
# --line-wrap takes an optional "-" and decimal digits, and their value must fit 32 bits.
for width in '' x - 7.5 0x10 1e2 +8 ' 8' '8 ' 8x nan; do
  expect 2 "--line-wrap takes a decimal integer, not $(literal "$width")\$" call EncodeBase64 --line-wrap "$width"
  expect 2 "--line-wrap takes a decimal integer, not $(literal "$width")\$" call EncodeBase64 --line-wrap="$width"
done
for width in 2147483648 -2147483649 99999999999999999999; do
  expect 2 "--line-wrap takes a 32-bit integer, not $width\$" call EncodeBase64 --line-wrap "$width"
  expect 2 "--line-wrap takes a 32-bit integer, not $width\$" call EncodeBase64 --line-wrap="$width"
done

# Failures.
expect 1 "method EncodeBase64 was not registered: the plug-in registers nothing for host version 5\.0 in the design environment$" \
  --host-version 5.0 call EncodeBase64
expect 1 "method DecodeBase64 was not registered" --host-version 5.9 --runtime call DecodeBase64
expect 1 "no plug-in file at $work/missing.so" --plugin "$work/missing.so" list
expect 1 "no plug-in file at $work\$" --plugin "$work" list
expect 1 ".*notes.txt is not a loadable 32-bit plug-in: .*invalid ELF header" --plugin "$work/notes.txt" list
expect 1 ".*plugin64.so is not a loadable 32-bit plug-in: .*wrong ELF class" --plugin "$work/plugin64.so" list
expect 1 "the plug-in has no MIVOPluginMain" --plugin "$no_entry" list
expect 1 "cannot read $work/missing: No such file or directory" call EncodeBase64 "$work/missing"
expect 1 "cannot read $work: Is a directory" call DecodeBase64 "$work"
stdin=$work expect 1 "cannot read standard input: Is a directory" call EncodeBase64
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
# The host's audit of the call finds a fault: the method's result is still written.
"$tool" --plugin "$faulty" call KeepsItsInput <"$work/input" >"$work/kept" 2>"$work/err"
status=$?
[ "$(cat "$work/kept")" = kept ] && : >"$work/out" || mv "$work/kept" "$work/out"
check "$status" 1 "host audit: input holds 2 references, not 1$" "--plugin faulty_plugin call KeepsItsInput"
# Output that cannot be written, whatever wrote it.
for command in "call EncodeBase64" list --help --version; do
  rm -f "$work/out"
  # shellcheck disable=SC2086 # the command's words
  "$tool" $command <"$work/input" >/dev/full 2>"$work/err"
  check "$?" 1 "cannot write standard output: No space left on device$" "$command >/dev/full"
done

# Inputs and results past the 2,147,483,647 bytes of a host string, in sparse files: the limit is
# on what is left from the offset where the tool starts, and a file past 2 and 4 GiB is measured,
# not misread. Memory that runs out, before the method, in it or while a pipe is read, is named.
limit=2147483647
truncate -s $((limit + 1)) "$work/2GiB"
truncate -s $((5 << 30)) "$work/5GiB"
truncate -s $((limit + 4)) "$work/limit+4"
truncate -s $((limit / 3 + 1)) "$work/zeros-for-a-3x-result"
expect 1 "$work/2GiB is longer than the host's $limit-byte string limit\$" call EncodeBase64 "$work/2GiB"
expect 1 "$work/5GiB is longer than the host's $limit-byte string limit\$" call EncodeBase64 "$work/5GiB"
stdin=$work/limit+4 skip=3 expect 1 "standard input is longer than the host's $limit-byte string limit\$" call EncodeBase64
expect 1 "EncodeURLComponent returned nil: its result would be longer than the host's $limit-byte string limit\$" \
  call EncodeURLComponent "$work/zeros-for-a-3x-result"
if [ "$sanitized" = 1 ]; then
  echo "skip: memory limits (the sanitizer's shadow memory does not fit them)"
else
  truncate -s $((64 << 20)) "$work/64MiB"
  truncate -s "$limit" "$work/limit"
  stdin=$work/limit+4 skip=4 memory_kib=$((1 << 20)) expect 1 "out of memory reading standard input\$" call EncodeBase64
  memory_kib=$((1 << 20)) expect 1 "out of memory reading $work/limit\$" call EncodeBase64 "$work/limit"
  memory_kib=$((200 << 10)) expect 1 "out of memory in EncodeURLComponent\$" call EncodeURLComponent "$work/64MiB"
  stdin=<(head -c $((300 << 20)) /dev/zero) memory_kib=$((100 << 10)) \
    expect 1 "out of memory reading standard input\$" call EncodeBase64
fi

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
