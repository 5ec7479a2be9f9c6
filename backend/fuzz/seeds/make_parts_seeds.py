#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets that zip a package from parts listed as text
(fuzz_*_parts.cpp): each Office fixture of the readers' tests as "@@ name" lines, each followed by
the part's bytes. Run it again after the fixtures change; the output follows them byte for byte."""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "tests", "unit", "data", "office")
SEEDS = {
    "docx_parts": ["docx-tables.docx", "docx-body.docx", "docx-notes.docx"],
    "xlsx_parts": ["xlsx-cells.xlsx", "xlsx-pictures-1904.xlsx"],
    "pptx_parts": ["pptx-deck.pptx"],
}


def listed(package):
    with zipfile.ZipFile(os.path.join(FIXTURES, package)) as archive:
        # Document properties are never read: they would only lengthen the input.
        parts = [(info.filename, archive.read(info)) for info in archive.infolist()
                 if not info.filename.startswith("docProps/")]
    for name, data in parts:
        if b"\n@@ " in data:
            raise SystemExit(f"{package}: the part {name} holds the marker that separates parts")
    return b"\n".join(b"@@ " + name.encode("utf-8") + b"\n" + data for name, data in parts)


for target, packages in SEEDS.items():
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    for package in packages:
        stem = os.path.splitext(package)[0]
        with open(os.path.join(HERE, target, stem + ".txt"), "wb") as out:
            out.write(listed(package))
