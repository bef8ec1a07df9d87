#!/usr/bin/env bash
# The launcher entry and metadata pass their validators; the Debian package
# builds, unpacks into a scratch root with every file in place, declares the
# libraries it links, and its ardelle-cli runs from there.
#   scripts/package_test.sh [build-dir]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
passed=0
failed=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ardelle-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

check() {
  local name=$1
  shift
  if "$@" >"$scratch/out" 2>&1; then
    passed=$((passed + 1))
    echo "ok - $name"
  else
    failed=$((failed + 1))
    echo "not ok - $name"
    sed 's/^/    /' "$scratch/out"
  fi
}

check "the launcher entry is valid" desktop-file-validate data/com.ardelle.app.desktop
check "the AppStream metadata is valid" appstreamcli validate --no-net data/com.ardelle.app.metainfo.xml

deb=""
build_package() {
  rm -f "$BUILD"/ardelle_*.deb
  (cd "$BUILD" && cpack -G DEB) || return 1
  deb=$(ls "$BUILD"/ardelle_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ]
}
check "the package builds" build_package

if [ -n "$deb" ]; then
  root="$scratch/root"
  check "the package unpacks" dpkg-deb -x "$deb" "$root"
  installed_files() {
    local f
    for f in usr/bin/ardelle usr/bin/ardelle-cli usr/bin/ardelle-companion \
      usr/share/applications/com.ardelle.app.desktop \
      usr/share/metainfo/com.ardelle.app.metainfo.xml \
      usr/share/icons/hicolor/48x48/apps/com.ardelle.app.png \
      usr/share/icons/hicolor/256x256/apps/com.ardelle.app.png \
      usr/share/icons/hicolor/scalable/apps/com.ardelle.app.svg \
      usr/share/man/man1/ardelle.1 usr/share/man/man1/ardelle-cli.1 \
      usr/share/man/man1/ardelle-companion.1; do
      [ -e "$root/$f" ] || { echo "missing: $f"; return 1; }
    done
  }
  check "every file is installed where the desktop looks" installed_files
  depends_on_webkit() {
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    grep -q 'libwebkit2gtk-4.1' <<<"$depends" && grep -q 'libcurl' <<<"$depends"
  }
  check "the package declares the libraries it links" depends_on_webkit
  cli_lists_commands() {
    "$root/usr/bin/ardelle-cli" --list >"$scratch/list" || return 1
    grep -qx 'raw_fetch' "$scratch/list" && grep -qx 'data_fetch_timetable' "$scratch/list"
  }
  check "the installed ardelle-cli lists its commands" cli_lists_commands
fi

echo "package: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
