/*
 * Keeps one optional origin behind a mutex, so that it can be replaced while other threads compare
 * against it; until it is set, both comparisons are false.
 */
#include "http/public_site.hpp"

#include "http/text_case.hpp"

namespace brisel::http {

void PublicSite::set(std::string origin) {
  std::lock_guard lock(mutex_);
  origin_ = std::move(origin);
}

std::optional<std::string> PublicSite::origin() const {
  std::lock_guard lock(mutex_);
  return origin_;
}

bool PublicSite::is_host(std::string_view host) const {
  std::lock_guard lock(mutex_);
  if (!origin_) return false;
  const auto separator = origin_->find("://");
  return separator != std::string::npos && equals_ignoring_case(std::string_view(*origin_).substr(separator + 3), host);
}

bool PublicSite::is_origin(std::string_view origin) const {
  std::lock_guard lock(mutex_);
  return origin_ && equals_ignoring_case(*origin_, origin);
}

}  // namespace brisel::http
