// Every review change is one transaction: when its last write fails (the history step, or the undo's
// removal of it), nothing of the change is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "store/clock.hpp"
#include "store/dictionary.hpp"
#include "store/documents.hpp"
#include "store/entity_edits.hpp"
#include "store/history.hpp"
#include "store/marking.hpp"
#include "store/sessions.hpp"
#include "store/store.hpp"
#include "text/normalize.hpp"

namespace brisel::store {
namespace {

// Gives each test its own database on disk, holding one session and one processed document in
// which "Jean Dupont" is an entity with two occurrences. "Brocéliande" stands in the text but is
// not detected, which leaves it free for the tests that mark a new term. All work goes through the
// single leased connection.
class ReviewAtomicityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("brisel-review-" + new_id());
    std::filesystem::create_directories(dir_);
    auto opened = Store::open(dir_);
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
    lease_.emplace(std::move(*store_->connection()));

    SessionRecord s{new_id(), "Dossier", "{}", now_iso8601(), 0};
    ASSERT_TRUE(insert_session(db(), s));
    session_ = s.id;
    // The order counts: the document needs its session, and it is queued and claimed before its
    // result is saved. The dereferenced calls check the answer inside the result, not only that
    // the call went through.
    DocumentRecord d{new_id(), session_, "a.txt", "txt", "queued", std::nullopt, now_iso8601()};
    ASSERT_TRUE(insert_document(db(), d, "bytes"));
    ASSERT_TRUE(*claim_document(db(), d.id));
    document_ = d.id;
    const std::string md = "Monsieur Jean Dupont et Brocéliande. Jean Dupont signe.";
    // Ranges are in bytes, end excluded: the "é" of "Brocéliande" takes two, so the second "Jean
    // Dupont" starts at 38 and not at 37.
    std::vector<Detected> found = {{9, 20, "PERSONNE", "Jean Dupont", text::match_key("Jean Dupont")},
                                   {38, 49, "PERSONNE", "Jean Dupont", text::match_key("Jean Dupont")}};
    ASSERT_TRUE(*save_processed(db(), document_, md, "utf-8", found));
    // The database assigns the entity's id, so it is looked up by its match key. Both the query's
    // success and the presence of a row are checked before the id is read.
    auto row = entity_by_key(db(), session_, text::match_key("Jean Dupont"));
    ASSERT_TRUE(row && *row);
    jean_ = (*row)->id;
  }
  void TearDown() override {
    // The lease comes from the store and is given up before it; the directory goes last, once the
    // database is no longer in use.
    lease_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Connection& db() { return **lease_; }

  // Everything a change may write, as one text.
  std::string snapshot() {
    // An entity with id 1 shows its places as "1@9-20,1@38-49". group_concat gives NULL for an
    // empty table, and || would spread that to the whole text, so the snapshot counts on the
    // fixture's entity and occurrences being there.
    auto stmt = db().prepare(
        "SELECT (SELECT group_concat(id || ':' || entity_type || ':' || pseudonym || ':' || is_deanonymized || ':' || is_manual, ',')"
        " FROM entities) || '|' || (SELECT group_concat(entity_id || '@' || start_byte || '-' || end_byte, ',') FROM occurrences)"
        " || '|' || (SELECT count(*) FROM history)");
    EXPECT_TRUE(stmt && stmt->step());
    return stmt ? stmt->text(0) : "";
  }

  template <class T>
  static bool failed(const Result<Outcome<T>>& outcome) {
    // Only a failed result counts. A change that is answered with another alternative of its
    // outcome is still ok(), so a mere refusal cannot pass for the write error the tests provoke.
    return !outcome.ok();
  }

  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
  std::optional<Store::Lease> lease_;
  std::string session_;
  std::string document_;
  std::int64_t jean_ = 0;
};

TEST_F(ReviewAtomicityTest, AChangeWhoseStepCannotBeWrittenLeavesNothingBehind) {
  EditRequest rename{EditAction::ChangePseudonym, "Témoin A", {}, false, DeanonymizeScope::Ask};
  EditRequest retype{EditAction::ChangeType, {}, "LIEU", false, DeanonymizeScope::Ask};
  EditRequest clear{EditAction::Deanonymize, {}, {}, false, DeanonymizeScope::Ask};
  struct Case {
    const char* label;
    std::function<bool()> change;  // true when it failed
  };
  const std::vector<Case> cases = {
      {"change_pseudonym", [&] { return failed(edit_entity(db(), session_, jean_, rename, document_)); }},
      {"change_type", [&] { return failed(edit_entity(db(), session_, jean_, retype, document_)); }},
      {"deanonymize", [&] { return failed(edit_entity(db(), session_, jean_, clear, document_)); }},
      {"selection", [&] { return failed(anonymize_selection(db(), session_, document_, "Brocéliande", "LIEU")); }},
      {"dictionary term", [&] { return failed(add_term(db(), session_, "Brocéliande", "LIEU")); }},
  };
  // A temporary trigger is seen only by the connection that made it, so the changes must run on
  // db() as well. RAISE(ABORT) takes back the failing statement alone and leaves earlier writes of
  // an open transaction standing; undoing those is up to the change under test.
  ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER no_step BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  const std::string before = snapshot();
  // The cases share one database and one earlier snapshot: as each must leave nothing behind, the
  // next starts from the same state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.change());
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(ReviewAtomicityTest, AnUndoThatCannotEndLeavesTheStepInPlace) {
  // Writes the history step to be undone, so it has to come before the trigger and the snapshot.
  auto selected = anonymize_selection(db(), session_, document_, "Brocéliande", "LIEU");
  ASSERT_TRUE(selected && std::holds_alternative<EntityRow>(*selected));
  ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER keep_step BEFORE DELETE ON history BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  const std::string before = snapshot();
  EXPECT_FALSE(undo_last_step(db(), session_, document_).ok());
  EXPECT_EQ(snapshot(), before);

  // With the trigger gone the same undo must succeed, which shows that the failed attempt left the
  // step usable and not merely counted.
  ASSERT_TRUE(db().exec("DROP TRIGGER keep_step"));
  auto undone = undo_last_step(db(), session_, document_);
  ASSERT_TRUE(undone && std::holds_alternative<Undone>(*undone));
  EXPECT_NE(snapshot(), before);
}

}  // namespace
}  // namespace brisel::store
