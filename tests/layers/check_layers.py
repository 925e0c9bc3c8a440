#!/usr/bin/env python3
"""Fails when an #include of src/ crosses a layer it may not, or when host or Qt headers appear
outside the platform. The rules are the file allowed_includes.txt beside this one."""
import pathlib
import re
import sys

from layer_rules import finish, read_rules

here = pathlib.Path(__file__).resolve().parent
src = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else here.parent.parent / "src"

rules, system = read_rules()

def layer_of(path):
    rel = path.relative_to(src).as_posix()
    best = None
    for layer in rules:
        if rel == layer or rel.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best, rel

def allowed(layer, target):
    # A layer's own folder is always allowed (for a one-file layer, the folder it lies in).
    own = layer.rsplit("/", 1)[0] if layer.endswith((".cpp", ".h")) else layer
    if target.startswith(own + "/"):
        return True
    for rule in rules[layer]:
        if target == rule or target.startswith(rule + "/"):
            return True
    return False

def system_allowed(layer, header):
    for pattern in system[layer]:
        if re.fullmatch(pattern[1:-1].replace("*", ".*"), header):
            return True
    # Host and toolkit headers are the platform's; the standard library is everyone's.
    return not re.match(r"(Q[A-Za-z]*|qt.*|sys/.*|fcntl\.h|unistd\.h|dirent\.h|spawn\.h|filesystem|linux/.*|dlfcn\.h|zip\.h|n?curses\.h|ncursesw/.*|chafa\.h|vterm\.h)$", header)

crossings = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    layer, rel = layer_of(path)
    if layer is None:
        crossings.append(f"{rel}: in no layer of allowed_includes.txt")
        continue
    for n, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = re.match(r'\s*#\s*include\s*([<"])([^>"]+)[>"]', text)
        if not m:
            continue
        kind, target = m.groups()
        if kind == '"' and not allowed(layer, target):
            crossings.append(f"{rel}:{n}: {layer} may not include \"{target}\"")
        if kind == "<" and not system_allowed(layer, target):
            crossings.append(f"{rel}:{n}: {layer} may not include <{target}>")

finish(crossings, "Includes that cross a layer", f"layers hold ({src})")
