// Words of a text with what the name rules need to know about each: case shape, whether it opens a
// sentence (or a line, a table cell), and what separates it from the word before.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace brisel::detect {

enum class Shape : std::uint8_t {
  Lower,        // "avocat"
  Capitalised,  // "Dupont", "Jean-Pierre", "Élodie"
  Upper,        // "DUPONT" (two letters or more)
  Other,        // digits, mixed case ("iPhone"), a single capital ("J")
};

enum class Gap : std::uint8_t {
  Space,  // spaces only, same line
  Join,   // nothing: the word after an elision ("l'" + "Église")
  Comma,  // a comma and spaces
  Dot,    // a full stop right after the word before ("M. Dupont"), then spaces
  Other,  // anything else: new line, other punctuation
};

struct Token {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Shape shape = Shape::Other;
  Gap gap = Gap::Other;         // from the previous token
  bool sentence_start = false;  // first word of a sentence, line or cell
  bool field_start = false;     // first word after a colon or a table bar ("Nom : Dupont", "| Dupont |")
  bool elision = false;         // "l'", "d'", "qu'": ends with its apostrophe
};

// Appends the words of text to out (cleared first).
void tokenize(std::string_view text, std::vector<Token>& out);

}  // namespace brisel::detect
