// A page shown as a picture restored as text through the service: the OCR text in the document with
// the picture's names under the pseudonyms they had, the rest of the document following, undo cut off,
// and the refusals leaving everything as it was.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "review_fixture.hpp"

namespace itest {
namespace {

// pdf-unflip.pdf, made by make_unflip_fixtures.py: a page of text naming Paul Durand, a page whose
// text layer is unreadable (shown as the picture "page-2"; it names Jean Dupont), and a page of text again.

class UnflipTest : public ReviewTest {
 protected:
  HttpResponse unflip(const std::string& document, const std::string& picture) const {
    return server->send("POST", "/api/documents/" + document + "/images/" + picture + "/unflip");
  }

  static std::vector<nlohmann::json> spans_of(const nlohmann::json& content, const std::string& text) {
    std::vector<nlohmann::json> out;
    for (const auto& span : content["spans"])
      if (span["original_text"] == text) out.push_back(span);
    return out;
  }
};

TEST_F(UnflipTest, TheRestoredPageReadsAsTextUnderThePseudonymsItHad) {
  open_session({{"bail.pdf", office_fixture("pdf-unflip.pdf")}});
  ASSERT_EQ(documents.size(), 1u);
  const std::string pdf = documents[0];
  const nlohmann::json before = content(pdf);
  ASSERT_EQ(before["original_md"],
            "Bail entre Monsieur Paul Durand et son locataire.\n\n![](brisel-image://page-2)\n\nAnnexe remise a Monsieur Paul Durand.");
  ASSERT_EQ(before["images"].size(), 1u);
  EXPECT_EQ(before["images"][0]["is_page_flip"], true);
  const nlohmann::json jean = mapping("Jean Dupont");  // found by OCR in the picture

  // A step of this document that undo could take back until the restore.
  const auto paul = spans_of(before, "Paul Durand");
  ASSERT_EQ(paul.size(), 2u) << before.dump();
  ASSERT_EQ(edit_span(pdf, paul[0]["id"], edit_body("change_pseudonym", "Témoin A")).status, 200);

  HttpResponse restored = unflip(pdf, "page-2");
  ASSERT_EQ(restored.status, 204) << restored.body;
  const nlohmann::json after = content(pdf);
  EXPECT_EQ(after["images"], nlohmann::json::array());
  const std::string text = after["original_md"];
  EXPECT_EQ(text,
            "Bail entre Monsieur Paul Durand et son locataire.\n\n"
            // Tesseract tells two paragraphs apart by their indented first lines (and takes the closing
            // line for the end of the second).
            "Jean Dupont habite au 3 rue des Lilas a Lyon depuis le mois de mars avec sa famille. Son telephone est le "
            "06 12 34 56 78 mais il repond le soir.\n\n"
            "Le loyer est paye le premier jour de chaque mois par virement sur le compte du bailleur, avec les charges "
            "de la copropriete et la taxe des ordures. Fait le 3 mars 2024.\n\n"
            "Annexe remise a Monsieur Paul Durand.");
  const auto jean_spans = spans_of(after, "Jean Dupont");
  ASSERT_EQ(jean_spans.size(), 1u) << after.dump();
  EXPECT_EQ(jean_spans[0]["id"], jean["id"]);
  EXPECT_EQ(jean_spans[0]["pseudonym"], jean["pseudonym"]);
  // The text after the page moved with its spans and pseudonyms.
  const auto moved = spans_of(after, "Paul Durand");
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1]["pseudonym"], "Témoin A");
  EXPECT_EQ(moved[1]["original_start"].get<std::size_t>(), utf16(text).rfind(u"Paul Durand"));
  const std::string anonymized = after["anonymized_md"];
  EXPECT_EQ(anonymized.find("Jean Dupont"), std::string::npos) << anonymized;
  EXPECT_NE(anonymized.find(jean["pseudonym"].get<std::string>() + " habite au"), std::string::npos) << anonymized;
  expect_consistent();

  // The export and the search read the new text.
  HttpResponse exported = server->get("/api/sessions/" + session + "/export?format=md&document_id=" + pdf);
  ASSERT_EQ(exported.status, 200);
  EXPECT_EQ(exported.body, anonymized);
  HttpResponse found = server->post_json("/api/sessions/" + session + "/search", {{"query", "habite au"}, {"view_mode", "anonymized"}});
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_NE(found.body.find(jean["pseudonym"].get<std::string>() + " habite au"), std::string::npos) << found.body;

  // The restore cannot be undone, nor can what came before it; the page is text for good.
  HttpResponse undone = undo(pdf);
  EXPECT_EQ(undone.status, 409);
  EXPECT_EQ(detail_text(undone), "Nothing to undo in this document");
  EXPECT_EQ(mapping("Paul Durand")["pseudonym"], "Témoin A");
  EXPECT_EQ(unflip(pdf, "page-2").status, 404);
  EXPECT_EQ(content(pdf), after);
}

TEST_F(UnflipTest, RefusalsLeaveEverythingAsItWas) {
  open_session({{"bail.pdf", office_fixture("pdf-unflip.pdf")}, {"scan.png", office_fixture("picture-words.png")}});
  ASSERT_EQ(documents.size(), 2u);
  const auto broken = upload_settled(session, {{"letter.jpg", "Dear Sir, this is a letter and no picture."}});
  ASSERT_EQ(broken.size(), 1u);
  ASSERT_EQ(status_of(broken[0])["status"], "error");
  // Paul Durand's new pseudonym stands nowhere yet; the page's text says "habite".
  ASSERT_EQ(edit_mapping(entity_id("Paul Durand"), edit_body("change_pseudonym", "habite")).status, 200);

  struct Case {
    std::string document;
    std::string picture;
    int status;
    nlohmann::json detail;
  };
  const Case cases[] = {
      {"no-such-document", "page-2", 404, "Document not found"},
      {documents[0], "page-9", 404, "Image not found"},
      {documents[1], "img-1", 409, "Only a page shown as a picture can be restored as text"},
      {broken[0], "page-1", 409, "The document is not processed yet"},
      {documents[0], "page-2", 409,
       {{"code", "regeneration_refused_drift"},
        {"document_id", documents[0]},
        {"offenders", {{{"pseudonym", "habite"}, {"document_id", documents[0]}, {"filename", "bail.pdf"}}}}}},
  };
  // What a refusal could have changed: the processed documents and the rows.
  auto snapshot = [&] { return nlohmann::json{content(documents[0]), content(documents[1]), mappings()}; };
  const nlohmann::json unchanged = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document + " " + c.picture);
    HttpResponse refused = unflip(c.document, c.picture);
    EXPECT_EQ(refused.status, c.status) << refused.body;
    EXPECT_EQ(refused.json()["detail"], c.detail);
  }
  EXPECT_EQ(snapshot(), unchanged);
}

}  // namespace
}  // namespace itest
