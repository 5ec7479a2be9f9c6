// Pages of an exported PDF, drawn top to bottom: blocks of styled text, pictures and table rows
// laid out with Pango on a cairo PDF surface (A4, 2 cm margins), a new page where one is full.
// Cairo streams each finished page into the output, so a long document is not held page by page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::formats {

// Plain text with styles over byte ranges of it; the text is never read as markup.
struct StyledText {
  enum class Style { Bold, Italic, Mono, Strike };
  struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    Style style = Style::Bold;
  };
  std::string text;
  std::vector<Span> spans;
};

struct TextBlockStyle {
  double font_size = 10.5;
  bool bold = false;
  bool mono = false;
  double indent = 0;         // from the left margin, in points
  double space_before = 0;   // in points; dropped at the top of a page
  double space_after = 0;
  std::string marker;        // a list item's bullet or number, drawn left of the first line
};

class PdfCanvas {
 public:
  // `title` is the document information's Title; nothing is set when it is empty.
  static Result<std::unique_ptr<PdfCanvas>> open(std::string_view title);
  ~PdfCanvas();
  PdfCanvas(const PdfCanvas&) = delete;
  PdfCanvas& operator=(const PdfCanvas&) = delete;

  // Wrapped to the width left of `style.indent`, continued on the next page line by line.
  void text(const StyledText& text, const TextBlockStyle& style);
  // A list item's marker where the item holds no text to draw it beside.
  void marker(const std::string& marker, double indent);
  // PNG or JPEG bytes. Scaled to the width left of `indent`, never beyond its size at 150 dpi, and
  // to a page's height; `whole_page` pictures fill a page of their own within the margins.
  Status picture(std::string_view bytes, double indent, bool whole_page);
  // One table row: cells of equal width with a grid, moved whole to the next page when it does not
  // fit (a row taller than a page is drawn in slices, page after page).
  void table_row(const std::vector<StyledText>& cells, bool header, double indent);
  void rule(double indent);
  void space(double points);

  // Ends the last page and gives the PDF's bytes.
  Result<std::string> finish();

 private:
  struct State;
  explicit PdfCanvas(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace brisel::formats
