#!/usr/bin/env bash
# Checks the layers of the source tree (the repository, or the root given), from the bottom up:
#   native/            the stand-in core: nothing of src/
#   src/platform/      our platform services: nothing of features/, bootstrap/, singbox/ or utils/
#   src/app/core/      the app's infrastructure: nothing of features/, bootstrap/, singbox/ or utils/;
#                      its folders include each other without cycles
#   src/app/singbox/   the core's client: nothing of features/ or bootstrap/
#   src/app/utils/     shared helpers: nothing of features/, singbox/ or bootstrap/
#   src/app/features/  the features: nothing of bootstrap/; the feature folders include each other
#                      without cycles
#   src/app/bootstrap/ start-up, over everything
# The build holds the layers as well: native/ is a project of its own, src/platform/, src/app/core/ and
# src/app/utils/ (but for their QML types and the link parser) and src/app/singbox/ are targets that can
# include nothing above them, src/app/bootstrap/ is one over all of them, and App (the features) cannot
# include bootstrap/. What it cannot hold is the order of the feature folders among themselves. An include
# that breaks a rule or closes a cycle is named by file and line. The known exceptions are in
# scripts/layers-allowed.txt, each with its reason; that list only shrinks: an entry that no include needs any
# more fails the check too, so it is removed as soon as its include goes.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
allowed=${LAYERS_ALLOWED:-"$root/scripts/layers-allowed.txt"}
exec python3 - "$root" "$allowed" <<'PY'
import os, re, sys

root, allowed_file = sys.argv[1], sys.argv[2]
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# (the folder a file lives in, as the layers name it) from its path under the root.
def layer_of(path):
    parts = path.split('/')
    if parts[0] == 'native':
        return 'native', None
    if parts[:2] == ['src', 'platform']:
        return 'platform', None
    if parts[:2] != ['src', 'app'] or len(parts) < 4:
        return 'bootstrap', None  # main_prod and the like sit with start-up
    top = parts[2]
    if top == 'features':
        return 'features', parts[3]
    if top == 'core':
        return 'core', parts[3] if len(parts) > 4 else None
    return top, None

# (layer, folder) an include path names, or None for anything outside the tree's layers.
def target_of(included):
    parts = included.split('/')
    if len(parts) < 2:
        return None
    if parts[0] == 'platform':
        return 'platform', None
    if parts[0] in ('utils', 'singbox', 'bootstrap'):
        return parts[0], None
    if parts[0] == 'features' and len(parts) > 2:
        return 'features', parts[1]
    if parts[0] == 'core' and len(parts) > 2:
        return 'core', parts[1]
    return None

forbidden = {
    'native': {'platform', 'core', 'features', 'singbox', 'utils', 'bootstrap'},
    'platform': {'features', 'bootstrap', 'singbox', 'utils'},
    'core': {'features', 'bootstrap', 'singbox', 'utils'},
    'singbox': {'features', 'bootstrap'},
    'utils': {'features', 'singbox', 'bootstrap'},
    'features': {'bootstrap'},
}

# Allowed: "<from folder> -> <include path or its start> | <reason>"; the from folder as a path under src/app
# (features/profile, utils) or "*" for any folder.
allowed = []
with open(allowed_file) as f:
    for number, line in enumerate(f, 1):
        text = line.split('#', 1)[0].strip() if line.lstrip().startswith('#') else line.strip()
        if not text:
            continue
        m = re.match(r'^(\S+)\s*->\s*(\S+)\s*\|\s*(\S.*)$', text)
        if not m:
            print(f'check-layers: {allowed_file}:{number}: not "<folder> -> <include> | <reason>"', file=sys.stderr)
            sys.exit(1)
        allowed.append({'from': m.group(1), 'to': m.group(2), 'where': f'{allowed_file}:{number}', 'used': False})

def folder_name(layer, folder):
    return f'{layer}/{folder}' if folder else layer

def excused(layer, folder, included):
    name = folder_name(layer, folder)
    for entry in allowed:
        if entry['from'] in ('*', name) and (included == entry['to'] or included.startswith(entry['to'].rstrip('/') + '/')):
            entry['used'] = True
            return True
    return False

status = 0
edges = {'core': {}, 'features': {}}  # folder -> {folder it includes: "file:line" of one such include}
for top in ('native', 'src/platform', 'src/app'):
    base = os.path.join(root, top)
    for dirpath, dirs, files in os.walk(base):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(('.h', '.hpp', '.cpp', '.cc', '.c')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            layer, folder = layer_of(rel)
            with open(path, errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = target_of(m.group(1))
                    if not target:
                        continue
                    where = f'{rel}:{number}'
                    if target[0] in forbidden.get(layer, ()):
                        if not excused(layer, folder, m.group(1)):
                            print(f'check-layers: {where}: {folder_name(layer, folder)} must not include '
                                  f'{target[0]}/, which sits above it: {m.group(1)}', file=sys.stderr)
                            status = 1
                        continue
                    if layer == target[0] and layer in edges and folder and target[1] != folder:
                        if not excused(layer, folder, m.group(1)):
                            edges[layer].setdefault(folder, {}).setdefault(target[1], where)

# Each cycle between the folders of a layer, printed with one include per edge.
for layer, graph in edges.items():
    state = {}  # folder -> 1 while on the path, 2 when done

    def visit(folder, path):
        global status
        state[folder] = 1
        for target in sorted(graph.get(folder, {})):
            if state.get(target) == 1:
                cycle = path[path.index(target):] + [target]
                print(f'check-layers: the folders of src/app/{layer} include each other in a cycle: '
                      + ' -> '.join(cycle), file=sys.stderr)
                for a, b in zip(cycle, cycle[1:]):
                    print(f'  {graph[a][b]}: {a} -> {b}', file=sys.stderr)
                status = 1
            elif state.get(target) is None:
                visit(target, path + [target])
        state[folder] = 2

    for folder in sorted(graph):
        if folder not in state:
            visit(folder, [folder])

for entry in allowed:
    if not entry['used']:
        print(f"check-layers: {entry['where']}: no include needs \"{entry['from']} -> {entry['to']}\" any "
              'more: remove it', file=sys.stderr)
        status = 1

if status == 0:
    print(f'check-layers: the layers hold ({len(allowed)} allowed exceptions)')
sys.exit(status)
PY
