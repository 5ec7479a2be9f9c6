/*
 * Turns the bytes of a picture into words with boxes. read_words decodes the picture, brings it to
 * a depth Tesseract accepts, borrows the calling thread's engine, and collects the words before
 * the engine is cleared for its next use. Failures, exceptions included, come back as error
 * values.
 */
#include "pictures/ocr.hpp"

#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "pictures/pix.hpp"

namespace brisel::pictures {

namespace {

struct Engine {
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::string languages;
};

// The pointer belongs to the thread's own engine: it must not be deleted or passed to another
// thread, and a call with other languages makes it invalid.
Result<tesseract::TessBaseAPI*> engine_for(const std::string& languages) {
  thread_local Engine engine;
  if (engine.api && engine.languages == languages) return engine.api.get();
  // The old engine goes before the new one loads, so two sets of language data are not held at
  // once. If loading fails, the slot stays empty and the next call tries again.
  engine = {};
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Tesseract tells its guesses (the resolution it estimates, …) on standard error otherwise.
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    return error("the text recognition data for \"" + languages + "\" is not installed");
  engine = Engine{std::move(api), languages};
  return engine.api.get();
}

// Tesseract reads 1, 8 and 32-bit pictures without a palette.
Result<PixPtr> readable(PixPtr pix) {
  const int depth = pixGetDepth(pix.get());
  if ((depth == 1 || depth == 8 || depth == 32) && pixGetColormap(pix.get()) == nullptr) return pix;
  PixPtr grey(pixConvertTo8(pix.get(), 0));
  if (!grey) return error("the picture could not be converted for text recognition");
  return grey;
}

struct IteratorRelease {
  void operator()(tesseract::ResultIterator* it) const { delete it; }
};

// The iterator reads data held by the engine, so it has to be gone before Clear; it ends with this
// function, and the words are copies.
std::vector<OcrWord> collect_words(tesseract::TessBaseAPI& api) {
  std::vector<OcrWord> words;
  std::unique_ptr<tesseract::ResultIterator, IteratorRelease> it(api.GetIterator());
  if (!it || it->Empty(tesseract::RIL_WORD)) return words;
  // Starts at -1 so that the first line becomes 0. The counters move before a word can be skipped,
  // so a line whose first word is dropped still gets its own number.
  int line = -1;
  int paragraph = -1;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_PARA)) ++paragraph;
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || text[0] == '\0' || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
    // Tesseract gives edges, Box wants sizes: left 10 and right 50 become x 10 and w 40.
    words.push_back(OcrWord{text.get(), Box{left, top, right - left, bottom - top}, std::max(line, 0),
                            it->Confidence(tesseract::RIL_WORD), std::max(paragraph, 0)});
  } while (it->Next(tesseract::RIL_WORD));
  return words;
}

}  // namespace

Result<std::vector<OcrWord>> read_words(std::string_view bytes, const OcrOptions& options) {
  auto decoded = decode_picture(bytes);
  if (!decoded) return error(decoded.error());
  auto pix = readable(std::move(*decoded));
  if (!pix) return error(pix.error());
  try {
    auto api = engine_for(options.languages);
    if (!api) return error(api.error());
    (*api)->SetImage(pix->get());
    // The outcome is kept rather than returned at once, so that Clear also runs after a failed
    // recognition.
    const bool recognised = (*api)->Recognize(nullptr) == 0;
    auto words = recognised ? collect_words(**api) : std::vector<OcrWord>{};
    (*api)->Clear();
    if (!recognised) return error("the text in the picture could not be read");
    return words;
  } catch (const std::exception& failure) {
    return error(std::string("the text in the picture could not be read: ") + failure.what());
  }
}

}  // namespace brisel::pictures
