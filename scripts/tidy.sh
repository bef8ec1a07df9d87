#!/usr/bin/env bash
# clang-tidy over every translation unit of a compile database that lives in
# core/, cli/, sim/, host/, companion/, bench/ or tests/ (files generated into the build
# directory are skipped), one job per core. Prints the findings only and exits
# non-zero when there is any. The build directory must have been built, so
# that generated headers exist.
#
#   bash scripts/tidy.sh <build-dir>
set -euo pipefail

if (($# != 1)); then
  echo "usage: bash scripts/tidy.sh <build-dir>" >&2
  exit 2
fi
build=$(realpath "$1")
root=$(realpath "$(dirname "$0")/..")
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy: $db not found (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
  exit 2
fi
tidy=${CLANG_TIDY:-clang-tidy}

mapfile -t files < <(python3 - "$db" "$root" "$build" <<'EOF'
import json
import os
import sys

db, root, build = sys.argv[1:]
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(build + os.sep):
        continue
    rel = os.path.relpath(path, root)
    if rel.split(os.sep)[0] in {"core", "cli", "sim", "host", "companion", "bench", "tests"} and rel not in seen:
        seen.add(rel)
        print(rel)
EOF
)
if ((${#files[@]} == 0)); then
  echo "tidy: no translation unit of core/ cli/ sim/ host/ companion/ bench/ tests/ in $db" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$root"

# One output file per translation unit, so that parallel jobs do not interleave;
# a .failed marker for each one that clang-tidy rejected.
export TIDY_BIN="$tidy" TIDY_BUILD="$build" TIDY_OUT="$out"
# shellcheck disable=SC2016 # the job script expands its own variables
for i in "${!files[@]}"; do
  printf '%05d\0%s\0' "$i" "${files[$i]}"
done | xargs -0 -n2 -P "$(nproc)" bash -c '
  log="$TIDY_OUT/$1"
  if ! "$TIDY_BIN" -p "$TIDY_BUILD" --quiet "$2" >"$log" 2>&1; then
    echo "$2" >"$log.failed"
  fi
  # clang-tidy counts the warnings it saw, including those it filtered out.
  sed -i -E "/^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/d" "$log"
' _ || true

failed=0
for log in "$out"/?????; do
  if [ -s "$log" ]; then
    cat "$log"
    failed=1
  elif [ -e "$log.failed" ]; then
    echo "tidy: clang-tidy failed on $(cat "$log.failed")"
  fi
  if [ -e "$log.failed" ]; then
    failed=1
  fi
done
if ((failed)); then
  echo "tidy: findings above" >&2
fi
exit "$failed"
