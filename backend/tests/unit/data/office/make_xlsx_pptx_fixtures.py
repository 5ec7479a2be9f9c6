#!/usr/bin/env python3
"""Writes the small .xlsx and .pptx files the spreadsheet and slide reader tests read.

Run from anywhere: python3 make_xlsx_pptx_fixtures.py. The files are written beside this script,
byte for byte the same on every run (fixed ZIP dates). Hand-written XML keeps every case visible.
Two files come from LibreOffice (when soffice is installed), so that a real producer's markup is read
too: xlsx-libreoffice.xlsx from a CSV, pptx-libreoffice.pptx from a flat OpenDocument presentation.
They carry the time they were made, so only what they read as stays the same from run to run.
"""
import os
import pathlib
import shutil
import subprocess
import tempfile
import struct
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
PML = "http://schemas.openxmlformats.org/presentationml/2006/main"
DML = "http://schemas.openxmlformats.org/drawingml/2006/main"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"


def png(red, green, blue):
    """A real 1×1 PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(bytes([0, red, green, blue]))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


# Only the signature matters to the readers; the rest stands in for the picture data.
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9"
EMF = b"\x01\x00\x00\x00" + b"\x00" * 40  # a Windows metafile: not shown, left out


def rels(*entries):
    body = "".join(
        f'<Relationship Id="{rid}" Type="{REL}/{kind}" Target="{target}"/>' for rid, kind, target in entries)
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def write_package(name, parts):
    """parts: (name, bytes or str) in archive order; _rels/.rels points at the main part given first."""
    with zipfile.ZipFile(HERE / name, "w", zipfile.ZIP_DEFLATED) as archive:
        for part, data in parts:
            info = zipfile.ZipInfo(part, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/>'
                 '<Default Extension="emf" ContentType="image/x-emf"/></Types>')


# ---------------------------------------------------------------- spreadsheets

def workbook(sheets, date1904=False):
    pr = '<workbookPr date1904="1"/>' if date1904 else '<workbookPr/>'
    entries = "".join(
        f'<sheet name="{name}" sheetId="{i + 1}" {state}r:id="rId{i + 1}"/>'
        for i, (name, state) in enumerate(sheets))
    return f'<workbook xmlns="{SML}" xmlns:r="{REL}">{pr}<sheets>{entries}</sheets></workbook>'


def worksheet(rows, drawing=False):
    extra = '<drawing r:id="rId1"/>' if drawing else ''
    return f'<worksheet xmlns="{SML}" xmlns:r="{REL}"><sheetData>{rows}</sheetData>{extra}</worksheet>'


STYLES = (f'<styleSheet xmlns="{SML}"><numFmts count="5">'
          '<numFmt numFmtId="164" formatCode="dd/mm/yyyy\\ hh:mm"/>'
          '<numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm:ss"/>'
          '<numFmt numFmtId="166" formatCode="[Red]0.00"/>'
          '<numFmt numFmtId="167" formatCode="0 &quot;days&quot;"/>'
          '<numFmt numFmtId="168" formatCode="[$-40C]mmmm\\ yyyy"/>'
          '</numFmts><cellXfs count="7">'
          '<xf numFmtId="0"/>'    # 0 General
          '<xf numFmtId="14"/>'   # 1 built-in date
          '<xf numFmtId="164"/>'  # 2 date and minutes
          '<xf numFmtId="165"/>'  # 3 date and seconds
          '<xf numFmtId="166"/>'  # 4 "d" only inside brackets: a number
          '<xf numFmtId="167"/>'  # 5 "d" only inside quotes: a number
          '<xf numFmtId="168"/>'  # 6 month and year behind a locale tag
          '</cellXfs></styleSheet>')

SHARED = (f'<sst xmlns="{SML}" count="6" uniqueCount="6">'
          '<si><t>Name</t></si>'
          '<si><t>Born</t></si>'
          '<si><r><t>Jeanne </t></r><r><rPr><b/></rPr><t>Dupont</t></r><rPh sb="0" eb="1"><t>ジャンヌ</t></rPh></si>'
          '<si><t>*not emphasis* a|b</t></si>'
          '<si><t xml:space="preserve">line one\nline two</t></si>'
          '<si><t>Secret</t></si>'
          '</sst>')


def cells_workbook():
    # The used range starts at B2; C4 and row 5 hold nothing; D3 is written without a reference.
    people = worksheet(
        '<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="inlineStr"><is><t>Note</t></is></c></row>'
        '<row r="3"><c r="B3" t="s"><v>2</v></c><c r="C3" s="1"><v>29221</v></c><c t="s"><v>3</v></c></row>'
        '<row r="4"><c r="B4" t="inlineStr"><is><r><t>Rich </t></r><r><t>inline</t></r></is></c><c r="C4" s="2"/><c r="D4" t="s"><v>4</v></c></row>'
        '<row r="6"><c r="B6"><v>42</v></c><c r="C6"><v>3.5</v></c><c r="D6"><v>0.30000000000000004</v></c></row>'
        '<row r="7"><c r="B7"><v>1234567.0</v></c><c r="C7"><v>1.5E+20</v></c><c r="D7"><v>1E-3</v></c></row>'
        '<row r="8"><c r="B8" t="b"><v>1</v></c><c r="C8" t="b"><v>0</v></c><c r="D8" t="e"><v>#N/A</v></c></row>'
        '<row r="9"><c r="B9"><f>SUM(B6:B7)</f><v>1234609</v></c><c r="C9" t="str"><f>B2&amp;"!"</f><v>Name!</v></c><c r="D9"><v>-2.25</v></c></row>'
        '<row r="10"><c r="B10" s="2"><v>45292.5</v></c><c r="C10" s="3"><v>45292.75001157407</v></c><c r="D10" s="4"><v>7</v></c></row>'
        '<row r="11"><c r="B11" s="5"><v>12</v></c><c r="C11" s="6"><v>45292</v></c><c r="D11" s="1"><v>-1</v></c></row>')
    hidden = worksheet('<row r="1"><c r="A1" t="s"><v>5</v></c><c r="B1" t="inlineStr"><is><t>Marie Curie</t></is></c></row>')
    empty = worksheet('<row r="1"><c r="A1" s="1"/></row>')
    book = workbook([("People", ""), ("Empty", ""), ("Sal*aries", 'state="hidden" ')])
    write_package("xlsx-cells.xlsx", [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", rels(("rId1", "officeDocument", "xl/workbook.xml"))),
        ("xl/workbook.xml", book),
        ("xl/_rels/workbook.xml.rels", rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                            ("rId2", "worksheet", "worksheets/sheet2.xml"),
                                            ("rId3", "worksheet", "worksheets/sheet3.xml"),
                                            ("rId4", "styles", "styles.xml"),
                                            ("rId5", "sharedStrings", "sharedStrings.xml"))),
        ("xl/worksheets/sheet1.xml", people),
        ("xl/worksheets/sheet2.xml", empty),
        ("xl/worksheets/sheet3.xml", hidden),
        ("xl/styles.xml", STYLES),
        ("xl/sharedStrings.xml", SHARED),
    ])


def anchor(rid, row):
    return (f'<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:row>{row}</xdr:row></xdr:from>'
            f'<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="{row + 2}" name="Picture {row}"/></xdr:nvPicPr>'
            f'<xdr:blipFill><a:blip r:embed="{rid}"/></xdr:blipFill></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>')


def pictures_workbook():
    # Workbook on the 1904 date system; the drawing shows image1 twice, a JPEG and an EMF (left out).
    sheet = worksheet('<row r="1"><c r="A1" t="inlineStr"><is><t>Signed</t></is></c><c r="B1" s="1"><v>0</v></c></row>',
                      drawing=True)
    drawing = (f'<xdr:wsDr xmlns:xdr="{XDR}" xmlns:a="{DML}" xmlns:r="{REL}">'
               + anchor("rIdPng", 1) + anchor("rIdEmf", 2) + anchor("rIdJpeg", 3) + anchor("rIdPng", 4)
               + '</xdr:wsDr>')
    write_package("xlsx-pictures-1904.xlsx", [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", rels(("rId1", "officeDocument", "xl/workbook.xml"))),
        ("xl/workbook.xml", workbook([("Scan", "")], date1904=True)),
        ("xl/_rels/workbook.xml.rels", rels(("rId1", "worksheet", "worksheets/sheet1.xml"),
                                            ("rId2", "styles", "styles.xml"))),
        ("xl/worksheets/sheet1.xml", sheet),
        ("xl/worksheets/_rels/sheet1.xml.rels", rels(("rId1", "drawing", "../drawings/drawing1.xml"))),
        ("xl/drawings/drawing1.xml", drawing),
        ("xl/drawings/_rels/drawing1.xml.rels", rels(("rIdPng", "image", "../media/image1.png"),
                                                     ("rIdEmf", "image", "../media/image2.emf"),
                                                     ("rIdJpeg", "image", "../media/image3.jpeg"))),
        ("xl/media/image1.png", png(255, 0, 0)),
        ("xl/media/image2.emf", EMF),
        ("xl/media/image3.jpeg", JPEG),
        ("xl/styles.xml", STYLES),
    ])


# ---------------------------------------------------------------- presentations

def shape(body, placeholder=None, name="Shape"):
    ph = f'<p:ph {placeholder}/>' if placeholder is not None else ''
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="2" name="{name}"/><p:cNvSpPr/><p:nvPr>{ph}</p:nvPr></p:nvSpPr>'
            f'<p:spPr/><p:txBody><a:bodyPr/>{body}</p:txBody></p:sp>')


def para(text, level=None, bullet=""):
    ppr = ''
    if level is not None or bullet:
        lvl = f' lvl="{level}"' if level is not None else ''
        ppr = f'<a:pPr{lvl}>{bullet}</a:pPr>'
    runs = "".join('<a:br/>' if piece == "\n" else f'<a:r><a:t>{piece}</a:t></a:r>' for piece in text)
    return f'<a:p>{ppr}{runs}</a:p>'


def picture(rid):
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="9" name="Picture"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
            f'<p:blipFill><a:blip r:embed="{rid}"/></p:blipFill><p:spPr/></p:pic>')


def slide(shapes, hidden=False):
    show = ' show="0"' if hidden else ''
    return (f'<p:sld xmlns:p="{PML}" xmlns:a="{DML}" xmlns:r="{REL}" xmlns:mc="{MC}"{show}><p:cSld><p:spTree>'
            f'<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            f'{shapes}</p:spTree></p:cSld></p:sld>')


def notes(shapes):
    return (f'<p:notes xmlns:p="{PML}" xmlns:a="{DML}" xmlns:r="{REL}"><p:cSld><p:spTree>'
            f'<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            f'{shapes}</p:spTree></p:cSld></p:notes>')


def table(rows):
    body = ""
    for row in rows:
        cells = ""
        for cell in row:
            if cell is None:
                cells += '<a:tc hMerge="1"><a:txBody><a:bodyPr/><a:p/></a:txBody></a:tc>'
            else:
                cells += f'<a:tc><a:txBody><a:bodyPr/>{"".join(para([line]) for line in cell.split(chr(10)))}</a:txBody></a:tc>'
        body += f'<a:tr h="370840">{cells}</a:tr>'
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/>'
            f'</p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">'
            f'<a:tbl><a:tblGrid><a:gridCol w="1"/><a:gridCol w="1"/></a:tblGrid>{body}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


BULLET = '<a:buChar char="•"/>'


def deck():
    opening = slide(
        shape(para(["Case 2024-17"]), 'type="ctrTitle"')
        + shape(para(["Jeanne Dupont ", "v. ", "ACME"]), 'type="subTitle" idx="1"'))
    agenda = slide(
        shape(para(["Parties"]) + para(["& their counsel"]), 'type="title"')
        + shape(para(["Claimant"])
                + para(["Jeanne Dupont", "\n", "12 rue des Lilas"], level=1)
                + para(["born 1980"], level=3)
                + para(["*no* bullet here"], level=1, bullet='<a:buNone/>')
                + para(["Respondent"], level=1)
                + para(["1. ACME SA"]), 'idx="1"')
        + shape(para(["Ticked"], bullet=BULLET) + para(["Free text"]), name="TextBox 3"))
    evidence = slide(
        shape(para(["Evidence"]), 'type="title"')
        + table([["Exhibit", "Holder"], ["Letter", "Paul | Martin\nParis"], ["Merged across", None]])
        + '<p:grpSp><p:nvGrpSpPr><p:cNvPr id="5" name="Group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
        + shape(para(["Inside the group"]), name="TextBox 6") + picture("rIdPng")
        + '</p:grpSp>'
        + picture("rIdEmf")
        + '<mc:AlternateContent><mc:Choice Requires="p14">' + shape(para(["Choice text"])) + '</mc:Choice>'
        + '<mc:Fallback>' + shape(para(["Fallback text"])) + '</mc:Fallback></mc:AlternateContent>'
        + picture("rIdJpeg"), hidden=True)
    speaker_notes = notes(
        '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Slide Image"/><p:cNvSpPr/><p:nvPr><p:ph type="sldImg"/></p:nvPr></p:nvSpPr><p:spPr/></p:sp>'
        + shape(para(["Ask Paul Martin about the letter."]) + para(["Check dates"], level=1), 'type="body" idx="1"')
        + shape(para(["3"]), 'type="sldNum" idx="5"'))
    closing = slide(shape(para(["Thank you"]), 'type="title"') + picture("rIdPng"))
    presentation = (f'<p:presentation xmlns:p="{PML}" xmlns:r="{REL}"><p:sldIdLst>'
                    '<p:sldId id="256" r:id="rId3"/><p:sldId id="257" r:id="rId1"/>'
                    '<p:sldId id="258" r:id="rId2"/><p:sldId id="259" r:id="rId4"/></p:sldIdLst></p:presentation>')
    write_package("pptx-deck.pptx", [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", rels(("rId1", "officeDocument", "ppt/presentation.xml"))),
        ("ppt/presentation.xml", presentation),
        # The files are numbered out of presentation order on purpose.
        ("ppt/_rels/presentation.xml.rels", rels(("rId1", "slide", "slides/slide1.xml"),
                                                 ("rId2", "slide", "slides/slide2.xml"),
                                                 ("rId3", "slide", "slides/slide3.xml"),
                                                 ("rId4", "slide", "slides/slide4.xml"),
                                                 ("rId9", "slideMaster", "slideMasters/slideMaster1.xml"))),
        ("ppt/slides/slide3.xml", opening),
        ("ppt/slides/slide1.xml", agenda),
        ("ppt/slides/slide2.xml", evidence),
        ("ppt/slides/_rels/slide2.xml.rels", rels(("rIdPng", "image", "../media/image1.png"),
                                                  ("rIdEmf", "image", "../media/image2.emf"),
                                                  ("rIdJpeg", "image", "../media/image3.jpeg"),
                                                  ("rIdN", "notesSlide", "../notesSlides/notesSlide1.xml"))),
        ("ppt/slides/slide4.xml", closing),
        ("ppt/slides/_rels/slide4.xml.rels", rels(("rIdPng", "image", "../media/image1.png"))),
        ("ppt/notesSlides/notesSlide1.xml", speaker_notes),
        ("ppt/media/image1.png", png(0, 0, 255)),
        ("ppt/media/image2.emf", EMF),
        ("ppt/media/image3.jpeg", JPEG),
    ])


# ---------------------------------------------------------------- LibreOffice

CLIENTS_CSV = "Name,Born,Amount,Member\nJeanne Dupont,1980-01-01,1234.5,TRUE\nPaul Martin,1975-12-31,-2,FALSE\n"

TALK_FODP = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>
<draw:page draw:name="One">
<draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Hearing of Jeanne Dupont</text:p></draw:text-box></draw:frame>
<draw:frame svg:x="1cm" svg:y="5cm" svg:width="20cm" svg:height="10cm"><draw:text-box>
<text:list><text:list-item><text:p>Witness</text:p><text:list><text:list-item><text:p>Paul Martin</text:p></text:list-item></text:list></text:list-item>
<text:list-item><text:p>Venue</text:p></text:list-item></text:list></draw:text-box></draw:frame>
<presentation:notes><draw:frame svg:x="1cm" svg:y="1cm" svg:width="15cm" svg:height="10cm"><draw:text-box><text:p>Call him first.</text:p></draw:text-box></draw:frame></presentation:notes>
</draw:page>
<draw:page draw:name="Two">
<draw:frame svg:x="1cm" svg:y="1cm" svg:width="10cm" svg:height="4cm"><table:table><table:table-column/><table:table-column/>
<table:table-row><table:table-cell><text:p>Date</text:p></table:table-cell><table:table-cell><text:p>Place</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>3 May</text:p></table:table-cell><table:table-cell><text:p>Lyon</text:p></table:table-cell></table:table-row>
</table:table></draw:frame>
</draw:page>
</office:presentation></office:body></office:document>
"""


def libreoffice(source_name, source_text, target_format, target_name):
    soffice = shutil.which("soffice")
    if soffice is None:
        print(f"soffice not found: {target_name} left as it is")
        return
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work) / source_name
        source.write_text(source_text, encoding="utf-8")
        # A profile of its own, so that a running LibreOffice of the user's is not locked.
        env = dict(os.environ, HOME=work)
        subprocess.run([soffice, "--headless", "--convert-to", target_format, "--outdir", work, str(source)],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        shutil.copyfile(source.with_suffix("." + target_format), HERE / target_name)


if __name__ == "__main__":
    cells_workbook()
    pictures_workbook()
    deck()
    libreoffice("clients.csv", CLIENTS_CSV, "xlsx", "xlsx-libreoffice.xlsx")
    libreoffice("talk.fodp", TALK_FODP, "pptx", "pptx-libreoffice.pptx")
