/*
 * Renders Markdown to HTML through cmark-gfm, as a body fragment or wrapped in a minimal page.
 * Line breaks written as <br> are swapped for a marker character in the parsed tree and turned
 * back into tags after rendering, which would otherwise drop them.
 */
#include "formats/html_writer.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cmark-gfm-extension_api.h>

#include "formats/cmark_tree.hpp"

namespace brisel::formats {

namespace {

// cmark hands out the rendered HTML as C-allocated memory, so it must go back through free and not
// delete.
struct CharFree {
  void operator()(char* text) const { std::free(text); }
};

// A private-use character the Markdown does not hold, to stand for a line break while rendering.
std::string unused_marker(std::string_view markdown) {
  // Each candidate takes three bytes in UTF-8, U+E000 being EE 80 80. When none is free the result
  // is empty, and render_html_body then skips the marking.
  for (char32_t c = 0xE000; c < 0xF8FF; ++c) {
    std::string utf8{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
    if (markdown.find(utf8) == std::string_view::npos) return utf8;
  }
  return {};
}

// Safe rendering drops all raw HTML, and table cells cannot hold a line-break node: the <br> of a cell
// becomes a marker text, turned into a line break in the rendered HTML.
void mark_line_breaks(cmark_node* root, const std::string& marker) {
  // The nodes are collected first and replaced afterwards, since changing the tree during the walk
  // would upset the iterator.
  std::vector<cmark_node*> breaks;
  {
    CmarkIter iter(cmark_iter_new(root));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE &&
          is_line_break_tag(cmark_node_get_literal(node)))
        breaks.push_back(node);
    }
  }
  for (cmark_node* node : breaks) {
    cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
    if (!text) continue;
    // Replacing only unlinks the old node, so it is freed here. On failure the new node never
    // joined the tree and is freed instead.
    if (cmark_node_set_literal(text, marker.c_str()) && cmark_node_replace(node, text))
      cmark_node_free(node);
    else
      cmark_node_free(text);
  }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is never searched again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

Result<std::string> render_html_body(std::string_view markdown) {
  auto tree = parse_gfm(markdown);
  if (!tree) return error(tree.error());
  cmark_node* document = tree->document.get();
  std::string marker = unused_marker(markdown);
  // This has to happen before rendering, while the breaks are still nodes in the tree.
  if (!marker.empty()) mark_line_breaks(document, marker);
  std::unique_ptr<char, CharFree> html(
      cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(tree->parser.get())));
  if (!html) return error("The Markdown could not be rendered");
  if (marker.empty()) return std::string(html.get());
  return replace_all(html.get(), marker, "<br />\n");
}

Result<std::string> render_html_document(std::string_view markdown) {
  auto body = render_html_body(markdown);
  if (!body) return body;
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Document</title></head><body>" + *body +
         "</body></html>";
}

}  // namespace brisel::formats
