/*
 * Runs two recognisers over one text, one for identifiers and one for names, and turns their
 * claims into the findings callers see. Both append to a single candidate list that may hold
 * conflicts until resolve_overlaps has settled them, so analyze and classify both go through
 * candidates(). The gazetteers are loaded first because both recognisers work with them.
 */
#include "detect/analyzer.hpp"

#include <chrono>
#include <exception>

#include "detect/entity_type.hpp"
#include "detect/gazetteers.hpp"
#include "detect/identifier_finder.hpp"
#include "detect/name_finder.hpp"
#include "detect/overlap.hpp"
#include "detect/text_fold.hpp"
#include "detect/tokens.hpp"
#include "shell/log.hpp"

namespace brisel::detect {
namespace {

constexpr std::string_view kLog = "brisel_server::detect";

// Drops ASCII blanks at both ends; offset counts the bytes dropped in front, so " Lyon " gives
// "Lyon" and 1.
std::string_view trim(std::string_view s, std::size_t& offset) {
  offset = 0;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
    ++offset;
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

class RuleAnalyzer final : public Analyzer {
 public:
  RuleAnalyzer(Gazetteers lists, IdentifierFinder identifiers)
      : lists_(std::move(lists)), identifiers_(std::move(identifiers)), names_(lists_) {}

  std::vector<Finding> analyze(std::string_view utf8) const override {
    const std::vector<Candidate> found = candidates(utf8);
    std::vector<Finding> findings;
    findings.reserve(found.size());
    for (const Candidate& c : found) {
      findings.push_back(Finding{c.start, c.end, std::string(type_name(c.type)), c.validated});
    }
    return findings;
  }

  std::string classify(std::string_view utf8) const override {
    std::size_t offset = 0;
    const std::string_view selected = trim(utf8, offset);
    if (selected.empty()) return "PERSONNE";
    const auto found = candidates(selected);
    // One claim must cover the whole trimmed selection: a claim on bytes 4 to 14 of a 14-byte
    // selection does not set the type, and the lists are asked instead.
    if (found.size() == 1 && found[0].start == 0 && found[0].end == selected.size()) {
      return std::string(type_name(found[0].type));
    }
    // A selected word needs no context: a place or a group on its own is one.
    const std::uint16_t f = lists_.flags(folded(selected));
    if (f & (kCountry | kMajorCommune | kRegion)) return "LIEU";
    // A commune or city that is also a first or last name stays PERSONNE, whereas a country,
    // region or major commune wins over a name in the test above.
    if (f & (kCommune | kCity) && !(f & (kFirstName | kLastName))) return "LIEU";
    if (f & (kNationality | kReligion)) return "NRP";
    return "PERSONNE";
  }

 private:
  std::vector<Candidate> candidates(std::string_view text) const {
    std::vector<Candidate> found;
    found.reserve(text.size() / 64 + 8);
    identifiers_.find(text, lists_, found);
    std::vector<Token> tokens;
    tokenize(text, tokens);
    names_.find(text, tokens, found);
    return resolve_overlaps(std::move(found));
  }

  // Must stay declared before names_, which the constructor builds from this member: members are
  // initialised in declaration order, and the parameter has been moved from by then.
  Gazetteers lists_;
  IdentifierFinder identifiers_;
  NameFinder names_;
};

}  // namespace

std::unique_ptr<Analyzer> Analyzer::load() {
  const auto started = std::chrono::steady_clock::now();
  // Failure is a null pointer plus a log line, for exceptions too, so the caller must test the
  // result.
  try {
    auto lists = Gazetteers::load();
    if (!lists) {
      log::error(kLog, "the analyzer's lists do not load: {}", lists.error());
      return nullptr;
    }
    auto identifiers = IdentifierFinder::make();
    if (!identifiers) {
      log::error(kLog, "the analyzer's patterns do not compile: {}", identifiers.error());
      return nullptr;
    }
    auto analyzer = std::make_unique<RuleAnalyzer>(std::move(lists.value()), std::move(identifiers.value()));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log::info(kLog, "analyzer loaded in {} ms", ms.count());
    return analyzer;
  } catch (const std::exception& e) {
    log::error(kLog, "the analyzer does not load: {}", e.what());
    return nullptr;
  }
}

}  // namespace brisel::detect
