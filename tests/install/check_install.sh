#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it: the two
# programs (runnable from there, with nothing pointing back into the build tree), the launcher
# entry, valid AppStream metadata and the icon in every hicolor size.
#   check_install.sh BUILD_DIR
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
id=app.tarnwick.Tarnwick

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for f in bin/tarnwick bin/tarnwick-backend \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg; do
    [ -s "$prefix/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -s "$png" ] || fail "missing ${size}px icon"
    # PNG header: width and height are big-endian at bytes 16..23.
    dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')
    [ "$dims" = " 0 0 $(( size >> 8 )) $(( size & 255 )) 0 0 $(( size >> 8 )) $(( size & 255 ))" ] \
        || fail "${size}px icon has the wrong size ($dims)"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry invalid"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop entry names another icon"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "AppStream metadata invalid"

# Nothing may resolve into the build tree once installed.
if readelf -d "$prefix/bin/tarnwick" | grep -E 'R(UN)?PATH' | grep -qF "$build_dir"; then
    fail "installed program still looks for libraries in the build tree"
fi

# The installed program starts and resolves its compiled-in catalogs: the version line
# carries the translated application name, not the key.
out=$(cd "$home" && HOME=$home QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnwick" --version)
[ "$out" = "Tarnwick 1.0.0" ] || fail "unexpected version line: $out"
# The backend answers --help with its usage (and exit code 2, as for any usage message).
usage=$("$prefix/bin/tarnwick-backend" --help 2>&1 || true)
[[ $usage == "usage: tarnwick-backend"* ]] || fail "installed backend does not start"

echo "install: all checks passed"
