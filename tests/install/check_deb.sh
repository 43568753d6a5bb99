#!/usr/bin/env bash
# Packs the built tree with `cpack -G DEB` and checks the package a user would install: its
# name, version and architecture, dependencies computed from the programs' libraries, the
# files it carries (the two programs, launcher entry, AppStream metadata, icons, copyright),
# a valid launcher entry and metadata, a program that runs from the unpacked package, and
# lintian's verdict where lintian is installed.
#   check_deb.sh BUILD_DIR
set -euo pipefail
build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=app.tarnwick.Tarnwick

fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
[ -n "$version" ] || fail "no package version in CPackConfig.cmake"
arch=$(dpkg --print-architecture)
(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/tarnwick_${version}_${arch}.deb
[ -s "$deb" ] || { ls -R "$work/out" >&2; fail "no tarnwick_${version}_${arch}.deb"; }

# The control file.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarnwick ] || fail "package name is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ "$(field Section)" = education ] || fail "section is $(field Section)"
depends=$(field Depends)
# Computed from the binaries, not written by hand: the C library, Qt's widgets and the
# network and database clients each show up with a version.
for lib in libc6 libqt6widgets6 libqt6dbus6 libqt6network6 libcurl4 libpq5 libsodium23; do
    [[ ", $depends," =~ ,\ $lib\ \(\>=\ [^\)]+\), ]] || fail "Depends lacks a versioned $lib: $depends"
done
[[ ", $depends," == *", libqt6svg6"* ]] || fail "Depends lacks the SVG plugins: $depends"
[[ $(field Description) == "learning roadmaps"* ]] || fail "no description"
# Every line of the long description fits a terminal.
if dpkg-deb -f "$deb" Description | awk 'length > 80 { bad = 1 } END { exit !bad }'; then
    fail "description lines longer than 80 characters"
fi

# The contents: everything under /usr, owned by root, with the files a desktop needs.
dpkg-deb -c "$deb" >"$work/contents"
awk '{ print $6 }' "$work/contents" | sed 's|^\./|/|' | sort >"$work/paths"
if grep -v -E '^/(usr(/.*)?)?$' "$work/paths"; then fail "files outside /usr"; fi
awk '$2 != "root/root" { bad = 1 } END { exit bad }' "$work/contents" || fail "files not owned by root"
for f in /usr/bin/tarnwick /usr/bin/tarnwick-backend \
         /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/doc/tarnwick/copyright; do
    grep -qx "$f" "$work/paths" || fail "package lacks $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
    grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" "$work/paths" \
        || fail "package lacks the ${size}px icon"
done
grep -E '^-rwxr-xr-x .* \./usr/bin/tarnwick$' "$work/contents" >/dev/null \
    || fail "/usr/bin/tarnwick is not an executable file"

# Unpacked: the launcher entry and the metadata are valid and the program runs.
dpkg-deb -x "$deb" "$work/root"
desktop=$work/root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop entry invalid"
grep -qx 'Exec=tarnwick' "$desktop" || fail "the launcher does not start tarnwick from PATH"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "AppStream metadata invalid"
kind=$(file -b "$work/root/usr/bin/tarnwick")
[[ $kind == *ELF*", stripped"* ]] || fail "program not a stripped ELF file: $kind"
home=$work/home
mkdir -p "$home"
out=$(cd "$home" && HOME=$home QT_QPA_PLATFORM=offscreen \
      "$work/root/usr/bin/tarnwick" --version 2>/dev/null)
[ "$out" = "Tarnwick $version" ] || fail "unpacked program says: $out"

# Installable as `apt install ./tarnwick_*.deb`: apt resolves every dependency from the
# archive it knows (a simulation; skipped where apt has no package lists).
if command -v apt-get >/dev/null 2>&1 && compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    apt-get install -s --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
    grep -q '^Inst tarnwick ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install it"; }
else
    echo "no apt package lists: the installability check skipped"
fi

if command -v lintian >/dev/null 2>&1; then
    # Errors fail the package; warnings are shown.
    lintian --fail-on error --no-tag-display-limit "$deb" >&2 || fail "lintian reports errors"
else
    echo "lintian not installed: its checks skipped"
fi

echo "deb: all checks passed ($(basename "$deb"))"
