#!/usr/bin/env bash
# The core library must export exactly the thirteen functions the app looks up, nothing else.
set -euo pipefail
lib=$1
expected="changeQuorvixOptions
generateConfig
generateWarpConfig
parse
restart
selectOutbound
setup
setupOnce
start
startCommandClient
stop
stopCommandClient
urlTest"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^$' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the thirteen core functions:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exactly the thirteen core functions are exported"
