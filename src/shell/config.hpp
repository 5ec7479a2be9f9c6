// The application's baked-in configuration: constants of the build, materialised once at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisel {

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  // The longest update archive a download accepts; held in memory whole until it is verified.
  std::uint64_t max_download_bytes = std::uint64_t{1} << 30;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string dev_url;
  std::string page_origin;  // the origin the shell serves the carried page from; the backend lets it in (CORS)
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::vector<std::string> external_origins;  // maker's site, report bucket, code host, its downloads
  std::string csp;
  UpdaterSettings updater;
  std::string report_url;
  std::string report_attachment_origin;
  std::optional<Icon> default_window_icon;
};

// Generated at build time from config/brisel.json.
Config materialise_config();

// The identifier alone, for tools that need no more (brisel-ctl).
const char* baked_identifier();

}  // namespace brisel
