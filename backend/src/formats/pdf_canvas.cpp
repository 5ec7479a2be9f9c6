/*
 * Draws text, pictures, table rows and rules from top to bottom onto A4 pages of a PDF that is
 * built in memory. Pango breaks and shapes the text, Cairo draws it, and the PDF bytes are
 * appended to a string through a stream callback. The drawing methods share a cursor, y, and the
 * flag page_empty: a block asks for room, which may begin a new page, is drawn at y, and moves y
 * down if it takes up height. open has to succeed first and finish comes last, since it gives up
 * the drawing context that the other methods need.
 */
#include "formats/pdf_canvas.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "pictures/rgb.hpp"

namespace brisel::formats {

namespace {

// A4 in points, with margins of 2 cm.
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMargin = 56.6929;
constexpr double kBodyWidth = kPageWidth - 2 * kMargin;
constexpr double kBottom = kPageHeight - kMargin;
constexpr double kBodyHeight = kBottom - kMargin;
// A picture is drawn at most this large: its pixels at 150 dpi.
constexpr double kPointsPerPixel = 72.0 / 150.0;
constexpr double kCellPadding = 3;
constexpr double kMarkerGap = 4;
// Narrower text would wrap every letter on a line of its own and still not fit.
constexpr double kNarrowest = 12;

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";

struct LayoutFree {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutFree>;

cairo_status_t append_to(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

PangoAttribute* attribute_of(StyledText::Style style) {
  switch (style) {
    case StyledText::Style::Bold: return pango_attr_weight_new(PANGO_WEIGHT_BOLD);
    case StyledText::Style::Italic: return pango_attr_style_new(PANGO_STYLE_ITALIC);
    case StyledText::Style::Mono: return pango_attr_family_new(kMono);
    case StyledText::Style::Strike: return pango_attr_strikethrough_new(TRUE);
  }
  return pango_attr_weight_new(PANGO_WEIGHT_BOLD);
}

// Pango counts in 1024ths of a unit: 10752 is 10.5 points.
double to_points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

}  // namespace

// Owns the Cairo and Pango objects. The surface holds the address of output, so a State must not
// move once open has created the surface; it lives behind a unique_ptr, and moving that pointer
// leaves the State in place.
struct PdfCanvas::State {
  std::string output;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* context = nullptr;
  double y = kMargin;
  bool page_empty = true;
  bool finished = false;

