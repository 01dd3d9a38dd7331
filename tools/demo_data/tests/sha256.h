// A small SHA-256 for the golden-value test (built optimised: it hashes
// megabytes under the sanitizers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo_test {

std::string Sha256Hex(const std::vector<uint8_t>& data);

}  // namespace demo_test
