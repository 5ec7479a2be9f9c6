/*
 * Chooses the reader or writer for a document by its file name's extension. Reading hands the
 * bytes to one reader per format and yields Markdown. Writing takes one of three routes: Office
 * files are rewritten from their original bytes, PDFs and pictures are drawn anew from redacted
 * pictures (a PDF from the Markdown too), and text formats are written from the anonymized
 * Markdown. The text formats alone go on to a shared ending that adds the charset to the media
 * type.
 */
#include "formats/document_format.hpp"

#include "formats/csv_format.hpp"
#include "formats/docx_reader.hpp"
#include "formats/html_reader.hpp"
#include "formats/html_writer.hpp"
#include "formats/image_reader.hpp"
#include "formats/office_writer.hpp"
#include "formats/pdf_reader.hpp"
#include "formats/pdf_writer.hpp"
#include "formats/picture_writer.hpp"
#include "formats/pptx_reader.hpp"
#include "formats/text_format.hpp"
#include "formats/xlsx_reader.hpp"

namespace brisel::formats {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// sequences stay intact.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The extension as written, without the dot; empty when the name has none.
std::string_view extension_of(std::string_view filename) {
  // Cutting the folders off first keeps a dot in one of them from counting: "v1.2/readme" has no
  // extension, while "a.tar.gz" has "gz". The view returned points into filename.
  std::size_t slash = filename.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  return base.substr(dot + 1);
}

Error unsupported(std::string_view filename, Format format) {
  std::string_view extension = extension_of(filename);
  // The extension is quoted as the user typed it; a name without one, or ending in a dot, gets the
  // shorter message.
  if (format == Format::Unknown) {
    if (extension.empty()) return error("Unsupported file type");
    return error("Unsupported file type: ." + std::string(extension));
  }
  return error(upper(extension) + " documents are not supported yet");
}

// "text/plain; charset=utf-8", or the charset the file was decoded from.
std::string media_type(std::string_view type, std::string_view encoding) {
  std::string charset = "utf-8";
  // Both byte orders share one label, and whatever is not listed, "UTF-8 BOM" or an empty encoding
  // included, is labelled utf-8.
  if (encoding == "windows-1252") charset = "windows-1252";
  else if (encoding == "UTF-16LE" || encoding == "UTF-16BE") charset = "utf-16";
  return std::string(type) + "; charset=" + charset;
}

}  // namespace

// The name alone decides and the bytes are not looked at: a PDF called notes.txt goes to the plain
// text reader.
Format format_of(std::string_view filename) {
  std::string extension = lower(extension_of(filename));
  if (extension == "txt") return Format::Text;
  if (extension == "md" || extension == "markdown") return Format::Markdown;
  if (extension == "csv") return Format::Csv;
  if (extension == "html" || extension == "htm") return Format::Html;
  if (extension == "docx" || extension == "doc") return Format::Docx;
  if (extension == "xlsx") return Format::Xlsx;
  if (extension == "pptx") return Format::Pptx;
  if (extension == "pdf") return Format::Pdf;
  if (extension == "png" || extension == "jpg" || extension == "jpeg") return Format::Image;
  return Format::Unknown;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::Text: return "txt";
    case Format::Markdown: return "md";
    case Format::Csv: return "csv";
    case Format::Html: return "html";
    case Format::Docx: return "docx";
    case Format::Xlsx: return "xlsx";
    case Format::Pptx: return "pptx";
    case Format::Pdf: return "pdf";
    case Format::Image: return "image";
    case Format::Unknown: break;
  }
  return "unknown";
}

// Pictures need their own extension because format_name gives "image" for them all: "Scan.JPG"
// becomes "jpg". Other names are normalised, so "notes.markdown" becomes "md".
std::string original_extension(std::string_view filename) {
  const Format format = format_of(filename);
  if (format == Format::Image) return lower(extension_of(filename));
  return std::string(format_name(format));
}

Result<Converted> to_markdown(std::string_view filename, std::string_view bytes) {
  Format format = format_of(filename);
  switch (format) {
    case Format::Text: return read_plain_text(bytes);
    case Format::Markdown: return read_markdown(bytes);
    case Format::Csv: return read_csv(bytes);
    case Format::Html: return read_html(bytes);
    case Format::Docx: return read_docx(bytes);
    case Format::Pdf: return read_pdf(bytes);
    case Format::Xlsx: return read_xlsx(bytes);
    case Format::Pptx: return read_pptx(bytes);
    case Format::Image: return read_image(bytes);
    default: return unsupported(filename, format);
  }
}

Result<Exported> write_original(const OriginalExport& source) {
  const std::string_view filename = source.filename, original_bytes = source.original_bytes,
                         encoding = source.encoding, anonymized_markdown = source.anonymized_markdown;
  Format format = format_of(filename);
  // A placeholder, since a Result must hold something; the cases that break out of the switch
  // replace it, and the others return directly.
  Result<std::string> bytes = error("");
  switch (format) {
    case Format::Docx:
    case Format::Xlsx:
    case Format::Pptx: {
      // The Office route ignores the anonymized Markdown and replaces text inside the original
      // package, so without the pseudonyms it has nothing to replace with and stops.
      if (source.pseudonyms == nullptr) return error("the pseudonyms of the document are missing");
      auto written = rewrite_office(original_bytes, format, OfficeRewrite{source.pseudonyms, true, source.pictures});
      if (!written) return error(written.error());
      return Exported{std::move(*written), std::string(format_name(format)), std::string(office_media_type(format))};
    }
    case Format::Pdf: {
      // No metadata: even the file name may name someone.
      auto written = write_pdf(anonymized_markdown, source.drawn_pictures, "");
      if (!written) return error(written.error());
      return Exported{std::move(*written), "pdf", "application/pdf"};
    }
    case Format::Image:
      // Returned as it comes, so the picture writer settles the bytes, extension and media type,
      // or the failure.
      return write_picture_upload(original_extension(filename), source.drawn_pictures);
    case Format::Text:
      bytes = write_plain_text(anonymized_markdown, encoding);
      break;
    case Format::Markdown:
      bytes = write_markdown(anonymized_markdown, encoding);
      break;
    case Format::Csv:
      // The upload goes along because the Markdown table does not carry the delimiter or line ends
      // of the source.
      bytes = write_csv_file(anonymized_markdown, original_bytes, encoding);
      break;
    case Format::Html:
      bytes = render_html_document(anonymized_markdown);
      break;
    default:
      return unsupported(filename, format);
  }
  if (!bytes) return error(bytes.error());
  // Only the four formats that broke out of the switch get here, so the last arm stands for HTML;
  // a new text format needs an arm of its own.
  std::string_view type = format == Format::Text       ? "text/plain"
                          : format == Format::Markdown ? "text/markdown"
                          : format == Format::Csv      ? "text/csv"
                                                       : "text/html";
  // The HTML writer is not given the encoding, so a page uploaded as windows-1252 is still
  // labelled utf-8 on its way out.
  std::string_view charset_source = format == Format::Html ? "UTF-8" : encoding;
  return Exported{std::move(*bytes), std::string(format_name(format)), media_type(type, charset_source)};
}

}  // namespace brisel::formats
