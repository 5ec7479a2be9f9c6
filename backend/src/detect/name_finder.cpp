#include "detect/name_finder.hpp"

#include <algorithm>
#include <string>

#include "detect/keywords.hpp"
#include "detect/language_hint.hpp"
#include "detect/text_fold.hpp"

namespace brisel::detect {
namespace {

constexpr std::size_t kMaxRun = 8;
constexpr std::size_t kMaxPlaceWords = 4;

// Strengths break ties between claims on the very same text.
constexpr std::uint8_t kWeak = 1;
constexpr std::uint8_t kFair = 2;
constexpr std::uint8_t kStrong = 3;

// What the lists and keyword table say of one token, looked up when first needed. Eight bytes: a
// text has many tokens. The low half of the key hash is enough to recognise a name seen earlier.
struct Word {
  std::uint32_t hash = 0;
  std::uint16_t flags = 0;
  Keyword keyword = Keyword::None;
  std::uint8_t known = 0;  // kKeywordKnown | kLookedUp

  static constexpr std::uint8_t kKeywordKnown = 1;
  static constexpr std::uint8_t kLookedUp = 2;
};

bool is_particle_key(std::string_view folded_word) {
  static constexpr std::string_view kParticles[] = {"de", "du", "des", "la", "le", "les", "van", "von", "der", "den",
                                                    "di", "da", "del", "della", "dos", "das", "el", "al", "ben", "bin",
                                                    "ibn", "et", "and", "of", "the", "y", "e", "a", "au", "aux"};
  return std::find(std::begin(kParticles), std::end(kParticles), folded_word) != std::end(kParticles);
}

// Upper-case words that are abbreviations of the trade, not surnames.
bool is_acronym(std::string_view word) {
  static constexpr std::string_view kAcronyms[] = {
      "RCS", "TVA", "SIREN", "SIRET", "IBAN", "BIC", "RIB", "NIR", "ORIAS", "URSSAF", "CPAM", "CAF", "SNCF",
      "EDF", "RATP", "TGI", "TJ", "CPH", "CEDH", "CJUE", "UE", "EU", "USA", "UK", "FR", "PDF", "CDI", "CDD",
      "SMIC", "TTC", "HT", "EUR", "USD", "CEDEX", "BP", "CS", "NB", "PS", "OK", "RGPD", "GDPR", "CNIL",
      "INSEE", "APE", "NAF", "IRM", "ECG", "CHU", "CHR", "SAMU", "ORL", "VIH", "HIV", "DNA", "ADN", "TSA",
      "CV", "RH", "HR", "DRH", "PDG", "CEO", "CFO", "SA", "SAS", "II", "III", "IV", "VI", "VII", "VIII",
      "IX", "XI", "XII", "ONU", "UN", "NATO", "OTAN", "CGV", "CGU", "FAQ", "ID", "IP", "URL", "API"};
  return std::find(std::begin(kAcronyms), std::end(kAcronyms), word) != std::end(kAcronyms);
}

class Pass {
 public:
  Pass(std::string_view text, const std::vector<Token>& tokens, const Gazetteers& lists,
       std::vector<Candidate>& out)
      : text_(text), tokens_(tokens), lists_(lists), out_(out), words_(tokens.size()), covered_(tokens.size()) {}

  void run() {
    std::size_t i = 0;
    while (i < tokens_.size()) {
      // "M. Le Goff", "Mme De Sousa": after a title a name may open with its particle.
      const bool particle_opens = i > 0 && i + 1 < tokens_.size() && tokens_[i].shape == Shape::Capitalised &&
                                  capital_particle(i) && keyword(i - 1) == Keyword::Title && joined(i + 1) &&
                                  name_like(i + 1);
      if (!name_like(i) && !particle_opens) {
        ++i;
        continue;
      }
      const std::size_t last = run_end(particle_opens ? i + 1 : i);
      handle_run(i, last);
      i = last + 1;
    }
    find_groups();
    propagate();
  }

