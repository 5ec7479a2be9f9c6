/*
 * Converts text between UTF-8 and the encodings of saved files, with UTF-16 as the step between
 * for all but the UTF-8 forms. decode_text picks the encoding from the byte order mark or, without
 * one, from the bytes themselves, and returns its name; encode_text takes that name to go back.
 * Conversions are strict both ways: input that does not fit an encoding is an error, not a
 * replacement character.
 */
#include "formats/text_decode.hpp"

#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "text/normalize.hpp"

namespace brisel::formats {

namespace {

// None of these literals holds a NUL byte, so each view gets its full length: 3 bytes here, 2 for
// each UTF-16 mark.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Lets unique_ptr close the converter on every return path.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte or character it cannot map, instead of substituting.
Converter strict_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU functions do nothing when handed a failed status, so the one check after both calls covers
  // both.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Bytes in `name` → UTF-16; empty when a byte sequence is not valid in that encoding.
bool to_utf16(const char* name, std::string_view bytes, std::u16string& out) {
  Converter converter = strict_converter(name);
  if (!converter) return false;
  // One unit per byte is enough: a windows-1252 byte gives one unit, and UTF-16 needs two bytes
  // for each. The extra unit is room for ICU's terminating NUL, which the resize below cuts off
  // again.
  out.assign(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

// Measures first, with no buffer, then converts into a string of exactly that length. An unpaired
// surrogate makes it fail.
bool utf16_to_utf8(const std::u16string& text, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  // A buffer overflow is the normal answer to measuring and not a failure. The status must be
  // reset before the second call, which would otherwise do nothing.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  out.assign(static_cast<std::size_t>(length), '\0');
  // There is no room for a terminator; ICU reports that as a warning, which U_SUCCESS accepts.
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return U_SUCCESS(status);
}

// Measures and converts in the same two steps as utf16_to_utf8; ill-formed UTF-8 makes it fail.
bool utf8_to_utf16(std::string_view utf8, std::u16string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  status = U_ZERO_ERROR;
  out.assign(static_cast<std::size_t>(length), u'\0');
  u_strFromUTF8(out.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  return U_SUCCESS(status);
}

bool from_utf16(const char* name, const std::u16string& text, std::string& out) {
  Converter converter = strict_converter(name);
  if (!converter) return false;
  // Room for the worst case, the converter's largest byte count per unit, plus a terminator: 10
  // units in windows-1252 get 11 bytes.
  out.assign(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get())) + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(length));
  return true;
}

// Expects `bytes` to begin with a two-byte mark, already recognized by the caller, and cuts it off
// unchecked. An odd number of bytes after it means half a unit and is refused.
Result<DecodedText> decode_utf16(std::string_view bytes, const char* name, std::string encoding) {
  std::string_view body = bytes.substr(2);
  std::u16string units;
  std::string utf8;
  if (body.size() % 2 != 0 || !to_utf16(name, body, units) || !utf16_to_utf8(units, utf8))
    return error("The file is not valid " + encoding + " text");
  // NUL is looked for after decoding, since UTF-16 has zero bytes in ordinary text: "A" is 41 00
  // in little-endian order.
  if (utf8.find('\0') != std::string::npos) return error("The file is not text");
  return DecodedText{std::move(utf8), std::move(encoding)};
}

}  // namespace

Result<DecodedText> decode_text(std::string_view bytes) {
  // ICU takes lengths as int32_t; this limit is 15 below its maximum, so the extra unit that
  // to_utf16 adds still fits.
  if (bytes.size() > 0x7FFFFFF0) return error("The file is too large");
  if (bytes.starts_with(kUtf8Bom)) {
    std::string_view body = bytes.substr(kUtf8Bom.size());
    if (!text::is_valid_utf8(body)) return error("The file is not valid UTF-8 text");
    if (body.find('\0') != std::string_view::npos) return error("The file is not text");
    return DecodedText{std::string(body), "UTF-8 BOM"};
  }
  // Both UTF-16 checks must stand before the NUL search below, which would refuse almost any such
  // file as binary.
  if (bytes.starts_with(kUtf16LeBom)) return decode_utf16(bytes, "UTF-16LE", "UTF-16LE");
  if (bytes.starts_with(kUtf16BeBom)) return decode_utf16(bytes, "UTF-16BE", "UTF-16BE");
  if (bytes.find('\0') != std::string_view::npos) return error("The file is not text");
  // UTF-8 is tried before the fallback because its bytes would mostly pass as Windows-1252 too: C3
  // A9 is "é" in the one and "Ã©" in the other. Text with "é" as a single E9 before a space is not
  // valid UTF-8 and goes on to the fallback.
  if (text::is_valid_utf8(bytes)) return DecodedText{std::string(bytes), "UTF-8"};

  std::u16string units;
  std::string utf8;
  if (!to_utf16("windows-1252", bytes, units) || !utf16_to_utf8(units, utf8))
    return error("The file is neither UTF-8 nor Windows-1252 text");
  return DecodedText{std::move(utf8), "windows-1252"};
}

Result<std::string> encode_text(std::string_view utf8, std::string_view encoding) {
  if (!text::is_valid_utf8(utf8)) return error("The text to write is not valid UTF-8");
  if (encoding == "UTF-8") return std::string(utf8);
  if (encoding == "UTF-8 BOM") return std::string(kUtf8Bom) + std::string(utf8);

  const char* name = nullptr;
  std::string_view bom;
  if (encoding == "UTF-16LE") {
    name = "UTF-16LE";
    bom = kUtf16LeBom;
  } else if (encoding == "UTF-16BE") {
    name = "UTF-16BE";
    bom = kUtf16BeBom;
  } else if (encoding == "windows-1252") {
    name = "windows-1252";
  } else {
    return error("Unknown text encoding: " + std::string(encoding));
  }
  std::u16string units;
  std::string bytes;
  if (!utf8_to_utf16(utf8, units)) return error("The text to write is not valid UTF-8");
  // One character without a place in the target, such as a Chinese one in windows-1252, fails the
  // whole text.
  if (!from_utf16(name, units, bytes))
    return error("The text holds characters that " + std::string(encoding) + " cannot hold");
  // ICU's UTF-16LE and UTF-16BE converters write no mark of their own, so it is added here; for
  // windows-1252 `bom` is empty.
  return std::string(bom) + bytes;
}

}  // namespace brisel::formats
