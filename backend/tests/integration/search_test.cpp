// Session search against the real server: either text of every processed document, case and accents
// folded, with line numbers and snippets whose UTF-16 offsets point at the match.
#include <string>
#include <vector>

#include "session_tools_fixture.hpp"

namespace itest {
namespace {

using SearchTest = SessionToolsTest;

// Expects a 200, so requests that should be refused go through server->send instead.
nlohmann::json search(Server& server, const std::string& session, const nlohmann::json& body) {
  HttpResponse r = server.post_json("/api/sessions/" + session + "/search", body);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// What the page highlights: match_length UTF-16 units from match_offset_in_snippet.
std::u16string highlighted(const nlohmann::json& match) {
  // Converted before slicing because the offsets count UTF-16 units, where an emoji takes two.
  std::u16string snippet = utf16(match["snippet"].get<std::string>());
  std::size_t from = match["match_offset_in_snippet"];
  std::size_t length = match["match_length"];
  // Checked first: substr would throw for a start past the end, and would quietly shorten a match
  // that runs over it.
  if (from + length > snippet.size()) return u"<out of range>";
  return snippet.substr(from, length);
}

TEST_F(SearchTest, FindsTextInEitherViewWithLinesAndSnippets) {
  const std::string session = server->create_session();
  auto ids = upload_settled(session, {{"lettre.txt",
                                       "Objet : résumé 😀 du dossier\r\n"
                                       "Monsieur Jean Dupont a écrit à Madame Hélène Castaing.\r\n"
                                       "Réponse de HÉLÈNE attendue, *urgent*.\r\n"},
                                      {"scan.pdf", "%PDF-1.4\n%%EOF\n"},
                                      {"note.md", "# Note\n\nAppeler helene demain.\n"}});
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_EQ(status_of(ids[0])["status"], "done");
  ASSERT_EQ(status_of(ids[1])["status"], "error");  // a document without text is passed over
  ASSERT_EQ(status_of(ids[2])["status"], "done");
  // The server chooses the pseudonym, so it is read from the processed letter and then used both
  // as a query and as the expected highlight.
  const std::string castaing = pseudonym_of(content_of(ids[0]), "Hélène Castaing");
  ASSERT_FALSE(castaing.empty()) << content_of(ids[0])["spans"];

  // Line and highlight are checked for a document's first match; the others are covered by the
  // count.
  struct Found {
    std::string filename;
    std::size_t count;
    std::size_t first_line;
    std::u16string first_highlight;
  };
  struct Case {
    std::string query;
    std::string view;
    std::vector<Found> expected;  // in upload order
  };
  const std::vector<Case> cases = {
      {"helene", "review", {{"lettre.txt", 2, 2, u"Hélène"}, {"note.md", 1, 3, u"helene"}}},
      {"HÉLÈNE CASTAING", "review", {{"lettre.txt", 1, 2, u"Hélène Castaing"}}},
      {"résumé 😀 du", "review", {{"lettre.txt", 1, 1, u"résumé 😀 du"}}},
      // The text as read: the escapes that keep a .txt file's asterisks plain are not in the way.
      {"*urgent*", "review", {{"lettre.txt", 1, 3, u"*urgent*"}}},
      {"castaing", "anonymized", {}},
      {castaing, "anonymized", {{"lettre.txt", 1, 2, utf16(castaing)}}},
      {"DEMAIN", "anonymized", {{"note.md", 1, 3, u"demain"}}},
      {"introuvable", "review", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query + " / " + c.view);
    auto answer = search(*server, session, {{"query", c.query}, {"view_mode", c.view}});
    ASSERT_TRUE(answer["results"].is_array()) << answer;
    // Stops here on a wrong count, since the loop indexes the results by the expected position;
    // this also requires upload order.
    ASSERT_EQ(answer["results"].size(), c.expected.size()) << answer;
    std::size_t total = 0;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const auto& result = answer["results"][i];
      const Found& want = c.expected[i];
      EXPECT_EQ(result["filename"], want.filename);
      // The PDF's id, ids[1], is expected in no result, as that document ended in error.
      EXPECT_EQ(result["document_id"], want.filename == "lettre.txt" ? ids[0] : ids[2]);
      EXPECT_EQ(result["match_count"], want.count) << result;
      ASSERT_EQ(result["matches"].size(), want.count) << result;
      EXPECT_EQ(result["matches"][0]["line_number"], want.first_line) << result;
      EXPECT_EQ(highlighted(result["matches"][0]), want.first_highlight) << result;
      total += want.count;
    }
    // Counts matches and not documents: 2 + 1 = 3 for "helene" in the review view.
    EXPECT_EQ(answer["total_matches"], total);
  }
}

TEST_F(SearchTest, LongLinesGiveShortSnippetsAndBlankQueriesNothing) {
  const std::string session = server->create_session();
  std::string line;
  for (int i = 0; i < 60; ++i) line += "mot" + std::to_string(i) + " ";
  // The right side is built from the old line, so mot0 to mot59 stand both before and after the
  // city. With 350 characters on either side, the snippet has to be cut at both ends.
  line += "Besançon 🎉 " + line;
  auto ids = upload_settled(session, {{"long.md", line + "\n"}});
  ASSERT_EQ(ids.size(), 1u);

  // Typed without capital or cedilla, yet the emoji after it must still be highlighted whole, both
  // of its UTF-16 units included.
  auto answer = search(*server, session, {{"query", "besancon 🎉"}, {"view_mode", "review"}});
  ASSERT_EQ(answer["results"].size(), 1u) << answer;
  const auto& match = answer["results"][0]["matches"][0];
  EXPECT_EQ(highlighted(match), u"Besançon 🎉");
  std::u16string snippet = utf16(match["snippet"].get<std::string>());
  // The limit is in UTF-16 units and includes both ellipses.
  EXPECT_LE(snippet.size(), 125u) << match;
  EXPECT_EQ(snippet.front(), u'…');
  EXPECT_EQ(snippet.back(), u'…');
  // Cut where words end: without its ellipses the snippet is a run of whole words of the line.
  const std::string ellipsis = "…";
  std::string inner = match["snippet"];
  // Works on bytes: an ellipsis is three bytes in UTF-8, so its size is taken from the string and
  // not assumed to be 1.
  inner = inner.substr(ellipsis.size(), inner.size() - 2 * ellipsis.size());
  // The city stands in the line once, so a snippet holding it can be found in one place only. A
  // space must lie just outside each end: a cut after "mot1" in "mot12" would show a '2' there.
  const std::size_t at = line.find(inner);
  ASSERT_NE(at, std::string::npos) << inner;
  EXPECT_EQ(line[at - 1], ' ') << inner;
  EXPECT_EQ(line[at + inner.size()], ' ') << inner;

  for (const char* blank : {"", "   "}) {
    auto none = search(*server, session, {{"query", blank}, {"view_mode", "anonymized"}});
    // A blank query is answered with 200 and no results, not refused; comparing the whole object
    // also rules out extra members.
    EXPECT_EQ(none, (nlohmann::json{{"results", nlohmann::json::array()}, {"total_matches", 0}})) << '"' << blank << '"';
  }
}

TEST_F(SearchTest, BadRequestsAreRefusedWithTheMemberNamed) {
  const std::string session = server->create_session();
  struct Case {
    std::string session;
    std::string body;
    int status;
    std::string in_detail;
  };
  // Each bad body has one fault, so the word sought in the detail points at it. The unknown
  // session gets a valid body, which leaves the session as the reason for its 404.
  const std::vector<Case> cases = {
      {session, R"({"view_mode":"review"})", 422, "query"},
      {session, R"({"query":12,"view_mode":"review"})", 422, "query"},
      {session, R"({"query":"x"})", 422, "view_mode"},
      {session, R"({"query":"x","view_mode":"clear"})", 422, "view_mode"},
      {session, "not json", 422, "body"},
      {"no-such-session", R"({"query":"x","view_mode":"review"})", 404, "Session"},
  };
  for (const auto& c : cases) {
    // Sent raw, because post_json would turn "not json" into a valid JSON string.
    HttpResponse r = server->send("POST", "/api/sessions/" + c.session + "/search", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.body << " → " << r.body;
    EXPECT_NE(r.json().value("detail", "").find(c.in_detail), std::string::npos) << c.body << " → " << r.body;
  }
}

}  // namespace
}  // namespace itest
