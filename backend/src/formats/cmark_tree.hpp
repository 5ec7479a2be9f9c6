// GitHub-flavoured Markdown parsed with cmark-gfm (tables on), with its objects held by their owners:
// shared by the writers that turn the anonymized Markdown into HTML or a PDF.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include <cmark-gfm.h>

#include "shell/result.hpp"

namespace brisel::formats {

struct CmarkParserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct CmarkNodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct CmarkIterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};
using CmarkParser = std::unique_ptr<cmark_parser, CmarkParserFree>;
using CmarkNode = std::unique_ptr<cmark_node, CmarkNodeFree>;
using CmarkIter = std::unique_ptr<cmark_iter, CmarkIterFree>;

// A parser with the table extension attached, fed `markdown` and finished: the document node and the
// parser, whose extensions a renderer asks for.
struct CmarkTree {
  CmarkParser parser;
  CmarkNode document;
};
Result<CmarkTree> parse_gfm(std::string_view markdown);

// The raw HTML a table cell writes a line break as.
bool is_line_break_tag(const char* literal);

}  // namespace brisel::formats
