#pragma once

#include <string_view>

namespace quendal {

// Whether an address may carry a secret (the session token, a Basic password): "https://" or
// "wss://". A test build also admits "http://" and "ws://" to this machine's loopback addresses, where
// its fake service listens.
bool is_secure_address(std::string_view address);

// The same rule with the loopback allowance given explicitly.
bool is_secure_address(std::string_view address, bool allow_plain_loopback);

}  // namespace quendal
