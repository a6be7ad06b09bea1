#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it, or when a folder of the
# source has no rank here. The layers, lowest first: core; platform; office; conversion;
# joblist; then the front ends shell, cli and service, which never include each other;
# app above them, and beside it resources (the program that writes the files beside
# Tessaly, which nothing includes); the test support, and the benchmarks on it. Tests in
# a folder's tests/ may include what they link. cmake, data, deploy and scripts hold no C++
# sources of ours; hidden folders and build trees (build*) are not the source.
# Usage: check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A rank=([core]=0 [platform]=1 [office]=2 [conversion]=3 [joblist]=4
                 [shell]=5 [cli]=5 [service]=5 [app]=6 [resources]=6 [tests]=7 [bench]=8)
declare -A unranked=([cmake]=1 [data]=1 [deploy]=1 [scripts]=1)
status=0

for dir in "$root"/*/; do
  name=$(basename "$dir")
  case $name in build | build-* | build_*) continue ;; esac
  if [ -n "${unranked[$name]+x}" ]; then
    if find "$dir" -name '*.cpp' -o -name '*.h' | grep -q .; then
      echo "unranked folder with C++ sources: $name/ (give it a rank in scripts/check-layers.sh)" >&2
      status=1
    fi
  elif [ -z "${rank[$name]+x}" ]; then
    echo "unknown folder: $name/ (give it a rank in scripts/check-layers.sh)" >&2
    status=1
  fi
done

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
