// Tests of the session-wide tools (search, text tools, report archive): a server on a data folder the
// test owns, so that it can be stopped, its database changed and started again; and small readers of
// what the server answers.
#pragma once

#include <string>

#include "server_fixture.hpp"

namespace itest {

class SessionToolsTest : public ServerTest {
 protected:
  void SetUp() override {
    server = Server::start_in(data_dir());
    ASSERT_TRUE(server) << "brisel-server did not start";
  }

  std::filesystem::path data_dir() const { return data_.path() / "data"; }

  // Stops the server, runs `sql` on its database and starts it again on the same data: a state the
  // API does not make (yet), set up the way the service stores it.
  void restart_after(const std::string& sql) {
    ASSERT_EQ(server->terminate(), 0) << server->stderr_text();
    ASSERT_EQ(sqlite_text(data_dir() / "brisel.db", sql), "") << sql;
    server = Server::start_in(data_dir());
    ASSERT_TRUE(server) << "brisel-server did not start again";
  }

  nlohmann::json content_of(const std::string& document_id) {
    HttpResponse r = server->get("/api/documents/" + document_id + "/content");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }

  // The pseudonym of the span whose original text is `original` ("" when none is).
  static std::string pseudonym_of(const nlohmann::json& content, const std::string& original) {
    for (const auto& span : content["spans"])
      if (span["original_text"] == original) return span["pseudonym"];
    return "";
  }

  // POST /api/sessions/{id}/{tool} with `text`; the answer's `result`, or "<status: body>".
  std::string text_tool(const std::string& session, const std::string& tool, const std::string& text) {
    HttpResponse r = server->post_json("/api/sessions/" + session + "/" + tool, {{"text", text}});
    if (r.status != 200) return "<" + std::to_string(r.status) + ": " + r.body + ">";
    return r.json().value("result", "<no result>");
  }

 private:
  TempDir data_;
};

}  // namespace itest
