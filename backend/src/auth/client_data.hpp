// clientDataJSON: what the browser says it signed — the ceremony, the challenge and the page's origin.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::auth {

// `type` is "webauthn.create" or "webauthn.get"; `origin` is compared as an exact string.
Status check_client_data(std::string_view client_data_json, std::string_view type,
                         std::span<const std::uint8_t> challenge, std::string_view origin);

}  // namespace brisel::auth
