// attestationObject: the CBOR map {fmt, attStmt, authData} an authenticator returns at registration.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "shell/result.hpp"

namespace brisel::auth {

// The authenticator data it carries. The statement itself is neither checked nor kept: this
// server asks for attestation "none", so it takes any format and trusts no maker's certificate.
Result<std::vector<std::uint8_t>> authenticator_data_of(std::span<const std::uint8_t> attestation_object);

}  // namespace brisel::auth
