// The backup bucket test: write, read back and remove a small object under the key prefix, signed
// with AWS Signature Version 4 as Litestream will sign its requests.
#pragma once

#include <chrono>

#include "setup/probe_result.hpp"
#include "setup/setup_values.hpp"

namespace brisel::setup {

// For each of the three exchanges.
struct BucketLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds total{15};
};

// Path-style addresses on the endpoint ("{endpoint}/{bucket}/{key}"); AWS's regional endpoint when
// none is given. A refusal names the HTTP status and the S3 error code.
ProbeResult probe_bucket(const BucketSettings& bucket, BucketLimits limits = {});

}  // namespace brisel::setup
