// COSE public keys, as authenticators hand them over, turned into DER SubjectPublicKeyInfo.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shell/result.hpp"

namespace brisel::auth {

// The COSE algorithm numbers of the three kinds of passkey this server accepts.
namespace cose_algorithm {
constexpr int es256 = -7;    // ECDSA on P-256 with SHA-256
constexpr int eddsa = -8;    // Ed25519
constexpr int rs256 = -257;  // RSASSA-PKCS1-v1_5 with SHA-256
}  // namespace cose_algorithm

struct PublicKey {
  std::vector<std::uint8_t> der;  // SubjectPublicKeyInfo
  int algorithm = 0;
};

// Refuses other algorithms, key types and curves, wrong coordinate sizes and points off the curve.
Result<PublicKey> public_key_from_cose(std::span<const std::uint8_t> cose_key);

}  // namespace brisel::auth
