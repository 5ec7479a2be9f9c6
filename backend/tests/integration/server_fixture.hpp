// A test with its own running server on a fresh data folder, stopped and removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server_harness.hpp"

namespace itest {

// A file of the readers' fixtures (backend/tests/unit/data/office), made by the scripts beside them.
inline std::string office_fixture(const std::string& name) {
  // Taken apart by name: the integration data folder need not exist.
  const auto tests = std::filesystem::path(BRISEL_SERVER_TEST_DATA).parent_path().parent_path();
  std::string bytes = read_file(tests / "unit" / "data" / "office" / name);
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = Server::start();
    ASSERT_TRUE(server) << "brisel-server did not start";
  }

  // Every test ends with a clean stop: SIGTERM, exit 0 (a sanitizer report would make it non-zero).
  void TearDown() override {
    if (server && server->running()) {
      int code = server->terminate();
      EXPECT_EQ(code, 0) << "stderr:\n" << server->stderr_text();
    }
  }

  // Uploads the files and waits until each stored document settles; their ids in upload order.
  std::vector<std::string> upload_settled(const std::string& session_id, const std::vector<FilePart>& files) {
    HttpResponse r = server->upload(session_id, files);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> ids;
    auto body = r.json();
    if (!body.is_object() || !body["documents"].is_array()) return ids;
    for (const auto& document : body["documents"]) ids.push_back(document.value("id", ""));
    server->wait_all_settled(ids);
    return ids;
  }

  nlohmann::json status_of(const std::string& document_id) {
    return server->get("/api/documents/" + document_id + "/status").json();
  }

  std::unique_ptr<Server> server;
};

}  // namespace itest
