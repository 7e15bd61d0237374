#!/usr/bin/env bash
# Fails on a "catch (...)" with empty braces on one line under src/: no error is dropped without a log line,
# and where logging is wrong, a comment inside the braces says why.
set -euo pipefail
cd "$(dirname "$0")/.."

found=$(grep -rnE --include='*.h' --include='*.cpp' 'catch[[:space:]]*\([[:space:]]*\.\.\.[[:space:]]*\)[[:space:]]*\{[[:space:]]*\}' src \
  | cut -d: -f1,2 || true)
if [[ -n "$found" ]]; then
  echo "catch (...) dropping the error without a log line:"
  echo "$found"
  echo "Log the error through the file's logger, or say inside the braces why nothing is logged."
  exit 1
fi
echo "silent catch: ok"