 private:
  std::string_view word_text(std::size_t i) const {
    return text_.substr(tokens_[i].start, tokens_[i].end - tokens_[i].start);
  }
  bool capital(std::size_t i) const {
    return tokens_[i].shape == Shape::Capitalised || tokens_[i].shape == Shape::Upper;
  }

  Keyword keyword(std::size_t i) {
    Word& w = words_[i];
    if (!(w.known & Word::kKeywordKnown)) {
      w.keyword = keyword_of(word_text(i));
      w.known |= Word::kKeywordKnown;
    }
    return w.keyword;
  }

  const Word& lookup(std::size_t i) {
    Word& w = words_[i];
    if (!(w.known & Word::kLookedUp)) {
      key_.clear();
      append_folded(key_, word_text(i));
      const std::uint64_t hash = key_hash(key_);
      w.hash = static_cast<std::uint32_t>(hash);
      w.flags = lists_.flags_of_hash(hash);
      // "Jean-Pierre", "Marie-Claire": a compound of first names is one.
      if (!(w.flags & kFirstName) && key_.find('-') != std::string::npos) {
        bool all_first = true;
        std::string_view rest = key_;
        while (all_first && !rest.empty()) {
          const std::size_t dash = std::min(rest.find('-'), rest.size());
          all_first = (lists_.flags(rest.substr(0, dash)) & kFirstName) != 0;
          rest.remove_prefix(std::min(dash + 1, rest.size()));
        }
        if (all_first) w.flags |= kFirstName;
      }
      // Particles and articles are listed as surnames somewhere ("De", "Da"): never a name on their own.
      if (w.flags & (kFirstName | kLastName) && is_particle_key(key_)) w.flags &= ~(kFirstName | kLastName);
      w.known |= Word::kLookedUp;
    }
    return w;
  }
  std::uint16_t flags(std::size_t i) { return lookup(i).flags; }
  bool common(std::size_t i) { return (flags(i) & kCommonWord) != 0; }

  bool name_like(std::size_t i) {
    if (!capital(i)) return false;
    switch (keyword(i)) {
      case Keyword::None:
      case Keyword::NationalityNoun:
        break;
      default:
        return false;
    }
    return tokens_[i].shape != Shape::Upper || !is_acronym(word_text(i));
  }

  // A particle ("de", "van", "d'", and inside a name "Le", "Da", "Van") joining capitalised words.
  bool particle(std::size_t i) {
    if (tokens_[i].shape == Shape::Lower) return keyword(i) == Keyword::Particle;
    if (tokens_[i].shape == Shape::Capitalised) return capital_particle(i);
    if (tokens_[i].elision) {
      const char c = text_[tokens_[i].start];
      return c == 'd';
    }
    return false;
  }

  bool is_article(std::size_t i) const {
    static constexpr std::string_view kArticles[] = {"Le", "La", "Les", "L'", "L’", "du", "des", "de", "d'", "d’",
                                                      "The", "les", "le", "la", "l'", "l’"};
    return std::find(std::begin(kArticles), std::end(kArticles), word_text(i)) != std::end(kArticles);
  }

  bool capital_particle(std::size_t i) const {
    static constexpr std::string_view kParticles[] = {"Le", "La", "De", "Du", "Des", "Van", "Von", "Di", "Da", "Del",
                                                       "Della", "Dos", "Das", "El", "Al", "Ben", "Ibn", "Abou", "Mac"};
    return std::find(std::begin(kParticles), std::end(kParticles), word_text(i)) != std::end(kParticles);
  }

  bool joined(std::size_t i) const { return tokens_[i].gap == Gap::Space || tokens_[i].gap == Gap::Join; }

  std::size_t run_end(std::size_t first) {
    std::size_t last = first;
    while (last + 1 < tokens_.size() && last - first < kMaxRun) {
      const std::size_t next = last + 1;
      if (!joined(next)) break;
      if (name_like(next)) {
        last = next;
        continue;
      }
      // Particles, one or two ("de la"), between capitalised words.
      std::size_t after = next;
      while (after < tokens_.size() && after - next < 2 && particle(after) && joined(after)) ++after;
      if (after > next && after < tokens_.size() && joined(after) && name_like(after)) {
        last = after;
        continue;
      }
      break;
    }
    return last;
  }

