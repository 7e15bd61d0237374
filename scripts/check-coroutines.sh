#!/usr/bin/env bash
# Checks the coroutine rules of src/app/core/async/COROUTINES.md that a text search can see.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
# Prints "file:line" for each match of a Perl pattern that may span lines, in the C++ files of src and tests.
matches() {
  find src tests \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z \
    | xargs -0 perl -0777 -ne 'while (/'"$1"'/g) { my $l = 1 + (substr($_, 0, $-[0]) =~ tr/\n//); print "$ARGV:$l\n"; }'
}
report() {
  if [[ -n "$2" ]]; then
    echo "$1:"
    echo "$2"
    failed=1
  fi
}

# Designated initialisers: always an aggregate (rule 2).
report "braced aggregate in an awaited expression (rule 2)" \
  "$(matches '\bco_await\b[^;{}]*\b[A-Z][A-Za-z0-9_]*\{\s*\.')"
report "co_await inside ?: (rule 3)" "$(matches '\?[^;{}]*\bco_await\b')"
report "await_suspend outside src/app/core/async (rule 4)" \
  "$(matches '\bawait_suspend\b' | grep -v '^src/app/core/async/' || true)"
report "co_return co_await (rule 5)" "$(matches '\bco_return\s+co_await\b')"

if [[ $failed -ne 0 ]]; then
  echo "See src/app/core/async/COROUTINES.md."
  exit 1
fi
echo "coroutine rules: ok"
