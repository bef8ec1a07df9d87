#!/usr/bin/env bash
# Runs every test: C++ unit and integration tests, the same under ASan/UBSan,
# the core's under TSan, the front-end tests, lint, the Debian package, and the
# end-to-end tests under Xvfb.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ASAN_BUILD=${2:-build-asan}
TSAN_BUILD=${3:-build-tsan}
JOBS=$(nproc)
failed=()

step() {
  local name=$1
  shift
  echo "==> $name"
  if "$@"; then echo "<== $name: ok"; else echo "<== $name: FAILED"; failed+=("$name"); fi
}

step "C++ tests" bash -c "cd '$BUILD' && ctest --output-on-failure -j $JOBS -LE e2e"
step "C++ tests (ASan/UBSan)" bash -c "make --no-print-directory build-asan BUILD=$BUILD ASAN_BUILD=$ASAN_BUILD >/dev/null && cd '$ASAN_BUILD' && ctest --output-on-failure -j $JOBS -LE e2e"
step "C++ core tests (TSan)" bash -c "make --no-print-directory build-tsan BUILD=$BUILD TSAN_BUILD=$TSAN_BUILD >/dev/null && cd '$TSAN_BUILD' && TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp ctest --output-on-failure -j $JOBS -L core"
if [ -f ui/package.json ]; then
  step "front-end tests" bash -c "cd ui && ARDELLE_CLI='$PWD/$BUILD/bin/ardelle-cli' npm test --silent"
fi
step "lint" bash scripts/lint.sh "$BUILD"
step "package" bash scripts/package_test.sh "$BUILD"
if [ -x tests/e2e/run.sh ]; then
  step "end-to-end tests" bash tests/e2e/run.sh "$BUILD"
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