  void emit(std::size_t first, std::size_t last, EntityType type, std::uint8_t strength) {
    out_.push_back(Candidate{tokens_[first].start, tokens_[last].end, type, false, strength});
    for (std::size_t k = first; k <= last; ++k) covered_[k] = true;
  }

  void emit_person(std::size_t first, std::size_t last, std::uint8_t strength) {
    emit(first, last, EntityType::Personne, strength);
    for (std::size_t k = first; k <= last; ++k) {
      if (capital(k) && !particle(k)) known_people_.push_back(lookup(k).hash);
    }
  }

  // A legal form right after an organisation's name belongs to it ("Horizon Conseil SA"), and so do
  // partners joined by an ampersand ("Arnaud & Associés").
  std::size_t with_legal_form(std::size_t last) {
    while (last + 1 < tokens_.size() && name_like(last + 1) &&
           text_.substr(tokens_[last].end, tokens_[last + 1].start - tokens_[last].end) == " & ")
      last = run_end(last + 1);
    const std::size_t next = last + 1;
    if (next < tokens_.size() && tokens_[next].gap == Gap::Space && keyword(next) == Keyword::LegalForm) return next;
    return last;
  }

  // The token before `first`, when it is right before it (on the same line).
  bool before(std::size_t first, std::size_t& prev) const {
    if (first == 0) return false;
    prev = first - 1;
    return true;
  }

  void handle_run(std::size_t first, std::size_t last) {
    std::size_t prev = 0;
    const bool has_prev = before(first, prev);
    const Gap gap = tokens_[first].gap;

    // Organisations: a legal form or an organisation noun before, a legal form after.
    if (has_prev && (gap == Gap::Space || gap == Gap::Join)) {
      // "SCI Les Tilleuls", "société du Moulin": an article may stand between.
      if (prev > 0 && (tokens_[prev].gap == Gap::Space || tokens_[prev].gap == Gap::Join) && is_article(prev)) {
        const Keyword before_article = keyword(prev - 1);
        if (before_article == Keyword::LegalForm && capital(prev - 1)) {
          emit(prev - 1, std::min(last, prev + 6), EntityType::Organisation, kStrong);
          return;
        }
        if (before_article == Keyword::OrgNoun) {
          emit(capital(prev - 1) ? prev - 1 : prev, with_legal_form(std::min(last, first + 5)),
               EntityType::Organisation, kStrong);
          return;
        }
      }
      const Keyword k = keyword(prev);
      if (k == Keyword::LegalForm && capital(prev)) {
        emit(prev, std::min(last, prev + 6), EntityType::Organisation, kStrong);
        return;
      }
      if (k == Keyword::OrgNoun) {
        const std::size_t from = capital(prev) ? prev : first;
        emit(from, with_legal_form(std::min(last, first + 5)), EntityType::Organisation, kStrong);
        return;
      }
      if (k == Keyword::StreetType) return;
    }
    if (last + 1 < tokens_.size() && keyword(last + 1) == Keyword::LegalForm &&
        (tokens_[last + 1].gap == Gap::Space || tokens_[last + 1].gap == Gap::Comma)) {
      const std::size_t from = last >= first + 5 ? last - 5 : first;
      emit(from, tokens_[last + 1].gap == Gap::Space ? last + 1 : last, EntityType::Organisation, kStrong);
      return;
    }

    // A courtesy title: whatever name follows.
    if (has_prev && keyword(prev) == Keyword::Title &&
        (gap == Gap::Space || gap == Gap::Dot) && (gap == Gap::Dot || word_text(prev) != "M")) {
      emit_person(first, trim_titled(first, last), kStrong);
      return;
    }
    // "sa fille Léa", "her daughter Siobhan", "se fait appeler Momo": a name whatever its words.
    if (has_prev && (gap == Gap::Space || gap == Gap::Comma) && tokens_[prev].shape == Shape::Lower &&
        keyword(prev) == Keyword::PersonIntro && !(flags(first) & kPlaceFlags & ~(kFirstName | kLastName))) {
      bool ordinary = true;
      for (std::size_t k = first; k <= last; ++k) ordinary = ordinary && common(k) && !(flags(k) & kFirstName);
      if (!ordinary) {
        emit_person(first, last, kFair);
        return;
      }
    }
    // A form's name field: "Nom : DUPONT".
    if (has_prev && keyword(prev) == Keyword::NameIntro && field_gap(prev, first)) {
      emit_person(first, trim_titled(first, last), kFair);
      return;
    }

    find_people(first, last);
    find_places(first, last);
  }

