#!/usr/bin/env python3
"""Writes the fixtures of the Office export and deanonymization tests (export-*.docx/.xlsx/.pptx).

export-contract.docx and export-sheet.xlsx are hand-written packages (Python standard library only)
with personal data in every place a writer must reach: a name split over runs, a header, a footer, a
footnote, a comment and its author, tracked changes, a mailto: link, document properties, a
thumbnail, a picture with a name drawn in it; shared and inline strings, a cell comment, a sheet
header. export-deck.pptx is pptx-libreoffice.pptx (a LibreOffice save, see make_xlsx_pptx_fixtures.py)
with its texts changed and a comment author added. The output is the same byte for byte on every run.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATE = (2024, 1, 1, 0, 0, 0)
XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
PKG = "http://schemas.openxmlformats.org/package/2006/"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
     'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
     'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"')
CORE = ('<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/">'
        '<dc:creator>Jean Dupont</dc:creator><cp:lastModifiedBy>Cabinet Lefort</cp:lastModifiedBy>'
        '<dc:title>Contrat de Jean Dupont</dc:title></cp:coreProperties>')
APP = ('<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Company>Cabinet Lefort</Company><Manager>Jean Dupont</Manager></Properties>')


def read(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


def rels(rows):
    """rows: (id, type, target[, external])"""
    items = "".join(f'<Relationship Id="{r[0]}" Type="{REL}{r[1]}" Target="{r[2]}"'
                    + (' TargetMode="External"' if len(r) > 3 else "") + "/>" for r in rows)
    return f'{XML}<Relationships xmlns="{PKG}relationships">{items}</Relationships>'


def content_types(defaults, overrides):
    items = "".join(f'<Default Extension="{e}" ContentType="{t}"/>' for e, t in defaults)
    items += "".join(f'<Override PartName="/{p}" ContentType="{t}"/>' for p, t in overrides)
    return f'{XML}<Types xmlns="{PKG}content-types">{items}</Types>'


def write(name, entries):
    with zipfile.ZipFile(os.path.join(HERE, name), "w") as archive:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, date_time=DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


OFFICE = "application/vnd.openxmlformats-officedocument."
WML = OFFICE + "wordprocessingml."
BASE_DEFAULTS = [("rels", "application/vnd.openxmlformats-package.relationships+xml"), ("xml", "application/xml"),
                 ("png", "image/png"), ("jpeg", "image/jpeg")]
PROPS = [("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"),
         ("docProps/app.xml", OFFICE + "extended-properties+xml")]


def r(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{text}</w:t></w:r>'


def p(*runs):
    return "<w:p>" + "".join(runs) + "</w:p>"


def picture():
    emu_w, emu_h = 542 * 9525, 230 * 9525
    return ('<w:r><w:drawing><wp:inline><wp:extent cx="%d" cy="%d"/><wp:docPr id="1" name="Scan" descr="Carte de Jean Dupont"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
            '<pic:nvPicPr><pic:cNvPr id="1" name="scan.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            '<pic:blipFill><a:blip r:embed="rIdImage"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr>'
            '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>') % (emu_w, emu_h, emu_w, emu_h)


def contract():
    body = "".join([
        p(r("Contrat entre "), r("Monsieur Jean", bold=True), r(" Dupont"), r(" et la société Orbe.")),
        p(r("Écrire à "), '<w:hyperlink r:id="rIdMail">' + r("jean.dupont@exemple.fr") + "</w:hyperlink>", r(".")),
        p(r("Le bailleur "), '<w:ins w:id="1" w:author="Jean Dupont" w:date="2024-01-01T00:00:00Z">' + r("accepte ") + "</w:ins>",
          '<w:del w:id="2" w:author="Jean Dupont" w:date="2024-01-01T00:00:00Z"><w:r><w:delText xml:space="preserve">'
          "refuse Pierre Durand </w:delText></w:r></w:del>", r("les conditions.")),
        p('<w:commentRangeStart w:id="0"/>', r("Signé par Monsieur Jean Dupont"), '<w:commentRangeEnd w:id="0"/>',
          '<w:r><w:commentReference w:id="0"/></w:r>', '<w:r><w:footnoteReference w:id="1"/></w:r>', r(".")),
        p(picture()),
        '<w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/><w:footerReference w:type="default" r:id="rIdFooter"/></w:sectPr>',
    ])
    document = f"{XML}<w:document {W}><w:body>{body}</w:body></w:document>"
    header = f"{XML}<w:hdr {W}>" + p(r("Dossier de Monsieur Jean Dupont")) + "</w:hdr>"
    footer = f"{XML}<w:ftr {W}>" + p(r("Contact : jean.dupont@exemple.fr")) + "</w:ftr>"
    footnotes = (f'{XML}<w:footnotes {W}><w:footnote w:type="separator" w:id="-1">' + p("<w:r><w:separator/></w:r>")
                 + '</w:footnote><w:footnote w:type="continuationSeparator" w:id="0">' + p("<w:r><w:continuationSeparator/></w:r>")
                 + '</w:footnote><w:footnote w:id="1">' + p(r("Voir Monsieur Jean Dupont.")) + "</w:footnote></w:footnotes>")
    comments = (f'{XML}<w:comments {W}><w:comment w:id="0" w:author="Jean Dupont" w:initials="JD" '
                'w:date="2024-01-01T00:00:00Z">' + p(r("Relu avec Monsieur Jean Dupont")) + "</w:comment></w:comments>")
    overrides = [("word/document.xml", WML + "document.main+xml"), ("word/header1.xml", WML + "header+xml"),
                 ("word/footer1.xml", WML + "footer+xml"), ("word/footnotes.xml", WML + "footnotes+xml"),
                 ("word/comments.xml", WML + "comments+xml")] + PROPS
    write("export-contract.docx", [
        ("[Content_Types].xml", content_types(BASE_DEFAULTS, overrides)),
        ("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml"),
                              ("rId2", "../package/2006/relationships/metadata/core-properties", "docProps/core.xml"),
                              ("rId3", "extended-properties", "docProps/app.xml"),
                              ("rId4", "../package/2006/relationships/metadata/thumbnail", "docProps/thumbnail.jpeg")])),
        ("word/document.xml", document),
        ("word/_rels/document.xml.rels", rels([
            ("rIdMail", "hyperlink", "mailto:jean.dupont@exemple.fr", True), ("rIdImage", "image", "media/image1.png"),
            ("rIdHeader", "header", "header1.xml"), ("rIdFooter", "footer", "footer1.xml"),
            ("rIdNotes", "footnotes", "footnotes.xml"), ("rIdComments", "comments", "comments.xml")])),
        ("word/header1.xml", header), ("word/footer1.xml", footer), ("word/footnotes.xml", footnotes),
        ("word/comments.xml", comments), ("word/media/image1.png", read("picture-words.png")),
        ("docProps/core.xml", XML + CORE), ("docProps/app.xml", XML + APP),
        ("docProps/thumbnail.jpeg", read("picture-words.jpg")),
    ])


def sheet():
    sml = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel_ns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    workbook = f'{XML}<workbook {sml} {rel_ns}><sheets><sheet name="Clients" sheetId="1" r:id="rId1"/></sheets></workbook>'
    shared = (f'{XML}<sst {sml} count="3" uniqueCount="3"><si><t>Nom</t></si><si><t>Courriel</t></si>'
              '<si><r><t>Monsieur Jean</t></r><r><rPr><b/></rPr><t xml:space="preserve"> Dupont</t></r></si></sst>')
    rows = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
            '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" t="inlineStr"><is><t>jean.dupont@exemple.fr</t></is></c></row>')
    worksheet = (f'{XML}<worksheet {sml} {rel_ns}><sheetData>{rows}</sheetData>'
                 '<headerFooter><oddHeader>&amp;LDossier Jean Dupont&amp;RPage &amp;P</oddHeader></headerFooter></worksheet>')
    comments = (f'{XML}<comments {sml}><authors><author>Jean Dupont</author></authors><commentList>'
                '<comment ref="A2" authorId="0"><text><r><t>Suivi par Monsieur Jean Dupont</t></r></text></comment>'
                '</commentList></comments>')
    overrides = [("xl/workbook.xml", OFFICE + "spreadsheetml.sheet.main+xml"),
                 ("xl/worksheets/sheet1.xml", OFFICE + "spreadsheetml.worksheet+xml"),
                 ("xl/sharedStrings.xml", OFFICE + "spreadsheetml.sharedStrings+xml"),
                 ("xl/comments1.xml", OFFICE + "spreadsheetml.comments+xml")] + PROPS
    write("export-sheet.xlsx", [
        ("[Content_Types].xml", content_types(BASE_DEFAULTS, overrides)),
        ("_rels/.rels", rels([("rId1", "officeDocument", "xl/workbook.xml"),
                              ("rId2", "../package/2006/relationships/metadata/core-properties", "docProps/core.xml"),
                              ("rId3", "extended-properties", "docProps/app.xml")])),
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", rels([("rId1", "worksheet", "worksheets/sheet1.xml"),
                                             ("rId2", "sharedStrings", "sharedStrings.xml")])),
        ("xl/worksheets/sheet1.xml", worksheet),
        ("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", "comments", "../comments1.xml")])),
        ("xl/sharedStrings.xml", shared), ("xl/comments1.xml", comments),
        ("docProps/core.xml", XML + CORE), ("docProps/app.xml", XML + APP),
    ])


def deck():
    changes = {
        "ppt/slides/slide1.xml": [(b"Hearing of Jeanne Dupont", b"Audience de Madame Jeanne Dupont"),
                                  (b"Paul Martin", b"Monsieur Paul Martin")],
        "ppt/notesSlides/notesSlide1.xml": [(b"Call him first.", b"Appeler Monsieur Paul Martin, paul.martin@exemple.fr.")],
        "docProps/core.xml": [(b"<dc:creator></dc:creator>", b"<dc:creator>Paul Martin</dc:creator>")],
        "ppt/_rels/presentation.xml.rels": [(b"</Relationships>", (
            f'<Relationship Id="rIdAuthors" Type="{REL}commentAuthors" Target="commentAuthors.xml"/></Relationships>').encode())],
        "[Content_Types].xml": [(b"</Types>", (
            f'<Override PartName="/ppt/commentAuthors.xml" ContentType="{OFFICE}presentationml.commentAuthors+xml"/></Types>').encode())],
    }
    authors = (f'{XML}<p:cmAuthorLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">'
               '<p:cmAuthor id="0" name="Paul Martin" initials="PM" lastIdx="0" clrIdx="0"/></p:cmAuthorLst>')
    entries = []
    with zipfile.ZipFile(os.path.join(HERE, "pptx-libreoffice.pptx")) as base:
        for name in base.namelist():
            data = base.read(name)
            for old, new in changes.get(name, []):
                assert old in data, (name, old)
                data = data.replace(old, new)
            entries.append((name, data))
    entries.append(("ppt/commentAuthors.xml", authors))
    write("export-deck.pptx", entries)


if __name__ == "__main__":
    contract()
    sheet()
    deck()
