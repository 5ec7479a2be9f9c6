/*
 * Turns a COSE key map into an OpenSSL key and then into DER. public_key_from_cose reads
 * algorithm, key type and curve, and their combination picks one of three builders. The EC and RSA
 * builders go through key_from_params. Builders report failure as a null key, which becomes the
 * invalid-key error, while an unknown combination gets the unsupported one.
 */
#include "auth/cose_key.hpp"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include "auth/cbor_item.hpp"
#include "auth/openssl_key.hpp"

namespace brisel::auth {

namespace {

// COSE key map labels and values (RFC 9053).
constexpr std::int64_t kKty = 1, kAlg = 3, kCrvOrN = -1, kXOrE = -2, kY = -3;
constexpr std::int64_t kKtyOkp = 1, kKtyEc2 = 2, kKtyRsa = 3;
constexpr std::int64_t kCrvP256 = 1, kCrvEd25519 = 6;
constexpr std::size_t kCoordinateBytes = 32;

struct ParamBuildFree {
  void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct BignumFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

Error unsupported() { return brisel::error("this kind of passkey is not supported"); }
Error invalid() { return brisel::error("the passkey's public key is not valid"); }

Bignum bignum_of(std::span<const std::uint8_t> bytes) {
  return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Builds a public key of OpenSSL type `type` from `params` and checks it the way OpenSSL checks
// keys it is handed: a point off the curve or an even RSA modulus fails here.
Pkey key_from_params(const char* type, OSSL_PARAM_BLD* build) {
  // The builder holds only pointers to the pushed strings and numbers until this call copies them,
  // so the callers keep point, n and e alive until here.
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build));
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  // Owned from here on, so a failed check below frees the key.
  Pkey key(raw);
  PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return key;
}

Pkey ec2_key(const cbor_item_t* map) {
  auto x = definite_bytes_of(map_value(map, kXOrE));
  auto y = definite_bytes_of(map_value(map, kY));
  // Coordinates are fixed-width: one sent as 31 bytes, without its leading zero, is refused and
  // not padded. A missing field gives an empty span and fails here too.
  if (x.size() != kCoordinateBytes || y.size() != kCoordinateBytes) return nullptr;
  // The finished point is 1 + 32 + 32 = 65 bytes.
  std::vector<std::uint8_t> point{0x04};  // uncompressed SEC 1 point
  point.insert(point.end(), x.begin(), x.end());
  point.insert(point.end(), y.begin(), y.end());
  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
    return nullptr;
  return key_from_params("EC", build.get());
}

Pkey rsa_key(const cbor_item_t* map) {
  auto n = bignum_of(definite_bytes_of(map_value(map, kCrvOrN)));
  auto e = bignum_of(definite_bytes_of(map_value(map, kXOrE)));
  // A missing modulus or exponent arrives as an empty span, which BN_bin2bn turns into zero, so
  // the zero test also catches absent fields.
  if (!n || !e || BN_is_zero(n.get()) || BN_is_zero(e.get())) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return nullptr;
  return key_from_params("RSA", build.get());
}

Pkey ed25519_key(const cbor_item_t* map) {
  auto x = definite_bytes_of(map_value(map, kXOrE));
  if (x.size() != kCoordinateBytes) return nullptr;
  // An Ed25519 public key is just its 32 raw bytes, so no parameters need building.
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, x.data(), x.size()));
}

}  // namespace

Result<PublicKey> public_key_from_cose(std::span<const std::uint8_t> cose_key) {
  auto decoded = decode_first_item(cose_key);
  if (!decoded || decoded->length != cose_key.size() || !cbor_isa_map(decoded->item.get())) return invalid();
  const cbor_item_t* map = decoded->item.get();
  auto algorithm = integer_of(map_value(map, kAlg));
  auto kty = integer_of(map_value(map, kKty));
  // In an RSA key this label holds the modulus, a byte string, so crv stays empty and the RSA
  // branch does not test it.
  auto crv = integer_of(map_value(map, kCrvOrN));

  // OpenSSL's error queue belongs to this thread: leave it empty for whoever comes next.
  struct ClearErrors {
    // Declared before key, so it runs after key has been freed, on each return below.
    ~ClearErrors() { ERR_clear_error(); }
  } clear_errors;

  Pkey key;
  // An empty optional equals none of these constants, so a map lacking a needed label falls
  // through to unsupported. Likewise -7 with key type 2 and curve 1 reaches ec2_key, but with
  // curve 6 matches nothing.
  if (algorithm == cose_algorithm::es256 && kty == kKtyEc2 && crv == kCrvP256)
    key = ec2_key(map);
  else if (algorithm == cose_algorithm::eddsa && kty == kKtyOkp && crv == kCrvEd25519)
    key = ed25519_key(map);
  else if (algorithm == cose_algorithm::rs256 && kty == kKtyRsa)
    key = rsa_key(map);
  else
    return unsupported();
  if (!key) return invalid();

  auto der = der_of_public_key(key.get());
  if (der.empty()) return invalid();
  return PublicKey{std::move(der), static_cast<int>(*algorithm)};
}

}  // namespace brisel::auth
