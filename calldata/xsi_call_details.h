#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <QCoroTask>

#include "calldata/xsi_documents.h"
#include "calldata/xsi_request.h"

namespace quendal {

// The most calls one user can have at once; a longer list is not read call by call.
inline constexpr std::size_t kMaxXsiCallsRead = 8;

// Reads the details of each listed call (GET "{calls_url}/{callId}"), all at once, so the whole
// takes no longer than one request. `credentials` gives the session token, user and password of
// every request. A call that is gone by then (status 404) is left out; any other failure (no
// answer, an error status, an unreadable answer) is one error text, since the call it hides might
// be the caller's.
QCoro::Task<std::expected<std::vector<XsiCall>, std::string>> read_calls_details(XsiRequest credentials,
                                                                                 std::string calls_url,
                                                                                 std::vector<std::string> call_ids,
                                                                                 BuildSettings settings);

}  // namespace quendal
