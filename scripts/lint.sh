#!/usr/bin/env bash
# clang-format over the C++ sources, ESLint, Prettier and tsc over the front end.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' '*.h' | grep -v -E '^(ui/node_modules|build)' || true)
if ((${#files[@]})); then
  clang-format --dry-run --Werror "${files[@]}"
fi
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent lint)
fi
