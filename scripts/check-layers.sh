#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it, or when a folder of the
# source has no rank here. The layers, lowest first: core; platform; office; conversion;
# joblist; then the front ends shell, cli and service, which never include each other;
# app above them, and beside it resources (the program that writes the files beside
# Tessaly, which nothing includes); the test support, and the benchmarks on it. Tests in
# a folder's tests/ may include what they link. cmake, data, deploy and scripts hold no C++
# sources of ours; hidden folders and build trees (build*) are not the source.
# Within a folder that has ranked sub-folders (conversion/: its output, then the page, then
# the office work, then the batches: the command line's batch and the window's run, which
# never include each other), every source is in one of them and includes only the
# sub-folders ranked below its own; its tests/ stay apart and may include any of them.
# Usage: check-layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A rank=([core]=0 [platform]=1 [office]=2 [conversion]=3 [joblist]=4
                 [shell]=5 [cli]=5 [service]=5 [app]=6 [resources]=6 [tests]=7 [bench]=8)
declare -A unranked=([cmake]=1 [data]=1 [deploy]=1 [scripts]=1)
declare -A subrank=([conversion/output]=0 [conversion/page]=1 [conversion/office-work]=2
                    [conversion/batch]=3 [conversion/window]=3)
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
# The sub-folders' ranks hold once a folder is divided: as soon as one ranked sub-folder
# of it exists.
declare -A divided=()
for key in "${!subrank[@]}"; do
  parent=${key%%/*}
  [ -d "$root/$key" ] || continue
  [ -z "${divided[$parent]+x}" ] || continue
  divided[$parent]=1
  while IFS= read -r loose; do
    echo "file outside the sub-folders: ${loose#"$root"/} (put it in one of $parent/'s sub-folders)" >&2
    status=1
  done < <(find "$root/$parent" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \))
  for dir in "$root/$parent"/*/; do
    name=$(basename "$dir")
    [ "$name" = tests ] && continue
    if [ -z "${subrank[$parent/$name]+x}" ]; then
      echo "unknown folder: $parent/$name/ (give it a rank in scripts/check-layers.sh)" >&2
      status=1
      continue
    fi
    while IFS= read -r hit; do
      file=${hit%%:*}
      target=$(sed -E 's/.*#include "([a-z]+\/[a-z-]+)\/.*/\1/' <<<"$hit")
      [ -n "${subrank[$target]+x}" ] || continue
      if [ "$target" != "$parent/$name" ] && (( subrank[$target] >= subrank[$parent/$name] )); then
        echo "upward include: ${file#"$root"/} includes $target/" >&2
        status=1
      fi
    done < <(grep -rHn --include='*.h' --include='*.cpp' -E "^\s*#\s*include \"$parent/[a-z-]+/" "$dir" || true)
  done
done
exit $status