  // After a title the name is the whole run: even ordinary words there are surnames ("M. Blanc").
  std::size_t trim_titled(std::size_t, std::size_t last) { return last; }

  // Between a form's field name and its value: a colon or a table cell's bar, on one line.
  bool field_gap(std::size_t field, std::size_t value) const {
    const std::string_view gap = text_.substr(tokens_[field].end, tokens_[value].start - tokens_[field].end);
    return gap.find('\n') == std::string_view::npos &&
           (gap.find(':') != std::string_view::npos || gap.find('|') != std::string_view::npos);
  }

  // The words from first to last alone on their line, as a signature is ("Cordialement,\nSophie").
  bool alone_on_line(std::size_t first, std::size_t last) const {
    std::size_t a = tokens_[first].start;
    while (a > 0 && (text_[a - 1] == ' ' || text_[a - 1] == '*' || text_[a - 1] == '_')) --a;
    if (a > 0 && text_[a - 1] != '\n') return false;
    std::size_t b = tokens_[last].end;
    while (b < text_.size() && (text_[b] == ' ' || text_[b] == '*' || text_[b] == '_' || text_[b] == ',' || text_[b] == '.'))
      ++b;
    return b == text_.size() || text_[b] == '\n' || text_[b] == '\r';
  }

  // "Bonjour Julien", "Dear John": a greeting names whom it greets.
  bool after_greeting(std::size_t i) {
    if (i == 0 || tokens_[i].gap != Gap::Space) return false;
    static constexpr std::string_view kGreetings[] = {"Bonjour", "Bonsoir", "Salut", "Cher", "Chère", "Hello", "Hi",
                                                      "Dear", "Coucou", "bonjour", "merci", "Merci", "Thanks", "thanks"};
    return std::find(std::begin(kGreetings), std::end(kGreetings), word_text(i - 1)) != std::end(kGreetings);
  }

  // A name alone on the line after a closing formula ("Bien à vous,\nJean").
  bool signs_off(std::size_t first, std::size_t last) const {
    if (!alone_on_line(first, last)) return false;
    std::size_t a = tokens_[first].start;
    while (a > 0 && (text_[a - 1] == ' ' || text_[a - 1] == '\n' || text_[a - 1] == '\r')) --a;
    return a > 0 && text_[a - 1] == ',';
  }

  // A word that can be a surname: no ordinary word, or one that the name lists know too ("Moreau").
  bool surname_like(std::size_t k) {
    if (particle(k)) return false;
    return !common(k) || (flags(k) & (kFirstName | kLastName));
  }

  // A first name, perhaps a second one, then a surname, each a capitalised word: "Jean Martin",
  // "Jean Pierre Martin".
  bool full_name_shaped(std::size_t first, std::size_t last) {
    if (last == first || last - first > 2 || !(flags(first) & kFirstName) || !(flags(last) & kLastName)) return false;
    for (std::size_t k = first; k <= last; ++k) {
      if (tokens_[k].shape != Shape::Capitalised || particle(k)) return false;
      if (k > first && k < last && !(flags(k) & kFirstName)) return false;
    }
    return true;
  }

