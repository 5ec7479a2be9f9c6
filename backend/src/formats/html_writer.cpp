#include "formats/html_writer.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace brisel::formats {

namespace {

struct ParserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct IterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
struct CharFree {
  void operator()(char* text) const { std::free(text); }
};

bool is_line_break_tag(const char* literal) {
  if (!literal) return false;
  std::string_view tag(literal);
  return tag == "<br>" || tag == "<br/>" || tag == "<br />" || tag == "<BR>";
}

// Safe rendering drops all raw HTML; the <br> of table cells becomes a real line break instead.
void turn_br_into_line_breaks(cmark_node* root) {
  std::vector<cmark_node*> breaks;
  {
    std::unique_ptr<cmark_iter, IterFree> iter(cmark_iter_new(root));
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HTML_INLINE &&
          is_line_break_tag(cmark_node_get_literal(node)))
        breaks.push_back(node);
    }
  }
  for (cmark_node* node : breaks) {
    cmark_node* line_break = cmark_node_new(CMARK_NODE_LINEBREAK);
    if (line_break && cmark_node_replace(node, line_break))
      cmark_node_free(node);
    else if (line_break)
      cmark_node_free(line_break);
  }
}

}  // namespace

Result<std::string> render_html_body(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  cmark_syntax_extension* table = cmark_find_syntax_extension("table");
  if (!parser || !table || !cmark_parser_attach_syntax_extension(parser.get(), table))
    return error("The Markdown renderer could not start");
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
  if (!document) return error("The Markdown could not be read");
  turn_br_into_line_breaks(document.get());
  std::unique_ptr<char, CharFree> html(
      cmark_render_html(document.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get())));
  if (!html) return error("The Markdown could not be rendered");
  return std::string(html.get());
}

Result<std::string> render_html_document(std::string_view markdown) {
  auto body = render_html_body(markdown);
  if (!body) return body;
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Document</title></head><body>" + *body +
         "</body></html>";
}

}  // namespace brisel::formats
