#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks it:
#   scripts/package.sh [BUILD_DIR]      (default build/release; the .deb lands in BUILD_DIR/package/)
# The package must hold every file the install step installs, declare the
# runtime packages it needs (all of them installed here), install into a
# throw-away root with dpkg, run from there, and remove cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

(cd "$build" && cpack -B "$build/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls -t "$build"/package/tarnwave_*.deb | head -n 1)

# Every file a plain install under /usr puts down is in the package.
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/installed" && find . -type f | sed 's#^\./#/#' | sort) >"$work/installed.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's#^\./#/#p' | grep -v '/$' | sort >"$work/packaged.txt"
missing=$(comm -23 "$work/installed.txt" "$work/packaged.txt")
[ -z "$missing" ] || fail "installed but not packaged: $missing"
for f in /usr/bin/tarnwave /usr/share/tarnwave/examples/groove.twp /usr/share/man/man1/tarnwave.1.gz \
         /usr/share/applications/tarnwave.desktop /usr/share/mime/packages/tarnwave.xml \
         /usr/share/icons/hicolor/scalable/apps/tarnwave.svg; do
  grep -qx "$f" "$work/packaged.txt" || fail "$f is not in the package"
done
grep -q '^/usr/lib/[^/]*/tarnwave/tarnwave-window.so$' "$work/packaged.txt" ||
  fail "the window module is not in /usr/lib/<multiarch>/tarnwave/"

# Its dependencies: the libraries the program and its window link, each
# clause met by a package installed on this machine.
[ "$(dpkg-deb -f "$deb" Package)" = tarnwave ] || fail "the package is not called tarnwave"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6core6 libportaudio2 libstdc++6 libc6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends does not name $lib: $depends"
done
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  met=
  IFS='|' read -ra alternatives <<<"$clause"
  for alternative in "${alternatives[@]}"; do
    read -r name relation version <<<"$(sed 's/[()]//g' <<<"$alternative")"
    installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
    [ -n "$installed" ] || continue
    if [ -z "${relation:-}" ] || dpkg --compare-versions "$installed" "$relation" "$version"; then met=1; fi
  done
  [ -n "$met" ] || fail "dependency not met on this machine: $clause"
done

# Installed into a root of its own, it runs from there and goes away whole.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
force=(--force-depends --force-script-chrootless)
[ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
# The throw-away root has none of the dependencies (checked above): dpkg is
# told to go on without them.
dpkg --root="$root" "${force[@]}" --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg could not install the package"; }
[ -x "$root/usr/bin/tarnwave" ] || fail "dpkg installed no program"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" "$root/usr/bin/tarnwave" \
  --render "$root/usr/share/tarnwave/examples/groove.twp" --output "$work/groove.wav" --bars 1 >/dev/null
[ "$(stat -c %s "$work/groove.wav")" -gt 100000 ] || fail "the packaged program rendered nothing"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_STATE_HOME="$work/home/state" QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarnwave" \
  "$root/usr/share/tarnwave/examples/groove.twp" --screenshot "$work/window.png" 2>/dev/null
[ -s "$work/window.png" ] || fail "the packaged program opened no window"
dpkg --root="$root" "${force[@]}" --log=/dev/null -r tarnwave >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg could not remove the package"; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "removing the package left: $left"

echo "package: $deb"
echo "  Depends: $depends"
