/*
 * Writes and reads the byte frame in which the reader process answers its parent. A frame is the
 * magic, an outcome byte, and then either an error text or the Markdown, encoding and pictures
 * followed by a words flag and its data. Nothing in it is tagged, so encoder and decoder must go
 * through the fields in the same order and widths. The decoder takes the frame as hostile input:
 * each length and count is checked against the bytes left, and the first bad field refuses the
 * whole answer.
 */
#include "pipeline/reader_frame.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace brisel::pipeline {

namespace {

// A process that is not a reader of this version does not start its output with these bytes.
constexpr std::string_view kMagic = "BRSLRD2\n";
// The byte right after the magic. An error "bad" makes a frame of 8 + 1 + 8 + 3 = 20 bytes.
constexpr unsigned char kRead = 0;
constexpr unsigned char kReaderError = 1;
// What follows the pictures: no words, their words, or why their words could not be read.
constexpr unsigned char kNoWords = 0;
constexpr unsigned char kWords = 1;
constexpr unsigned char kWordsError = 2;
constexpr std::size_t kMaxErrorBytes = 4096;  // an error text is one sentence shown on the document
constexpr std::size_t kMaxIdBytes = 64;
// A picture's fields with every string empty: four lengths and the page-flip flag.
constexpr std::size_t kMinPictureBytes = 4 * 8 + 1;
constexpr std::size_t kMaxWordBytes = 1024;  // OCR words are short; a longer one is no word
// A word's fields with an empty text: its length, the box, line and paragraph, the confidence.
constexpr std::size_t kMinWordBytes = 8 + 6 * 4 + 4;

// Lowest byte first, whatever the machine's own order: 300 in width 4 is 2C 01 00 00. Bits above
// the width are dropped.
void put_integer(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An 8-byte length, then the bytes without a terminator: "ab" takes 10 bytes.
void put_string(std::string& out, std::string_view text) {
  put_integer(out, text.size(), 8);
  out.append(text);
}

// Reads fields from the front of a frame it does not own, so the frame's bytes must outlive it.
// Each successful read shortens `rest_`; after an error the position is of no use, and the callers
// give up.
class FrameReader {
 public:
  explicit FrameReader(std::string_view frame) : rest_(frame) {}

  Result<std::uint64_t> integer(int width, std::string_view what) {
    if (rest_.size() < static_cast<std::size_t>(width)) return error(fmt::format("cut short in {}", what));
    std::uint64_t value = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would be
    // sign-extended and set all the higher bits. `width` may be at most 8.
    for (int i = 0; i < width; ++i) value |= std::uint64_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(width);
    return value;
  }

  Result<std::string> string(std::string_view what, std::size_t limit) {
    auto length = integer(8, what);
    if (!length) return error(length.error());
    // Compared with what is left before any copy is made, so a false length allocates nothing.
    if (*length > rest_.size()) return error(fmt::format("the length of {} ({}) is past the end", what, *length));
    if (*length > limit) return error(fmt::format("{} is over {} bytes", what, limit));
    std::string out(rest_.substr(0, *length));
    rest_.remove_prefix(*length);
    return out;
  }

  std::size_t remaining() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

// An id must be 1 to 64 characters long; "img-1" passes, while "Img.1" fails on the capital and on
// the dot.
bool is_picture_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Result<formats::Picture> read_picture(FrameReader& in) {
  formats::Picture picture;
  auto id = in.string("a picture id", kMaxIdBytes);
  if (!id) return error(id.error());
  if (!is_picture_id(*id)) return error("a picture id has characters other than a-z, 0-9 and -");
  picture.id = std::move(*id);
  auto media_type = in.string("a media type", 32);
  if (!media_type) return error(media_type.error());
  if (*media_type != "image/png" && *media_type != "image/jpeg")
    return error(fmt::format("picture {} has the media type \"{}\"", picture.id, *media_type));
  picture.media_type = std::move(*media_type);
  auto flip = in.integer(1, "a page-flip flag");
  if (!flip) return error(flip.error());
  // The encoder writes only 0 or 1, so any other value means the fields are out of step or the
  // answer is forged.
  if (*flip > 1) return error(fmt::format("picture {} has the page-flip flag {}", picture.id, *flip));
  picture.is_page_flip = *flip == 1;
  auto part = in.string("a source part", 4096);
  if (!part) return error(part.error());
  picture.source_part = std::move(*part);
  // No limit of its own: the size of the frame is the only bound on a picture's bytes.
  auto bytes = in.string("a picture's bytes", in.remaining());
  if (!bytes) return error(bytes.error());
  picture.bytes = std::move(*bytes);
  return picture;
}

// A number of a word that is never negative (a box, a line, a paragraph), as a 32-bit field.
Result<int> word_number(FrameReader& in, std::string_view what) {
  auto value = in.integer(4, what);
  if (!value) return error(value.error());
  // From 0x80000000 on, the value would not fit a 32-bit int and would turn negative.
  if (*value > 0x7fffffff) return error(fmt::format("{} of a word is out of range", what));
  return static_cast<int>(*value);
}

Result<pictures::OcrWord> read_word(FrameReader& in) {
  pictures::OcrWord word;
  auto text = in.string("a word", kMaxWordBytes);
  if (!text) return error(text.error());
  word.text = std::move(*text);
  // This order is the order on the wire and must match the list in encode_reader_frame.
  int* fields[] = {&word.box.x, &word.box.y, &word.box.w, &word.box.h, &word.line, &word.paragraph};
  for (int* field : fields) {
    auto value = word_number(in, "a box, line or paragraph");
    if (!value) return error(value.error());
    *field = *value;
  }
  auto confidence = in.integer(4, "a word's confidence");
  if (!confidence) return error(confidence.error());
  word.confidence = std::bit_cast<float>(static_cast<std::uint32_t>(*confidence));
  // Written as a negated range so that NaN is refused too: each comparison with NaN is false,
  // whereas testing for "below 0 or above 100" would let it through.
  if (!(word.confidence >= 0 && word.confidence <= 100)) return error("a word's confidence is not between 0 and 100");
  return word;
}

Result<pictures::PictureWords> read_words(FrameReader& in, std::size_t pictures) {
  pictures::PictureWords out;
  // Sized by the pictures already decoded, not by a number the sender claims.
  out.reserve(pictures);
  for (std::size_t i = 0; i < pictures; ++i) {
    auto count = in.integer(4, "a word count");
    if (!count) return error(count.error());
    // A word takes at least 36 bytes, so with 100 bytes left a count of 3 is refused before memory
    // is reserved for it. The division also avoids a multiplication that could overflow.
    if (*count > in.remaining() / kMinWordBytes)
      return error(fmt::format("{} words cannot fit in the {} bytes left", *count, in.remaining()));
    std::vector<pictures::OcrWord> words;
    words.reserve(*count);
    for (std::uint64_t k = 0; k < *count; ++k) {
      auto word = read_word(in);
      if (!word) return error(word.error());
      words.push_back(std::move(*word));
    }
    out.push_back(std::move(words));
  }
  return out;
}

// Reads the Markdown, the encoding and the pictures, and stops right before the words flag, which
// decode_reader_frame reads itself.
Result<formats::Converted> read_converted(FrameReader& in) {
  formats::Converted converted;
  auto markdown = in.string("the Markdown", in.remaining());
  if (!markdown) return error(markdown.error());
  converted.markdown = std::move(*markdown);
  auto encoding = in.string("the encoding", 64);
  if (!encoding) return error(encoding.error());
  converted.encoding = std::move(*encoding);
  auto count = in.integer(4, "the picture count");
  if (!count) return error(count.error());
  // Checked before anything is set aside for them: a lying count must not reserve memory.
  if (*count > in.remaining() / kMinPictureBytes)
    return error(fmt::format("{} pictures cannot fit in the {} bytes left", *count, in.remaining()));
  converted.pictures.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto picture = read_picture(in);
    if (!picture) return error(picture.error());
    converted.pictures.push_back(std::move(*picture));
  }
  return converted;
}

}  // namespace

// Never fails: texts and numbers of words that the decoder would refuse are cut or clamped to its
// limits here. Without `words` the frame says that none were read, which is different from a
// picture with an empty list.
std::string encode_reader_frame(const Result<formats::Converted>& read,
                                const std::optional<Result<pictures::PictureWords>>& words) {
  std::string out(kMagic);
  if (!read) {
    out.push_back(static_cast<char>(kReaderError));
    // Cut to the decoder's limit, or a long error text would make the whole answer unreadable.
    put_string(out, std::string_view(read.error()).substr(0, kMaxErrorBytes));
    return out;
  }
  out.push_back(static_cast<char>(kRead));
  put_string(out, read->markdown);
  put_string(out, read->encoding);
  put_integer(out, read->pictures.size(), 4);
  for (const auto& picture : read->pictures) {
    put_string(out, picture.id);
    put_string(out, picture.media_type);
    put_integer(out, picture.is_page_flip ? 1 : 0, 1);
    put_string(out, picture.source_part);
    put_string(out, picture.bytes);
  }
  if (!words) {
    out.push_back(static_cast<char>(kNoWords));
    return out;
  }
  if (!*words) {
    out.push_back(static_cast<char>(kWordsError));
    put_string(out, std::string_view(words->error()).substr(0, kMaxErrorBytes));
    return out;
  }
  out.push_back(static_cast<char>(kWords));
  const std::vector<pictures::OcrWord> none;
  // Runs over the pictures, not the word lists, because the decoder expects exactly one list per
  // picture. A missing list is written as a count of 0, and surplus lists are left out.
  for (std::size_t i = 0; i < read->pictures.size(); ++i) {
    const auto& list = i < (*words)->size() ? (**words)[i] : none;
    put_integer(out, list.size(), 4);
    for (const auto& word : list) {
      put_string(out, std::string_view(word.text).substr(0, kMaxWordBytes));
      // Negative numbers become 0, so a box starting at x = -3 is sent with x = 0; the decoder
      // would refuse the bit pattern of -3.
      for (int value : {word.box.x, word.box.y, word.box.w, word.box.h, word.line, word.paragraph})
        put_integer(out, static_cast<std::uint32_t>(std::max(value, 0)), 4);
      // NaN is handled apart because std::clamp would not bring it into range. The float then
      // travels as its bit pattern, so the value arrives unchanged.
      const float confidence = std::isnan(word.confidence) ? 0.0f : std::clamp(word.confidence, 0.0f, 100.0f);
      put_integer(out, std::bit_cast<std::uint32_t>(confidence), 4);
    }
  }
  return out;
}

// An error returned here means that the frame itself is malformed. A document the reader could not
// read is a successful decode with `reader_error` set.
Result<ReaderAnswer> decode_reader_frame(std::string_view frame) {
  if (!frame.starts_with(kMagic)) return error("the answer does not start as a reader's answer");
  FrameReader in(frame.substr(kMagic.size()));
  auto kind = in.integer(1, "the outcome");
  if (!kind) return error(kind.error());
  ReaderAnswer answer;
  if (*kind == kReaderError) {
    auto text = in.string("the error text", kMaxErrorBytes);
    if (!text) return error(text.error());
    answer.reader_error = std::move(*text);
  } else if (*kind == kRead) {
    auto converted = read_converted(in);
    if (!converted) return error(converted.error());
    answer.converted = std::move(*converted);
    auto words_kind = in.integer(1, "the words flag");
    if (!words_kind) return error(words_kind.error());
    if (*words_kind == kWords) {
      auto words = read_words(in, answer.converted.pictures.size());
      if (!words) return error(words.error());
      answer.words = Result<pictures::PictureWords>(std::move(*words));
    } else if (*words_kind == kWordsError) {
      auto text = in.string("the words' error text", kMaxErrorBytes);
      if (!text) return error(text.error());
      // The failure is wrapped as a value inside the answer: the document was read and only its
      // words are lacking, so the caller can tell this from a broken frame.
      answer.words = Result<pictures::PictureWords>(error(std::move(*text)));
    } else if (*words_kind != kNoWords) {
      return error(fmt::format("the words flag is {}", *words_kind));
    }
  } else {
    return error(fmt::format("the outcome {} is unknown", *kind));
  }
  // Bytes left over mean that both sides disagree about the layout, so even fields that looked
  // valid are not used.
  if (in.remaining() != 0) return error(fmt::format("{} bytes follow the end of the answer", in.remaining()));
  return answer;
}

}  // namespace brisel::pipeline