  // The words from first to last together name a place ("Saint Martin", "Mont Blanc").
  bool names_place(std::size_t first, std::size_t last) {
    key_.clear();
    for (std::size_t k = first; k <= last; ++k) {
      if (k > first) append_folded(key_, text_.substr(tokens_[k - 1].end, tokens_[k].start - tokens_[k - 1].end));
      append_folded(key_, word_text(k));
    }
    return (lists_.flags(key_) & kPlaceFlags) != 0;
  }

  // Ordinary words opening a sentence that are still a person: a first name and a surname that do not
  // name a place, signing a letter ("Cordialement,\nRose Marchand") or in a French text.
  bool opens_with_full_name(std::size_t first, std::size_t last) {
    if (!full_name_shaped(first, last) || names_place(first, last)) return false;
    return signs_off(first, last) || reads_french(text_, tokens_, first, last);
  }

  void find_people(std::size_t first, std::size_t last) {
    std::size_t k = first;
    while (k <= last) {
      if (particle(k)) {
        ++k;
        continue;
      }
      const std::uint16_t f = flags(k);
      if (f & kFirstName) {
        std::size_t s = k;
        while (s > first && tokens_[s - 1].shape == Shape::Upper && surname_like(s - 1)) --s;
        std::size_t e = k;
        bool previous_first_name = true;
        for (std::size_t n = k + 1; n <= last; ++n) {
          if (particle(n)) continue;
          // After a first name that is also an ordinary word, an ordinary word that no list knows as a name
          // ends it ("Marine Nationale", "General Public"); after "Helen" even "Marsh" is a surname.
          const bool unambiguous_first_name = previous_first_name && !common(n - 1);
          if (surname_like(n) || unambiguous_first_name ||
              (previous_first_name && tokens_[n].shape == Shape::Upper && !common(n))) {
            e = n;
            previous_first_name = (flags(n) & kFirstName) != 0;
          } else {
            break;
          }
        }
        if (e > s) {
          bool all_common = true;
          for (std::size_t m = s; m <= e; ++m) {
            if (!particle(m) && !common(m)) all_common = false;
          }
          // Two ordinary words opening a sentence ("Rose Blanche") are not enough, unless they are a first
          // name and a surname ("Jean Martin"); after a field's colon ("De : Laura Williams") they are a name.
          if (!all_common || !tokens_[s].sentence_start || tokens_[s].field_start || opens_with_full_name(s, e))
            emit_person(s, e, kFair);
        } else if (tokens_[k].shape == Shape::Capitalised &&
                   ((!common(k) && !(f & kPlaceFlags) && (!tokens_[k].sentence_start || alone_on_line(k, k))) ||
                    after_greeting(k) || signs_off(k, k))) {
          emit_person(k, k, kWeak);
        }
        k = e + 1;
        continue;
      }
      // "DUPONT Kévin": an upper-case surname beside a capitalised given name.
      if (tokens_[k].shape == Shape::Upper && k + 1 <= last && surname_like(k) &&
          tokens_[k + 1].shape == Shape::Capitalised && !common(k + 1) && (f & kLastName || !(f & kPlaceFlags))) {
        emit_person(k, k + 1, kFair);
        k += 2;
        continue;
      }
      // "Zinedine Zidane": a known surname after a capitalised word that is no ordinary word.
      // (A compound such as "Anti-Circumvention" before an ordinary word is no given name.)
      const bool plain_word = word_text(k).find('-') == std::string_view::npos;
      if (k + 1 <= last && tokens_[k].shape == Shape::Capitalised && !particle(k + 1) && (flags(k + 1) & kLastName) &&
          !common(k) && !(f & kPlaceFlags) && (plain_word || !common(k + 1))) {
        emit_person(k, k + 1, kFair);
        k += 2;
        continue;
      }
      ++k;
    }
  }

