// Reads a labelled corpus text: entities are marked inline as [[TYPE|text]]; the loader strips the
// marks and gives the plain text with the expected entities as byte ranges into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::corpus {

struct Expected {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string type;
};

struct Labelled {
  std::string text;
  std::vector<Expected> entities;
  std::string error;  // empty when the marks are well formed
};

inline Labelled strip_marks(std::string_view marked) {
  Labelled out;
  out.text.reserve(marked.size());
  std::size_t i = 0;
  while (i < marked.size()) {
    const std::size_t open = marked.find("[[", i);
    if (open == std::string_view::npos) {
      out.text.append(marked.substr(i));
      break;
    }
    out.text.append(marked.substr(i, open - i));
    const std::size_t bar = marked.find('|', open);
    const std::size_t close = marked.find("]]", open);
    if (bar == std::string_view::npos || close == std::string_view::npos || bar > close) {
      out.error = "unclosed mark at byte " + std::to_string(open);
      return out;
    }
    Expected e;
    e.type = std::string(marked.substr(open + 2, bar - open - 2));
    e.start = out.text.size();
    out.text.append(marked.substr(bar + 1, close - bar - 1));
    e.end = out.text.size();
    out.entities.push_back(std::move(e));
    i = close + 2;
  }
  return out;
}

}  // namespace brisel::corpus
