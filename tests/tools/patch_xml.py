#!/usr/bin/env python3
"""Outside checks of instrument (.vpi) and multi (.vpm) patch files.

A patch is a 36-byte little-endian header (magic, header length 36, format version 0, then
fields the reader does not interpret) followed by the XML text as one zlib stream.

  patch_xml.py check PATH...     header, inflated text well formed, group child order
  patch_xml.py lint PATH...      every inflated text through `xmllint --noout`
  patch_xml.py compare A B       the two patches' trees equal, reals compared as float32
  patch_xml.py pairs DIR         compare every X.vpi / X.vpm in DIR with X.again.vpi / .vpm

A PATH that is a folder stands for the .vpi and .vpm files in it. Exit status 1 on any finding.
"""

import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

INSTRUMENT_MAGIC = 0x7FA89012
MULTI_MAGIC = 0xAB85EF01
HEADER_SIZE = 36

# The children of a group in the order the grammar accepts them. Each item is a list of
# alternatives (element sequences) and whether the item may be missing.
GROUP_ORDER = [
    ([["Parameters"]], False),
    ([["Automation"]], True),
    ([["PlayPosOffset"]], False),
    ([["LoopOffset"]], False),
    ([["SendLevels"]], False),
    ([["GroupStart", "Grain"], ["StartCriteria", "Grain"], ["Grain"]], False),
    ([["Filter"]], False),
    ([["FXCompressor"]], False),
    ([["FXInverter"]], True),
    ([["FXLoFi"]], False),
    ([["FXShaper"]], False),
    ([["FXStereo"]], False),
    ([["FXFilter"]], True),
    ([["FXDistortion"]], False),
    ([["IntModulators"]], False),
    ([["ExtModulators"]], False),
    ([["StatModulators"]], True),
]


def patch_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if name.endswith((".vpi", ".vpm")):
                    yield os.path.join(path, name)
        else:
            yield path


def read_patch(path):
    """The header fields and the inflated text; raises ValueError on a bad header."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_SIZE:
        raise ValueError("shorter than the 36-byte header")
    magic, length, version = struct.unpack_from("<IIH", data, 0)
    if magic not in (INSTRUMENT_MAGIC, MULTI_MAGIC):
        raise ValueError("magic 0x%08X is neither instrument nor multi" % magic)
    if length != HEADER_SIZE:
        raise ValueError("header length %d, not 36" % length)
    if version != 0:
        raise ValueError("format version %d, not 0" % version)
    inflater = zlib.decompressobj()
    text = inflater.decompress(data[HEADER_SIZE:]) + inflater.flush()
    if not inflater.eof:
        raise ValueError("the zlib stream does not end")
    if inflater.unused_data:
        raise ValueError("%d bytes after the zlib stream" % len(inflater.unused_data))
    return magic, text


def group_order_errors(group):
    names = [child.tag for child in group]
    at = 0
    for alternatives, optional in GROUP_ORDER:
        for sequence in alternatives:
            if names[at:at + len(sequence)] == sequence:
                at += len(sequence)
                break
        else:
            if not optional:
                return ["group %r: expected %s at child %d, found %s" %
                        (group.get("name"), " or ".join("+".join(s) for s in alternatives), at,
                         names[at] if at < len(names) else "the end")]
    if at != len(names):
        return ["group %r: unexpected %s at child %d" % (group.get("name"), names[at], at)]
    return []


def program_order_errors(program):
    """A program's optional Automation stands right after its Parameters, before Polyphony."""
    names = [child.tag for child in program]
    if "Automation" not in names:
        return []
    at = names.index("Automation")
    if at == 0 or names[at - 1] != "Parameters" or names[at + 1:at + 2] != ["Polyphony"]:
        return ["program %r: Automation at child %d is not between Parameters and Polyphony" %
                (program.get("name"), at)]
    return []


def check(path):
    magic, text = read_patch(path)
    root = ET.fromstring(text)
    expected = "VuRU_Bank" if magic == MULTI_MAGIC else "VuRU_Program"
    errors = []
    if root.tag != expected:
        errors.append("root %s, expected %s" % (root.tag, expected))
    for group in root.iter("VuRU_Group"):
        errors += group_order_errors(group)
    for program in root.iter("VuRU_Program"):
        errors += program_order_errors(program)
    return errors


def lint(path):
    _, text = read_patch(path)
    result = subprocess.run(["xmllint", "--noout", "-"], input=text, capture_output=True)
    return [result.stderr.decode(errors="replace").strip() or "xmllint failed"] if result.returncode else []


def as_float32(text):
    if not re.fullmatch(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?", text or ""):
        return None
    try:
        return struct.unpack("<f", struct.pack("<f", float(text)))[0]
    except OverflowError:
        return None


def same_value(a, b):
    if a == b:
        return True
    fa, fb = as_float32(a), as_float32(b)
    return fa is not None and fb is not None and fa == fb


def compare_trees(a, b, where="/"):
    here = "%s%s" % (where, a.tag)
    if a.tag != b.tag:
        return ["%s: element %s against %s" % (where, a.tag, b.tag)]
    errors = []
    if set(a.attrib) != set(b.attrib):
        errors.append("%s: attributes %s against %s" % (here, sorted(a.attrib), sorted(b.attrib)))
    for key in a.attrib:
        if key in b.attrib and not same_value(a.attrib[key], b.attrib[key]):
            errors.append("%s@%s: %r against %r" % (here, key, a.attrib[key], b.attrib[key]))
    ca, cb = list(a), list(b)
    if len(ca) != len(cb):
        errors.append("%s: %d children against %d" % (here, len(ca), len(cb)))
    for i, (x, y) in enumerate(zip(ca, cb)):
        errors += compare_trees(x, y, "%s[%d]/" % (here, i))
    return errors


def compare(path_a, path_b):
    trees = [ET.fromstring(read_patch(p)[1]) for p in (path_a, path_b)]
    return compare_trees(*trees)


def pairs(folder):
    errors = []
    compared = 0
    for path in patch_files([folder]):
        stem, extension = os.path.splitext(path)
        if stem.endswith(".again"):
            continue
        again = stem + ".again" + extension
        if os.path.exists(again):
            compared += 1
            errors += ["%s: %s" % (os.path.basename(path), e) for e in compare(path, again)]
    if compared == 0:
        errors.append("no pairs of patches in %s" % folder)
    return errors


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "lint", "compare", "pairs"):
        sys.stderr.write(__doc__)
        return 2
    mode, args = argv[1], argv[2:]
    findings = []
    try:
        if mode == "compare":
            if len(args) != 2:
                sys.stderr.write(__doc__)
                return 2
            findings = compare(*args)
        elif mode == "pairs":
            findings = pairs(args[0])
        else:
            files = list(patch_files(args))
            if not files:
                findings.append("no patch files in %s" % " ".join(args))
            for path in files:
                try:
                    findings += ["%s: %s" % (path, e) for e in (check(path) if mode == "check" else lint(path))]
                except (ValueError, ET.ParseError, zlib.error) as error:
                    findings.append("%s: %s" % (path, error))
    except (OSError, ValueError, ET.ParseError, zlib.error) as error:
        findings.append(str(error))
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
