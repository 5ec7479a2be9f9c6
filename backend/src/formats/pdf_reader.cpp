#include "formats/pdf_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "formats/pdf_paragraphs.hpp"
#include "pictures/png.hpp"
#include "text/markdown.hpp"

namespace brisel::formats {

namespace {

Error damaged() { return error("the PDF is damaged or not a PDF"); }

// Poppler reports what it repairs on standard error; the reader's answer is the Result.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// A PDF starts with "%PDF-" and ends with "%%EOF", each within 1 KiB of its end of the file, as
// readers allow. Poppler would rebuild a file cut short from what is left, and a truncated upload
// would then read as a shorter document.
bool looks_whole(std::string_view bytes) {
  constexpr std::size_t slack = 1024;
  const bool header = bytes.substr(0, slack).find("%PDF-") != std::string_view::npos;
  const std::size_t tail = bytes.size() > slack ? bytes.size() - slack : 0;
  return header && bytes.substr(tail).find("%%EOF") != std::string_view::npos;
}

std::string utf8_of(const poppler::ustring& text) {
  poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<PdfWord> words_of(const poppler::page& page) {
  std::vector<PdfWord> words;
  for (const poppler::text_box& box : page.text_list()) {
    const poppler::rectf rect = box.bbox();
    words.push_back(PdfWord{utf8_of(box.text()), rect.x(), rect.y(), rect.width(), rect.height(),
                            box.has_space_after()});
  }
  return words;
}

// What a text layer says about itself: its letters, and characters no real text has.
struct LayerCounts {
  std::size_t letters = 0;
  std::size_t unreadable = 0;  // U+FFFD, private-use and control characters
  std::size_t characters = 0;
};

LayerCounts count_layer(const std::vector<PdfWord>& words) {
  LayerCounts counts;
  for (const PdfWord& word : words) {
    const auto* data = reinterpret_cast<const uint8_t*>(word.text.data());
    const auto size = static_cast<int32_t>(word.text.size());
    for (int32_t i = 0; i < size;) {
      UChar32 c = 0;
      U8_NEXT(data, i, size, c);
      if (u_isUWhiteSpace(c)) continue;
      ++counts.characters;
      const auto type = u_charType(c);
      if (c < 0 || c == 0xFFFD || type == U_PRIVATE_USE_CHAR || type == U_CONTROL_CHAR) ++counts.unreadable;
      else if (u_isalpha(c)) ++counts.letters;
    }
  }
  return counts;
}

// Fewer letters than this and the page may be a scan whose text layer holds a stray word or none.
constexpr std::size_t min_letters = 20;

// The page at `dpi`, or lower when a side would exceed `max_side` pixels: never drawn larger.
struct Drawing {
  poppler::image image;
  double resolution = 0;  // pixels per inch
};

Drawing draw(const poppler::page& page, double dpi, int max_side) {
  const poppler::rectf rect = page.page_rect();
  const double longest = std::max(rect.width(), rect.height());
  if (!(longest > 0) || !std::isfinite(longest)) return {};
  const double resolution = std::min(dpi, (max_side - 1) * 72.0 / longest);
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  return Drawing{renderer.render_page(&page, resolution, resolution), resolution};
}

// Whether the page shows anything beyond its text layer: a scan with a stray word of text, or none.
// Drawn small, with the words' boxes left out; dark pixels over half a percent of the page count
// as ink (a drawn rule or a speck of dust do not). Never drawn larger than a page picture may be.
bool has_ink_beyond(const poppler::page& page, const std::vector<PdfWord>& words, const PdfLimits& limits) {
  Drawing drawing = draw(page, 36, limits.max_side);
  const poppler::image& image = drawing.image;
  if (!image.is_valid()) return false;
  const int width = image.width(), height = image.height();
  std::vector<bool> covered(static_cast<std::size_t>(width) * height, false);
  const double scale = drawing.resolution / 72;  // the words' boxes are in points
  for (const PdfWord& word : words) {
    const int left = std::max(0, static_cast<int>(word.x * scale) - 1);
    const int top = std::max(0, static_cast<int>(word.y * scale) - 1);
    const int right = std::min(width, static_cast<int>(std::ceil((word.x + word.w) * scale)) + 1);
    const int bottom = std::min(height, static_cast<int>(std::ceil((word.y + word.h) * scale)) + 1);
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) covered[static_cast<std::size_t>(y) * width + x] = true;
  }
  std::size_t dark = 0;
  for (int y = 0; y < height; ++y) {
    const char* row = image.const_data() + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row();
    for (int x = 0; x < width; ++x) {
      if (covered[static_cast<std::size_t>(y) * width + x]) continue;
      std::uint32_t argb;
      std::memcpy(&argb, row + 4 * x, 4);
      const unsigned luminance = (299 * ((argb >> 16) & 0xFF) + 587 * ((argb >> 8) & 0xFF) + 114 * (argb & 0xFF)) / 1000;
      if (luminance < 128) ++dark;
    }
  }
  return dark * 200 > static_cast<std::size_t>(width) * height;
}

Result<Picture> page_picture(const poppler::page& page, int number, const PdfLimits& limits) {
  Drawing drawing = draw(page, limits.dpi, limits.max_side);
  const poppler::image& image = drawing.image;
  if (!image.is_valid()) return error("page " + std::to_string(number) + " of the PDF cannot be drawn");
  auto png = pictures::png_from_argb32(image.const_data(), image.width(), image.height(), image.bytes_per_row(),
                                       static_cast<int>(std::lround(drawing.resolution)));
  if (!png) return error(png.error());
  return Picture{"page-" + std::to_string(number), std::move(*png), "image/png", true, ""};
}

// The page's Markdown blocks, and its picture when it is drawn as one.
Status read_page(const poppler::page& page, int number, const PdfLimits& limits, std::vector<std::string>& blocks,
                 std::vector<Picture>& pictures) {
  std::vector<PdfWord> words = words_of(page);
  const LayerCounts counts = count_layer(words);
  const bool unreadable = counts.unreadable * 3 > counts.characters;
  if (unreadable || (counts.letters < min_letters && has_ink_beyond(page, words, limits))) {
    auto picture = page_picture(page, number, limits);
    if (!picture) return error(picture.error());
    blocks.push_back("![](brisel-image://" + picture->id + ")");
    pictures.push_back(std::move(*picture));
    return {};
  }
  for (const std::string& paragraph : paragraphs_of(words)) blocks.push_back(text::escape_markdown(paragraph));
  return {};
}

Result<Converted> read_document(std::string_view bytes, const PdfLimits& limits) {
  if (!looks_whole(bytes) || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return damaged();
  silence_poppler();
  // Poppler reads the bytes in place, without a copy: they outlive the document here.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return damaged();
  if (document->is_locked()) return error("the PDF is protected by a password");
  const int pages = document->pages();
  if (pages <= 0) return damaged();
  if (pages > limits.max_pages)
    return error("the PDF has too many pages (" + std::to_string(pages) + ", at most " +
                 std::to_string(limits.max_pages) + ")");
  std::vector<std::string> blocks;
  Converted converted;
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) return damaged();
    if (Status read = read_page(*page, index + 1, limits, blocks, converted.pictures); !read) return error(read.error());
  }
  for (const std::string& block : blocks) {
    if (!converted.markdown.empty()) converted.markdown += "\n\n";
    converted.markdown += block;
  }
  return converted;
}

}  // namespace

Result<Converted> read_pdf(std::string_view bytes, const PdfLimits& limits) {
  try {
    return read_document(bytes, limits);
  } catch (const std::bad_alloc&) {
    return error("the PDF is too large to read");
  } catch (const std::exception&) {
    return damaged();
  }
}

}  // namespace brisel::formats