  ~State() {
    // The surface goes last, and output outlives this body, so anything Cairo writes while being
    // destroyed still has a string to land in.
    if (context) g_object_unref(context);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  void new_page() {
    cairo_show_page(cr);
    y = kMargin;
    page_empty = true;
  }

  // Space between blocks, none at the top of a page.
  void skip(double points) {
    if (!page_empty) y += points;
  }

  // A new page when `height` does not fit below, unless this page is still empty.
  void make_room(double height) {
    if (y + height > kBottom && !page_empty) new_page();
  }

  LayoutPtr layout(const StyledText& text, double font_size, bool bold, bool mono, double width) {
    LayoutPtr layout(pango_layout_new(context));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, mono ? kMono : kSans);
    pango_font_description_set_size(font, static_cast<int>(font_size * PANGO_SCALE));
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_width(layout.get(), pango_units_from_double(std::max(width, kNarrowest)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (!g_utf8_validate(text.text.data(), static_cast<gssize>(text.text.size()), nullptr)) {
      // Byte ranges would not hold once invalid bytes are replaced: the text is drawn plain.
      gchar* valid = g_utf8_make_valid(text.text.data(), static_cast<gssize>(text.text.size()));
      pango_layout_set_text(layout.get(), valid, -1);
      g_free(valid);
      return layout;
    }
    pango_layout_set_text(layout.get(), text.text.data(), static_cast<int>(text.text.size()));
    PangoAttrList* attributes = pango_attr_list_new();
    for (const auto& span : text.spans) {
      // Pango's indexes are byte offsets, like those of the spans. Empty or reversed spans and
      // those that run past the text are skipped.
      if (span.start >= span.end || span.end > text.text.size()) continue;
      PangoAttribute* attribute = attribute_of(span.style);
      attribute->start_index = static_cast<guint>(span.start);
      attribute->end_index = static_cast<guint>(span.end);
      pango_attr_list_insert(attributes, attribute);
    }
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
    return layout;
  }

  // The marker's baseline on `baseline`, ending a gap left of `indent`.
  void draw_marker(const std::string& marker, const TextBlockStyle& style, double baseline) {
    LayoutPtr shown = layout(StyledText{marker, {}}, style.font_size, style.bold, false, kBodyWidth);
    PangoRectangle logical;
    pango_layout_get_extents(shown.get(), nullptr, &logical);
    // Markers end at the same x whatever their width: with an indent of 18 and a marker 10 wide, x
    // is 56.69 + 18 - 4 - 10 = 60.69. A marker too wide for the space starts at the page edge, not
    // left of it.
    const double x = std::max(0.0, kMargin + style.indent - kMarkerGap - to_points(logical.width));
    cairo_move_to(cr, x, baseline - to_points(pango_layout_get_baseline(shown.get())));
    pango_cairo_show_layout(cr, shown.get());
  }

  // Each cell gets a frame of the full row height with its text at the top. top may lie above the
  // page when table_row draws a later slice; the clip set there hides what falls outside.
  void draw_row(const std::vector<LayoutPtr>& cells, double left, double cell_width, double top, double height) {
    cairo_set_line_width(cr, 0.5);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const double x = left + cell_width * static_cast<double>(i);
      cairo_rectangle(cr, x, top, cell_width, height);
      cairo_stroke(cr);
      cairo_move_to(cr, x + kCellPadding, top + kCellPadding);
      pango_cairo_show_layout(cr, cells[i].get());
    }
  }
};

PdfCanvas::PdfCanvas(std::unique_ptr<State> state) : state_(std::move(state)) {}
PdfCanvas::~PdfCanvas() = default;

Result<std::unique_ptr<PdfCanvas>> PdfCanvas::open(std::string_view title) {
  auto state = std::make_unique<State>();
  state->surface = cairo_pdf_surface_create_for_stream(append_to, &state->output, kPageWidth, kPageHeight);
  if (cairo_surface_status(state->surface) != CAIRO_STATUS_SUCCESS) return error("the PDF could not be started");
  if (!title.empty())
    cairo_pdf_surface_set_metadata(state->surface, CAIRO_PDF_METADATA_TITLE, std::string(title).c_str());
  state->cr = cairo_create(state->surface);
  if (cairo_status(state->cr) != CAIRO_STATUS_SUCCESS) return error("the PDF could not be started");
  state->context = pango_cairo_create_context(state->cr);
  // Sizes are points: the surface's unit, not the screen's 96 dpi.
  pango_cairo_context_set_resolution(state->context, 72);
  cairo_font_options_t* options = cairo_font_options_create();
  // Without hinting, widths are not rounded to whole pixels, so text is measured at its true size,
  // as suits a page shown at any zoom.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(state->context, options);
  cairo_font_options_destroy(options);
  return std::unique_ptr<PdfCanvas>(new PdfCanvas(std::move(state)));
}

void PdfCanvas::text(const StyledText& text, const TextBlockStyle& style) {
  State& s = *state_;
  LayoutPtr layout = s.layout(text, style.font_size, style.bold, style.mono, kBodyWidth - style.indent);
  s.skip(style.space_before);
  // The layout is drawn line by line so that a long paragraph can go on over several pages. Even
  // an empty text has one line, so it takes up a line's height and shows its marker.
  PangoLayoutIter* lines = pango_layout_get_iter(layout.get());
  bool first = true;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(lines, nullptr, &logical);
    const double height = to_points(logical.height);
    s.make_room(height);
    // A line taller than a page is drawn at the top of one all the same, and the next goes on.
    const double baseline = s.y + to_points(pango_layout_iter_get_baseline(lines) - logical.y);
    cairo_move_to(s.cr, kMargin + style.indent + to_points(logical.x), baseline);
    pango_cairo_show_layout_line(s.cr, pango_layout_iter_get_line_readonly(lines));
    if (first && !style.marker.empty()) s.draw_marker(style.marker, style, baseline);
    first = false;
    s.y += height;
    s.page_empty = false;
  } while (pango_layout_iter_next_line(lines));
  pango_layout_iter_free(lines);
  // If this passes kBottom, the next make_room starts a page and resets y, so the space does not
  // carry over.
  s.y += style.space_after;
}

void PdfCanvas::marker(const std::string& marker, double indent) {
  State& s = *state_;
  TextBlockStyle style;
  style.indent = indent;
  LayoutPtr probe = s.layout(StyledText{marker, {}}, style.font_size, false, false, kBodyWidth);
  // The room asked for is half as much again as the marker's baseline needs. y is not moved down
  // afterwards, so what is drawn next starts at the marker's height unless it needs a new page.
  s.make_room(to_points(pango_layout_get_baseline(probe.get())) * 1.5);
  s.draw_marker(marker, style, s.y + to_points(pango_layout_get_baseline(probe.get())));
}

Status PdfCanvas::picture(std::string_view bytes, double indent, bool whole_page) {
  State& s = *state_;
  auto pixels = pictures::decode_rgb(bytes);
  if (!pixels) return error(pixels.error());
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels->width, pixels->height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return error("the picture is too large to draw");
  }
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // Rows are copied one at a time because Cairo may pad them: stride can be more than four bytes
  // per pixel times the width.
  for (int row = 0; row < pixels->height; ++row)
    std::memcpy(data + static_cast<std::ptrdiff_t>(row) * stride,
                pixels->pixels.data() + static_cast<std::ptrdiff_t>(row) * pixels->width,
                static_cast<std::size_t>(pixels->width) * 4);
  cairo_surface_mark_dirty(image);
  pixels->pixels = {};
  // A JPEG goes into the PDF as it stands rather than encoded anew from its pixels.
  if (bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) {
    // The image may still be read after this call returns, when the page is written, so it gets
    // its own copy, which Cairo hands to std::free when done. If malloc fails, the picture is
    // still drawn from its pixels.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy) {
      std::memcpy(copy, bytes.data(), bytes.size());
      cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy);
    }
  }

