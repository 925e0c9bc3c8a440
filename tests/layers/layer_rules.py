"""Reads allowed_includes.txt: for each layer, the layers and headers its files may include, and
the system header patterns they may."""
import pathlib
import sys

def read_rules():
    rules = {}   # layer -> allowed targets (folders or single headers)
    system = {}  # layer -> allowed system header patterns
    layer = None
    for raw in (pathlib.Path(__file__).resolve().parent / "allowed_includes.txt").read_text().splitlines():
        line = raw.split("#", 1)[0]
        if not line.strip():
            continue
        if line[0].isspace() and layer:  # a continuation of the layer above
            words = line.split()
        else:
            layer, _, rest = line.partition(":")
            layer = layer.strip()
            words = rest.split()
            rules.setdefault(layer, [])
            system.setdefault(layer, [])
        for w in words:
            (system if w.startswith("<") else rules)[layer].append(w)
    return rules, system

def finish(crossings, heading, holds):
    """Prints the crossings under `heading` and fails, or prints `holds`."""
    if crossings:
        print(heading + " (see tests/layers/allowed_includes.txt):")
        print("\n".join(crossings))
        sys.exit(1)
    print(holds)
