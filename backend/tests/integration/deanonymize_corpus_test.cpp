// Deanonymizing the anonymized Markdown of every corpus document (one session) gives its original
// Markdown back. The one difference the entity model allows: an entity stands for every spelling of its
// text that differs only in case, accents or spacing, and deanonymizing writes one spelling for all.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../corpus/corpus_loader.hpp"
#include "server_fixture.hpp"
#include "text/normalize.hpp"

namespace itest {
namespace {

using DeanonymizeCorpusTest = ServerTest;

std::vector<FilePart> corpus_documents() {
  // tests/integration/data → tests/corpus
  const auto root = std::filesystem::path(BRISEL_SERVER_TEST_DATA).lexically_normal().parent_path().parent_path() / "corpus";
  std::vector<FilePart> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.path().extension() == ".md")
      files.push_back({entry.path().filename().string(), brisel::corpus::strip_marks(read_file(entry.path())).text});
  return files;
}

std::string deanonymize(Server& server, const std::string& session, const std::string& text) {
  HttpResponse r = server.post_json("/api/sessions/" + session + "/deanonymize", {{"text", text}});
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json().value("result", "");
}

TEST_F(DeanonymizeCorpusTest, AnonymizedMarkdownComesBackAsTheOriginal) {
  const auto documents = corpus_documents();
  ASSERT_GE(documents.size(), 10u);
  const std::string session = server->create_session();
  auto ids = upload_settled(session, documents);
  ASSERT_EQ(ids.size(), documents.size());

  // What each pseudonym of the session gives back on its own: all asked at once, between separators.
  std::map<std::string, std::string> clear;
  std::vector<nlohmann::json> contents;
  for (const auto& id : ids) {
    HttpResponse r = server->get("/api/documents/" + id + "/content");
    ASSERT_EQ(r.status, 200) << r.body;
    contents.push_back(r.json());
    for (const auto& span : contents.back()["spans"]) clear.emplace(span["pseudonym"], "");
  }
  const std::string separator = "\n\x1F\n";
  std::string list;
  for (const auto& [pseudonym, text] : clear) list += (list.empty() ? "" : separator) + pseudonym;
  std::string answer = deanonymize(*server, session, list);
  for (auto& [pseudonym, text] : clear) {
    std::size_t end = answer.find(separator);
    text = answer.substr(0, end);
    answer = end == std::string::npos ? "" : answer.substr(end + separator.size());
  }

  std::size_t exact = 0;
  for (std::size_t d = 0; d < ids.size(); ++d) {
    SCOPED_TRACE(documents[d].filename);
    const auto& content = contents[d];
    const std::u16string original = utf16(content["original_md"].get<std::string>());
    const std::u16string anonymized = utf16(content["anonymized_md"].get<std::string>());
    ASSERT_FALSE(content["spans"].empty());

    // The whole text: the anonymized Markdown with every span's pseudonym replaced, nothing else.
    std::u16string expected;
    std::size_t cursor = 0;
    bool same_spelling = true;
    for (const auto& span : content["spans"]) {
      const std::size_t from = span["anonymized_start"], to = span["anonymized_end"];
      ASSERT_TRUE(cursor <= from && from <= to && to <= anonymized.size()) << span;
      const std::string& back = clear[span["pseudonym"]];
      const std::string slice = span["original_text"];
      EXPECT_EQ(brisel::text::match_key(back), brisel::text::match_key(slice)) << span;
      same_spelling = same_spelling && back == slice;
      expected += anonymized.substr(cursor, from - cursor) + utf16(back);
      cursor = to;
    }
    expected += anonymized.substr(cursor);
    const std::u16string result = utf16(deanonymize(*server, session, content["anonymized_md"]));
    EXPECT_EQ(result, expected);
    // With one spelling per entity, that is the original exactly.
    if (same_spelling) {
      EXPECT_EQ(result, original);
    }
    exact += result == original;
  }
  EXPECT_GT(exact, 0u) << "some documents spell each name one way only";
}

}  // namespace
}  // namespace itest
