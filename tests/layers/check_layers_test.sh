#!/usr/bin/env bash
# Runs scripts/check-layers.sh over small trees, each with one planted include, and checks its verdict and
# that it names the offending file and line.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree whose layers hold: a core folder, two features (b over a), utils, singbox, platform, native.
base_tree() {
    local t=$1
    mkdir -p "$t"/scripts "$t"/native/core "$t"/src/platform/tray "$t"/src/app/{core/async,core/logger,utils,singbox}
    mkdir -p "$t"/src/app/features/{a,b}/data "$t"/src/app/bootstrap
    printf '#include "core/async/task.h"\n' >"$t"/src/app/core/logger/log.h
    printf '#pragma once\n' >"$t"/src/app/core/async/task.h
    printf '#include "core/logger/log.h"\n' >"$t"/src/platform/tray/tray.h
    printf '#include "core/logger/log.h"\n' >"$t"/src/app/utils/text.h
    printf '#include "utils/text.h"\n' >"$t"/src/app/singbox/service.h
    printf '#include "singbox/service.h"\n#include "platform/tray/tray.h"\n' >"$t"/src/app/features/a/data/a.h
    printf '#include "features/a/data/a.h"\n' >"$t"/src/app/features/b/data/b.cpp
    printf '#include "features/b/data/b.h"\n' >"$t"/src/app/bootstrap/start.cpp
    printf '#include "text.h"\n' >"$t"/native/core/box.cpp
    printf '# none\n' >"$t"/scripts/layers-allowed.txt
}

# expect <name> <status> <text the report must hold, or ""> <setup commands run in the tree>
expect() {
    local name=$1 want=$2 text=$3 setup=$4 t="$work/$1"
    base_tree "$t"
    (cd "$t" && eval "$setup")
    local out status
    out=$(bash "$check" "$t" 2>&1)
    status=$?
    if [[ $status -ne $want ]] || [[ -n $text && $out != *"$text"* ]]; then
        echo "FAIL $name: status $status (want $want), report:"
        sed 's/^/    /' <<<"$out"
        [[ -n $text ]] && echo "    (wanted: $text)"
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

expect clean 0 "the layers hold" ""
expect core-includes-feature 1 "src/app/core/logger/log.h:2: core/logger must not include features/" \
    'printf "#include \"features/a/data/a.h\"\n" >>src/app/core/logger/log.h'
expect platform-includes-feature 1 "src/platform/tray/tray.h:2: platform must not include features/" \
    'printf "#include \"features/b/data/b.h\"\n" >>src/platform/tray/tray.h'
expect utils-includes-feature 1 "src/app/utils/text.h:2: utils must not include features/" \
    'printf "#include \"features/a/data/a.h\"\n" >>src/app/utils/text.h'
expect singbox-includes-bootstrap 1 "src/app/singbox/service.h:2: singbox must not include bootstrap/" \
    'printf "#include \"bootstrap/start.h\"\n" >>src/app/singbox/service.h'
expect native-includes-app 1 "native/core/box.cpp:2: native must not include core/" \
    'printf "#include \"core/async/task.h\"\n" >>native/core/box.cpp'
expect feature-cycle 1 "src/app/features/a/data/a.h:3: a -> b" \
    'printf "#include \"features/b/data/b.h\"\n" >>src/app/features/a/data/a.h'
expect core-cycle 1 "src/app/core/async/task.h:2: async -> logger" \
    'printf "#include \"core/logger/log.h\"\n" >>src/app/core/async/task.h'
expect excused-cycle 0 "1 allowed exceptions" \
    'printf "#include \"features/b/data/b.h\"\n" >>src/app/features/a/data/a.h;
     printf "features/a -> features/b/data/b.h | a reason\n" >>scripts/layers-allowed.txt'
expect stale-exception 1 "scripts/layers-allowed.txt:2: no include needs \"features/a -> features/b\"" \
    'printf "features/a -> features/b | a reason\n" >>scripts/layers-allowed.txt'
expect exception-without-reason 1 "not \"<folder> -> <include> | <reason>\"" \
    'printf "features/a -> features/b\n" >>scripts/layers-allowed.txt'

# And the real tree holds.
if ! bash "$check" "$(dirname "$check")/.."; then
    echo "FAIL the source tree's layers"
    failures=$((failures + 1))
fi
[[ $failures -eq 0 ]]
