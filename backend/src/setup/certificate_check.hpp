// The administrator's certificate files for mode "files", checked before Caddy is asked to use them.
#pragma once

#include <string>

#include "shell/result.hpp"

namespace brisel::setup {

// Both files are regular, readable PEM (the certificate file may carry its chain after it), the
// private key is not encrypted and belongs to the first certificate, and that certificate has not
// expired. Failure texts name "tls.cert_path" or "tls.key_path".
Status check_certificate_files(const std::string& cert_path, const std::string& key_path);

}  // namespace brisel::setup
