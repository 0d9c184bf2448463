#!/usr/bin/env bash
# Runs the layer check on small trees, one include each, and fails when it lets
# through an include it must refuse or refuses one it must allow.
#   tests/scripts/check_layers_test.sh scripts/check-layers.sh
set -euo pipefail
check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file, include line, expected: "pass" or "fail"
cases=(
  'engine/a.h|#include "engine/b.h"|pass'
  'engine/a.h|#include "framework/b.h"|fail'
  'engine/a.cpp|#include <QString>|fail'
  'framework/a.cpp|#include "engine/b.h"|pass'
  'framework/a.cpp|#include "audio/AudioEngine.h"|fail'
  'framework/a.cpp|#include "../app/settings.h"|fail'
  'framework/a.cpp|#include <QSettings>|pass'
  'audio/a.cpp|#include "contraptions/b.h"|pass'
  'audio/a.cpp|#include "app/settings.h"|fail'
  'audio/a.cpp|  #  include "audio/ui/b.h"|fail'
  'contraptions/a.cpp|#include "audio/b.h"|pass'
  'contraptions/a.cpp|#include "contraptions/ui/b.h"|fail'
  'contraptions/a.cpp|#include "controls/b.h"|fail'
  'contraptions/a.cpp|#include <QtCore/QString>|fail'
  'contraptions/a.cpp|#include <vector>|pass'
  'app/a.cpp|#include "contraptions/b.h"|pass'
  'app/a.cpp|#include "app/ui/b.h"|fail'
  'app/a.cpp|#include <app/ui/b.h>|fail'
  'app/a.cpp|#include <QSettings>|pass'
  'app/tools/a.cpp|#include "app/ui/b.h"|fail'
  'controls/a.cpp|#include "engine/b.h"|pass'
  'controls/a.cpp|#include "framework/b.h"|fail'
  'controls/gallery/a.cpp|#include "controls/b.h"|pass'
  'framework/ui/a.cpp|#include "controls/b.h"|pass'
  'framework/ui/a.cpp|#include "contraptions/ui/b.h"|fail'
  'framework/ui/a.cpp|#include "audio/b.h"|fail'
  'contraptions/ui/a.cpp|#include "audio/ui/b.h"|pass'
  'contraptions/ui/a.cpp|#include "../b.h"|pass'
  'contraptions/ui/a.cpp|#include "b.h"|pass'
  'audio/ui/a.cpp|#include "app/documentview.h"|fail'
  'app/ui/a.cpp|#include "contraptions/ui/b.h"|pass'
  'app/ui/a.cpp|#include "app/b.h"|pass'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$entry"
  tree=$work/tree
  rm -rf "$tree"
  for d in engine framework framework/ui audio audio/ui contraptions contraptions/ui app app/ui app/tools \
           controls controls/gallery; do
    mkdir -p "$tree/$d"
  done
  # Every header an include may name exists, as it would in a real tree.
  for h in engine/b.h framework/b.h audio/b.h audio/AudioEngine.h audio/ui/b.h contraptions/b.h \
           contraptions/ui/b.h controls/b.h app/b.h app/settings.h app/documentview.h app/ui/b.h; do
    : >"$tree/$h"
  done
  # The include is the file's last line, without a newline after it.
  printf '// a file\n%s' "$include" >"$tree/$file"
  if bash "$check" "$tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expected" ]; then
    echo "$file with '$include': expected $expected, got $got"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures of ${#cases[@]} cases wrong" >&2
  exit 1
fi
echo "all ${#cases[@]} cases right"
