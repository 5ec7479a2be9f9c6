/*
 * Runs the store on a real database in a fresh temporary directory: pseudonym numbering, entities
 * shared by match key, deletion, requeueing and the refusal of a newer schema. The fixture opens
 * the store and lends one connection, which its helpers and the tests share, so a transaction
 * begun in a test covers the calls that follow it. Documents to be processed go through insert,
 * claim and save_processed, in that order. The last test needs no database: it hands anonymize
 * made-up entities and occurrences and checks the text and byte ranges that come back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/anonymize.hpp"
#include "store/clock.hpp"
#include "store/documents.hpp"
#include "store/entities.hpp"
#include "store/sessions.hpp"
#include "store/store.hpp"

namespace brisel::store {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("brisel-store-" + new_id());
    std::filesystem::create_directories(dir_);
    auto opened = Store::open(dir_);
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
  }
  // The order matters: the lease came from the store, so it goes first, and the directory is
  // removed only once the store has let go of its files.
  void TearDown() override {
    lease_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The lease is taken on first use and kept until TearDown, so repeated calls give the same
  // connection.
  Connection& db() {
    if (!lease_) lease_.emplace(std::move(*store_->connection()));
    return **lease_;
  }

  // The prefixes are a JSON object from entity type to pseudonym prefix. The helpers use EXPECT
  // because ASSERT returns without a value and does not compile in a function that returns one.
  std::string add_session(const std::string& prefixes = "{}") {
    SessionRecord s{new_id(), "Dossier", prefixes, now_iso8601(), 0};
    EXPECT_TRUE(insert_session(db(), s));
    return s.id;
  }

  // Returns with the document already claimed, so its status is "processing" and no longer
  // "queued".
  std::string add_document(const std::string& session, const std::string& name) {
    DocumentRecord d{new_id(), session, name, "txt", "queued", std::nullopt, now_iso8601()};
    EXPECT_TRUE(insert_document(db(), d, "bytes"));
    EXPECT_TRUE(*claim_document(db(), d.id));
    return d.id;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
  std::optional<Store::Lease> lease_;
};

TEST_F(StoreTest, PseudonymsCountPerTypeUseTheSessionPrefixAndAreNeverReused) {
  std::string session = add_session(R"({"PERSONNE":"NOM"})");
  auto tx = Transaction::begin(db());
  ASSERT_TRUE(tx);
  EXPECT_EQ(*allocate_pseudonym(db(), session, "PERSONNE", "NOM"), "NOM_1");
  EXPECT_EQ(*allocate_pseudonym(db(), session, "EMAIL", "EMAIL"), "EMAIL_1");
  // No entity was saved with NOM_1, yet the next number is 2: the counter moves on allocation, not
  // on use.
  EXPECT_EQ(*allocate_pseudonym(db(), session, "PERSONNE", "NOM"), "NOM_2");
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(pseudonym_prefix(R"({"PERSONNE":"NOM"})", "PERSONNE"), "NOM");
  // A type without an entry, or prefixes that are not JSON, fall back to the type's own name.
  EXPECT_EQ(pseudonym_prefix(R"({"PERSONNE":"NOM"})", "LIEU"), "LIEU");
  EXPECT_EQ(pseudonym_prefix("not json", "LIEU"), "LIEU");
}

TEST_F(StoreTest, APseudonymAlreadyTakenInTheSessionIsSkipped) {
  std::string session = add_session();
  std::string doc = add_document(session, "a.txt");
  // An entity already carries PERSONNE_2 (renamed by hand, say) while the counter is at 1.
  ASSERT_TRUE(db().exec("INSERT INTO entities (session_id, entity_type, original_text, match_key, pseudonym, created_at) VALUES ('" +
                        session + "', 'PERSONNE', 'x', 'x', 'PERSONNE_2', 'now')"));
  // With the counter at 1 the next candidate is PERSONNE_2, which the entity above holds, so
  // allocation must go on to PERSONNE_3.
  ASSERT_TRUE(db().exec("INSERT INTO pseudonym_counters VALUES ('" + session + "', 'PERSONNE', 1)"));
  auto tx = Transaction::begin(db());
  EXPECT_EQ(*allocate_pseudonym(db(), session, "PERSONNE", "PERSONNE"), "PERSONNE_3");
  (void)doc;
}

TEST_F(StoreTest, OneEntityPerMatchKeyAcrossTheDocumentsOfASession) {
  std::string session = add_session();
  std::string other_session = add_session();
  std::string a = add_document(session, "a.txt");
  std::string b = add_document(session, "b.txt");
  std::string c = add_document(other_session, "c.txt");
  Detected jean{0, 11, "PERSONNE", "Jean Dupont", "jean dupont"};
  ASSERT_TRUE(*save_processed(db(), a, "Jean Dupont est là.", "UTF-8", {jean}));
  // Same match key, other spelling: "Vu: " takes 4 bytes, so the 11-byte name spans 4 to 15.
  Detected again{4, 15, "PERSONNE", "JEAN DUPONT", "jean dupont"};
  ASSERT_TRUE(*save_processed(db(), b, "Vu: JEAN DUPONT", "UTF-8", {again}));
  ASSERT_TRUE(*save_processed(db(), c, "Jean Dupont", "UTF-8", {jean}));

  auto in_a = *document_entities(db(), a);
  auto in_b = *document_entities(db(), b);
  auto in_c = *document_entities(db(), c);
  ASSERT_EQ(in_a.size(), 1u);
  ASSERT_EQ(in_b.size(), 1u);
  EXPECT_EQ(in_a.begin()->first, in_b.begin()->first);
  EXPECT_EQ(in_a.begin()->second.pseudonym, "PERSONNE_1");
  // Another session has its own entities and numbering.
  EXPECT_NE(in_c.begin()->first, in_a.begin()->first);
  EXPECT_EQ(in_c.begin()->second.pseudonym, "PERSONNE_1");
}

TEST_F(StoreTest, ADocumentDeletedDuringProcessingIsNotSavedAndReadsCancelled) {
  std::string session = add_session();
  std::string doc = add_document(session, "a.txt");
  ASSERT_TRUE(*delete_document(db(), doc));
  // False means that nothing was saved, which is not an error. A deleted document can still be
  // told from an id that was never there, so a worker can learn that its document is gone.
  EXPECT_FALSE(*save_processed(db(), doc, "text", "UTF-8", {}));
  EXPECT_TRUE(*is_cancelled(db(), doc));
  EXPECT_FALSE(*is_cancelled(db(), "never-existed"));
}

TEST_F(StoreTest, DeletingASessionTakesItsDocumentsFilesAndEntities) {
  std::string session = add_session();
  std::string doc = add_document(session, "a.txt");
  ASSERT_TRUE(*save_processed(db(), doc, "Jean Dupont", "UTF-8", {{0, 11, "PERSONNE", "Jean Dupont", "jean dupont"}}));
  // The result nests an optional in a Result: the ids of the deleted documents, or empty when
  // there is no such session, as in the second call below.
  auto gone = delete_session(db(), session);
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ(**gone, std::vector<std::string>{doc});
  for (const char* table : {"documents", "document_files", "entities", "occurrences", "pseudonym_counters"}) {
    auto stmt = db().prepare(std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_TRUE(stmt && stmt->step());
    EXPECT_EQ(stmt->integer(0), 0) << table;
  }
  EXPECT_TRUE(*is_cancelled(db(), doc));
  EXPECT_FALSE(*delete_session(db(), session));
}

TEST_F(StoreTest, ProcessingLeftUnfinishedIsQueuedAgain) {
  std::string session = add_session();
  std::string a = add_document(session, "a.txt");  // claimed: processing
  DocumentRecord queued{new_id(), session, "b.txt", "txt", "queued", std::nullopt, now_iso8601()};
  ASSERT_TRUE(insert_document(db(), queued, "x"));
  ASSERT_TRUE(requeue_processing(db()));
  auto pending = unsettled_documents(db());
  ASSERT_TRUE(pending);
  // The comparison is ordered: the document inserted first comes first, whether it was requeued or
  // never claimed.
  EXPECT_EQ(*pending, (std::vector<std::string>{a, queued.id}));
  EXPECT_EQ((*find_document(db(), a))->status, "queued");
}

TEST(StoreOpen, ADatabaseOfANewerVersionIsRefused) {
  auto dir = std::filesystem::temp_directory_path() / ("brisel-store-" + new_id());
  std::filesystem::create_directories(dir);
  {
    auto db = Connection::open(dir / "brisel.db");
    ASSERT_TRUE(db);
    // 99 only has to stay above schema_version(). The block closes this connection before the
    // store opens the same file.
    ASSERT_TRUE(db->exec("PRAGMA user_version = 99"));
  }
  auto opened = Store::open(dir);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("newer version"), std::string::npos) << opened.error();
  std::filesystem::remove_all(dir);
}

TEST(Anonymize, DerivesTheTextAndBothRangesOfEverySpan) {
  std::unordered_map<std::int64_t, EntityRecord> entities{
      {1, EntityRecord{1, "s", "PERSONNE", "Jean", "PERSONNE_1", false, false}},
      {2, EntityRecord{2, "s", "LIEU", "Paris", "LIEU_1", false, false}},
      {3, EntityRecord{3, "s", "PERSONNE", "Marie", "PERSONNE_2", true, false}},
  };
  std::string text = "Jean vit à Paris avec Marie.";
  // An occurrence inside "Paris", one of an unknown entity and one past the end are dropped; Marie is
  // shown in clear.
  std::vector<Occurrence> occurrences{{1, 0, 4}, {2, 12, 17}, {1, 14, 16}, {3, 23, 28}, {9, 0, 1}, {2, 20, 99}};
  AnonymizedDocument out = anonymize(text, occurrences, entities);
  EXPECT_EQ(out.markdown, "PERSONNE_1 vit à LIEU_1 avec Marie.");
  ASSERT_EQ(out.spans.size(), 2u);
  for (const auto& span : out.spans) {
    EXPECT_EQ(out.markdown.substr(span.anonymized_start, span.anonymized_end - span.anonymized_start), span.entity->pseudonym);
  }
  EXPECT_EQ(text.substr(out.spans[1].original_start, out.spans[1].original_end - out.spans[1].original_start), "Paris");
}

}  // namespace
}  // namespace brisel::store
