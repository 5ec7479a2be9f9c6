#!/usr/bin/env python3
"""Writes pdf-unflip.pdf, the PDF of the page-restore tests: a page of text, a page whose text layer
reads as private-use characters (a broken ToUnicode map) so that it is shown as a picture and read by
OCR, and a page of text again. Standard library only; run from anywhere:
    python3 make_unflip_fixtures.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_pdf_fixtures import text_ops  # noqa: E402

# Maps every printable code to the private-use area: the text cannot be extracted, yet draws as usual.
BROKEN_CMAP = (b"/CIDInit/ProcSet findresource begin 12 dict begin begincmap /CMapName/Broken def "
               b"1 begincodespacerange <00><FF> endcodespacerange 1 beginbfrange <20><7E><E020> endbfrange "
               b"endcmap CMapName currentdict/CMap defineresource pop end end")


def write_pdf(path, pages, width=595, height=842):
    """Writes a PDF of (font, content) pages: font "F1" reads as written, "F2" reads as nothing usable."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_node = add(None)
    helvetica = b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding"
    cmap = add(("stream", BROKEN_CMAP))
    fonts = {"F1": add(helvetica + b">>"), "F2": add(helvetica + b"/ToUnicode %d 0 R>>" % cmap)}
    kids = []
    for font, content in pages:
        stream = add(("stream", content.replace(b"/F1 ", b"/" + font.encode() + b" ")))
        kids.append(add(b"<</Type/Page/Parent %d 0 R/MediaBox[0 0 %d %d]/Resources<</Font<</%s %d 0 R>>>>/Contents %d 0 R>>"
                        % (pages_node, width, height, font.encode(), fonts[font], stream)))
    objects[catalog - 1] = b"<</Type/Catalog/Pages %d 0 R>>" % pages_node
    objects[pages_node - 1] = b"<</Type/Pages/Count %d/Kids[" % len(kids) + b" ".join(b"%d 0 R" % k for k in kids) + b"]>>"

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        if isinstance(body, tuple):
            body = b"<</Length %d>>\nstream\n" % len(body[1]) + body[1] + b"\nendstream"
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<</Size %d/Root %d 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(path, "wb") as f:
        f.write(out)


def main():
    write_pdf(os.path.join(HERE, "pdf-unflip.pdf"), [
        ("F1", text_ops([(72, 770, "Bail entre Monsieur Paul Durand et son locataire.")])),
        # Paragraphs that Tesseract tells apart by their indented first lines, and a closing line.
        ("F2", text_ops([(70, 780, "Jean Dupont habite au 3 rue des Lilas a Lyon depuis le mois de"),
                         (40, 763, "mars avec sa famille. Son telephone est le 06 12 34 56 78 mais"),
                         (40, 746, "il repond le soir."),
                         (70, 712, "Le loyer est paye le premier jour de chaque mois par virement"),
                         (40, 695, "sur le compte du bailleur, avec les charges de la copropriete"),
                         (40, 678, "et la taxe des ordures."),
                         (40, 500, "Fait le 3 mars 2024.")], size=14)),
        ("F1", text_ops([(72, 770, "Annexe remise a Monsieur Paul Durand.")])),
    ])


if __name__ == "__main__":
    main()
