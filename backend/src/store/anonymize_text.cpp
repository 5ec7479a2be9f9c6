#include "store/anonymize_text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "detect/text_fold.hpp"
#include "store/clock.hpp"
#include "store/session_texts.hpp"
#include "store/sessions.hpp"
#include "store/term_match.hpp"

namespace brisel::store {

namespace {

struct KnownEntity {
  std::int64_t id = 0;
  std::string match_key;
  std::string pseudonym;
  bool is_deanonymized = false;
};

Result<std::vector<KnownEntity>> known_entities(Connection& db, const std::string& session_id) {
  auto stmt = db.prepare("SELECT id, match_key, pseudonym, is_deanonymized FROM entities WHERE session_id = ?1 ORDER BY id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, session_id);
  std::vector<KnownEntity> entities;
  while (stmt->step()) entities.push_back({stmt->integer(0), stmt->text(1), stmt->text(2), stmt->integer(3) != 0});
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return entities;
}

// A new entity for a detected text. Its pseudonym stands nowhere as plain text, neither in the
// session's documents nor in this text, so that deanonymizing can never take plain text for it.
Result<std::int64_t> create_entity(Connection& db, const std::string& session_id, std::string_view text, const Detected& item) {
  std::string pseudonym;
  for (;;) {
    auto fresh = fresh_pseudonym(db, session_id, item.entity_type);
    if (!fresh) return brisel::error(fresh.error());
    pseudonym = std::move(*fresh);
    bool in_text = false;
    for (std::size_t at = text.find(pseudonym); at != std::string_view::npos && !in_text; at = text.find(pseudonym, at + 1))
      in_text = stands_as_token(text, at, at + pseudonym.size());
    if (!in_text) break;
  }
  auto insert = db.prepare(
      "INSERT INTO entities (session_id, entity_type, original_text, match_key, pseudonym, created_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return brisel::error(insert.error());
  if (auto st = insert->bind(1, session_id).bind(2, item.entity_type).bind(3, item.original_text).bind(4, item.match_key)
                    .bind(5, pseudonym).bind(6, now_iso8601()).run();
      !st)
    return brisel::error(st.error());
  return db.last_insert_rowid();
}

// The runs of letters and digits of a folded text, and the first run of a key: a key whose first run
// is not among the text's runs cannot stand there as whole words, so it needs no search. This keeps
// the work in proportion to the text, not to the session's thousands of entities times the text.
bool is_word_char(char32_t c) { return c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : u_isalnum(static_cast<UChar32>(c)); }

std::string_view first_word(std::string_view folded, std::size_t& at) {
  while (at < folded.size()) {
    std::size_t next = at;
    if (is_word_char(detect::decode_utf8(folded, next))) break;
    at = next;
  }
  std::size_t start = at;
  while (at < folded.size()) {
    std::size_t next = at;
    if (!is_word_char(detect::decode_utf8(folded, next))) break;
    at = next;
  }
  return folded.substr(start, at - start);
}

std::unordered_set<std::string_view> words_of(std::string_view folded) {
  std::unordered_set<std::string_view> words;
  for (std::size_t at = 0; at < folded.size();)
    if (auto word = first_word(folded, at); !word.empty()) words.insert(word);
  return words;
}

// Whether the key could stand in a text of these words (a key that begins with neither letter nor
// digit is always looked for).
bool may_stand_in(std::string_view key, const std::unordered_set<std::string_view>& words) {
  if (key.empty()) return false;
  std::size_t next = 0;
  if (!is_word_char(detect::decode_utf8(key, next))) return true;
  std::size_t at = 0;
  return words.contains(first_word(key, at));
}

// Ranges of the text given to entities, by start; they never overlap.
class Claims {
 public:
  bool free(std::size_t start, std::size_t end) const {
    auto next = ranges_.lower_bound(start);
    if (next != ranges_.end() && next->first < end) return false;
    return next == ranges_.begin() || std::prev(next)->second.end <= start;
  }
  void add(std::size_t start, std::size_t end, std::int64_t entity) { ranges_[start] = {end, entity}; }

  struct Claim {
    std::size_t end;
    std::int64_t entity;
  };
  const std::map<std::size_t, Claim>& ranges() const { return ranges_; }

 private:
  std::map<std::size_t, Claim> ranges_;
};

}  // namespace

Result<std::optional<std::string>> anonymize_free_text(Connection& db, const std::string& session_id,
                                                       std::string_view text, const std::vector<Detected>& found) {
  auto tx = Transaction::begin(db);
  if (!tx) return brisel::error(tx.error());
  auto session = find_session(db, session_id);
  if (!session) return brisel::error(session.error());
  if (!*session) return std::optional<std::string>();
  auto entities = known_entities(db, session_id);
  if (!entities) return brisel::error(entities.error());

  // Longer texts first, so that "Jean Dupont" is taken whole before "Dupont" alone.
  std::vector<const KnownEntity*> by_length;
  for (const auto& entity : *entities) by_length.push_back(&entity);
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const KnownEntity* a, const KnownEntity* b) { return a->match_key.size() > b->match_key.size(); });
  Claims claims;
  TermFinder finder(text);
  const auto words = words_of(finder.folded());
  for (const KnownEntity* entity : by_length) {
    if (!may_stand_in(entity->match_key, words)) continue;
    for (const auto& range : finder.find(entity->match_key))
      if (claims.free(range.start, range.end)) claims.add(range.start, range.end, entity->id);
  }

  std::unordered_map<std::string, std::int64_t> by_key;
  for (const auto& entity : *entities) by_key.emplace(entity.match_key, entity.id);
  for (const auto& item : found) {
    if (item.end <= item.start || item.end > text.size() || !claims.free(item.start, item.end)) continue;
    auto known = by_key.find(item.match_key);
    if (known == by_key.end()) {
      auto created = create_entity(db, session_id, text, item);
      if (!created) return brisel::error(created.error());
      known = by_key.emplace(item.match_key, *created).first;
    }
    claims.add(item.start, item.end, known->second);
  }

  auto shown = db.prepare("SELECT pseudonym, is_deanonymized FROM entities WHERE id = ?1");
  if (!shown) return brisel::error(shown.error());
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  for (const auto& [start, claim] : claims.ranges()) {
    shown->reset().bind(1, claim.entity);
    if (!shown->step()) {
      auto st = shown->status();
      return brisel::error(st ? std::string("an entity went missing") : st.error());
    }
    out.append(text.substr(cursor, start - cursor));
    if (shown->integer(1) != 0) out.append(text.substr(start, claim.end - start));
    else out += shown->text(0);
    cursor = claim.end;
  }
  out.append(text.substr(cursor));
  shown->finish();
  if (auto st = tx->commit(); !st) return brisel::error(st.error());
  return std::optional<std::string>(std::move(out));
}

}  // namespace brisel::store
