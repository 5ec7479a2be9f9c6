/*
 * Checks the byte frame that carries a reading of a document, or the error that stopped it,
 * through encode_reader_frame and decode_reader_frame. Whole frames must come back field by field,
 * with or without the words OCR read in the pictures. Then good frames are cut at each length, or
 * spoiled in one field at a computed offset, and the decoder must refuse them. The offsets follow
 * the layout of the sample, so a change to the sample or to the frame's field order must be
 * carried into them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <tuple>

#include "pipeline/reader_frame.hpp"

namespace brisel::pipeline {
namespace {

// The first picture's bytes need their explicit length of 10: they end in two NULs, and a string
// built from the bare literal would stop before them. The empty encoding matters too, as the
// offsets below count only its 8-byte length and no text.
formats::Converted sample() {
  formats::Converted converted;
  converted.markdown = "# Contrat\n\n![](brisel-image://img-1)\n\nSigné \\*M. Dupont\\*\n";
  converted.encoding = "";
  converted.pictures.push_back({"img-1", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png", false, "word/media/image1.png"});
  converted.pictures.push_back({"page-2", "\xff\xd8\xff", "image/jpeg", true, ""});
  return converted;
}

// Where the fields of the sample's frame start: magic (8), outcome (1), then the Markdown's length.
constexpr std::size_t kMarkdownLength = 9;

// Overwrites width bytes in place, lowest byte first, as the frame stores its integers: 3 in four
// bytes becomes 03 00 00 00. The frame keeps its size, so at + width must lie within it.
void set_integer(std::string& frame, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) frame[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

TEST(ReaderFrame, CarriesAReadingAndAnErrorWhole) {
  const formats::Converted expected = sample();
  // Two failures are kept apart: decoded itself is false when the frame cannot be read, while
  // reader_error is set when a sound frame brings an error from the reader.
  auto decoded = decode_reader_frame(encode_reader_frame(expected));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_FALSE(decoded->reader_error);
  const auto& got = decoded->converted;
  EXPECT_EQ(got.markdown, expected.markdown);
  ASSERT_EQ(got.pictures.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& want = expected.pictures[i];
    EXPECT_EQ(got.pictures[i].id, want.id);
    EXPECT_EQ(got.pictures[i].bytes, want.bytes);
    EXPECT_EQ(got.pictures[i].media_type, want.media_type);
    EXPECT_EQ(got.pictures[i].is_page_flip, want.is_page_flip);
    EXPECT_EQ(got.pictures[i].source_part, want.source_part);
  }

  // A reading without pictures but with an encoding covers the two fields the sample leaves the
  // other way round.
  formats::Converted text_only;
  text_only.markdown = "ligne";
  text_only.encoding = "windows-1252";
  auto text = decode_reader_frame(encode_reader_frame(text_only));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->converted.encoding, "windows-1252");

  auto failed = decode_reader_frame(encode_reader_frame(error("the document is damaged: no body")));
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ(failed->reader_error, "the document is damaged: no body");
}

// Sizes run from 0 to one byte less than the whole, so the empty input and the loss of only the
// last byte are both tried, for a reading and for an error.
TEST(ReaderFrame, EveryFrameCutShortIsRefused) {
  for (const std::string& frame : {encode_reader_frame(sample()), encode_reader_frame(error("damaged"))}) {
    for (std::size_t size = 0; size < frame.size(); ++size)
      EXPECT_FALSE(decode_reader_frame(std::string_view(frame).substr(0, size))) << "cut at " << size;
  }
}

TEST(ReaderFrame, LengthsAndFieldsThatLieAreRefused) {
  const std::string good = encode_reader_frame(sample());
  const std::size_t markdown_size = sample().markdown.size();
  // Texts are stored as an 8-byte length and then their bytes. The Markdown therefore starts at 9
  // + 8 = 17, and the 4-byte picture count follows the encoding's length.
  const std::size_t count_at = kMarkdownLength + 8 + markdown_size + 8;  // after the empty encoding
  const std::size_t first_id = count_at + 4;  // the first picture id's length
  // Skips the id's 8-byte length and the 5 bytes of "img-1" to reach the media type's length; the
  // flag then lies past that length and the 9 bytes of "image/png".
  const std::size_t first_type = first_id + 5 + 8;
  const std::size_t first_flag = first_type + 8 + 9;
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // Each case spoils one field and leaves the rest as encoded. A Markdown length one short shifts
  // everything after it: the Markdown's final newline, byte 10, falls into the encoding's length,
  // which then reads 10 instead of 0.
  const Case cases[] = {
      {"Markdown length past the end", [&](std::string& f) { set_integer(f, kMarkdownLength, f.size(), 8); }},
      {"Markdown length of 2^64-1", [&](std::string& f) { set_integer(f, kMarkdownLength, ~std::uint64_t{0}, 8); }},
      {"Markdown length one short", [&](std::string& f) { set_integer(f, kMarkdownLength, markdown_size - 1, 8); }},
      {"picture count of 2^32-1", [&](std::string& f) { set_integer(f, count_at, 0xffffffff, 4); }},
      {"one picture more than sent", [&](std::string& f) { set_integer(f, count_at, 3, 4); }},
      {"picture id with a slash", [&](std::string& f) { f[first_id + 8 + 3] = '/'; }},
      {"picture id in capitals", [&](std::string& f) { f[first_id + 8] = 'I'; }},
      {"media type not an image", [&](std::string& f) { f.replace(first_type + 8, 9, "text/html"); }},
      {"page-flip flag 2", [&](std::string& f) { f[first_flag] = 2; }},
      {"unknown outcome", [&](std::string& f) { f[8] = 7; }},
      {"another program's output", [&](std::string& f) { f[0] = 'X'; }},
      {"a byte after the end", [&](std::string& f) { f.push_back('\0'); }},
  };
  // Proves the offsets before they are used; with a wrong one, a case could be refused for damage
  // to some other field and still pass.
  ASSERT_EQ(good.substr(first_id + 8, 5), "img-1");
  ASSERT_EQ(good.substr(first_type + 8, 9), "image/png");
  for (const auto& c : cases) {
    std::string frame = good;
    c.spoil(frame);
    auto decoded = decode_reader_frame(frame);
    EXPECT_FALSE(decoded) << c.what;
  }
}

// The words OCR read in the pictures come back with them, and a count, box or confidence that cannot
// be right is refused like any other lying field.
TEST(ReaderFrame, CarriesThePicturesWordsAndRefusesWordsThatLie) {
  // One list per picture, in the pictures' order. The second is empty, which must come back as a
  // picture without words and not be dropped.
  const pictures::PictureWords words = {{{"Jean", {42, 47, 62, 27}, 0, 96.5f, 0}, {"Dupont", {110, 47, 93, 27}, 0, 91.0f, 0}},
                                        {}};
  const std::string good = encode_reader_frame(sample(), words);
  auto decoded = decode_reader_frame(good);
  ASSERT_TRUE(decoded) << decoded.error();
  // The words have three states: absent when none were sent, an error when reading them failed, or
  // the lists themselves. Hence the two checks here and the double dereference below.
  ASSERT_TRUE(decoded->words && *decoded->words);
  const pictures::PictureWords& got = **decoded->words;
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 2u);
  EXPECT_TRUE(got[1].empty());
  const pictures::OcrWord& dupont = got[0][1];
  EXPECT_EQ(dupont.text, "Dupont");
  EXPECT_EQ(std::make_tuple(dupont.box.x, dupont.box.y, dupont.box.w, dupont.box.h, dupont.line, dupont.paragraph),
            std::make_tuple(110, 47, 93, 27, 0, 0));
  // Exact comparison holds because 91 has an exact float form and the frame carries the float's
  // bits.
  EXPECT_EQ(dupont.confidence, 91.0f);
  // Read without OCR, the pictures come without words: they are read where the document is processed.
  auto unread = decode_reader_frame(encode_reader_frame(sample()));
  ASSERT_TRUE(unread) << unread.error();
  EXPECT_FALSE(unread->words);
  // Words that could not be read come back as the reason, with the document itself.
  auto unreadable = decode_reader_frame(encode_reader_frame(sample(), Result<pictures::PictureWords>(error("the picture is damaged"))));
  ASSERT_TRUE(unreadable) << unreadable.error();
  ASSERT_TRUE(unreadable->words);
  ASSERT_FALSE(*unreadable->words);
  EXPECT_EQ(unreadable->words->error(), "the picture is damaged");
  EXPECT_EQ(unreadable->converted.pictures.size(), 2u);

  for (std::size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(decode_reader_frame(std::string_view(good).substr(0, size))) << "cut at " << size;
  // The words' fields from the end: the second picture's count (4); before it "Dupont" (its length, its
  // text, then its box, line, paragraph and confidence: 7 × 4), before that "Jean" and the first count.
  const std::size_t second_count = good.size() - 4;
  const std::size_t last_word_x = second_count - 7 * 4;
  // Steps back over the 6 bytes of "Dupont" and its 8-byte length, then over the whole of "Jean":
  // length 8, text 4, seven fields of 4. That is 54 bytes before Dupont's x.
  const std::size_t jean = last_word_x - 6 - 8 - (8 + 4 + 7 * 4);
  const std::size_t first_count = jean - 4;
  const std::size_t flag = first_count - 1;
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // 0xfffffff0 read as a signed 32-bit number is -16. The confidence is a word's last field, 4
  // bytes before the second count, and bit_cast gives the float's bits to set_integer, which
  // writes integers only. A second count of 1 promises a word where the frame already ends.
  const Case cases[] = {
      {"word count of 2^32-1", [&](std::string& f) { set_integer(f, first_count, 0xffffffff, 4); }},
      {"one word more than sent", [&](std::string& f) { set_integer(f, second_count, 1, 4); }},
      {"a negative box", [&](std::string& f) { set_integer(f, last_word_x, 0xfffffff0, 4); }},
      {"a confidence over 100", [&](std::string& f) { set_integer(f, second_count - 4, std::bit_cast<std::uint32_t>(250.0f), 4); }},
      {"words flag 3", [&](std::string& f) { f[flag] = 3; }},
  };
  // As above, the offsets are checked first: 1 is the flag of a frame that carries words.
  ASSERT_EQ(good[flag], 1);
  ASSERT_EQ(good.substr(jean + 8, 4), "Jean");
  for (const auto& c : cases) {
    std::string frame = good;
    c.spoil(frame);
    EXPECT_FALSE(decode_reader_frame(frame)) << c.what;
  }
}

}  // namespace
}  // namespace brisel::pipeline
