// The public address the service is reached at through the reverse proxy, once setup has named it:
// its Host and Origin are then accepted beside the loopback ones. Set at start-up from the stored
// settings and by setup's completion, read by every request.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::http {

class PublicSite {
 public:
  // `origin` as "https://brisel.example"; the Host header it implies is the part after "://".
  void set(std::string origin);
  std::optional<std::string> origin() const;
  bool is_host(std::string_view host) const;
  bool is_origin(std::string_view origin) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> origin_;
};

}  // namespace brisel::http
