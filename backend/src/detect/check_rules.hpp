// Check rules of the identifiers: a number that fails its rule is not that identifier.
// Each takes the compact form (separators removed) unless it says otherwise.
#pragma once

#include <string>
#include <string_view>

namespace brisel::detect {

// The ASCII letters and digits of a text, in order, upper-cased (separators dropped).
std::string compact_alnum(std::string_view text);

bool luhn_valid(std::string_view digits);
bool siren_valid(std::string_view digits);  // 9 digits, Luhn
// 14 digits, Luhn; La Poste's establishments (SIREN 356000000) use a digit sum multiple of 5 instead.
bool siret_valid(std::string_view digits);
// 13 digits (department 2A/2B allowed) + 2-digit key = 97 - (number mod 97), 2A/2B counted as 19/18.
bool nir_valid(std::string_view compact);
// FR + 2-digit key + 9-digit SIREN, key = (12 + 3 * (SIREN mod 97)) mod 97.
bool tva_valid(std::string_view compact);
// Length of the IBAN of a country (two upper-case letters), 0 when the country has none.
std::size_t iban_length(std::string_view country);
// Country length and mod 97 = 1 over the rearranged number.
bool iban_valid(std::string_view compact);
// Dotted quad, each octet at most 255, no octet with a leading zero.
bool ipv4_valid(std::string_view text);
bool ipv6_valid(std::string_view text);  // as inet_pton reads it

}  // namespace brisel::detect
