// minisign public keys and signatures, and the check of an update archive against them.
//
// A public key file is an "untrusted comment:" line and a Base64 line of "Ed", the 8-byte key id and
// the 32-byte Ed25519 key. A signature file is an "untrusted comment:" line, a Base64 line of the
// algorithm ("Ed": the data itself is signed; "ED": its BLAKE2b-512 digest is), the key id and the
// 64-byte signature, a "trusted comment: " line, and a Base64 line of the global signature over the
// signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The texts of the minisign files.
Result<PublicKey> read_public_key(std::string_view text);
Result<Signature> read_signature(std::string_view text);

// `data` against a signature and key given as the Base64 of their file texts (the form the
// configuration and the manifest carry them in).
Status verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                        std::string_view public_key_base64);

// The same, with the files already read.
Status verify_signature(std::span<const std::uint8_t> data, const Signature& signature, const PublicKey& key);

// Standard Base64 with padding; nothing else is accepted.
Result<std::string> decode_base64(std::string_view text);

}  // namespace brisel::updater
