/*
 * Decides by arithmetic and table look-ups whether a string can be the identifier it looks like.
 * The functions keep no state and answer false (or length 0) for input of the wrong size or
 * alphabet. Size and digit tests come before the sums, because the conversion of digits does no
 * checking of its own.
 */
#include "detect/check_rules.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace brisel::detect {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Callers check all_digits first, since any other byte would be folded into the sum. The longest
// input here is the 13-digit NIR, well within 64 bits.
std::uint64_t parse_digits(std::string_view s) {
  std::uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

constexpr std::array<std::pair<std::string_view, std::size_t>, 84> kIbanLengths = {{
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
    {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
    {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
    {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
    {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26},
    {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20},
    {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20},
    {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
    {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
    {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25},
    {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26},
}};
// Kept apart from the table above only to keep its size readable.
constexpr std::array<std::pair<std::string_view, std::size_t>, 5> kMoreIbanLengths = {{
    {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20}, {"YE", 30},
}};

}  // namespace

std::string compact_alnum(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
    else if (c >= 'A' && c <= 'Z') out.push_back(c);
    else if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 'A'));
  }
  return out;
}

bool luhn_valid(std::string_view digits) {
  if (!all_digits(digits)) return false;
  int sum = 0;
  bool twice = false;
  // Goes from the last digit, doubling every second one. For 732829320 the terms are 0, 4, 3, 9,
  // 2, 7, 2, 6, 7, which sum to 40, so it is valid.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool siren_valid(std::string_view digits) { return digits.size() == 9 && luhn_valid(digits); }

bool siret_valid(std::string_view digits) {
  if (digits.size() != 14 || !all_digits(digits)) return false;
  if (digits.substr(0, 9) == "356000000") {
    int sum = 0;
    for (char c : digits) sum += c - '0';
    // The SIREN part already adds up to 14, so the last five digits must sum to 1, 6, 11 and so
    // on.
    return sum % 5 == 0;
  }
  return luhn_valid(digits);
}

bool nir_valid(std::string_view compact) {
  if (compact.size() != 15) return false;
  std::string number(compact.substr(0, 13));
  // A letter cannot enter the modulo, so 2A and 2B, at characters 6 and 7, become numbers in a
  // copy before the digit check.
  if (number.substr(5, 2) == "2A") number.replace(5, 2, "19");
  else if (number.substr(5, 2) == "2B") number.replace(5, 2, "18");
  const std::string_view key = compact.substr(13, 2);
  if (!all_digits(number) || !all_digits(key)) return false;
  if (number[0] != '1' && number[0] != '2' && number[0] != '3' && number[0] != '4' && number[0] != '7' &&
      number[0] != '8')
    return false;
  // The key runs from 1 to 97, never 00. For 1000000000000 the remainder is 50, so the key must be
  // 47.
  return 97 - parse_digits(number) % 97 == parse_digits(key);
}

bool tva_valid(std::string_view compact) {
  if (compact.size() != 13 || compact.substr(0, 2) != "FR") return false;
  const std::string_view key = compact.substr(2, 2);
  const std::string_view siren = compact.substr(4);
  if (!all_digits(key) || !all_digits(siren)) return false;
  // For SIREN 732829320 the remainder is 43, and 12 + 129 = 141 leaves 44, so FR44732829320
  // passes. The SIREN's own Luhn key is not tested here.
  return (12 + 3 * (parse_digits(siren) % 97)) % 97 == parse_digits(key);
}

std::size_t iban_length(std::string_view country) {
  for (const auto& table : {std::span<const std::pair<std::string_view, std::size_t>>(kIbanLengths),
                            std::span<const std::pair<std::string_view, std::size_t>>(kMoreIbanLengths)}) {
    for (const auto& [code, length] : table) {
      if (code == country) return length;
    }
  }
  return 0;
}

bool iban_valid(std::string_view compact) {
  // An unknown country has length 0, which no string of 15 or more characters equals; the size
  // test also keeps the later substr calls in range.
  if (compact.size() < 15 || iban_length(compact.substr(0, 2)) != compact.size()) return false;
  if (!all_digits(compact.substr(2, 2))) return false;
  // Rearranged: BBAN then country and key, letters as 10..35, taken mod 97 piece by piece.
  unsigned remainder = 0;
  auto feed = [&remainder](char c) {
    if (c >= '0' && c <= '9') {
      remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else if (c >= 'A' && c <= 'Z') {
      // A letter stands for two digits, hence the factor 100: a remainder of 5 followed by A (10)
      // gives 510 mod 97 = 25. Lower-case letters are refused, so the input must be upper-cased.
      remainder = (remainder * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
    } else {
      return false;
    }
    return true;
  };
  for (char c : compact.substr(4)) {
    if (!feed(c)) return false;
  }
  for (char c : compact.substr(0, 4)) {
    if (!feed(c)) return false;
  }
  return remainder == 1;
}

bool ipv4_valid(std::string_view text) {
  int octets = 0;
  std::size_t i = 0;
  // i may equal the size so that a trailing dot, as in "1.2.3.", is seen as an empty octet and
  // refused.
  while (i <= text.size()) {
    std::size_t j = i;
    unsigned value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4) {
      value = value * 10 + static_cast<unsigned>(text[j] - '0');
      ++j;
    }
    const std::size_t width = j - i;
    if (width == 0 || width > 3 || value > 255 || (width > 1 && text[i] == '0')) return false;
    ++octets;
    if (j == text.size()) break;
    if (text[j] != '.') return false;
    i = j + 1;
  }
  return octets == 4;
}

bool ipv6_valid(std::string_view text) {
  if (text.size() < 2 || text.size() > 45) return false;
  // inet_pton needs a terminated string, which a string_view need not be; the extra byte holds the
  // terminator after at most 45 characters.
  char buffer[46];
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = '\0';
  in6_addr address{};
  return inet_pton(AF_INET6, buffer, &address) == 1;
}

}  // namespace brisel::detect
