// Reading an uploaded file into Markdown, and writing the anonymized Markdown back in the file's own
// format. One reader (and writer) per format lives beside this file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "text/token_replacer.hpp"

namespace brisel::formats {

enum class Format { Text, Markdown, Csv, Html, Docx, Xlsx, Pptx, Pdf, Image, Unknown };

// From the file name's extension, case-insensitively (.txt, .md/.markdown, .csv, .html/.htm, …).
Format format_of(std::string_view filename);
std::string_view format_name(Format format);  // "txt", "md", "csv", "html", "docx", …
// The extension of an export "original": the format's name, or an uploaded picture's own ("png",
// "jpg", "jpeg"), in lower case.
std::string original_extension(std::string_view filename);

// A picture of a document: as found inside the file (or a whole page drawn as a picture when its
// text cannot be read), referred to from the Markdown as "![](brisel-image://{id})".
struct Picture {
  std::string id;          // "img-1", "page-3", …: unique within the document, [a-z0-9-] only
  std::string bytes;       // PNG or JPEG
  std::string media_type;  // "image/png" or "image/jpeg"
  bool is_page_flip = false;
  std::string source_part;  // where it came from in the file ("word/media/image1.png"), for the writer
};

// What a reader makes of a file. `encoding` is how the bytes were decoded ("UTF-8", "UTF-8 BOM",
// "UTF-16LE", "UTF-16BE", "windows-1252"), so that the writer can give the file back alike; binary
// formats leave it empty.
struct Converted {
  std::string markdown;
  std::string encoding;
  std::vector<Picture> pictures;
};

// Formats that are not read yet fail with a message that says so; bad input fails with a clear text.
Result<Converted> to_markdown(std::string_view filename, std::string_view bytes);

// The file handed back for export "original": its bytes, its file name extension and media type.
struct Exported {
  std::string bytes;
  std::string extension;   // without the dot: "txt", "csv", "md", "html"
  std::string media_type;  // "text/plain; charset=utf-8", …
};

// A picture of the document (its bytes as stored in the file) and the same with the session's hidden
// entities blacked out, as PNG.
struct RedactedPicture {
  std::string original;
  std::string redacted_png;
};

// What an export "original" is written from: the upload (`original_bytes`, decoded as `encoding`),
// the document's Markdown with the pseudonyms in place, and for the formats rewritten in place (Word,
// Excel, PowerPoint) every original text with its pseudonym and the pictures that have boxes.
struct OriginalExport {
  std::string_view filename;
  std::string_view original_bytes;
  std::string_view encoding;
  std::string_view anonymized_markdown;
  const text::TokenReplacer* pseudonyms = nullptr;
  std::vector<RedactedPicture> pictures = {};
  // For the files drawn anew (PDF) and picture uploads: every picture by its id, redacted, as PNG.
  std::map<std::string, std::string> drawn_pictures = {};
};

Result<Exported> write_original(const OriginalExport& source);

}  // namespace brisel::formats
