#!/usr/bin/env bash
# What scripts/package made, as a user meets it (scripts/check-package makes the packages and runs
# this): both packages under their names in the build folder and SHA256SUMS matching them; every
# member owned by root; the tarball unpacked and moved, and the Debian package unpacked into a
# scratch root (dpkg -x), each checked as an installed tree (installed_tree.sh) in its own layout;
# the Debian package's control fields, its dependencies those dpkg-shlibdeps finds for its files.
#
# Usage: package_test.sh BUILD_DIR   (needs dpkg-dev and the tool's 32-bit run-time libraries)
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
source "$(dirname "$0")/installed_tree.sh"
version=$(configured_version "$build")
tree=quorvane-$version-linux-i386
tarball=$tree.tar.gz
deb=quorvane_${version}_i386.deb
cd "$build" || exit 1

verdict "SHA256SUMS holds $tarball and $deb, and their checksums" \
  bash -c 'diff <(cut -d" " -f3 SHA256SUMS) <(printf "%s\n" "$1" "$2") && sha256sum --quiet -c SHA256SUMS' \
  - "$tarball" "$deb"
verdict "every member of $tarball lies in $tree/ and is owned by 0/0" \
  bash -c '! tar --numeric-owner -tvzf "$1" | grep -v " 0/0 .* $2/"' - "$tarball" "$tree"
verdict "every member of $deb is owned by root/root" bash -c '! dpkg-deb -c "$1" | grep -v " root/root "' - "$deb"

mkdir "$work/unpacked"
tar -C "$work/unpacked" -xzf "$tarball"
mv "$work/unpacked/$tree" "$work/moved"
check_tree "moved tarball" "$work/moved" "$version" "$build/tools/quorvane-host" \
  bin lib/quorvane share/doc/quorvane

dpkg-deb -x "$deb" "$work/root"
check_tree "Debian package" "$work/root" "$version" "$build/tools/quorvane-host" \
  usr/bin usr/lib/i386-linux-gnu/quorvane usr/share/doc/quorvane

# dpkg-shlibdeps reads the package's name and architecture from a control file of a source tree.
mkdir -p "$work/shlibs/debian"
printf 'Source: quorvane\n\nPackage: quorvane\nArchitecture: i386\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$work/root/usr/bin/quorvane-host" \
  "$work/root/usr/lib/i386-linux-gnu/quorvane/libquorvane.so" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
# field, value it must have
control=(
  "Package" "quorvane"
  "Version" "$version"
  "Architecture" "i386"
  "Depends" "${depends:-(dpkg-shlibdeps found nothing)}"
)
for ((i = 0; i < ${#control[@]}; i += 2)); do
  verdict "$deb: ${control[i]}: ${control[i + 1]}" test "$(dpkg-deb -f "$deb" "${control[i]}")" = "${control[i + 1]}"
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
