// Code-point helpers and the folded key under which words are looked up in the lists: lower case,
// Latin accents removed, typographic apostrophes and no-break spaces made plain.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisel::detect {

// The code point at text[i], advancing i past it; an invalid byte reads as U+FFFD, one byte long.
char32_t decode_utf8(std::string_view text, std::size_t& i);
// The code point ending just before text[i] (i > 0), and where it starts.
char32_t decode_utf8_before(std::string_view text, std::size_t i, std::size_t& start);

bool is_letter(char32_t c);
bool is_upper(char32_t c);
bool is_lower(char32_t c);
bool is_digit(char32_t c);
// Apostrophes that join words: ' and ’.
bool is_apostrophe(char32_t c);

// Appends the folded form of a text to out (no allocation when out has room).
void append_folded(std::string& out, std::string_view text);
std::string folded(std::string_view text);

}  // namespace brisel::detect
