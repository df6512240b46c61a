# Checks of an installed or unpacked tree, shared by install_test.sh and package_test.sh. Source it
# after setting `work` (a scratch folder) and `failures` (the count it adds to).

source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")

# The documents every tree holds in its documentation folder, as they are in the source tree.
tree_docs=(CHANGELOG.md LICENSE README.md docs/hosting.md docs/methods.md bench/RESULTS.md)
for plot in "$source_dir"/bench/speed-*.png; do tree_docs+=("bench/${plot##*/}"); done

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

# configured_version BUILD_DIR: the release a build folder was configured for.
configured_version() { sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"; }

# files_under ROOT: every file and link under ROOT, relative to it, sorted.
files_under() { (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }

# check_tree WHAT ROOT VERSION BUILD_TOOL BIN LIB DOC: ROOT holds exactly the tool BIN/quorvane-host,
# the plug-in LIB/libquorvane.so and the documents in DOC, all of the release VERSION, stripped; the
# tool, run from another folder, loads that plug-in, lists what BUILD_TOOL lists and round-trips a
# file through each encoder and its decoder.
check_tree() {
  local what=$1 root=$2 version=$3 build_tool=$4 bin=$5 lib=$6 doc=$7
  local tool=$root/$bin/quorvane-host plugin=$root/$lib/libquorvane.so
  verdict "$what: exactly $bin/quorvane-host, $lib/libquorvane.so and ${tree_docs[*]} in $doc" \
    diff <(files_under "$root") <(printf '%s\n' "$bin/quorvane-host" "$lib/libquorvane.so" \
                                    "${tree_docs[@]/#/$doc/}" | LC_ALL=C sort)
  local file
  for file in "${tree_docs[@]}"; do
    verdict "$what: $doc/$file is the source tree's" cmp "$root/$doc/$file" "$source_dir/$file"
  done
  for file in "$tool" "$plugin"; do
    verdict "$what: ${file#"$root"/} is 32-bit x86, stripped" \
      bash -c 'readelf -hS "$1" | grep -q "Machine: *Intel 80386" && ! readelf -S "$1" | grep -qE "\.(debug_|symtab)"' \
      - "$file"
  done
  mkdir -p "$work/elsewhere"
  pushd "$work/elsewhere" >/dev/null || return
  verdict "$what: the tool loads the plug-in beside it" \
    diff <("$tool" --version) <(printf 'quorvane-host %s\nplug-in %s %s\n' "$version" "$plugin" "$version")
  verdict "$what: the tool lists the methods the build tree lists" cmp <("$tool" list) <("$build_tool" list)
  head -c 5000 /dev/urandom >sample
  local codec
  for codec in Base64 QuotedPrintable URLComponent; do
    verdict "$what: a file through Encode$codec and Decode$codec -" \
      bash -c '"$1" call "Encode$2" sample | "$1" call "Decode$2" - | cmp - sample' - "$tool" "$codec"
  done
  popd >/dev/null || return
}