  const double width = pixels->width, height = pixels->height;
  double scale, left;
  if (whole_page) {
    if (!s.page_empty) s.new_page();
    // The smaller ratio makes both sides fit. 500 by 2000 pixels give min(0.964, 0.364): the
    // picture is 182 points wide and centred, with left at 206.6.
    scale = std::min(kBodyWidth / width, kBodyHeight / height);
    left = kMargin + (kBodyWidth - width * scale) / 2;
  } else {
    // The tightest limit wins. Without indent, 300 by 200 pixels are drawn at 0.48, which is 144
    // by 96 points; 1500 by 600 pixels are held to the body width at 0.321, about 193 points high.
    scale = std::min({std::max(kBodyWidth - indent, kNarrowest) / width, kPointsPerPixel, kBodyHeight / height});
    left = kMargin + indent;
    s.make_room(height * scale);
  }
  cairo_save(s.cr);
  cairo_translate(s.cr, left, s.y);
  cairo_scale(s.cr, scale, scale);
  cairo_set_source_surface(s.cr, image, 0, 0);
  cairo_paint(s.cr);
  cairo_restore(s.cr);
  cairo_surface_destroy(image);
  s.page_empty = false;
  // Nothing else goes on a page's picture.
  s.y = whole_page ? kBottom + 1 : s.y + height * scale;
  return {};
}

void PdfCanvas::table_row(const std::vector<StyledText>& cells, bool header, double indent) {
  if (cells.empty()) return;
  State& s = *state_;
  const double left = kMargin + indent;
  // Columns share the width equally: three cells without indent get 160.63 points each, 154.63 of
  // them for text.
  const double cell_width = std::max(kBodyWidth - indent, kNarrowest) / static_cast<double>(cells.size());
  std::vector<LayoutPtr> layouts;
  double height = 0;
  for (const auto& cell : cells) {
    layouts.push_back(s.layout(cell, 10.5, header, false, cell_width - 2 * kCellPadding));
    PangoRectangle logical;
    pango_layout_get_extents(layouts.back().get(), nullptr, &logical);
    height = std::max(height, to_points(logical.height));
  }
  height += 2 * kCellPadding;
  s.make_room(height);
  if (s.y + height <= kBottom) {
    s.draw_row(layouts, left, cell_width, s.y, height);
    s.y += height;
    s.page_empty = false;
    return;
  }
  // Taller than a page: the row is drawn on as many pages as it takes, each showing the next slice.
  for (double shown = 0;;) {
    // A row 1000 high on a fresh page shows its first 728.50 points here. The next pass draws the
    // whole row that much higher, so the clip reveals the other 271.50, and y ends just below
    // them.
    const double room = kBottom - s.y;
    cairo_save(s.cr);
    cairo_rectangle(s.cr, 0, s.y, kPageWidth, room);
    cairo_clip(s.cr);
    s.draw_row(layouts, left, cell_width, s.y - shown, height);
    cairo_restore(s.cr);
    s.page_empty = false;
    if (shown + room >= height) {
      s.y += height - shown;
      return;
    }
    shown += room;
    s.new_page();
  }
}

// Takes a band of 12 points with the line through its middle.
void PdfCanvas::rule(double indent) {
  State& s = *state_;
  s.make_room(12);
  cairo_set_line_width(s.cr, 0.75);
  cairo_move_to(s.cr, kMargin + indent, s.y + 6);
  cairo_line_to(s.cr, kMargin + kBodyWidth, s.y + 6);
  cairo_stroke(s.cr);
  s.y += 12;
  s.page_empty = false;
}

void PdfCanvas::space(double points) { state_->skip(points); }

Result<std::string> PdfCanvas::finish() {
  State& s = *state_;
  if (s.finished) return error("the PDF is finished already");
  s.finished = true;
  // The last page is emitted here, as new_page does it only for the pages before. The context is
  // destroyed before the surface is finished, and set to null so that ~State does not destroy it
  // twice.
  cairo_show_page(s.cr);
  cairo_destroy(s.cr);
  s.cr = nullptr;
  cairo_surface_finish(s.surface);
  const bool written = cairo_surface_status(s.surface) == CAIRO_STATUS_SUCCESS;
  if (!written) return error("the PDF could not be written");
  return std::move(s.output);
}

}  // namespace brisel::formats
