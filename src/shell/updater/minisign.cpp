/*
 * Decodes minisign key and signature texts and checks data against them with libsodium. The Base64
 * overload of verify_signature drives the whole path: it decodes each text, checks it for UTF-8,
 * parses it into a struct and hands both structs to the other overload. That one does two Ed25519
 * checks, first over the data or its digest, then over the signature joined with the trusted
 * comment, and succeeds only if both pass. Parsing is strict about line counts and decoded sizes,
 * so the fixed-size arrays are always filled completely.
 */
#include "shell/updater/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

#include "shell/text.hpp"

namespace brisel::updater {

namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";

// The static runs sodium_init once, even with several threads arriving together, and later calls
// reuse the outcome. sodium_init returns 1 when the library was already initialised, hence >= 0
// and not == 0.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their "\n" or "\r\n"; trailing empty lines are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the given text, which must outlive them. "a\r\nb\n\n" gives "a" and "b":
  // the empty line at the end goes, while one in the middle would stay and count towards the line
  // total.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without a further newline the rest of the text was the last line, and the empty view ends
    // the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A Base64 line that must decode to exactly `size` bytes.
bool decode_exact(std::string_view line, std::uint8_t* out, size_t size) {
  // The size is compared before the copy, so `out` is written only when exactly `size` bytes are
  // there to fill it.
  auto bytes = decode_base64(line);
  if (!bytes || bytes->size() != size) return false;
  std::memcpy(out, bytes->data(), size);
  return true;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return error("libsodium could not be initialised");
  // Four characters carry at most three bytes, and the extra 3 cover the division rounding down: 8
  // characters reserve 9 bytes. The real length comes back from the decoder and trims the string.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // With no ignore set and no end pointer, libsodium fails on any character outside the alphabet,
  // including a line break, instead of stopping there.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return error("invalid Base64");
  out.resize(length);
  return out;
}

Result<PublicKey> read_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !starts_with(lines[0], "untrusted comment:")) return error(kInvalidEncoding);
  // Algorithm, key id and key: 42 bytes, so the key id starts at offset 2 and the key at offset
  // 10.
  std::uint8_t raw[2 + 8 + 32];
  if (!decode_exact(lines[1], raw, sizeof raw)) return error(kInvalidEncoding);
  if (raw[0] != 'E' || raw[1] != 'd') return error("Unexpected signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), raw + 2, 8);
  std::memcpy(key.key.data(), raw + 10, 32);
  return key;
}

Result<Signature> read_signature(std::string_view text) {
  constexpr std::string_view kTrusted = "trusted comment: ";
  auto lines = lines_of(text);
  if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") || !starts_with(lines[2], kTrusted))
    return error(kInvalidEncoding);
  std::uint8_t raw[2 + 8 + 64];
  if (!decode_exact(lines[1], raw, sizeof raw)) return error(kInvalidEncoding);
  Signature signature;
  // The case of the second letter alone decides whether verify_signature hashes the data first.
  if (raw[0] == 'E' && raw[1] == 'D')
    signature.prehashed = true;
  else if (raw[0] == 'E' && raw[1] == 'd')
    signature.prehashed = false;
  else
    return error("This signature algorithm is not supported by this implementation");
  std::memcpy(signature.key_id.data(), raw + 2, 8);
  std::memcpy(signature.signature.data(), raw + 10, 64);
  // Kept byte for byte after the prefix, because the global signature covers exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode_exact(lines[3], signature.global_signature.data(), 64)) return error(kInvalidEncoding);
  return signature;
}

Status verify_signature(std::span<const std::uint8_t> data, const Signature& signature, const PublicKey& key) {
  if (!sodium_ready()) return error("libsodium could not be initialised");
  // Comparing the ids first lets a signature made with another key get its own message rather than
  // a general verification failure.
  if (signature.key_id != key.key_id)
    return error("The signature was created with a different key than the one provided");

  int checked;
  if (signature.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The digest uses BYTES_MAX, 64 bytes, and no key, which makes it the plain BLAKE2b-512 that
    // prehashed signatures are made over.
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (checked != 0) return error("The signature verification failed");

  // The order matters: 64 signature bytes, then the comment. This ties the comment to this one
  // signature, so a changed comment fails here even though the data check passed.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return error("The signature verification failed");
  return {};
}

Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                        std::string_view public_key_base64) {
  // The key is handled before the signature, so a badly configured key is reported as such
  // whatever the manifest sent.
  auto key_text = decode_base64(public_key_base64);
  if (!key_text) return error("The updater public key could not be decoded: it must be valid Base64");
  if (!is_valid_utf8(*key_text)) return error(kInvalidEncoding);
  auto key = read_public_key(*key_text);
  if (!key) return error(key.error());

  auto signature_text = decode_base64(signature_base64);
  if (!signature_text)
    return error(
        "The signature could not be decoded, please check that it is valid Base64: it must be the contents of "
        "the generated `.sig` file");
  if (!is_valid_utf8(*signature_text)) return error(kInvalidEncoding);
  auto signature = read_signature(*signature_text);
  if (!signature) return error(signature.error());

  return verify_signature(data, *signature, *key);
}

}  // namespace brisel::updater
