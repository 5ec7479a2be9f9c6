/*
 * Parses Markdown through cmark-gfm with the table extension attached, handing back parser and
 * document together, and recognises a few literal spellings of the line break tag.
 */
#include "formats/cmark_tree.hpp"

#include <mutex>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>

namespace brisel::formats {

Result<CmarkTree> parse_gfm(std::string_view markdown) {
  static std::once_flag registered;
  // Has to run before the lookup by name below, which only finds registered extensions; the once
  // flag keeps concurrent first calls from registering them twice.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  CmarkParser parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  cmark_syntax_extension* table = cmark_find_syntax_extension("table");
  if (!parser || !table || !cmark_parser_attach_syntax_extension(parser.get(), table))
    return error("The Markdown renderer could not start");
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  CmarkNode document(cmark_parser_finish(parser.get()));
  if (!document) return error("The Markdown could not be read");
  return CmarkTree{std::move(parser), std::move(document)};
}

bool is_line_break_tag(const char* literal) {
  if (!literal) return false;
  std::string_view tag(literal);
  return tag == "<br>" || tag == "<br/>" || tag == "<br />" || tag == "<BR>";
}

}  // namespace brisel::formats
