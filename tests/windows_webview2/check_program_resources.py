#!/usr/bin/env python3
"""The Windows program carries its application manifest (per-monitor DPI awareness v2, common
controls 6) and its icon, with every size from 16 to 256 pixels, as resources of the executable;
the icon group is resource 32512, the ordinal the program's windows and tray icon load.

usage: check_program_resources.py PROGRAM.exe
"""

import struct
import sys
from pathlib import Path

RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
PROGRAM_ICON_ID = 32512
ICON_SIZES = {16, 24, 32, 48, 64, 128, 256}


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("FAIL not a PE file")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    for i in range(count):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode()
        size, address, _, offset = struct.unpack_from("<IIII", data, entry + 8)
        yield name, address, offset, size


def resources(data):
    """{type id: [leaf data bytes, ...]} of the .rsrc section, and {type id: [name id, ...]}."""
    rsrc = next((s for s in sections(data) if s[0] == ".rsrc"), None)
    if rsrc is None:
        raise SystemExit("FAIL the program has no resources")
    _, address, offset, _ = rsrc

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, offset + directory + 12)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, offset + directory + 16 + 8 * i)
            yield ident, target

    def leaves(target):
        if target & 0x80000000:
            for _, child in entries(target & 0x7FFFFFFF):
                yield from leaves(child)
            return
        rva, size = struct.unpack_from("<II", data, offset + target)
        start = offset + rva - address
        yield data[start:start + size]

    found = {}
    names = {}
    for ident, target in entries(0):
        found[ident] = list(leaves(target))
        if target & 0x80000000:
            names[ident] = [name for name, _ in entries(target & 0x7FFFFFFF)]
    return found, names


def main():
    data = Path(sys.argv[1]).read_bytes()
    found, names = resources(data)
    failures = []
    manifests = found.get(RT_MANIFEST, [])
    if len(manifests) != 1:
        failures.append(f"expected one manifest, found {len(manifests)}")
    else:
        text = manifests[0].decode("utf-8")
        for needed in ("<dpiAwareness", ">PerMonitorV2<", "Microsoft.Windows.Common-Controls",
                       'version="6.0.0.0"'):
            if needed not in text:
                failures.append(f"the manifest lacks {needed}")
    groups = found.get(RT_GROUP_ICON, [])
    if not groups:
        failures.append("no icon group")
    else:
        group = groups[0]
        count = struct.unpack_from("<H", group, 4)[0]
        # Width and height are one byte each; 0 stands for 256.
        sizes = {group[6 + 14 * i] or 256 for i in range(count)}
        if not ICON_SIZES <= sizes:
            failures.append(f"icon sizes {sorted(sizes)} lack {sorted(ICON_SIZES - sizes)}")
        if len(found.get(RT_ICON, [])) < count:
            failures.append("the icon group names images the program does not hold")
        if names.get(RT_GROUP_ICON) != [PROGRAM_ICON_ID]:
            failures.append(f"icon group ids {names.get(RT_GROUP_ICON)}, not [{PROGRAM_ICON_ID}]")
    for failure in failures:
        print(f"FAIL {failure}")
    if failures:
        return 1
    print("ok   manifest and icon")
    return 0


if __name__ == "__main__":
    sys.exit(main())
