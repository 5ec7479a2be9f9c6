/*
 * Checks that an old database is upgraded when it is opened. It builds a current one through
 * Store::open, strips it back to version 1 with SQL, then opens the same directory again and
 * queries the schema and a row inserted in between.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "store/clock.hpp"
#include "store/schema.hpp"
#include "store/store.hpp"

namespace brisel::store {
namespace {

// Gives "none" both when the statement cannot be prepared and when it yields no row, so a missing
// table or index fails the comparison instead of crashing.
std::string first_text(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt || !stmt->step()) return "none";
  return stmt->text(0);
}

// A database written before the review history had its index (and before documents kept their
// pictures) opens, keeps its rows and is brought up to date.
TEST(SchemaMigration, AVersionOneDatabaseOpensAndIsMigrated) {
  auto dir = std::filesystem::temp_directory_path() / ("brisel-schema-" + new_id());
  std::filesystem::create_directories(dir);
  {
    auto opened = Store::open(dir);
    ASSERT_TRUE(opened) << opened.error();
    auto db = (*opened)->connection();
    ASSERT_TRUE(db);
    // Lowering user_version is what makes the next open upgrade; the dropped objects are what it
    // must recreate.
    ASSERT_TRUE((*db)->exec("DROP INDEX history_by_session; DROP TABLE document_pictures; DROP TABLE passkeys;"
                            "DROP TABLE web_sessions; DROP TABLE sign_in_tokens;"
                            "DROP TABLE users; DROP TABLE server_settings; PRAGMA user_version = 1;"
                            "INSERT INTO sessions (id, name, created_at, seq) VALUES ('s', 'Dossier', 'now', 1)"));
  }
  auto reopened = Store::open(dir);
  ASSERT_TRUE(reopened) << reopened.error();
  auto db = (*reopened)->connection();
  ASSERT_TRUE(db);
  // Compared with schema_version(), so a later version needs no edit here.
  EXPECT_EQ(first_text(**db, "PRAGMA user_version"), std::to_string(schema_version()));
  EXPECT_EQ(first_text(**db, "SELECT name FROM sqlite_master WHERE name = 'history_by_session'"), "history_by_session");
  EXPECT_EQ(first_text(**db, "SELECT name FROM sessions WHERE id = 's'"), "Dossier");
  EXPECT_EQ(first_text(**db, "SELECT name FROM sqlite_master WHERE name = 'document_pictures'"), "document_pictures");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brisel::store
