#include "auth/client_data.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "auth/base64url.hpp"

namespace brisel::auth {

namespace {

const std::string* string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

Status check_client_data(std::string_view client_data_json, std::string_view type,
                         std::span<const std::uint8_t> challenge, std::string_view origin) {
  auto data = nlohmann::json::parse(client_data_json, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return brisel::error("the passkey's client data is not readable");

  const std::string* said_type = string_member(data, "type");
  if (!said_type || *said_type != type) return brisel::error("the passkey's answer is for another kind of ceremony");

  const std::string* said_challenge = string_member(data, "challenge");
  if (!said_challenge) return brisel::error("the challenge does not match");
  auto decoded = base64url_decode(*said_challenge);
  if (!decoded || !std::ranges::equal(*decoded, challenge)) return brisel::error("the challenge does not match");

  const std::string* said_origin = string_member(data, "origin");
  if (!said_origin || *said_origin != origin) return brisel::error("the passkey's origin does not match this server");

  // A ceremony run inside another site's frame could be that site acting for the user.
  auto cross = data.find("crossOrigin");
  if (cross != data.end() && cross->is_boolean() && cross->get<bool>())
    return brisel::error("the passkey was used from inside another site's page");
  // tokenBinding is ignored: browsers no longer send it and this server does not use it.
  return {};
}

}  // namespace brisel::auth
