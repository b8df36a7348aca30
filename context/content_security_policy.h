#pragma once

#include <string>

#include "context/build_settings.h"

namespace quendal {

// The policy every page served from the asset table carries, before the serving layer adds the
// per-response style nonce and the script hashes.
std::string content_security_policy(const BuildSettings& settings);

// The policy with the serving layer's additions: the script hash sources in script-src and the
// response's nonce in style-src. It goes into the page as a meta element, so it leaves out
// frame-ancestors, which a meta element cannot carry.
std::string content_security_policy_for_response(const BuildSettings& settings, const std::string& script_hash_sources,
                                                 const std::string& style_nonce);

}  // namespace quendal
