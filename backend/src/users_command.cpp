/*
 * Runs the user administration commands of the server's command line. The words are checked in
 * full first, then the database is opened, then list, add or remove runs on it and its result
 * becomes the exit code. A missing database file is not an error on opening: it yields a Database
 * that is not configured and has no connection. Each command therefore tests that flag before it
 * uses the connection.
 */
#include "users_command.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "store/clock.hpp"
#include "store/server_setup.hpp"
#include "store/store.hpp"
#include "store/users.hpp"

namespace brisel::server {

namespace {

// kUsage means that the words were wrong and no database was opened, kRefused that a well-formed
// command could not be carried out.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp =
    "Usage: brisel-server users COMMAND\n"
    "\n"
    "Manages who may sign in to this server.\n"
    "\n"
    "  brisel-server users list                 the active users: address, role, date added\n"
    "  brisel-server users add EMAIL [--admin]  lets EMAIL sign in, as an administrator with --admin;\n"
    "                                           a removed address comes back with its sessions\n"
    "  brisel-server users remove EMAIL         signs EMAIL out everywhere and keeps them from signing\n"
    "                                           in; their sessions stay in the database\n"
    "  brisel-server users help                 this help (also --help, -h)\n"
    "\n"
    "The users are kept in brisel.db in the folder named by BRISEL_DATA_DIR (when it is unset,\n"
    "~/Library/Application Support/BriselServer, the service's own).\n";

constexpr std::string_view kSetupAddress = "http://127.0.0.1:8741/setup";

// Returns the exit code, so that a caller can report and leave in one statement.
int usage_error(std::ostream& err, std::string_view text) {
  err << "brisel-server users: " << text << "\nRun \"brisel-server users --help\" for the commands.\n";
  return kUsage;
}

int refused(std::ostream& err, std::string_view text) {
  err << "brisel-server users: " << text << "\n";
  return kRefused;
}

std::string sessions_text(std::int64_t count) {
  return count == 1 ? "1 session" : fmt::format("{} sessions", count);
}

// The database when setup has made one; nothing (and nothing created) otherwise, so that a mistyped
// BRISEL_DATA_DIR does not leave an empty database behind.
struct Database {
  // Declared before the connection because members are destroyed in reverse order: the lease goes
  // first, then the store it was taken from.
  std::unique_ptr<store::Store> store;
  // Empty when there is no database file. It is set whenever `configured` is true, so that flag is
  // what makes it fine to dereference.
  std::optional<store::Store::Lease> connection;
  bool configured = false;
};

Result<Database> open_database(const std::filesystem::path& data_dir) {
  Database database;
  std::error_code ec;
  // With an error code passed in, exists returns false instead of throwing, so a path that cannot
  // be examined is handled like a missing database.
  if (!std::filesystem::exists(data_dir / "brisel.db", ec)) return database;
  auto store = store::Store::open(data_dir);
  if (!store) return brisel::error(store.error());
  database.store = std::move(*store);
  auto connection = database.store->connection();
  if (!connection) return brisel::error(connection.error());
  database.connection.emplace(std::move(*connection));
  auto configured = store::is_configured(**database.connection);
  if (!configured) return brisel::error(configured.error());
  // A database file may exist before setup is complete; the commands then answer just as they do
  // when there is no file.
  database.configured = *configured;
  return database;
}

int list(Database& database, std::ostream& out, std::ostream& err) {
  // Listing before setup counts as done and prints a hint to `out`, whereas add and remove refuse
  // with kRefused.
  if (!database.configured) {
    out << "No users yet. Complete the setup at " << kSetupAddress << " first.\n";
    return kDone;
  }
  auto users = store::list_users(**database.connection);
  if (!users) return refused(err, users.error());
  std::size_t width = 0;
  // The longest address sets the column width, so this needs a pass of its own before printing.
  // With addresses of 9 and 14 characters, the shorter one is padded by 5, and then the two
  // separating spaces follow.
  for (const auto& user : *users) width = std::max(width, user.email.size());
  // The first ten characters of an ISO 8601 time are its date, which is all the list shows.
  for (const auto& user : *users)
    out << fmt::format("{:<{}}  {:<5}  {}\n", user.email, width, user.role, user.created_at.substr(0, 10));
  return kDone;
}

int add(Database& database, std::string_view email, bool admin, std::ostream& out, std::ostream& err) {
  if (!database.configured)
    return refused(err, fmt::format("Set up the server first: open {} on this machine, then add users.", kSetupAddress));
  auto added = store::add_user(**database.connection, email, admin ? "admin" : "user", store::now_iso8601());
  if (!added) return refused(err, added.error());
  const auto& user = added->user;
  // An address that comes back without sessions is reported like a new one, as there is nothing to
  // give back.
  if (added->restored && added->sessions > 0) {
    out << fmt::format("Added {} ({}) again; their {} are theirs again.\n", user.email, user.role,
                       sessions_text(added->sessions));
  } else {
    out << fmt::format("Added {} ({}).\n", user.email, user.role);
  }
  return kDone;
}

int remove(Database& database, std::string_view email, std::ostream& out, std::ostream& err) {
  // Before setup there are no users, so the answer is the one for an unknown address, and the
  // connection, which may be empty, is left alone.
  if (!database.configured) return refused(err, fmt::format("{} is not a user", email));
  auto removed = store::remove_user(**database.connection, email, store::now_iso8601());
  if (!removed) return refused(err, removed.error());
  const auto& user = removed->user;
  const std::int64_t sessions = removed->sessions;
  if (sessions == 0) {
    out << fmt::format("Removed {}.\n", user.email);
  } else {
    // The verbs follow the count: 1 gives "their 1 session stays in the database and comes back",
    // 3 gives "their 3 sessions stay in the database and come back".
    out << fmt::format("Removed {}; their {} {} in the database and come{} back if the address is added again.\n",
                       user.email, sessions_text(sessions), sessions == 1 ? "stays" : "stay", sessions == 1 ? "s" : "");
  }
  return kDone;
}

}  // namespace

int run_users_command(std::span<const std::string> args, const std::filesystem::path& data_dir, std::ostream& out,
                      std::ostream& err) {
  if (args.empty()) return usage_error(err, "a command is missing");
  const std::string& command = args[0];
  if (command == "help" || command == "--help" || command == "-h") {
    if (args.size() > 1) return usage_error(err, fmt::format("\"{}\" takes no arguments", command));
    out << kHelp;
    return kDone;
  }

  // Check the words before the database is opened: a usage error touches nothing.
  std::optional<std::string> email;
  bool admin = false;
  if (command == "list") {
    if (args.size() > 1) return usage_error(err, "\"list\" takes no arguments");
  } else if (command == "add" || command == "remove") {
    for (const auto& word : args.subspan(1)) {
      // --admin may stand before or after the address, but only once and only with add. A second
      // one, or one given to remove, falls through to the next branch and is reported as an
      // unknown option.
      if (word == "--admin" && command == "add" && !admin) {
        admin = true;
      } else if (word.starts_with("-")) {
        return usage_error(err, fmt::format("unknown option \"{}\"", word));
      } else if (email) {
        // Options were sorted out above, so this word is a second address; it is refused rather
        // than silently replacing the first.
        return usage_error(err, fmt::format("\"{}\" takes one address, \"{}\" is one too many", command, word));
      } else {
        email = word;
      }
    }
    if (!email) return usage_error(err, fmt::format("\"{}\" needs an e-mail address", command));
  } else {
    return usage_error(err, fmt::format("unknown command \"{}\"", command));
  }

  auto database = open_database(data_dir);
  if (!database) return refused(err, database.error());
  if (command == "list") return list(*database, out, err);
  if (command == "add") return add(*database, *email, admin, out, err);
  // Only "remove" is left at this point, and the word check above has made sure that `email` is
  // set for both add and remove.
  return remove(*database, *email, out, err);
}

}  // namespace brisel::server
