#!/usr/bin/env bash
# `cmake --install` of the build into a temporary DESTDIR, with the prefix
# chosen at configure time and with one given on the command line (with a
# space and a dollar sign, as a user's folder may have): exactly the
# programs, the core library, the desktop entry and the icon files are
# installed and listed in the install manifest, desktop-file-validate
# accepts the entry, its Exec and Icon name what was installed, and the
# installed programs find their library without the build folder.
#
#   install_test.sh <build> <bindir> <private libdir> <datadir> <app id> "<icon sizes>"
set -euo pipefail
build=$1 bindir=$2 libdir=$3 datadir=$4 app=$5 sizes=$6

tmp=$(mktemp -d "${VQ_TEST_TMPDIR:-${TMPDIR:-/tmp}}/vq-install-test-XXXXXX")
# The build's own install manifest (from a real install) is put back.
manifest=$build/install_manifest.txt
kept=
if [ -e "$manifest" ]; then
  kept=$tmp/manifest.kept
  cp -p "$manifest" "$kept"
fi
restore() {
  if [ -n "$kept" ]; then cp -p "$kept" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap restore EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

expected() {
  printf '%s\n' "$bindir/Quillbank" "$bindir/quillbank-fileprovider" "$libdir/libvarnel_quillbank_core.so" \
    "$datadir/applications/$app.desktop" "$datadir/icons/hicolor/scalable/apps/$app.svg"
  for n in $sizes; do printf '%s\n' "$datadir/icons/hicolor/${n}x$n/apps/$app.png"; done
}

configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -n "$configured" ] || fail "no install prefix in $build/CMakeCache.txt"

round=0
for prefix in "$configured" "/opt/Quill bank \$HOME"; do
  round=$((round + 1))
  root=$tmp/root$round
  args=()
  [ "$prefix" != "$configured" ] && args=(--prefix "$prefix")
  echo "== install with prefix '$prefix'"
  DESTDIR=$root cmake --install "$build" "${args[@]}" > "$tmp/log$round" 2>&1 || {
    cat "$tmp/log$round" >&2
    fail "cmake --install"
  }
  top=$root$prefix

  # Exactly these files, nothing anywhere else below DESTDIR.
  (cd "$root" && find . -mindepth 1 ! -type d | sed 's|^\.||' | LC_ALL=C sort) > "$tmp/installed"
  expected | sed "s|^|$prefix/|" | LC_ALL=C sort > "$tmp/expected"
  diff -u "$tmp/expected" "$tmp/installed" || fail "the installed files differ from the expected ones (- expected, + installed)"
  # The manifest lists the same files, as installed without DESTDIR
  # (uninstalling goes by it).
  LC_ALL=C sort "$manifest" > "$tmp/manifest"
  diff -u "$tmp/expected" "$tmp/manifest" || fail "install_manifest.txt differs from the installed files"

  # The desktop entry.
  entry=$top/$datadir/applications/$app.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
  cat "$entry"
  value() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(value Name)" = Quillbank ] || fail "Name"
  [ -n "$(value Comment)" ] || fail "no Comment"
  [ "$(value Categories)" = "Network;FileTransfer;" ] || fail "Categories"
  [ "$(value Icon)" = "$app" ] || fail "Icon is not the installed icon's name"
  program="$prefix/$bindir/Quillbank"
  [ "$(value TryExec)" = "$program" ] || fail "TryExec is not the installed app"
  if [ "$prefix" = "$configured" ] && [[ "$program" != *[\ \$]* ]]; then
    want=$program
  else
    # Quoted, the dollar sign escaped, the escape's backslash doubled.
    want="\"${program//\$/\\\\\$}\""
  fi
  [ "$(value Exec)" = "$want" ] || fail "Exec is '$(value Exec)', expected '$want'"

  # The installed programs load their library from the installed tree.
  for p in Quillbank quillbank-fileprovider; do
    runpath=$(readelf -d "$top/$bindir/$p" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
    [[ "$runpath" != *"$build"* ]] || fail "$p still searches the build folder: $runpath"
    ldd "$top/$bindir/$p" > "$tmp/ldd" || fail "ldd $p"
    loaded=$(sed -n 's/^[[:space:]]*libvarnel_quillbank_core\.so => \(.*\) (0x[0-9a-f]*)$/\1/p' "$tmp/ldd")
    [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$top/$libdir/libvarnel_quillbank_core.so")" ] || {
      cat "$tmp/ldd" >&2
      fail "$p does not load the installed core library"
    }
    ! grep -q "not found" "$tmp/ldd" || fail "$p misses libraries: $(grep 'not found' "$tmp/ldd")"
  done
done
