// A request as the API sees it and the answer it gives; the server turns these into HTTP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brisel::http {

struct Request {
  std::string method;                                    // "GET", "POST", …
  std::string path;                                      // percent-decoded, without the query
  std::map<std::string, std::string> query;              // decoded query members (last one wins)
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  std::map<std::string, std::string> params;             // captures of the route pattern ("{id}")
  // The path as sent, still percent-encoded: the router splits it before decoding so that an encoded
  // "/" stays inside its segment. Empty when the request was built by hand (then `path` is split).
  std::string raw_path;
  // The client connected from this machine (a loopback address). False for requests built by hand.
  bool from_loopback = false;
  // The signed-in user, set by the API's access rule before the handler runs; none before setup.
  std::optional<std::int64_t> user_id;

  // The first header with that name (lower case), or "" when absent.
  std::string_view header(std::string_view lower_name) const;
  const std::string* param(const std::string& name) const;
};

struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Streamed from this file instead of `body` when set; removed afterwards when `remove_file`.
  std::optional<std::filesystem::path> file;
  bool remove_file = false;

  void set_header(std::string name, std::string value);

  static Response json(unsigned status, const nlohmann::json& value);
  static Response no_content();
  // {"detail": text}
  static Response error(unsigned status, std::string_view detail);
  // {"detail": object}, for the codes the page recognises
  static Response error_object(unsigned status, const nlohmann::json& detail);
};

}  // namespace brisel::http
