/*
 * Keeps the pictures of a document in the database, with the words OCR read in them as a JSON
 * column. Writing replaces the whole set of a document; reading gives either the list without
 * image bytes or one picture with them. Both reads go through read_picture, so stored words that
 * cannot be parsed make the read fail instead of giving a picture without words.
 */
#include "store/pictures.hpp"

#include <nlohmann/json.hpp>

namespace brisel::store {

namespace {

// Positions 0 to 5 are what read_picture expects; find_picture appends the image bytes after them,
// at 6.
constexpr const char* kColumns = "picture_id, media_type, width, height, is_page_flip, ocr_words";

// Leaves the bytes empty, as the shared columns do not include them.
Result<PictureRecord> read_picture(const Statement& row) {
  auto words = words_from_json(row.text(5));
  if (!words) return brisel::error(words.error());
  return PictureRecord{row.text(0), row.text(1), static_cast<int>(row.integer(2)), static_cast<int>(row.integer(3)),
                       row.integer(4) != 0, {}, std::move(*words)};
}

}  // namespace

std::string words_json(const std::vector<pictures::OcrWord>& words) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& word : words)
    out.push_back({word.text, word.box.x, word.box.y, word.box.w, word.box.h, word.line, word.paragraph});
  // OCR text is UTF-8 from Tesseract; anything else is replaced rather than refused.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<pictures::OcrWord>> words_from_json(std::string_view json) {
  // With exceptions off, malformed JSON gives a discarded value, which is not an array and so ends
  // in the error below.
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_array()) return brisel::error("the words of a stored picture cannot be read");
  std::vector<pictures::OcrWord> words;
  words.reserve(parsed.size());
  for (const auto& item : parsed) {
    // Words stored before paragraphs were kept have six members: each line stands as its own paragraph.
    if (!item.is_array() || (item.size() != 6 && item.size() != 7) || !item[0].is_string())
      return brisel::error("a stored picture word cannot be read");
    // Checked before the conversions below, which throw on a value that is not a number.
    for (std::size_t i = 1; i < item.size(); ++i)
      if (!item[i].is_number_integer()) return brisel::error("a stored picture word cannot be read");
    const int line = item[5].get<int>();
    words.push_back(pictures::OcrWord{item[0].get<std::string>(),
                                      pictures::Box{item[1].get<int>(), item[2].get<int>(), item[3].get<int>(), item[4].get<int>()},
                                      line, 0, item.size() == 7 ? item[6].get<int>() : line});
  }
  return words;
}

// Deletes the document's rows, then inserts the given ones; an empty list just clears them. No
// transaction is opened here, so only one held by the caller can bring the old rows back when an
// insert fails.
Status replace_pictures(Connection& db, const std::string& document_id, const std::vector<PictureRecord>& pictures) {
  auto clear = db.prepare("DELETE FROM document_pictures WHERE document_id = ?1");
  if (!clear) return brisel::error(clear.error());
  if (auto st = clear->bind(1, document_id).run(); !st) return st;
  auto insert = db.prepare(
      "INSERT INTO document_pictures (document_id, picture_id, media_type, width, height, is_page_flip, bytes, ocr_words)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return brisel::error(insert.error());
  for (const auto& picture : pictures) {
    // The reset lets the one prepared statement run again for each picture.
    if (auto st = insert->reset().bind(1, document_id).bind(2, picture.picture_id).bind(3, picture.media_type)
                      .bind(4, picture.width).bind(5, picture.height).bind(6, picture.is_page_flip)
                      .bind_blob(7, picture.bytes).bind(8, words_json(picture.words)).run();
        !st)
      return st;
  }
  return {};
}

Result<std::vector<PictureRecord>> list_pictures(Connection& db, const std::string& document_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns + " FROM document_pictures WHERE document_id = ?1 ORDER BY id");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, document_id);
  std::vector<PictureRecord> out;
  while (stmt->step()) {
    auto picture = read_picture(*stmt);
    // One unreadable picture fails the whole list.
    if (!picture) return brisel::error(picture.error());
    out.push_back(std::move(*picture));
  }
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return out;
}

Result<std::optional<PictureRecord>> find_picture(Connection& db, const std::string& document_id,
                                                  const std::string& picture_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kColumns +
                         ", bytes FROM document_pictures WHERE document_id = ?1 AND picture_id = ?2");
  if (!stmt) return brisel::error(stmt.error());
  stmt->bind(1, document_id).bind(2, picture_id);
  if (stmt->step()) {
    auto picture = read_picture(*stmt);
    if (!picture) return brisel::error(picture.error());
    picture->bytes = std::string(stmt->blob(6));
    return std::optional<PictureRecord>(std::move(*picture));
  }
  // Reached without a row: either the picture does not exist, which gives an empty optional, or
  // the step failed, which gives the error.
  if (auto st = stmt->status(); !st) return brisel::error(st.error());
  return std::optional<PictureRecord>();
}

}  // namespace brisel::store