  bool place_context(std::size_t first) {
    if (first == 0) return false;
    const std::size_t prev = first - 1;
    if (keyword(prev) == Keyword::PlaceField && field_gap(prev, first)) return true;
    if (!(tokens_[first].gap == Gap::Space || tokens_[first].gap == Gap::Join)) return false;
    if (tokens_[prev].shape == Shape::Lower && keyword(prev) == Keyword::PlaceIntro) return true;
    // After a postcode: "75002 Paris".
    const std::string_view w = word_text(prev);
    return w.size() == 5 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  bool weak_place_context(std::size_t first) {
    if (first == 0 || !(tokens_[first].gap == Gap::Space || tokens_[first].gap == Gap::Join)) return false;
    const std::string_view w = word_text(first - 1);
    return w == "de" || w == "d'" || w == "d’";
  }

  void find_places(std::size_t first, std::size_t last) {
    std::size_t k = first;
    // "Le Mans", "La Rochelle": the article before the run belongs to the name.
    std::size_t from = first;
    if (first > 0 && (tokens_[first].gap == Gap::Space || tokens_[first].gap == Gap::Join)) {
      const std::string_view w = word_text(first - 1);
      if (w == "Le" || w == "La" || w == "Les" || w == "L'" || w == "L’") from = first - 1;
    }
    // "au Mans", "aux Sables-d'Olonne": the article is inside the preposition.
    std::string_view implied;
    if (first > 0 && from == first && tokens_[first].gap == Gap::Space) {
      const std::string_view w = word_text(first - 1);
      if (w == "au") implied = "le ";
      else if (w == "aux") implied = "les ";
    }
    for (k = from; k <= last;) {
      std::size_t best_end = 0;
      std::uint16_t best_flags = 0;
      key_.clear();
      if (k == first) key_ += implied;
      for (std::size_t n = k; n <= last && n < k + kMaxPlaceWords; ++n) {
        if (n > k) append_folded(key_, text_.substr(tokens_[n - 1].end, tokens_[n].start - tokens_[n - 1].end));
        append_folded(key_, word_text(n));
        const std::uint16_t f = lists_.flags(key_) & kPlaceFlags;
        if (f) {
          best_end = n;
          best_flags = lists_.flags(key_);
        }
      }
      if (best_flags == 0 || (k == from && from < first && best_end < first)) {
        ++k;
        continue;
      }
      const bool single = best_end == k;
      const bool common_word = (best_flags & kCommonWord) != 0;
      const bool person_name = (best_flags & (kFirstName | kLastName)) != 0;
      const bool strong = (best_flags & (kMajorCommune | kCountry | kRegion)) != 0;
      const bool titled = k > 0 && keyword(k - 1) == Keyword::Title;
      bool accept = false;
      if (single && tokens_[k].shape == Shape::Upper && tokens_[k].end - tokens_[k].start < 4) {
        accept = false;  // "VAT", "TAB": an abbreviation rather than a town
      } else if (place_context(k)) {
        accept = true;
      } else if (titled) {
        accept = false;
      } else if (strong) {
        // A big town, a region, a country: unless it opens a sentence as an ordinary word could, but a
        // letter's "Quimper, le 3 mai" is a place.
        const std::string_view after = text_.substr(tokens_[best_end].end, 5);
        accept = !(tokens_[k].sentence_start && common_word) || after == ", le " || after == ", on";
      } else if (!common_word && !person_name) {
        accept = !single || !tokens_[k].sentence_start;
      } else {
        accept = !common_word && weak_place_context(k);
      }
      if (accept) {
        out_.push_back(Candidate{tokens_[k].start, tokens_[best_end].end, EntityType::Lieu, false, kFair});
        k = best_end + 1;
      } else {
        ++k;
      }
    }
  }

  // Nationalities and religions, in the contexts that make them a person's group.
  void find_groups() {
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
      const std::string_view w = word_text(i);
      if (w.size() < 3 || w.size() > 14 || tokens_[i].shape == Shape::Other) continue;
      const auto starts = [&w](std::string_view prefix) { return w.substr(0, prefix.size()) == prefix; };
      const char c = static_cast<char>(w[0] | 0x20);
      // Cheap first-letter and prefix checks keep the keyword table away from most words.
      const bool intro_shaped = (c == 'n' && starts("nationa")) || (c == 'r' && (starts("ressortiss") || starts("religion"))) ||
                                (c == 'c' && (starts("citoyen") || starts("citizen") || starts("confession"))) ||
                                (c == 'o' && starts("origin")) || (c == 'f' && (starts("foi") || starts("faith"))) ||
                                (c == 'p' && (starts("pratiquant") || starts("practi"))) ||
                                (c == 'd' && (starts("descent") || starts("devout"))) || starts("Nationa");
      if (intro_shaped) {
        const Keyword k = keyword(i);
        if (k == Keyword::NationalityIntro || k == Keyword::ReligionIntro) {
          const std::uint16_t wanted = k == Keyword::NationalityIntro ? kNationality : kReligion;
          std::size_t next = i + 1;
          // "de nationalité française", "nationalité : marocaine", "d'origine algérienne".
          if (next < tokens_.size() && (tokens_[next].gap == Gap::Space || tokens_[next].gap == Gap::Other) &&
              (flags(next) & (kNationality | kReligion) & (wanted | kReligion))) {
            out_.push_back(Candidate{tokens_[next].start, tokens_[next].end, EntityType::Nrp, false, kStrong});
          }
          continue;
        }
        if (k == Keyword::NationalityNoun && i > 0 && tokens_[i].gap == Gap::Space &&
            tokens_[i - 1].shape == Shape::Capitalised && (flags(i - 1) & kNationality)) {
          out_.push_back(Candidate{tokens_[i - 1].start, tokens_[i - 1].end, EntityType::Nrp, false, kStrong});
          continue;
        }
      }
      const bool religion_shaped = (c == 'm' && (starts("musulm") || starts("muslim") || starts("Musulm") || starts("Muslim"))) ||
                                   (c == 'j' && (starts("jui") || starts("jew") || starts("Jew") || starts("Jui"))) ||
                                   (c == 'h' && (starts("hind") || starts("Hind"))) || (c == 's' && (starts("sikh") || starts("Sikh"))) ||
                                   (c == 'b' && (starts("boudd") || starts("buddh") || starts("Buddh") || starts("Boudd")));
      if (religion_shaped) {
        key_.clear();
        append_folded(key_, w);
        if (is_explicit_religion(key_)) {
          out_.push_back(Candidate{tokens_[i].start, tokens_[i].end, EntityType::Nrp, false, kFair});
        }
      }
    }
  }

