// Settles overlapping claims: validated identifiers first, then the longest, then the earliest (then
// the stronger rule). The result does not overlap and is sorted by start.
#pragma once

#include <vector>

#include "detect/candidate.hpp"

namespace brisel::detect {

std::vector<Candidate> resolve_overlaps(std::vector<Candidate> candidates);

}  // namespace brisel::detect
