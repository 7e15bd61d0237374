#!/usr/bin/env bash
# Checks the layers of the app library (src/app, or the folder given): core/ includes none of features/,
# singbox/, bootstrap/ and the shared utils/, singbox/ includes neither features/ nor bootstrap/, and the
# folders of core/ include each other without cycles. Each offending include is named by file and line.
set -euo pipefail
app_dir=${1:-"$(dirname "$0")/../src/app"}
cd "$app_dir"

status=0
# check <folder> <pattern of the include paths above it> <the same in words>
check() {
    local hits
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)/" "$1" || true)
    if [[ -n $hits ]]; then
        echo "check-layers: src/app/$1 must not include $3, which sit above it:" >&2
        sed -E 's|^([^:]+:[0-9]+):[[:space:]]*(.*)$|  src/app/\1: \2|' <<<"$hits" >&2
        status=1
    fi
}
check core 'features|singbox|bootstrap|utils' 'features/, singbox/, bootstrap/ or utils/'
check singbox 'features|bootstrap' 'features/ or bootstrap/'

# The graph of core folders by their includes of one another; a cycle is printed with one include per edge.
python3 - <<'EOF' || status=1
import os, re, sys

include = re.compile(r'^\s*#\s*include\s*[<"]core/([^/">]+)/')
edges = {}  # folder -> {folder it includes: "file:line" of one such include}
for folder in sorted(os.listdir('core')):
    top = os.path.join('core', folder)
    if not os.path.isdir(top):
        continue
    edges.setdefault(folder, {})
    for root, _, files in os.walk(top):
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if m and m.group(1) != folder:
                        edges[folder].setdefault(m.group(1), f'src/app/{path}:{number}')

state = {}  # folder -> 1 while on the path, 2 when done
cycles = 0


def visit(folder, path):
    global cycles
    state[folder] = 1
    for target in sorted(edges.get(folder, {})):
        if state.get(target) == 1:
            cycle = path[path.index(target):] + [target]
            print('check-layers: the folders of src/app/core include each other in a cycle: '
                  + ' -> '.join(cycle), file=sys.stderr)
            for a, b in zip(cycle, cycle[1:]):
                print(f'  {a} -> {b}: {edges[a][b]}', file=sys.stderr)
            cycles += 1
        elif state.get(target) is None:
            visit(target, path + [target])
    state[folder] = 2


for folder in sorted(edges):
    if folder not in state:
        visit(folder, [folder])
sys.exit(1 if cycles else 0)
EOF

if [[ $status -eq 0 ]]; then
    echo "check-layers: the layers of src/app hold"
fi
exit $status
