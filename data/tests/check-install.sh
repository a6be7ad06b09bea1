#!/usr/bin/env bash
# Installs the build into a scratch prefix and finds everything where the desktop, man and
# bash look for it; the installed program answers and finds its modules, also through a
# symbolic link.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=io.github.tessaly.Tessaly
status=0
for path in bin/tessaly \
  lib/tessaly/tessaly-window.so lib/tessaly/tessaly-convert.so lib/tessaly/tessaly-serve.so \
  lib/tessaly/tessaly-offices.so \
  share/tessaly/Samples/price-list.ods share/tessaly/Samples/sensor-readings.ods \
  share/tessaly/HAND-M.CUR share/tessaly/drag.ico \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
  share/icons/hicolor/128x128/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
  share/man/man1/tessaly.1.gz share/bash-completion/completions/tessaly \
  share/doc/tessaly/copyright share/doc/tessaly/changelog.gz share/lintian/overrides/tessaly \
  lib/systemd/user/tessaly.socket lib/systemd/user/tessaly.service; do
  [ -f "$prefix/$path" ] || { echo "not installed: $path"; status=1; }
done
# Nothing of the tests or benchmarks, nothing outside these folders.
unexpected=$(cd "$prefix" && find . -type f | grep -vE '^\./(bin/tessaly|lib/tessaly/tessaly-(window|convert|serve|offices)\.so|lib/systemd/user/tessaly\.(socket|service)|share/(tessaly|applications|metainfo|icons|man|bash-completion|doc/tessaly|lintian/overrides)/)' || true)
[ -z "$unexpected" ] || { echo "unexpected files: $unexpected"; status=1; }
for size in 48 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "$size x $size" ||
    { echo "the ${size} icon is not ${size} x ${size}"; status=1; }
done
ln -s "$prefix/bin/tessaly" "$prefix/linked"
for program in "$prefix/bin/tessaly" "$prefix/linked"; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version | grep -q '^tessaly [0-9]' ||
    { echo "$program --version fails"; status=1; }
  # Each of these is answered by a module, which the program must find from its install.
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" convert --version | grep -q '^tessaly [0-9]' ||
    { echo "$program convert --version fails"; status=1; }
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" serve --help | grep -q 'tessaly serve' ||
    { echo "$program serve --help fails"; status=1; }
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version --help | grep -q '^tessaly [0-9]' ||
    { echo "$program --version --help fails"; status=1; }
done
exit $status
