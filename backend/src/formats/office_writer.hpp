// A Word, Excel or PowerPoint file written again with texts replaced: the anonymized copy of an
// export "original", or a pseudonymised copy given back in clear. The package is the original with
// the changed parts replaced (and, when anonymizing, the thumbnail removed); every other entry is
// copied as it is, but for Office files embedded in it (a chart's workbook), rewritten alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/document_format.hpp"
#include "shell/result.hpp"
#include "text/token_replacer.hpp"

namespace brisel::formats {

struct OfficeRewrite {
  const text::TokenReplacer* replacer = nullptr;
  // Anonymizing: tracked changes accepted, authors replaced, the thumbnail removed, pictures redacted.
  bool anonymize = false;
  std::vector<RedactedPicture> pictures;
};

// `format` is Docx, Xlsx or Pptx. A file that is not of that kind, or damaged, fails with the text a
// user reads.
Result<std::string> rewrite_office(std::string_view bytes, Format format, const OfficeRewrite& rewrite);

// "application/vnd.openxmlformats-officedocument.wordprocessingml.document", …; "" for other formats.
std::string_view office_media_type(Format format);

}  // namespace brisel::formats
