#!/usr/bin/env python3
"""Fails when a layer's library calls what only a layer above it defines (a body that lives
higher up than its declaration, say): the libraries then link one way, as the includes do. The
rules are allowed_includes.txt beside this one; the arguments are nm and layer=library pairs."""
import subprocess
import sys

from layer_rules import finish, read_rules

nm = sys.argv[1]
libraries = dict(arg.split("=", 1) for arg in sys.argv[2:])

rules, _ = read_rules()

# Global symbols a library defines (code, data, weak and unique ones), or those it needs.
DEFINED_KINDS = set("TDBRVWu")

def symbols(library, defined):
    flags = ["--defined-only"] if defined else ["--undefined-only"]
    out = subprocess.run([nm, "-C", *flags, library], capture_output=True, text=True, check=True).stdout
    found = set()
    for text in out.splitlines():
        # "<address> <kind> <name>", without the address when undefined; names hold blanks.
        parts = text.split(None, 2) if defined else ["", *text.split(None, 1)]
        if len(parts) == 3 and (parts[1] in DEFINED_KINDS if defined else parts[1] == "U"):
            found.add(parts[2])
    return found

def uses(layer, other):
    return other == layer or any(other == r or other.startswith(r + "/") for r in rules.get(layer, []))

defined = {name: symbols(lib, True) for name, lib in libraries.items()}
crossings = []
for name, lib in libraries.items():
    below = set().union(*(defined[o] for o in libraries if uses(name, o)))
    for symbol in sorted(symbols(lib, False) - below):
        above = [o for o in libraries if not uses(name, o) and symbol in defined[o]]
        if above:
            crossings.append(f"{name} calls {symbol}, defined in {', '.join(above)}")

finish(crossings, "Calls that cross a layer upwards", f"links run one way ({len(libraries)} libraries)")
