/*
 * Runs the users command in-process against a temporary data folder and checks its exit code, both
 * output streams and the rows it leaves in the database. The fixture opens the store lazily
 * through db(), which tests use to prepare state beforehand and to inspect it afterwards. Between
 * those two steps a test drops its lease, so the command works over a connection of its own. Each
 * test gets a new folder, and the table-driven test takes another for each case, so no user
 * carries over from one case to the next.
 */
#include "users_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "store/clock.hpp"
#include "store/server_setup.hpp"
#include "store/store.hpp"
#include "store/users.hpp"

namespace brisel::server {
namespace {

constexpr const char* kAdmin = "admin@example.com";

// The code starts at -1, which no test expects, so an Answer that run() did not fill cannot pass
// for a result.
struct Answer {
  int code = -1;
  std::string out;
  std::string err;
};

// A data folder of its own; configured means setup was completed, with kAdmin as administrator.
class UsersCommand : public ::testing::Test {
 protected:
  void SetUp() override { fresh_folder(); }
  void TearDown() override { remove_folder(); }

  // May be called repeatedly within a test: the old store and folder go first, then a new id gives
  // a path that no earlier case used.
  void fresh_folder() {
    remove_folder();
    dir_ = std::filesystem::temp_directory_path() / ("brisel-users-" + store::new_id());
    std::filesystem::create_directories(dir_);
  }
  // The lease came from the store, so it is given back before the store closes, and the files are
  // deleted after both. On the first SetUp dir_ is still empty and there is nothing to delete.
  void remove_folder() {
    lease_.reset();
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Leaves the folder with kAdmin as its one user and the fixture's lease held, so callers reset
  // lease_ before run(). A failed ASSERT here returns from this helper, not from the test that
  // called it.
  void configure() {
    setup::Completion completion;
    completion.address = {"https", "brisel.example"};
    completion.admin_email = kAdmin;
    completion.smtp = {"mail.example", 587, "mailer", "secret", "brisel@example.com", true};
    completion.tls.mode = setup::TlsMode::Acme;
    // The result has two layers: the call must have succeeded, and the value it carries must be
    // true as well.
    auto saved = store::save_setup(db(), completion, "admin-token-hash", std::chrono::system_clock::now());
    ASSERT_TRUE(saved && *saved);
  }

  // Opens the store on first use and takes a lease when none is held. After lease_.reset() the
  // store stays open and the next call takes a new lease, so a reference obtained earlier must not
  // be kept across a reset.
  store::Connection& db() {
    if (!store_) {
      auto opened = store::Store::open(dir_);
      EXPECT_TRUE(opened) << opened.error();
      store_ = std::move(*opened);
    }
    if (!lease_) lease_.emplace(std::move(*store_->connection()));
    // The first star opens the optional, the second goes from the lease to its connection.
    return **lease_;
  }

  Answer run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    Answer result;
    result.code = run_users_command(args, dir_, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  // Gives the first column of the first row, or -1 if the statement cannot be prepared or yields
  // no row. No test expects -1, so such a failure also shows up as a wrong count.
  std::int64_t count(const std::string& sql) {
    auto stmt = db().prepare(sql);
    EXPECT_TRUE(stmt);
    if (!stmt || !stmt->step()) return -1;
    return stmt->integer(0);
  }

  void exec(const std::string& sql) { ASSERT_TRUE(db().exec(sql)) << sql; }

  std::filesystem::path dir_;
  std::unique_ptr<store::Store> store_;
  // Declared after store_ so that it is also destroyed before it, members being destroyed in
  // reverse order.
  std::optional<store::Store::Lease> lease_;
};

TEST_F(UsersCommand, EachFormAnswersWithItsExitCodeAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    bool configured;
    int code;
    std::string out;  // the whole of standard output, or a piece of it when `piece`
    std::string err;  // a piece of standard error ("" when nothing may be written there)
    // Applies to standard output alone; a non-empty err is matched as a piece in either case.
    bool piece = false;
  };
  // The codes follow one scheme: 0 for done, 1 for a well-formed command refused because of the
  // address or the state of the users, 2 for a mistaken command line. The option may stand before
  // or after the address, spaces around the address are dropped, and an existing user is
  // recognised whatever the letter case.
  const std::vector<Case> cases = {
      {{"--help"}, true, 0, "brisel-server users add EMAIL [--admin]", "", true},
      {{"help"}, false, 0, "BRISEL_DATA_DIR", "", true},
      {{"-h"}, false, 0, "brisel-server users remove EMAIL", "", true},
      {{}, true, 2, "", "a command is missing"},
      {{"delete", "a@b.example"}, true, 2, "", "unknown command \"delete\""},
      {{"add"}, true, 2, "", "\"add\" needs an e-mail address"},
      {{"remove", "--admin"}, true, 2, "", "unknown option \"--admin\""},
      {{"add", "a@b.example", "c@d.example"}, true, 2, "", "one too many"},
      {{"add", "a@b.example", "--owner"}, true, 2, "", "unknown option \"--owner\""},
      {{"list", "everyone"}, true, 2, "", "\"list\" takes no arguments"},
      {{"help", "add"}, true, 2, "", "takes no arguments"},
      {{"add", "a@b.example"}, true, 0, "Added a@b.example (user).\n", ""},
      {{"add", "--admin", "  a@b.example "}, true, 0, "Added a@b.example (admin).\n", ""},
      {{"add", "a@b.example", "--admin"}, true, 0, "Added a@b.example (admin).\n", ""},
      {{"add", kAdmin}, true, 1, "", "admin@example.com is already a user"},
      {{"add", "Admin@EXAMPLE.com"}, true, 1, "", "Admin@EXAMPLE.com is already a user"},
      {{"add", "not-an-address"}, true, 1, "", "not-an-address is not an e-mail address"},
      {{"add", "two words@example.com"}, true, 1, "", "is not an e-mail address"},
      {{"add", "a@b.example\r\nBcc: x@evil.example"}, true, 1, "", "is not an e-mail address"},
      {{"remove", "nobody@example.com"}, true, 1, "", "nobody@example.com is not a user"},
      {{"remove", kAdmin}, true, 1, "", "admin@example.com is the only administrator"},
      {{"list"}, false, 0, "No users yet. Complete the setup at http://127.0.0.1:8741/setup first.\n", ""},
      {{"add", "a@b.example"}, false, 1, "", "Set up the server first: "},
      {{"remove", "a@b.example"}, false, 1, "", "a@b.example is not a user"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& word : c.args) label += word + " ";
    SCOPED_TRACE(label + (c.configured ? "(configured)" : "(not configured)"));
    fresh_folder();
    if (c.configured) {
      configure();
      lease_.reset();  // the command opens its own connection, as it does from the shell
    }
    const Answer result = run(c.args);
    EXPECT_EQ(result.code, c.code) << result.err;
    if (c.piece) {
      EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    } else {
      EXPECT_EQ(result.out, c.out);
    }
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    // A refused or mistaken command leaves the users as they were, and never creates a database.
    if (!c.configured) {
      // Checked without calling db(), because opening the store from the test would disturb the
      // very thing being checked.
      EXPECT_FALSE(std::filesystem::exists(dir_ / "brisel.db"));
    } else if (c.code != 0) {
      // The one row is kAdmin, saved by configure().
      EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
    }
  }
}

TEST_F(UsersCommand, ListShowsActiveUsersByAddressWithRoleAndDate) {
  configure();
  for (const char* email : {"zoe@example.com", "bob@example.com", "gone@example.com"})
    ASSERT_TRUE(store::add_user(db(), email, "user", "2026-12-01T10:00:00Z"));
  ASSERT_TRUE(store::remove_user(db(), "gone@example.com", "2026-12-02T10:00:00Z"));
  lease_.reset();
  const Answer result = run({"list"});
  ASSERT_EQ(result.code, 0) << result.err;
  // configure() stamps the administrator with the current time, so that date cannot be a literal.
  // The first ten characters of a timestamp are its date: 2026-12-01T10:00:00Z gives 2026-12-01.
  const std::string today = store::now_iso8601().substr(0, 10);
  EXPECT_EQ(result.out, "admin@example.com  admin  " + today +
                            "\n"
                            "bob@example.com    user   2026-12-01\n"
                            "zoe@example.com    user   2026-12-01\n");
}

// Removal deletes what lets the user sign in but keeps the user's id and sessions. Adding the
// address again revives that same user, possibly with another role.
TEST_F(UsersCommand, RemovingSignsOutEverywhereAndAddingAgainGivesBackTheSameUserAndSessions) {
  configure();
  auto added = store::add_user(db(), "a@b.example", "user", store::now_iso8601());
  ASSERT_TRUE(added) << added.error();
  const std::int64_t id = added->user.id;
  const std::string user = std::to_string(id);
  // These three rows, s1 to s3, are the 3 sessions that both answers below must report.
  for (int n = 1; n <= 3; ++n)
    exec("INSERT INTO sessions (id, name, owner_id, created_at, seq) VALUES ('s" + std::to_string(n) + "', 'Dossier', " +
         user + ", 'now', " + std::to_string(n) + ")");
  exec("INSERT INTO sign_in_tokens (token_hash, user_id, expires_at) VALUES ('link', " + user + ", 'later')");
  exec("INSERT INTO web_sessions (token_hash, user_id, created_at, expires_at) VALUES ('browser', " + user + ", 'now', 'later')");
  exec("INSERT INTO passkeys (user_id, credential_id, public_key, algorithm, sign_count, created_at)"
       " VALUES (" + user + ", x'01', x'02', -7, 0, 'now')");
  lease_.reset();

  // Typed in another letter case on purpose: the user is still found, and the answer prints the
  // address as stored.
  const Answer removed = run({"remove", "A@B.example"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out,
            "Removed a@b.example; their 3 sessions stay in the database and come back if the address is added again.\n");
  for (const char* table : {"sign_in_tokens", "web_sessions", "passkeys"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE user_id = " + user), 0);
  }
  // Counted over all users: the 'link' row is gone, and the administrator's row from the setup
  // remains.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sign_in_tokens"), 1) << "the administrator's own link stays";
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE owner_id = " + user), 3);
  // The star opens the query's result; what it holds is an optional user, which must be empty.
  EXPECT_FALSE(*store::find_active_user(db(), "a@b.example"));
  EXPECT_FALSE(*store::find_user_by_id(db(), id));
  EXPECT_EQ(store::list_users(db())->size(), 1u);
  lease_.reset();
  EXPECT_EQ(run({"remove", "a@b.example"}).err, "brisel-server users: a@b.example is not a user\n");

  const Answer again = run({"add", "a@B.example", "--admin"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "Added a@b.example (admin) again; their 3 sessions are theirs again.\n");
  auto back = store::find_active_user(db(), "A@b.EXAMPLE");
  ASSERT_TRUE(back && *back);
  // Sessions refer to their owner by id, so getting the same id back is what returns them to the
  // user.
  EXPECT_EQ((*back)->id, id);
  EXPECT_EQ((*back)->role, "admin");
  EXPECT_EQ((*store::find_user_by_id(db(), id))->email, "a@b.example");
}

// The order matters: with two administrators the first may go, and that leaves the second as the
// last one. The plain user is still there at that point, which shows that ordinary users do not
// count as a replacement.
TEST_F(UsersCommand, AnAdministratorMayGoOnlyWhileAnotherStays) {
  configure();
  lease_.reset();
  ASSERT_EQ(run({"add", "--admin", "second@example.com"}).code, 0);
  ASSERT_EQ(run({"add", "plain@example.com"}).code, 0);
  const Answer first = run({"remove", kAdmin});
  EXPECT_EQ(first.code, 0) << first.err;
  const Answer last = run({"remove", "second@example.com"});
  EXPECT_EQ(last.code, 1);
  EXPECT_EQ(last.err, "brisel-server users: second@example.com is the only administrator\n");
  EXPECT_EQ(run({"remove", "plain@example.com"}).code, 0) << "a user who is no administrator may always go";
  auto users = store::list_users(db());
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ(users->front().email, "second@example.com");
}

}  // namespace
}  // namespace brisel::server
