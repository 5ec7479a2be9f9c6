// The setup calls' bodies read into settings, with the screen's validity rules. Failure texts name
// the member they are about ("smtp.port: …"), so that the screen can show them as they are.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "setup/setup_values.hpp"
#include "shell/result.hpp"

namespace brisel::setup {

// `prefix` is put before member names in failure texts ("" or "smtp.").
Result<SmtpSettings> smtp_from_json(const nlohmann::json& body, std::string_view prefix = "");
// The settings and `send_to`, trimmed.
Result<SmtpTest> smtp_test_from_json(const nlohmann::json& body);
// The endpoint comes back with its scheme ("https://" when none was typed) and without a final "/".
Result<BucketSettings> bucket_from_json(const nlohmann::json& body, std::string_view prefix = "");
// The trimmed directory, checked only by the folder test (the test says why it is unusable).
Result<FolderSettings> folder_from_json(const nlohmann::json& body, std::string_view prefix = "");
// The whole completion: also the folder must be absolute, the certificate paths present in mode
// "files", the address valid for the certificate mode.
Result<Completion> completion_from_json(const nlohmann::json& body);

}  // namespace brisel::setup
