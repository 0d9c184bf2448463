#!/usr/bin/env bash
# Checks that every include points down the layers (README, "Layout"):
#
#   engine/                                  the engine only
#   framework/                               engine, framework
#   audio/, contraptions/                    engine, framework, audio, contraptions
#   app/                                     all of the above, app
#   controls/                                engine, controls
#   framework/ui/                            engine, framework, controls, framework/ui
#   audio/ui/, contraptions/ui/              the non-UI folders but app, controls,
#                                            framework/ui, audio/ui, contraptions/ui
#   app/ui/                                  everything
#
# A folder's subfolders (app/tools/, controls/gallery/) belong to its layer. Qt
# stays out of engine/ and of the kinds (audio/ and contraptions/ outside ui/):
# they run on the audio thread and build without Qt. Prints every include that
# breaks a rule and fails when there is one.
#   scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# Sets layer to the layer of a file or included header, from its path; empty
# outside the layers. (No subshells: this runs for every include.)
layer_of() {
    case "$1" in
        engine/*) layer=engine ;;
        framework/ui/*) layer=framework/ui ;;
        framework/*) layer=framework ;;
        audio/ui/*) layer=audio/ui ;;
        audio/*) layer=audio ;;
        contraptions/ui/*) layer=contraptions/ui ;;
        contraptions/*) layer=contraptions ;;
        app/ui/*) layer=app/ui ;;
        app/*) layer=app ;;
        controls/*) layer=controls ;;
        *) layer="" ;;
    esac
}

# The layers a file of the given layer may include.
allowed_for() {
    case "$1" in
        engine) allowed="engine" ;;
        framework) allowed="engine framework" ;;
        audio | contraptions) allowed="engine framework audio contraptions" ;;
        app) allowed="engine framework audio contraptions app" ;;
        controls) allowed="engine controls" ;;
        framework/ui) allowed="engine framework controls framework/ui" ;;
        audio/ui | contraptions/ui)
            allowed="engine framework audio contraptions controls framework/ui audio/ui contraptions/ui" ;;
        app/ui) allowed="engine framework audio contraptions app controls framework/ui audio/ui contraptions/ui app/ui" ;;
    esac
    allowed=" $allowed "
}

# Whether files of the layer are kept free of Qt.
qt_free() {
    case "$1" in
        engine | audio | contraptions) return 0 ;;
        *) return 1 ;;
    esac
}

failures=0
while IFS= read -r -d '' file; do
    layer_of "$file"
    from=$layer
    allowed_for "$from"
    dir=${file%/*}
    line_number=0
    while IFS= read -r line || [ -n "$line" ]; do
        line_number=$((line_number + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
        delimiter=${BASH_REMATCH[1]}
        header=${BASH_REMATCH[2]}
        layer_of "$header"
        if [ "$delimiter" = "<" ]; then
            if qt_free "$from" && [[ $header =~ ^Q ]]; then
                echo "$file:$line_number: $from must not use Qt: <$header>"
                failures=$((failures + 1))
            fi
            # System headers are outside the layers; a project header in angle
            # brackets is checked like a quoted one.
            [ -n "$layer" ] || continue
        elif [ -z "$layer" ] || [ ! -e "$header" ]; then
            # Relative to the including file ("SequenceGrid.h", "../x.h").
            layer_of "$(realpath -m --relative-to=. "$dir/$header")"
        fi
        [ -n "$layer" ] || continue
        if [[ $allowed != *" $layer "* ]]; then
            echo "$file:$line_number: $from must not include $layer: \"$header\""
            failures=$((failures + 1))
        fi
    done <"$file"
done < <(find engine framework audio contraptions app controls -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 | sort -z)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures include(s) point up the layers or bring Qt into the core's kinds" >&2
    exit 1
fi
echo "check-layers: every include points down the layers"
