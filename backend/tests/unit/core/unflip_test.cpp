// A page shown as a picture restored as text: the page's words as Markdown, the picture's rows kept
// with their pseudonyms and still hidden, the rest of the document moved, undo cut off, and every
// refusal or failure leaving the database as it was.
#include "store/unflip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "store/clock.hpp"
#include "store/documents.hpp"
#include "store/history.hpp"
#include "store/marking.hpp"
#include "store/pictures.hpp"
#include "store/sessions.hpp"
#include "store/store.hpp"
#include "text/normalize.hpp"

namespace brisel::store {
namespace {

using pictures::Box;
using pictures::OcrWord;

// Words from lines of text: "|" starts a new paragraph, "/" a new line of the same paragraph.
std::vector<OcrWord> words_of(const std::string& layout) {
  std::vector<OcrWord> words;
  int line = 0, paragraph = 0, x = 0;
  std::string word;
  // Does nothing on an empty word, so separators in a row add no blank words.
  auto push = [&] {
    // x moves before the box is made, so the first word of a line sits at 100, and a 90-wide box
    // leaves a gap of 10 before the next.
    if (!word.empty()) words.push_back(OcrWord{word, Box{x += 100, 40 * line, 90, 30}, line, 90, paragraph});
    word.clear();
  };
  for (char c : layout) {
    if (c == ' ' || c == '/' || c == '|') {
      push();
      // Both "/" and "|" go down a line and back to the left edge; a space only ends the word.
      if (c != ' ') ++line, x = 0;
      if (c == '|') ++paragraph;
    } else {
      word += c;
    }
  }
  // The last word has no separator after it and would be lost without this.
  push();
  return words;
}

TEST(PageMarkdown, ParagraphsOnOneLineEachAndEscaped) {
  struct Case {
    const char* layout;
    const char* markdown;
  };
  // A line break inside a paragraph becomes a space, a new paragraph a blank line. Only what would
  // act as markup is escaped: "#" and "-" because they open a paragraph, while "1." in mid-line
  // and the closing bracket stay bare.
  const Case cases[] = {
      {"", ""},
      {"Jean Dupont signe/le bail.", "Jean Dupont signe le bail."},
      {"Jean Dupont|Lyon 2024", "Jean Dupont\n\nLyon 2024"},
      // OCR text is plain text: what Markdown would read as markup shows as written.
      {"# 1. *important* [lien]|- tiret", "\\# 1. \\*important\\* \\[lien]\n\n\\- tiret"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_markdown(words_of(c.layout)), c.markdown) << c.layout;
}

TEST(PageMarkdown, StoredWordsKeepTheirParagraphsAndOlderOnesReadEachLineAsOne) {
  auto stored = words_from_json(words_json(words_of("a b/c|d")));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(page_markdown(*stored), "a b c\n\nd");
  // Six fields per word: the text, four for the box and the line. With no paragraph given, a
  // change of line starts a new one, so a and b join and c stands alone.
  auto older = words_from_json(R"([["a",0,0,9,9,0],["b",10,0,9,9,0],["c",0,20,9,9,1]])");
  ASSERT_TRUE(older) << older.error();
  EXPECT_EQ(page_markdown(*older), "a b\n\nc");
  // A word with eight fields is an error, not read with the extra ones ignored.
  EXPECT_FALSE(words_from_json(R"([["a",0,0,9,9,0,1,2]])").ok());
}

// A session with a PDF whose second page is a picture showing "Jean Dupont habite Lyon." over "Tel 06",
// between two pages naming Marie Curie. Reading the picture found Jean Dupont and Lyon.
class RestorePageTest : public ::testing::Test {
 protected:
  // Marie Curie stands at byte 8 and at byte 59: 20 bytes of the first sentence, a blank line, the
  // 26-byte image link from 22 to 48, another blank line, then "Remis à ", which is 9 bytes
  // because "à" takes two. Changing this text means changing the offsets in SetUp.
  static constexpr const char* kMarkdown = "Bail de Marie Curie.\n\n![](brisel-image://page-2)\n\nRemis à Marie Curie.";
  // The offsets of what was found in the picture count within this page's own text: Jean Dupont at
  // 0, Lyon at 19.
  static constexpr const char* kPage = "Jean Dupont habite Lyon.|Tel 06";

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("brisel-unflip-" + new_id());
    std::filesystem::create_directories(dir_);
    auto opened = Store::open(dir_);
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
    lease_.emplace(std::move(*store_->connection()));
    SessionRecord s{new_id(), "Dossier", "{}", now_iso8601(), 0};
    ASSERT_TRUE(insert_session(db(), s));
    session_ = s.id;
    document_ = add_document("bail.pdf", kMarkdown, {found("Marie Curie", 8, "PERSONNE"), found("Marie Curie", 59, "PERSONNE")},
                             {picture("page-2", true, words_of(kPage))}, {found("Jean Dupont", 0, "PERSONNE"), found("Lyon", 19, "LIEU")});
  }
  // Lease, store, directory: the connection goes back before its store closes, and the files are
  // removed last.
  void TearDown() override {
    lease_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Connection& db() { return **lease_; }

  // The start is taken as given, not searched for, and the end follows from the byte length. The
  // key comes from match_key, so pseudonym_of finds the same entity later.
  static Detected found(const std::string& text, std::size_t start, const std::string& type) {
    return Detected{start, start + text.size(), type, text, text::match_key(text)};
  }
  // The page flag marks a picture that stands for a whole page; restoring refuses the others.
  static PictureRecord picture(const std::string& id, bool page, std::vector<OcrWord> words) {
    return PictureRecord{id, "image/png", 400, 200, page, "png", std::move(words)};
  }

  // Takes the path of a real document: inserted as queued, claimed, then saved with its text and
  // pictures in one call. What was found in the text and what was found in the pictures go in
  // separately, since their offsets refer to different texts.
  std::string add_document(const std::string& name, const std::string& markdown, const std::vector<Detected>& in_text,
                           std::vector<PictureRecord> pictures = {}, std::vector<Detected> in_pictures = {}) {
    DocumentRecord d{new_id(), session_, name, "pdf", "queued", std::nullopt, now_iso8601()};
    EXPECT_TRUE(insert_document(db(), d, "bytes"));
    EXPECT_TRUE(*claim_document(db(), d.id));
    auto saved = save_processed(db(), d.id, markdown, "", in_text, ProcessedPictures{std::move(pictures), std::move(in_pictures)});
    EXPECT_TRUE(saved && *saved);
    return d.id;
  }

  // The analyzer as the test needs it: it finds only the texts it is given, wherever they stand.
  DetectFn finds(std::vector<std::pair<std::string, std::string>> known) {
    // Captures the list by value because the function outlives this call. Hits are gathered text
    // by text, so they are sorted by start before they are returned.
    return [known](std::string_view markdown) {
      std::vector<Detected> out;
      for (const auto& [text, type] : known)
        for (auto at = markdown.find(text); at != std::string_view::npos; at = markdown.find(text, at + 1))
          out.push_back(found(text, at, type));
      std::sort(out.begin(), out.end(), [](const Detected& a, const Detected& b) { return a.start < b.start; });
      return out;
    };
  }

  // There are three endings to tell apart: an error in the Result when the database fails, a
  // Refusal when the page may not be restored, and PageRestored with the byte range of the new
  // text.
  Result<Outcome<PageRestored>> restore(const std::string& document, const std::string& picture_id, const DetectFn& detect) {
    return restore_page_text(db(), document, picture_id, detect);
  }

  std::string text_of(const std::string& document) {
    auto text = load_text(db(), document);
    return text && *text ? (*text)->original_md : "";
  }

  // The document's occurrences as "text=pseudonym" in order.
  std::vector<std::string> marks(const std::string& document) {
    // Offsets are bytes, but substr counts characters on TEXT, so the text is cut as a BLOB;
    // otherwise marks after "à" would be read one place off. The + 1 is there because substr
    // counts from 1.
    auto stmt = db().prepare(
        "SELECT CAST(substr(CAST(d.original_md AS BLOB), o.start_byte + 1, o.end_byte - o.start_byte) AS TEXT) || '=' || e.pseudonym"
        " FROM occurrences o"
        " JOIN entities e ON e.id = o.entity_id JOIN documents d ON d.id = o.document_id WHERE o.document_id = ?1 ORDER BY o.start_byte");
    std::vector<std::string> out;
    stmt->bind(1, document);
    while (stmt->step()) out.push_back(stmt->text(0));
    return out;
  }

  // Gives an empty string when the session has no entity under that key.
  std::string pseudonym_of(const std::string& text) {
    auto row = entity_by_key(db(), session_, text::match_key(text));
    return row && *row ? (*row)->pseudonym : "";
  }

  // Everything the restore may write, as one text.
  std::string snapshot() {
    // The parts are joined with ||, and group_concat over an empty table is NULL, which would turn
    // the whole text into NULL. The comparison therefore needs at least one entity, occurrence and
    // picture, as the fixture provides.
    auto stmt = db().prepare(
        "SELECT (SELECT group_concat(id || ':' || pseudonym || ':' || is_deanonymized, ',') FROM entities) || '|' ||"
        " (SELECT group_concat(entity_id || '@' || start_byte || '-' || end_byte, ',') FROM occurrences) || '|' ||"
        " (SELECT count(*) FROM history) || '|' || (SELECT group_concat(picture_id) FROM document_pictures) || '|' ||"
        " (SELECT group_concat(original_md, '¶') FROM documents)");
    EXPECT_TRUE(stmt && stmt->step());
    return stmt ? stmt->text(0) : "";
  }

  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
  std::optional<Store::Lease> lease_;
  std::string session_;
  std::string document_;
};

TEST_F(RestorePageTest, ThePageBecomesTextWithItsRowsStillHiddenAndTheRestMoved) {
  // Read before the restore, so the marks below show that the pseudonyms were kept and not
  // allocated anew.
  const std::string jean = pseudonym_of("Jean Dupont"), lyon = pseudonym_of("Lyon"), marie = pseudonym_of("Marie Curie");
  // The analyzer finds Jean Dupont in the text; Lyon it does not, yet it was blacked out in the picture.
  auto restored = restore(document_, "page-2", finds({{"Jean Dupont", "PERSONNE"}}));
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(std::holds_alternative<PageRestored>(*restored));
  const auto& range = std::get<PageRestored>(*restored);

  const std::string text = "Bail de Marie Curie.\n\nJean Dupont habite Lyon.\n\nTel 06\n\nRemis à Marie Curie.";
  EXPECT_EQ(text_of(document_), text);
  // The range covers bytes 22 to 54. The 32 bytes of text replace a 26-byte link, so what follows
  // moves by 6 and the second Marie Curie goes from 59 to 65.
  EXPECT_EQ(text.substr(range.start, range.end - range.start), "Jean Dupont habite Lyon.\n\nTel 06");
  EXPECT_EQ(marks(document_), (std::vector<std::string>{"Marie Curie=" + marie, "Jean Dupont=" + jean, "Lyon=" + lyon,
                                                         "Marie Curie=" + marie}));
  auto pictures = list_pictures(db(), document_);
  ASSERT_TRUE(pictures);
  EXPECT_TRUE(pictures->empty());
  // A second restore finds no picture.
  auto again = restore(document_, "page-2", finds({}));
  ASSERT_TRUE(again && std::holds_alternative<Refusal>(*again));
  // The picture's row went with the restore, so the second try ends as an unknown picture, not as
  // an error.
  EXPECT_EQ(std::get<Refusal>(*again).status, 404u);
}

TEST_F(RestorePageTest, ANewNameBecomesARowAndARowInClearStaysInClear) {
  auto lyon = entity_by_key(db(), session_, text::match_key("Lyon"));
  ASSERT_TRUE(lyon && *lyon);
  // An entity shown in clear keeps its occurrences, so Lyon is still listed among the marks below;
  // only this flag says that it is not hidden.
  ASSERT_TRUE(db().exec("UPDATE entities SET is_deanonymized = 1 WHERE id = " + std::to_string((*lyon)->id)));
  auto restored = restore(document_, "page-2", finds({{"Lyon", "LIEU"}, {"Tel 06", "TELEPHONE"}}));
  ASSERT_TRUE(restored && std::holds_alternative<PageRestored>(*restored));
  const std::string phone = pseudonym_of("Tel 06");
  EXPECT_EQ(phone.rfind("TELEPHONE_", 0), 0u) << phone;
  // Jean Dupont, blacked out in the picture, stays hidden though the analyzer missed him this time.
  const std::string marie = pseudonym_of("Marie Curie");
  EXPECT_EQ(marks(document_), (std::vector<std::string>{"Marie Curie=" + marie, "Jean Dupont=" + pseudonym_of("Jean Dupont"),
                                                         "Lyon=" + (*lyon)->pseudonym, "Tel 06=" + phone, "Marie Curie=" + marie}));
  auto row = entity_by_key(db(), session_, text::match_key("Lyon"));
  EXPECT_TRUE(row && *row && (*row)->is_deanonymized);
}

TEST_F(RestorePageTest, APageWithoutWordsLeavesNoBlankParagraph) {
  struct Case {
    const char* markdown;
    const char* restored;
  };
  // The link goes together with one of its blank lines, at the start, middle or end of the text.
  // In the first case Marie Curie moves from byte 32 to 4, in the second from 28 to 0, and in the
  // third she stays at 0.
  const Case cases[] = {
      {"A.\n\n![](brisel-image://page-1)\n\nMarie Curie.", "A.\n\nMarie Curie."},
      {"![](brisel-image://page-1)\n\nMarie Curie.", "Marie Curie."},
      {"Marie Curie.\n\n![](brisel-image://page-1)", "Marie Curie."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    const std::string md = c.markdown;
    const std::string id = add_document(new_id() + ".pdf", md, {found("Marie Curie", md.find("Marie"), "PERSONNE")},
                                        {picture("page-1", true, {})});
    auto restored = restore(id, "page-1", finds({}));
    ASSERT_TRUE(restored && std::holds_alternative<PageRestored>(*restored));
    EXPECT_EQ(text_of(id), c.restored);
    EXPECT_EQ(marks(id), std::vector<std::string>{"Marie Curie=" + pseudonym_of("Marie Curie")});
  }
}

TEST_F(RestorePageTest, UndoDoesNotReachBehindTheRestore) {
  // Gives the document a step that could be undone, so the refusal below comes from the restore
  // and not from an empty history.
  auto selected = anonymize_selection(db(), session_, document_, "Bail", "PERSONNE");
  ASSERT_TRUE(selected && std::holds_alternative<EntityRow>(*selected));
  auto restored = restore(document_, "page-2", finds({}));
  ASSERT_TRUE(restored && std::holds_alternative<PageRestored>(*restored));
  auto undone = undo_last_step(db(), session_, document_);
  ASSERT_TRUE(undone && std::holds_alternative<Refusal>(*undone));
  EXPECT_EQ(std::get<Refusal>(*undone).detail, "Nothing to undo in this document");
  // The mark made before the restore stays: what is cut off is the way back, not the work done.
  EXPECT_EQ(marks(document_).front(), "Bail=" + std::get<EntityRow>(*selected).pseudonym);
}

// A step of another document that marked this one after the page still finds its marks where they
// moved, and is undone whole.
TEST_F(RestorePageTest, AnotherDocumentsStepFollowsTheMovedText) {
  const std::string note = add_document("note.pdf", "Remis hier.", {});
  auto selected = anonymize_selection(db(), session_, note, "Remis", "PERSONNE");
  ASSERT_TRUE(selected && std::holds_alternative<EntityRow>(*selected));
  const std::string pseudonym = std::get<EntityRow>(*selected).pseudonym;
  // Carries the pseudonym from the note to the session's other documents and returns how many
  // places it marked.
  auto propagated = propagate(db(), session_, "Remis", pseudonym, note);
  ASSERT_TRUE(propagated && std::holds_alternative<std::size_t>(*propagated));
  ASSERT_EQ(std::get<std::size_t>(*propagated), 1u);  // "Remis à Marie Curie." after the page

  auto restored = restore(document_, "page-2", finds({}));
  ASSERT_TRUE(restored && std::holds_alternative<PageRestored>(*restored));
  // "Remis" moved from byte 50 to 56. It is fourth, after Marie Curie, Jean Dupont and Lyon.
  EXPECT_EQ(marks(document_)[3], "Remis=" + pseudonym);
  // One undo clears the mark in the note and the propagated one, so the positions kept with the
  // step must have moved with the text.
  auto undone = undo_last_step(db(), session_, note);
  ASSERT_TRUE(undone) << undone.error();
  ASSERT_TRUE(std::holds_alternative<Undone>(*undone)) << std::get<Refusal>(*undone).detail.dump();
  EXPECT_TRUE(marks(note).empty());
  const auto left = marks(document_);
  EXPECT_EQ(std::count(left.begin(), left.end(), "Remis=" + pseudonym), 0);
  EXPECT_EQ(left.size(), 4u);  // Marie Curie twice, Jean Dupont and Lyon
}

TEST_F(RestorePageTest, RefusalsAndFailuresChangeNothing) {
  const std::string picture_doc = add_document("scan.pdf", "![](brisel-image://img-1)", {}, {picture("img-1", false, words_of("Lyon"))});
  // Never claimed and without any picture: the status must be checked before the picture is looked
  // up, or the answer would be 404 instead of 409.
  DocumentRecord queued{new_id(), session_, "later.pdf", "pdf", "queued", std::nullopt, now_iso8601()};
  ASSERT_TRUE(insert_document(db(), queued, "bytes"));
  // A pseudonym that the page's text holds as plain text: "habite" (a reviewer's choice for Marie Curie).
  auto set_marie = [&](const std::string& pseudonym) {
    return db().exec("UPDATE entities SET pseudonym = '" + pseudonym + "' WHERE original_text = 'Marie Curie'");
  };
  // arrange runs just before the snapshot, so its own change counts as the state to preserve.
  struct Case {
    const char* label;
    std::string document;
    std::string picture;
    std::function<void()> arrange;
    unsigned status;
    nlohmann::json detail;
  };
  // The rename in the last case is not taken back and lasts until set_marie runs again below. In
  // the expected detail, the extra pair of braces around the offender makes a JSON array with one
  // object.
  const Case cases[] = {
      {"unknown document", "no-such-document", "page-2", [] {}, 404, "Document not found"},
      {"unknown picture", document_, "page-9", [] {}, 404, "Image not found"},
      {"a picture that is no page", picture_doc, "img-1", [] {}, 409, "Only a page shown as a picture can be restored as text"},
      {"a document not processed", queued.id, "page-1", [] {}, 409, "The document is not processed yet"},
      {"a pseudonym standing as plain text", document_, "page-2", [&] { ASSERT_TRUE(set_marie("habite")); }, 409,
       {{"code", "regeneration_refused_drift"},
        {"document_id", document_},
        {"offenders", {{{"pseudonym", "habite"}, {"document_id", document_}, {"filename", "bail.pdf"}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.arrange();
    const std::string before = snapshot();
    auto outcome = restore(c.document, c.picture, finds({{"Jean Dupont", "PERSONNE"}, {"Tel 06", "TELEPHONE"}}));
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(std::holds_alternative<Refusal>(*outcome));
    EXPECT_EQ(std::get<Refusal>(*outcome).status, c.status);
    EXPECT_EQ(std::get<Refusal>(*outcome).detail, c.detail);
    EXPECT_EQ(snapshot(), before);
  }

  // Hidden where it stands, the same word is no drift.
  ASSERT_TRUE(set_marie("Lyon"));
  // Makes any deletion from history fail. A TEMP trigger belongs to its connection, and the
  // fixture uses the same one throughout.
  ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER keep_steps BEFORE DELETE ON history BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  // The trigger fires per deleted row, so there must be a step for the restore to delete. It is
  // recorded before the snapshot, which counts the history.
  ASSERT_TRUE(record_step(db(), session_, document_, "anonymize_selection", {}, ChangeSet{}));
  const std::string before = snapshot();
  EXPECT_FALSE(restore(document_, "page-2", finds({})).ok());  // the last write fails
  // The writes made before the failure must be rolled back with it, text, marks and picture alike.
  EXPECT_EQ(snapshot(), before);
  ASSERT_TRUE(db().exec("DROP TRIGGER keep_steps"));
  // With the trigger gone the same call succeeds, so the failed attempt left nothing behind that
  // blocks a retry.
  auto restored = restore(document_, "page-2", finds({}));
  ASSERT_TRUE(restored && std::holds_alternative<PageRestored>(*restored));
}

}  // namespace
}  // namespace brisel::store
