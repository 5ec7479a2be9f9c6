// Pictures through the service: uploaded on their own, read by OCR, their personal data found as
// rows of the session, the boxes of the hidden rows in the content and blacked out in the redacted
// picture, following renames and rows put in clear.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "pictures/pix.hpp"
#include "server_fixture.hpp"

namespace itest {
namespace {

using PicturesTest = ServerTest;

// The picture fixtures show "Jean Dupont" over "Lyon 2024" (made by make_pdf_fixtures.py).

struct Grey {
  brisel::pictures::PixPtr pix;
  int at(int x, int y) const {
    l_uint32 value = 0;
    pixGetPixel(pix.get(), x, y, &value);
    return static_cast<int>(value);
  }
};

Grey grey(const std::string& bytes) {
  auto decoded = brisel::pictures::decode_picture(bytes);
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error());
  if (!decoded) return {};
  return Grey{brisel::pictures::PixPtr(pixConvertTo8(decoded->get(), 0))};
}

// Every pixel of the box is black.
bool all_black(const Grey& picture, const nlohmann::json& rect) {
  for (int y = rect["y"].get<int>(); y < rect["y"].get<int>() + rect["h"].get<int>(); ++y)
    for (int x = rect["x"].get<int>(); x < rect["x"].get<int>() + rect["w"].get<int>(); ++x)
      if (picture.at(x, y) != 0) return false;
  return true;
}

nlohmann::json span_of(const nlohmann::json& image, std::int64_t mapping_id) {
  for (const auto& span : image["pii_spans"])
    if (span["mapping_id"] == mapping_id) return span;
  return nullptr;
}

// Whether a span of the picture still blacks out that box (OCR may have found "Dupont" alone too).
bool covered(const nlohmann::json& image, const nlohmann::json& rect) {
  for (const auto& span : image["pii_spans"])
    for (const auto& other : span["rects"])
      if (other == rect) return true;
  return false;
}

TEST_F(PicturesTest, ANameInTextAndPictureIsOneRowWhoseBoxesFollowItsEdits) {
  const std::string session = server->create_session();
  const std::string png = office_fixture("picture-words.png");
  auto ids = upload_settled(session, {{"note.txt", "Rendez-vous avec Monsieur Jean Dupont demain.\n"}, {"scan.png", png}});
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(status_of(ids[1])["status"], "done") << status_of(ids[1]);

  const auto note = server->get("/api/documents/" + ids[0] + "/content").json();
  EXPECT_EQ(note["images"], nlohmann::json::array());
  auto text_span = std::find_if(note["spans"].begin(), note["spans"].end(),
                                [](const auto& span) { return span["original_text"] == "Jean Dupont"; });
  ASSERT_NE(text_span, note["spans"].end()) << note.dump();
  const std::int64_t row = (*text_span)["id"];
  const std::string pseudonym = (*text_span)["pseudonym"];

  const std::string content_path = "/api/documents/" + ids[1] + "/content";
  auto content = server->get(content_path).json();
  EXPECT_EQ(content["original_md"], "![](brisel-image://img-1)");
  EXPECT_EQ(content["spans"], nlohmann::json::array());  // the picture's words are not in the Markdown
  ASSERT_EQ(content["images"].size(), 1u) << content.dump();
  const auto image = content["images"][0];
  EXPECT_EQ(image["id"], "img-1");
  EXPECT_EQ(image["width"], 542);
  EXPECT_EQ(image["height"], 230);
  EXPECT_EQ(image["is_page_flip"], false);
  const auto span = span_of(image, row);
  ASSERT_TRUE(span.is_object()) << image.dump();
  EXPECT_EQ(span["original_text"], "Jean Dupont");
  EXPECT_EQ(span["pseudonym"], pseudonym);
  EXPECT_EQ(span["entity_type"], (*text_span)["entity_type"]);
  const auto rects = span["rects"];
  ASSERT_EQ(rects.size(), 2u);  // "Jean" and "Dupont", side by side on the first line
  EXPECT_NEAR(rects[0]["x"].get<int>(), 42, 6);
  EXPECT_GT(rects[1]["x"].get<int>(), rects[0]["x"].get<int>() + rects[0]["w"].get<int>());
  EXPECT_NEAR(rects[1]["y"].get<int>(), rects[0]["y"].get<int>(), 6);
  const std::string version = std::to_string(image["version"].get<std::uint64_t>());

  // The original as uploaded; the redacted picture black over both words and nowhere near the corner.
  const std::string picture_path = "/api/documents/" + ids[1] + "/images/img-1";
  HttpResponse original = server->get(picture_path + "?mode=original&v=" + version);
  ASSERT_EQ(original.status, 200);
  EXPECT_EQ(original.header("Content-Type"), "image/png");
  EXPECT_EQ(original.body, png);
  HttpResponse redacted = server->get(picture_path + "?mode=redacted&v=" + version);
  ASSERT_EQ(redacted.status, 200) << redacted.body;
  EXPECT_EQ(redacted.header("Content-Type"), "image/png");
  EXPECT_EQ(redacted.header("Cache-Control").value_or("").rfind("private", 0), 0u);
  const Grey before = grey(png);
  const Grey after = grey(redacted.body);
  for (const auto& rect : rects) {
    EXPECT_FALSE(all_black(before, rect)) << rect.dump();  // letters on a light ground
    EXPECT_TRUE(all_black(after, rect)) << rect.dump();
  }
  EXPECT_EQ(after.at(2, 2), before.at(2, 2));

  // A new pseudonym keeps the boxes and the version.
  const std::string mapping_path = "/api/sessions/" + session + "/mappings/" + std::to_string(row);
  HttpResponse renamed = server->patch_json(mapping_path, {{"action", "change_pseudonym"}, {"new_pseudonym", "Témoin A"},
                                                           {"confirm_merge", false}, {"scope", nullptr}});
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  const auto after_rename = server->get(content_path).json()["images"][0];
  EXPECT_EQ(span_of(after_rename, row)["pseudonym"], "Témoin A");
  EXPECT_EQ(span_of(after_rename, row)["rects"], rects);
  EXPECT_EQ(after_rename["version"], image["version"]);

  // In clear: no box, a new version, and the words show again in the redacted picture.
  HttpResponse cleared = server->patch_json(mapping_path, {{"action", "deanonymize"}, {"confirm_merge", false}, {"scope", nullptr}});
  ASSERT_EQ(cleared.status, 200) << cleared.body;
  const auto after_clear = server->get(content_path).json()["images"][0];
  EXPECT_TRUE(span_of(after_clear, row).is_null()) << after_clear.dump();
  EXPECT_NE(after_clear["version"], image["version"]);
  const std::string new_version = std::to_string(after_clear["version"].get<std::uint64_t>());
  const Grey shown = grey(server->get(picture_path + "?mode=redacted&v=" + new_version).body);
  for (const auto& rect : rects) {
    if (!covered(after_clear, rect)) {
      EXPECT_FALSE(all_black(shown, rect)) << rect.dump();
    }
  }

  // Asked with a version that is no longer current, the answer is not kept under that address.
  EXPECT_EQ(server->get(picture_path + "?mode=redacted&v=" + version).header("Cache-Control"), "no-store");

  struct Refusal {
    std::string target;
    int status;
  };
  const Refusal refusals[] = {
      {"/api/documents/" + ids[1] + "/images/img-2?mode=original", 404},
      {"/api/documents/" + ids[0] + "/images/img-1?mode=original", 404},  // a document without pictures
      {"/api/documents/no-such-document/images/img-1?mode=original", 404},
      {picture_path + "?mode=thumbnail", 422},
      {picture_path, 422},
  };
  for (const auto& refusal : refusals) EXPECT_EQ(server->get(refusal.target).status, refusal.status) << refusal.target;

  // The pictures go with their document.
  ASSERT_EQ(server->del("/api/documents/" + ids[1]).status, 204);
  EXPECT_EQ(server->get(picture_path + "?mode=original").status, 404);
  EXPECT_EQ(server->terminate(), 0);
  EXPECT_EQ(sqlite_text(server->database(), "SELECT COUNT(*) FROM document_pictures"), "0");
}

// What only a picture shows is found all the same: its rows are the session's, with spans in the
// picture and no occurrence in any Markdown.
TEST_F(PicturesTest, PersonalDataSeenOnlyInAPictureBecomesRowsOfTheSession) {
  const std::string session = server->create_session();
  auto ids = upload_settled(session, {{"scan.jpg", office_fixture("picture-words.jpg")}});
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(status_of(ids[0])["status"], "done") << status_of(ids[0]);
  const auto mappings = server->get("/api/sessions/" + session + "/mappings").json();
  const auto content = server->get("/api/documents/" + ids[0] + "/content").json();
  ASSERT_TRUE(mappings.is_array());
  const auto jean = std::find_if(mappings.begin(), mappings.end(),
                                 [](const auto& row) { return row["original_text"] == "Jean Dupont"; });
  ASSERT_NE(jean, mappings.end()) << mappings.dump();
  EXPECT_EQ(content["spans"], nlohmann::json::array());
  ASSERT_EQ(content["images"].size(), 1u);
  const auto span = span_of(content["images"][0], (*jean)["id"].get<std::int64_t>());
  ASSERT_TRUE(span.is_object()) << content.dump();
  EXPECT_EQ(span["pseudonym"], (*jean)["pseudonym"]);
  EXPECT_EQ(span["rects"].size(), 2u);
}

TEST_F(PicturesTest, PicturesThatCannotBeReadFailTheirDocumentWithAClearError) {
  const std::string session = server->create_session();
  struct Case {
    std::string filename;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"huge.png", office_fixture("picture-forged-50000.png"), "the picture is too large (50000 \u00D7 50000 pixels)"},
      {"letter.jpg", "Dear Sir, this is a letter and no picture.", "the picture is not a PNG or JPEG image"},
  };
  std::vector<FilePart> files;
  for (const auto& c : cases) files.push_back({c.filename, c.bytes});
  auto ids = upload_settled(session, files);
  ASSERT_EQ(ids.size(), std::size(cases));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto status = status_of(ids[i]);
    EXPECT_EQ(status["status"], "error") << cases[i].filename;
    EXPECT_EQ(status["error_message"], cases[i].message) << cases[i].filename;
  }
}

}  // namespace
}  // namespace itest
