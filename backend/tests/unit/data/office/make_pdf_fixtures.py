#!/usr/bin/env python3
"""Writes the PDF and picture fixtures of the PDF reader's and the picture tools' tests.

The PDFs are written by hand (standard library only) so that every line stands where the tests
expect it. The pictures are drawn from such a PDF by poppler-utils' pdftoppm. Run from anywhere:
    python3 make_pdf_fixtures.py
"""
import hashlib
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def pdf_string(text):
    """A literal PDF string in WinAnsiEncoding."""
    raw = text.encode("cp1252")
    return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def text_ops(lines, size=12):
    """Content stream drawing each (x, y, text) with Helvetica at `size` points."""
    out = b""
    for x, y, text in lines:
        out += b"BT /F1 %d Tf %d %d Td " % (size, x, y) + pdf_string(text) + b" Tj ET\n"
    return out


def write_pdf(path, pages, width=595, height=842, font_extra=b"", extra_objects=(), encrypt=None, info=None, xobjects=None):
    """Writes a PDF whose pages are content streams (bytes). `extra_objects` are appended as
    objects after the pages (a ("stream", bytes) tuple is a stream); `encrypt` is a user password
    with which the streams are encrypted (RC4, 40-bit key). `info` is the document information
    dictionary's body; `xobjects` maps a name to an image stream ("stream", bytes, dictionary) that
    every page may draw."""
    objects = []  # bodies, object number = index + 1

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages_node = add(None)
    font = add(b"<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding" + font_extra + b">>")
    images = b""
    for name, (_, data, dictionary) in (xobjects or {}).items():
        images += b"/%s %d 0 R" % (name.encode(), add(("stream", data, dictionary)))
    resources = b"/Font<</F1 %d 0 R>>" % font + (b"/XObject<<" + images + b">>" if images else b"")
    kids = []
    for content in pages:
        stream = add(("stream", content))
        kids.append(add(b"<</Type/Page/Parent %d 0 R/MediaBox[0 0 %d %d]/Resources<<%s>>/Contents %d 0 R>>"
                        % (pages_node, width, height, resources, stream)))
    for extra in extra_objects:
        add(extra)
    info_obj = add(info) if info else None
    objects[catalog - 1] = b"<</Type/Catalog/Pages %d 0 R>>" % pages_node
    objects[pages_node - 1] = (b"<</Type/Pages/Count %d/Kids[" % len(kids) + b" ".join(b"%d 0 R" % k for k in kids) + b"]>>")

    file_id = hashlib.md5(os.path.basename(path).encode()).digest()
    key = None
    encrypt_obj = None
    if encrypt is not None:
        o_value, u_value, key = rc4_40_keys(encrypt, file_id)
        encrypt_obj = add(b"<</Filter/Standard/V 1/R 2/Length 40/P -44/O<" + o_value.hex().encode()
                          + b">/U<" + u_value.hex().encode() + b">>>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        if isinstance(body, tuple):
            data = body[1]
            if key is not None:
                data = rc4(object_key(key, number), data)
            dictionary = body[2] if len(body) > 2 else b""
            body = b"<<%s/Length %d>>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"
        elif key is not None:
            # Strings would be encrypted too; the fixtures' dictionaries hold none.
            assert b"(" not in body
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    trailer = b"<</Size %d/Root %d 0 R/ID[<%s><%s>]" % (len(objects) + 1, catalog, file_id.hex().encode(), file_id.hex().encode())
    if encrypt_obj:
        trailer += b"/Encrypt %d 0 R" % encrypt_obj
    if info_obj:
        trailer += b"/Info %d 0 R" % info_obj
    out += b"trailer\n" + trailer + b">>\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as f:
        f.write(out)


# The standard security handler, revision 2 (RC4, 40-bit key).
PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def rc4_40_keys(password, file_id):
    padded = (password.encode("latin-1") + PAD)[:32]
    o_value = rc4(hashlib.md5(padded).digest()[:5], padded)  # owner password = user password
    key = hashlib.md5(padded + o_value + struct.pack("<i", -44) + file_id).digest()[:5]
    return o_value, rc4(key, PAD), key


def object_key(key, number):
    return hashlib.md5(key + struct.pack("<i", number)[:3] + b"\x00\x00").digest()[:10]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def read_pgm(data):
    """Width, height and the 8-bit grey pixels of a binary PGM (P5) as pdftoppm writes it."""
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P5" and fields[3] == b"255"
    width, height = int(fields[1]), int(fields[2])
    return width, height, fields[4][-width * height:]


def forged_png(path, width, height):
    """A valid PNG signature and IHDR announcing width × height, and one tiny IDAT: decoding it
    would ask for width × height pixels."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(b"\0" * 16)) + png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = lambda name: os.path.join(HERE, name)

    # Two pages of prose: a heading, paragraphs whose lines are 14 pt apart, paragraphs separated
    # by a wider gap, a word broken by a hyphen at a line end, Markdown characters and accents.
    write_pdf(out("pdf-text.pdf"), [
        text_ops([
            (72, 770, "Contrat de bail"),
            (72, 740, "Entre Jean Dupont, demeurant 3 rue des Lilas,"),
            (72, 726, "et Marie Curie, ci-dessous nommée la bailleresse, est conclu un exam-"),
            (72, 712, "ple de contrat *important* pour 1 200 euros."),
            (72, 680, "1. Le loyer est payable le 5 de chaque mois."),
        ]),
        text_ops([
            (72, 770, "Fait à Paris, le 3 mars 2024,"),
            (72, 756, "en deux exemplaires."),
        ]),
    ])

    # A scanned page: ink (a drawn block) and no text layer; then a page with text.
    write_pdf(out("pdf-scan.pdf"), [
        b"0 0 0 rg 100 500 300 200 re f\n",
        text_ops([(72, 770, "Annexe au contrat de bail, page deux.")]),
    ])

    # A text layer whose characters all read as private-use characters (a broken ToUnicode map)
    # over a page that shows text: it is drawn as a picture.
    cmap = (b"/CIDInit/ProcSet findresource begin 12 dict begin begincmap /CMapName/Broken def "
            b"1 begincodespacerange <00><FF> endcodespacerange 1 beginbfrange <20><7E><E020> endbfrange "
            b"endcmap CMapName currentdict/CMap defineresource pop end end")
    write_pdf(out("pdf-garbled.pdf"), [
        text_ops([(72, 770, "Jean Dupont habite au 3 rue des Lilas a Lyon."),
                  (72, 756, "Son numero de telephone est le 06 12 34 56 78.")]),
    ], font_extra=b"/ToUnicode 6 0 R", extra_objects=[("stream", cmap)])  # object 6: after catalog, pages, font, content, page

    # A page with only a short title and nothing else drawn: its text is kept.
    write_pdf(out("pdf-short.pdf"), [text_ops([(72, 770, "Annexe B")], size=18)])

    # Three blank pages (the page limit is tried on it with a smaller limit).
    write_pdf(out("pdf-blank.pdf"), [b"", b"", b""])

    # Opened only with the password "secret".
    write_pdf(out("pdf-encrypted.pdf"), [text_ops([(72, 770, "Confidentiel")])], encrypt="secret")

    # Pictures: two lines of text drawn at 150 dpi, as PNG (grey) and JPEG (colour).
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "words.pdf")
        write_pdf(source, [text_ops([(20, 70, "Jean Dupont"), (20, 30, "Lyon 2024")], size=24)], width=260, height=110)
        subprocess.run(["pdftoppm", "-r", "150", "-gray", "-png", "-singlefile", source, os.path.join(tmp, "g")], check=True)
        subprocess.run(["pdftoppm", "-r", "150", "-jpeg", "-singlefile", source, os.path.join(tmp, "c")], check=True)
        os.replace(os.path.join(tmp, "g.png"), out("picture-words.png"))
        os.replace(os.path.join(tmp, "c.jpg"), out("picture-words.jpg"))

    forged_png(out("picture-forged-50000.png"), 50000, 50000)

    # For the export: a text page with names, and a scanned page (a grey picture of a name and the
    # dark edge a scanner leaves, no text layer) drawn as a picture by the reader; metadata that names
    # the author.
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "scan.pdf")
        write_pdf(source, [text_ops([(20, 70, "Jean Dupont"), (20, 30, "Lyon 2024")], size=24)], width=260, height=110)
        subprocess.run(["pdftoppm", "-r", "150", "-gray", "-singlefile", source, os.path.join(tmp, "scan")], check=True)
        with open(os.path.join(tmp, "scan.pgm"), "rb") as f:
            scan_width, scan_height, pixels = read_pgm(f.read())
    scan = ("stream", zlib.compress(pixels, 9),
            b"/Type/XObject/Subtype/Image/Width %d/Height %d/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"
            % (scan_width, scan_height))
    write_pdf(out("pdf-export.pdf"), [
        text_ops([(72, 770, "Contrat de bail"),
                  (72, 740, "Entre Monsieur Jean Dupont, demeurant 3 rue des Lilas a Lyon,"),
                  (72, 726, "et Madame Marie Curie, la bailleresse.")]),
        b"q 260 0 0 110 72 600 cm /Scan Do Q\n0 0 0 rg 40 40 515 24 re f\n",
    ], info=b"<</Title(Bail Jean Dupont)/Author(Jean Dupont)/Subject(Bail)/Keywords(Dupont)>>", xobjects={"Scan": scan})


if __name__ == "__main__":
    main()