  // A surname or first name seen in a full name names the same person elsewhere in the text, together
  // with the capitalised words beside it that are no ordinary words ("Siobhan" before a known "Whitfield").
  void propagate() {
    if (known_people_.empty()) return;
    std::sort(known_people_.begin(), known_people_.end());
    std::size_t i = 0;
    while (i < tokens_.size()) {
      if (covered_[i] || !name_like(i) || !known(i)) {
        ++i;
        continue;
      }
      std::size_t first = i;
      while (first > 0 && !covered_[first - 1] && joined(first) && name_like(first - 1) &&
             (known(first - 1) || !common(first - 1)) && !(flags(first - 1) & kPlaceFlags & ~kLastName & ~kFirstName))
        --first;
      std::size_t last = i;
      while (last + 1 < tokens_.size() && !covered_[last + 1] && joined(last + 1) && name_like(last + 1) &&
             (known(last + 1) || !common(last + 1)))
        ++last;
      if (last > first || !(tokens_[i].sentence_start && common(i))) emit(first, last, EntityType::Personne, kWeak);
      i = last + 1;
    }
  }

  bool known(std::size_t i) {
    return std::binary_search(known_people_.begin(), known_people_.end(), lookup(i).hash);
  }

  std::string_view text_;
  const std::vector<Token>& tokens_;
  const Gazetteers& lists_;
  std::vector<Candidate>& out_;
  std::vector<Word> words_;
  std::vector<bool> covered_;
  std::vector<std::uint32_t> known_people_;
  std::string key_;
};

}  // namespace

void NameFinder::find(std::string_view text, const std::vector<Token>& tokens, std::vector<Candidate>& out) const {
  Pass(text, tokens, lists_, out).run();
}

}  // namespace brisel::detect
