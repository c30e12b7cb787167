#!/usr/bin/env bash
# The installation root of make demo: made from db/demo when it is missing or
# empty, and kept as it is otherwise, so that hand edits and what the panel
# stored stay. With DEMO_REBUILD=1 (the third argument) it is built anew.
#   scripts/demo-root.sh BIN_DIR DEMO_ROOT [1]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$1
root=$2
rebuild=${3:-}
if [ "$rebuild" != 1 ] && [ -d "$root" ] && [ -n "$(ls -A "$root")" ]; then
  echo "demo: keeping $root as it is; to build it anew from db/demo (stop a running demo first): make demo DEMO_REBUILD=1"
  # a kept root may have been broken by hand since: say so before the panel opens
  if ! "$bin/zevra-host" --check --qxroot "$root" >/dev/null 2>&1; then
    echo "demo: $root has faults: $bin/zevra-host --check --qxroot $root names them"
  fi
  exit 0
fi
if [ "$rebuild" = 1 ]; then
  "$bin/zevra-mkdemo" --out "$root" --template db/demo --force
else
  "$bin/zevra-mkdemo" --out "$root" --template db/demo
fi
