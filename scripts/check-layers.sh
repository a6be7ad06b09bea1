#!/usr/bin/env bash
# Fails when a library folder includes a header of a folder above it. The layers, lowest
# first: core; platform; office; conversion; joblist; then the front ends shell, cli and
# service, which never include each other; app above all. Tests may include what they link.
# Usage: check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A rank=([core]=0 [platform]=1 [office]=2 [conversion]=3 [joblist]=4 [shell]=5 [cli]=5 [service]=5 [app]=6)
status=0
for low in "${!rank[@]}"; do
  [ -d "$root/$low" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")
    [ -n "${rank[$target]+x}" ] || continue
    if (( rank[$target] > rank[$low] )) || { [ "$target" != "$low" ] && (( rank[$target] == rank[$low] )); }; then
      echo "upward include: ${file#"$root"/} includes $target/" >&2
      status=1
    fi
  done < <(grep -rHn --include='*.h' --include='*.cpp' -E '^\s*#\s*include "[a-z]+/' "$root/$low" | grep -v '/tests/' || true)
done
exit $status
