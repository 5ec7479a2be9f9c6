// The text tools against the real server: pseudonyms back to clear text in free text and in files,
// and free text anonymized with the session's entities.
#include <algorithm>
#include <string>
#include <vector>

#include "session_tools_fixture.hpp"

namespace itest {
namespace {

class TextToolsTest : public SessionToolsTest {
 protected:
  // A session with one processed letter; its pseudonyms for the person, the e-mail and the other person.
  void SetUp() override {
    SessionToolsTest::SetUp();
    if (!server) return;
    session = server->create_session();
    auto ids = upload_settled(session, {{"lettre.txt",
                                         "Monsieur Jean Dupont écrit à jean.dupont@exemple.fr.\n"
                                         "Madame Hélène Castaing répondra.\n"}});
    ASSERT_EQ(ids.size(), 1u);
    auto content = content_of(ids[0]);
    person = pseudonym_of(content, "Jean Dupont");
    email = pseudonym_of(content, "jean.dupont@exemple.fr");
    other = pseudonym_of(content, "Hélène Castaing");
    ASSERT_FALSE(person.empty() || email.empty() || other.empty()) << content["spans"];
  }

  std::string session, person, email, other;
};

TEST_F(TextToolsTest, DeanonymizeGivesOriginalsBackForWholeTokensOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Selon " + person + ", écrire à " + email + ".", "Selon Jean Dupont, écrire à jean.dupont@exemple.fr."},
      {person + "2, X" + person + " et " + person + "_B restent", person + "2, X" + person + " et " + person + "_B restent"},
      {"**" + person + "** 😀\n_" + other + "_", "**Jean Dupont** 😀\n_Hélène Castaing_"},
      {"Aucun pseudonyme ici, ni PERSONNE_999.", "Aucun pseudonyme ici, ni PERSONNE_999."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_tool(session, "deanonymize", c.text), c.expected) << c.text;
}

TEST_F(TextToolsTest, MergedEntitiesGiveTheirFullestTextAndClearOnesGiveWay) {
  // Two entities sharing a pseudonym, as a merge leaves them: the longer original comes back.
  restart_after("UPDATE entities SET pseudonym = '" + person + "' WHERE original_text = 'Hélène Castaing';");
  EXPECT_EQ(text_tool(session, "deanonymize", person + "."), "Hélène Castaing.");
  // One of them shown in clear again: the other one's text.
  restart_after("UPDATE entities SET is_deanonymized = 1 WHERE original_text = 'Hélène Castaing';");
  EXPECT_EQ(text_tool(session, "deanonymize", person + "."), "Jean Dupont.");
}

TEST_F(TextToolsTest, AnonymizeTextUsesTheSessionsEntitiesAndAddsNewOnes) {
  const std::string text = "JEAN  DUPONT a rencontré Paul Martin (paul.martin@exemple.fr) à Lyon.";
  const std::string first = text_tool(session, "anonymize-text", text);
  // The known person keeps the session's pseudonym, whatever the case and spacing.
  EXPECT_EQ(first.rfind(person + " a rencontré ", 0), 0u) << first;
  for (const char* secret : {"DUPONT", "Paul Martin", "paul.martin"}) EXPECT_EQ(first.find(secret), std::string::npos) << first;
  // The new texts are entities of the session now: the answer can be deanonymized.
  EXPECT_EQ(text_tool(session, "deanonymize", first), "Jean Dupont a rencontré Paul Martin (paul.martin@exemple.fr) à Lyon.");
  EXPECT_EQ(text_tool(session, "anonymize-text", text), first) << "known texts get no new pseudonym";
  EXPECT_EQ(text_tool(session, "anonymize-text", ""), "");

  // A dictionary term, which detection alone would not find, is found too, whatever its case and accents.
  HttpResponse term = server->post_json("/api/sessions/" + session + "/mappings",
                                        {{"original_text", "Projet Zèbre"}, {"entity_type", "ORGANISATION"}});
  ASSERT_EQ(term.status, 201) << term.body;
  EXPECT_EQ(text_tool(session, "anonymize-text", "Le PROJET ZEBRE avance."),
            "Le " + term.json()["pseudonym"].get<std::string>() + " avance.");

  // An entity shown in clear stays in clear.
  restart_after("UPDATE entities SET is_deanonymized = 1 WHERE original_text = 'Paul Martin';");
  const std::string again = text_tool(session, "anonymize-text", text);
  EXPECT_NE(again.find(" a rencontré Paul Martin ("), std::string::npos) << again;
  EXPECT_EQ(again.find("paul.martin@"), std::string::npos) << again;
}

TEST_F(TextToolsTest, APseudonymTypedInTheTextIsNotGivenToANewEntity) {
  // The next number of the session's PERSONNE counter, written in the text before the new person.
  const int next = std::max(std::stoi(person.substr(person.rfind('_') + 1)), std::stoi(other.substr(other.rfind('_') + 1))) + 1;
  const std::string typed = "Réponse de PERSONNE_" + std::to_string(next) + " à Sophie Marchand.";
  const std::string answer = text_tool(session, "anonymize-text", typed);
  EXPECT_EQ(answer.find("Sophie"), std::string::npos) << answer;
  EXPECT_EQ(text_tool(session, "deanonymize", answer), typed) << answer;
}

TEST_F(TextToolsTest, FreeTextRequestsAreCheckedLikeAnyOther) {
  struct Case {
    std::string session;
    std::string tool;
    std::string body;
    int status;
    std::string in_detail;
  };
  std::vector<Case> cases;
  for (const char* tool : {"deanonymize", "anonymize-text"}) {
    cases.push_back({session, tool, "{}", 422, "text"});
    cases.push_back({session, tool, R"({"text":["a"]})", 422, "text"});
    cases.push_back({session, tool, "[1]", 422, "body"});
    cases.push_back({"no-such-session", tool, R"({"text":"a"})", 404, "Session"});
  }
  for (const auto& c : cases) {
    HttpResponse r = server->send("POST", "/api/sessions/" + c.session + "/" + c.tool, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << c.tool << " " << c.body << " → " << r.body;
    EXPECT_NE(r.json().value("detail", "").find(c.in_detail), std::string::npos) << c.tool << " " << c.body << " → " << r.body;
  }
}

HttpResponse send_files(Server& server, const std::string& session, const std::vector<FilePart>& files) {
  Multipart body = multipart(files);
  return server.send("POST", "/api/sessions/" + session + "/deanonymize-document", body.body,
                     {{"Content-Type", body.content_type}});
}

std::string utf16le(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

TEST_F(TextToolsTest, DocumentsComeBackInClearInTheirOwnFormatAndEncoding) {
  // An entity whose text windows-1252 cannot write ("Ł").
  const std::string polish = text_tool(session, "anonymize-text", "Madame Łukasz Wróbel");
  ASSERT_EQ(polish.rfind("Madame ", 0), 0u) << polish;
  const std::string lukasz = polish.substr(7);

  struct Case {
    std::string filename;
    std::string bytes;
    std::string expected;
    std::string content_type;
    std::string name_param;  // filename*=UTF-8''…
  };
  const std::vector<Case> cases = {
      {"réponse IA.txt", "Selon " + person + ", écrire à " + email + ".\n",
       "Selon Jean Dupont, écrire à jean.dupont@exemple.fr.\n", "text/plain; charset=utf-8",
       "r%C3%A9ponse%20IA_deanonymized.txt"},
      {"notes.md", "\xEF\xBB\xBF# " + person + "\n\n- " + other + "\n", "\xEF\xBB\xBF# Jean Dupont\n\n- Hélène Castaing\n",
       "text/markdown; charset=utf-8", "notes_deanonymized.md"},
      {"utf16.TXT", utf16le(u"Écrit par " + std::u16string(person.begin(), person.end()) + u".\r\n"),
       utf16le(u"Écrit par Jean Dupont.\r\n"), "text/plain; charset=utf-16", "utf16_deanonymized.TXT"},
      {"cp1252.txt", "R\xE9ponse \xE0 " + person + " \x80\r\n", "R\xE9ponse \xE0 Jean Dupont \x80\r\n",
       "text/plain; charset=windows-1252", "cp1252_deanonymized.txt"},
      // Too much for windows-1252: the clear text comes back as UTF-8, and says so.
      {"polonais.txt", "R\xE9ponse \xE0 " + lukasz + "\r\n", "\xEF\xBB\xBFRéponse à Łukasz Wróbel\r\n",
       "text/plain; charset=utf-8", "polonais_deanonymized.txt"},
      // Only values change: quotes, blank lines and line ends stay as they were.
      {"tableau.csv", "nom;courriel\r\n\"" + person + "\";" + email + "\r\n\r\n" + person + "x;fin",
       "nom;courriel\r\n\"Jean Dupont\";jean.dupont@exemple.fr\r\n\r\n" + person + "x;fin", "text/csv; charset=utf-8",
       "tableau_deanonymized.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    HttpResponse r = send_files(*server, session, {{c.filename, c.bytes, "file"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.expected);
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.content_type);
    EXPECT_NE(r.header("Content-Disposition").value_or("").find("filename*=UTF-8''" + c.name_param), std::string::npos)
        << r.header("Content-Disposition").value_or("(none)");
  }
}

TEST_F(TextToolsTest, DocumentsOfOtherFormatsOrBadRequestsAreRefused) {
  struct Case {
    std::string session;
    std::vector<FilePart> files;
    int status;
    std::string in_detail;
  };
  const std::vector<Case> cases = {
      {session, {{"scan.pdf", "%PDF-1.4\n", "file"}}, 415, "PDF"},
      {session, {{"lettre.docx", "PK\x03\x04", "file"}}, 422, "file: the document is damaged"},
      {session, {{"archive.zip", "PK\x03\x04", "file"}}, 415, ".zip"},
      {session, {{"binaire.txt", std::string("a\0b", 3), "file"}}, 422, "file"},
      {session, {}, 422, "file"},
      {session, {{"a.txt", "x", "files"}}, 422, "file"},
      {session, {{"a.txt", "x", "file"}, {"b.txt", "y", "file"}}, 422, "file"},
      {"no-such-session", {{"a.txt", "x", "file"}}, 404, "Session"},
  };
  for (const auto& c : cases) {
    HttpResponse r = send_files(*server, c.session, c.files);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_NE(r.json().value("detail", "").find(c.in_detail), std::string::npos) << r.body;
  }
}

}  // namespace
}  // namespace itest
