#!/usr/bin/env bash
# End-to-end tests: the built program under Xvfb and a private D-Bus session,
# driven through WebKitWebDriver by Node's test runner. Everything runs in a
# scratch folder (HOME and XDG directories) and every process started here is
# ended before the script returns.
#   tests/e2e/run.sh [build-dir]
#   ARDELLE_E2E_ONLY=REGEX runs only the test files whose names match it.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath "${1:-build}")

fail_setup() {
  echo "e2e: $1" >&2
  echo "e2e: 0 passed, 1 failed"
  exit 1
}
[ -x "$BUILD/bin/ardelle" ] || fail_setup "$BUILD/bin/ardelle is missing (build with ARDELLE_BUILD_HOST=ON)"
for tool in node xvfb-run dbus-run-session dbus-send WebKitWebDriver orca xdotool; do
  command -v "$tool" >/dev/null || fail_setup "$tool is missing (scripts/deps.sh installs it)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ardelle-e2e.XXXXXX")
log="$scratch/node-test.log"
: >"$log"
group=""
cleanup() {
  # The whole process group: Xvfb, the bus, drivers, the program and its
  # WebKit processes, loopback servers.
  [ -n "$group" ] && kill -TERM -- "-$group" 2>/dev/null
  sleep 1
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/home" "$scratch/run" && chmod 700 "$scratch/run"
export ARDELLE_BUILD="$BUILD" ARDELLE_E2E_SCRATCH="$scratch"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export WEBKIT_DISABLE_COMPOSITING_MODE=1

mapfile -t files < <(ls tests/e2e/*.test.mjs | grep -E -- "${ARDELLE_E2E_ONLY:-.}")
((${#files[@]})) || fail_setup "no test file matches ARDELLE_E2E_ONLY=${ARDELLE_E2E_ONLY:-}"
# One X server for the run; each file in a D-Bus session of its own, and so
# with an accessibility bus of its own: a file that kills web processes or
# starts extra instances cannot leave a bus the next file (the screen reader's)
# would meet half-broken.
setsid xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
  status=0
  for file in "$@"; do
    dbus-run-session -- node --test --test-concurrency=1 --test-reporter=tap "$file" || status=1
  done
  exit $status' e2e-files "${files[@]}" \
  >"$log" 2>&1 &
group=$!
tail -n +1 -f --pid="$group" "$log" &
wait "$group"
status=$?
wait
group_alive=$group
group=""
kill -TERM -- "-$group_alive" 2>/dev/null

# Each file closes with its own counts; a file that closed on none failed.
sum() { sed -n "s/^# $1 \([0-9]*\)\$/\1/p" "$log" | awk '{ n += $1 } END { print n + 0 }'; }
pass=$(sum pass)
failn=$(sum fail)
skip=$(sum skipped)
closed=$(grep -c '^# pass [0-9]*$' "$log")
if ((closed < ${#files[@]})); then
  failn=$((failn + ${#files[@]} - closed))
fi
echo "e2e: ${pass} passed, ${failn} failed, ${skip:-0} skipped"
[ "$status" -eq 0 ] && [ "$failn" -eq 0 ]
