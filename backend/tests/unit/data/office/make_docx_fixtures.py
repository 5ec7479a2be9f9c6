#!/usr/bin/env python3
"""Writes the .docx fixtures of the Word reader's tests (docx-*.docx beside this script).

Hand-written WordprocessingML in a ZIP, Python standard library only, so that each fixture holds
exactly the constructs its test names. Run it again after changing it; the output is the same byte
for byte (fixed entry dates).

With --libreoffice it also writes docx-libreoffice.docx, a document as a real word processor saves
it, from an HTML page through LibreOffice headless (its dates change from run to run, its text not).
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

NS = (
    'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
    'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
    'xmlns:v="urn:schemas-microsoft-com:vml"'
)
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def png_1x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\x80"))
            + chunk(b"IEND", b""))


JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
EMF = b"\x01\x00\x00\x00" + b"\x00" * 36 + b" EMF" + b"\x00" * 40


def rels(targets):
    """targets: (id, type, target[, external])"""
    rows = "".join(
        f'<Relationship Id="{t[0]}" Type="{REL}{t[1]}" Target="{t[2]}"'
        + (' TargetMode="External"' if len(t) > 3 else "") + "/>"
        for t in targets)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f"{rows}</Relationships>")


def document(body):
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {NS}><w:body>{body}</w:body></w:document>'


def part(root, content):
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:{root} {NS}>{content}</w:{root}>'


def p(content, props=""):
    return f"<w:p>{'<w:pPr>' + props + '</w:pPr>' if props else ''}{content}</w:p>"


def r(text):
    return f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'


def styled(style, content):
    return p(content, f'<w:pStyle w:val="{style}"/>')


def listed(num_id, level, text):
    return p(r(text), f'<w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="{num_id}"/></w:numPr>')


def picture(rel_id):
    return ('<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>'
            f'<a:blip r:embed="{rel_id}"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>'
            '</wp:inline></w:drawing></w:r>')


def cell(content, props=""):
    return f"<w:tc>{'<w:tcPr>' + props + '</w:tcPr>' if props else ''}{content}</w:tc>"


def write(name, main_part, parts, document_rels):
    """parts: {name: bytes or str}; the main part is related from _rels/.rels under its own name."""
    entries = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types '
                               'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": rels([("rId1", "officeDocument", main_part)]),
    }
    folder, base = main_part.rsplit("/", 1)
    entries[f"{folder}/_rels/{base}.rels"] = rels(document_rels)
    entries.update(parts)
    with zipfile.ZipFile(os.path.join(HERE, name), "w", zipfile.ZIP_DEFLATED) as archive:
        for entry, data in entries.items():
            info = zipfile.ZipInfo(entry, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


STYLES = part("styles", (
    '<w:style w:type="paragraph" w:styleId="Titre1"><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="ChapterTitle"><w:basedOn w:val="Titre1"/></w:style>'
    '<w:style w:type="paragraph" w:styleId="BodyText"><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>'
    '<w:style w:type="numbering" w:styleId="OutlineList"><w:pPr><w:numPr><w:numId w:val="4"/></w:numPr></w:pPr></w:style>'
    '<w:style w:type="paragraph" w:styleId="ListBullet"><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr></w:style>'))

NUMBERING = part("numbering", (
    '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl>'
    '<w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>'
    '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>'
    '<w:lvl w:ilvl="1"><w:numFmt w:val="lowerLetter"/></w:lvl><w:lvl w:ilvl="2"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
    '<w:abstractNum w:abstractNumId="2"><w:numStyleLink w:val="OutlineList"/></w:abstractNum>'
    '<w:abstractNum w:abstractNumId="3"><w:styleLink w:val="OutlineList"/><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
    '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>'
    '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>'
    '<w:num w:numId="4"><w:abstractNumId w:val="3"/></w:num><w:num w:numId="5"><w:abstractNumId w:val="2"/></w:num>'
    '<w:num w:numId="3"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="0"><w:lvl w:ilvl="0">'
    '<w:numFmt w:val="bullet"/></w:lvl></w:lvlOverride></w:num>'))


def body_fixture():
    text_box = ('<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><wp:anchor><a:graphic><a:graphicData>'
                '<wps:wsp><wps:txbx><w:txbxContent>' + p(r("Boxed note")) + '</w:txbxContent></wps:txbx></wps:wsp>'
                '</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape>'
                '<v:textbox><w:txbxContent>' + p(r("Boxed note")) + '</w:txbxContent></v:textbox></v:shape>'
                '</w:pict></mc:Fallback></mc:AlternateContent></w:r>')
    body = "".join([
        styled("Title", r("Lease agreement")),
        styled("Heading2", r("Parties")),
        styled("ChapterTitle", r("Chapter ") + r("one")),
        styled("BodyText", r("Plain body text")),
        p(r("Jean") + r(" ") + r("Dupont") + '<w:r><w:tab/><w:t>tab</w:t><w:br/><w:t>next line</w:t></w:r>'),
        p('<w:r><w:t>Saint</w:t><w:noBreakHyphen/><w:t>Denis, con</w:t><w:softHyphen/><w:t>tract</w:t></w:r>'),
        p(r("*not emphasis* and 1. not a list")),
        p(r("Write to ") + '<w:hyperlink r:id="rIdLink">' + r("Marie Curie") + "</w:hyperlink>" + r(".")),
        p('<w:sdt><w:sdtPr><w:alias w:val="Client"/></w:sdtPr><w:sdtContent>' + r("Client: Paul Martin")
          + "</w:sdtContent></w:sdt>"),
        p(r("Page ") + '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>'
          '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' + r("7") + '<w:r><w:fldChar w:fldCharType="end"/></w:r>'
          + r(" of ") + '<w:fldSimple w:instr=" NUMPAGES ">' + r("9") + "</w:fldSimple>"),
        p(r("Signed by ") + '<w:ins w:id="1" w:author="A">' + r("Anne") + "</w:ins>"
          + '<w:del w:id="2" w:author="A"><w:r><w:delText>Bob</w:delText></w:r></w:del>'
          + '<w:moveFrom w:id="3" w:author="A">' + r(" moved") + "</w:moveFrom>" + r(" today")
          + '<w:moveTo w:id="4" w:author="A">' + r(" moved") + "</w:moveTo>"),
        p(r("Before the box") + text_box),
        listed(1, 0, "Bullet one"),
        listed(1, 1, "Numbered under bullet"),
        styled("ListBullet", r("Styled bullet")),
        listed(2, 0, "First step"),
        listed(2, 2, "Deep bullet"),
        listed(3, 0, "Overridden to bullet"),
        listed(5, 0, "Bullet of a list style"),
        p(r("   ")),
        '<w:sectPr/>',
    ])
    write("docx-body.docx", "word/main.xml", {
        "word/main.xml": document(body),
        "word/styles.xml": STYLES,
        "word/numbering.xml": NUMBERING,
    }, [("rIdStyles", "styles", "styles.xml"), ("rIdNumbering", "numbering", "numbering.xml"),
        ("rIdLink", "hyperlink", "https://example.org/marie", True)])


def tables_fixture():
    nested = "<w:tbl><w:tr>" + cell(p(r("inner a"))) + cell(p(r("inner b"))) + "</w:tr><w:tr>" \
             + cell(p(r("inner c"))) + "</w:tr></w:tbl>"
    table = ("<w:tbl><w:tblPr/><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
             "<w:tr>" + cell(p(r("Name"))) + cell(p(r("City | zip"))) + cell(p(r("Note"))) + "</w:tr>"
             "<w:tr>" + cell(p(r("Jean Dupont")), '<w:vMerge w:val="restart"/>')
             + cell(p(r("Lyon")) + p(r("69001")), '<w:gridSpan w:val="2"/>') + "</w:tr>"
             "<w:tr>" + cell(p(""), "<w:vMerge/>") + cell(nested) + cell(p(picture("rIdPng"))) + "</w:tr>"
             '<w:tr><w:trPr><w:del w:id="9" w:author="A"/></w:trPr>' + cell(p(r("Deleted row"))) + "</w:tr>"
             '<w:tr><w:trPr><w:gridBefore w:val="1"/></w:trPr>' + cell(p(r("after gap"))) + "</w:tr>"
             "<w:sdt><w:sdtContent><w:tr>" + cell(p(r("row in control"))) + "</w:tr></w:sdtContent></w:sdt>"
             "</w:tbl>")
    body = p(r("Before")) + table + p(r("After"))
    write("docx-tables.docx", "word/document.xml", {
        "word/document.xml": document(body),
        "word/media/image1.png": png_1x1(),
    }, [("rIdPng", "image", "media/image1.png")])


def notes_fixture():
    vml = '<w:r><w:pict><v:shape><v:imagedata r:id="rIdJpeg"/></v:shape></w:pict></w:r>'
    body = "".join([
        p(r("Logo:") + picture("rIdPng") + r("end")),
        p(picture("rIdEmf")),
        p(vml),
        p(picture("rIdPngAgain")),
        p(r("See note") + '<w:r><w:footnoteReference w:id="1"/></w:r>',
          '<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/></w:sectPr>'),
        '<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/>'
        '<w:footerReference w:type="default" r:id="rIdFooter"/></w:sectPr>',
    ])
    footnotes = part("footnotes", (
        '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
        '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
        '<w:footnote w:id="1">' + p('<w:r><w:footnoteRef/></w:r>' + r(" Born in Nantes.")) + "</w:footnote>"))
    endnotes = part("endnotes", '<w:endnote w:id="1">' + p(r("Source: registry")) + "</w:endnote>")
    comments = part("comments", '<w:comment w:id="0" w:author="Claire Roux" w:initials="CR">'
                    + p(r("Check the address")) + "</w:comment>")
    write("docx-notes.docx", "word/document.xml", {
        "word/document.xml": document(body),
        "word/header1.xml": part("hdr", p(r("Cabinet Martin") + picture("rIdHeaderPng"))),
        "word/footer1.xml": part("ftr", p(r("Confidential"))),
        "word/_rels/header1.xml.rels": rels([("rIdHeaderPng", "image", "media/image1.png")]),
        "word/footnotes.xml": footnotes,
        "word/endnotes.xml": endnotes,
        "word/comments.xml": comments,
        "word/media/image1.png": png_1x1(),
        "word/media/image2.jpeg": JPEG,
        "word/media/image3.emf": EMF,
    }, [("rIdPng", "image", "media/image1.png"), ("rIdPngAgain", "image", "media/image1.png"),
        ("rIdJpeg", "image", "media/image2.jpeg"), ("rIdEmf", "image", "media/image3.emf"),
        ("rIdHeader", "header", "header1.xml"), ("rIdFooter", "footer", "footer1.xml"),
        ("rIdFootnotes", "footnotes", "footnotes.xml"), ("rIdEndnotes", "endnotes", "endnotes.xml"),
        ("rIdComments", "comments", "comments.xml")])


LIBREOFFICE_PAGE = """<html><body>
<h1>Attestation</h1>
<p>Je soussign&eacute;e <b>Marie Curie</b>, n&eacute;e le 7 novembre 1867, demeurant
<a href="https://example.org">12 rue des Lilas</a>.</p>
<h2>Pi&egrave;ces</h2>
<ul><li>Passeport<ul><li>copie certifi&eacute;e</li></ul></li><li>Facture</li></ul>
<ol><li>Premier</li><li>Second</li></ol>
<table border="1"><tr><th>Nom</th><th>Ville</th></tr><tr><td>Pierre Curie</td><td>Paris</td></tr>
<tr><td colspan="2">Fin</td></tr></table>
<p><img src="data:image/png;base64,{png}" width="20" height="20"></p>
<p>Fait &agrave; Paris.</p>
</body></html>"""


def libreoffice_fixture():
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "docx-libreoffice.html")
        with open(page, "w", encoding="utf-8") as out:
            out.write(LIBREOFFICE_PAGE.format(png=base64.b64encode(png_1x1()).decode()))
        # A HOME of its own, so that LibreOffice does not lock the user's profile.
        subprocess.run(["soffice", "--headless", "--convert-to", "docx:MS Word 2007 XML", "--outdir", work, page],
                       check=True, env=dict(os.environ, HOME=work), stdout=subprocess.DEVNULL, timeout=300)
        shutil.copy(os.path.join(work, "docx-libreoffice.docx"), os.path.join(HERE, "docx-libreoffice.docx"))


if __name__ == "__main__":
    body_fixture()
    tables_fixture()
    notes_fixture()
    if "--libreoffice" in sys.argv[1:]:
        libreoffice_fixture()
