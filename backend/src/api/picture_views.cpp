/*
 * Loads pictures and the session's entity rows under one read snapshot, then ties each picture to
 * the entity spans found in its words. Both loaders end in with_spans, which puts the rows in
 * their final place before making spans. For a document without pictures the list loader returns
 * an empty view and skips reading the entities.
 */
#include "api/picture_views.hpp"

#include "store/session_reads.hpp"

namespace brisel::api {

namespace {

PicturesView with_spans(std::vector<store::EntityRecord> rows, std::vector<store::PictureRecord> pictures) {
  PicturesView view{std::move(rows), {}};
  view.pictures.reserve(pictures.size());
  for (auto& picture : pictures) {
    // Made from view.rows, not from the parameter, which was moved from above and no longer holds
    // the records the spans must point to.
    auto spans = store::image_spans(picture.words, view.rows);
    // Computed before the next line moves the spans away.
    const auto version = store::picture_version(spans);
    view.pictures.push_back(PictureView{std::move(picture), std::move(spans), version});
  }
  return view;
}

}  // namespace

Result<PicturesView> load_pictures_view(store::Connection& db, const std::string& session_id,
                                        const std::string& document_id) {
  auto snapshot = store::ReadSnapshot::begin(db);
  if (!snapshot) return brisel::error(snapshot.error());
  auto pictures = store::list_pictures(db, document_id);
  if (!pictures) return brisel::error(pictures.error());
  if (pictures->empty()) return PicturesView{};
  auto rows = store::session_entity_records(db, session_id);
  if (!rows) return brisel::error(rows.error());
  return with_spans(std::move(*rows), std::move(*pictures));
}

Result<std::optional<PicturesView>> load_picture_view(store::Connection& db, const std::string& session_id,
                                                      const std::string& document_id, const std::string& picture_id) {
  auto snapshot = store::ReadSnapshot::begin(db);
  if (!snapshot) return brisel::error(snapshot.error());
  auto picture = store::find_picture(db, document_id, picture_id);
  if (!picture) return brisel::error(picture.error());
  // Success with an empty optional, so the caller can tell an absent picture from a failed read.
  if (!*picture) return std::optional<PicturesView>();
  auto rows = store::session_entity_records(db, session_id);
  if (!rows) return brisel::error(rows.error());
  std::vector<store::PictureRecord> one;
  one.push_back(std::move(**picture));
  return std::optional<PicturesView>(with_spans(std::move(*rows), std::move(one)));
}

}  // namespace brisel::api
