// The analyzer: finds personal data in a text and says what kind each piece is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brisel::detect {

// The entity types, by their names in the API: PERSONNE, ORGANISATION, NRP, LIEU, ADRESSE, TELEPHONE,
// SIREN, SIRET, IBAN, NIR, RCS, DATE_TIME, TVA, ORIAS, EMAIL, URL, ADRESSE_IP.
const std::vector<std::string>& entity_types();
bool is_entity_type(std::string_view name);

struct Finding {
  std::size_t start = 0;  // UTF-8 byte range in the analysed text
  std::size_t end = 0;
  std::string type;       // one of entity_types()
  bool validated = false; // an identifier whose check rule holds
};

class Analyzer {
 public:
  // Loads the gazetteers (a few hundred milliseconds); call once, off the request threads.
  static std::unique_ptr<Analyzer> load();
  virtual ~Analyzer() = default;

  // Non-overlapping findings, sorted by start. Thread-safe: one analyzer serves every worker.
  virtual std::vector<Finding> analyze(std::string_view utf8) const = 0;

  // The type of a text the user selected, when one recogniser claims all of it; else PERSONNE.
  virtual std::string classify(std::string_view utf8) const = 0;
};

}  // namespace brisel::detect
