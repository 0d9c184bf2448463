#!/usr/bin/env bash
# Installs the build into a throw-away prefix (DESTDIR) and runs the installed
# program from there: it must find its examples and their sounds, its window
# module and its help where the install step put them.
#   tests/install/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# A prefix the program was not configured for: everything it finds is found
# relative to its own directory.
prefix=/opt/tarnwave-test
DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
inst="$root$prefix"

fail() { echo "install test: $*" >&2; exit 1; }

for f in bin/tarnwave share/tarnwave/examples/groove.twp share/tarnwave/examples/sounds/kick.wav \
         share/tarnwave/help/contents.html share/applications/tarnwave.desktop \
         share/mime/packages/tarnwave.xml share/icons/hicolor/scalable/apps/tarnwave.svg \
         share/man/man1/tarnwave.1.gz; do
  [ -f "$inst/$f" ] || fail "$f was not installed"
done
module=$(cd "$inst" && find lib -name tarnwave-window.so)
case "$module" in
  lib/*/tarnwave/tarnwave-window.so) ;;
  *) fail "the window module is at '$module', not in lib/<multiarch>/tarnwave/" ;;
esac
for f in "$build"/examples/*.twp; do
  [ -f "$inst/share/tarnwave/examples/$(basename "$f")" ] || fail "example $(basename "$f") was not installed"
done
[ -z "$(find "$inst/share/tarnwave/examples" -name '*.py')" ] || fail "the examples' scripts were installed"
grep -q '^Exec=tarnwave %f$' "$inst/share/applications/tarnwave.desktop" || fail "the desktop entry does not run tarnwave"
grep -q '^MimeType=application/x-tarnwave-document;$' "$inst/share/applications/tarnwave.desktop" ||
  fail "the desktop entry does not name the document type"
gzip -t "$inst/share/man/man1/tarnwave.1.gz" || fail "the manual page is not gzip"

export HOME="$root/home" XDG_CONFIG_HOME="$root/home/config" XDG_DATA_HOME="$root/home/data"
export XDG_STATE_HOME="$root/home/state"
mkdir -p "$HOME"
cd "$root"

# The installed groove renders as the build tree's: its drum sounds were
# found beside the installed document. (The reverb's denormal guard noise is
# seeded from the clock, so a few samples differ in their last bit.)
differing() { cmp -l "$1" "$2" | wc -l; }
"$inst/bin/tarnwave" --render "$inst/share/tarnwave/examples/groove.twp" --output installed.wav --bars 2 >/dev/null
"$build/tarnwave" --render "$build/examples/groove.twp" --output built.wav --bars 2 >/dev/null
size=$(stat -c %s built.wav)
[ "$(stat -c %s installed.wav)" -eq "$size" ] || fail "the installed groove rendered a different length"
[ "$(differing installed.wav built.wav)" -lt $((size / 100)) ] || fail "the installed groove does not render as the built one"
# ... and not as it would without them.
mkdir nosounds && cp "$inst/share/tarnwave/examples/groove.twp" nosounds/
"$inst/bin/tarnwave" --render nosounds/groove.twp --output nosounds.wav --bars 2 >/dev/null
[ "$(differing installed.wav nosounds.wav)" -gt $((size / 2)) ] || fail "the groove sounds the same without its sounds"

# The window opens from the installed module (the offscreen platform needs no display).
QT_QPA_PLATFORM=offscreen "$inst/bin/tarnwave" "$inst/share/tarnwave/examples/groove.twp" \
  --screenshot "$root/window.png" 2>window.err || fail "the installed window did not run: $(cat window.err)"
[ -s "$root/window.png" ] || fail "the installed window showed nothing: $(cat window.err)"
echo "install test: passed ($inst)"
