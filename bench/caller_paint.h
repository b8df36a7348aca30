#pragma once

#include <cstdint>
#include <optional>

#include "tests/support/devtools_client.h"

namespace quendal::bench {

// The page of the popup of call `call_id` among the pages of a program whose DevTools endpoint is at
// `port`, waiting up to ten seconds for it.
std::optional<test::DevtoolsTarget> call_page(int port, std::int64_t call_id);

// The wall-clock milliseconds at which the first frame that showed the caller's name in the popup of
// call `call_id` was presented: the element timing of the page's element marked "caller-name", the
// first paint after the page's stamp `shown`. Read once that paint is past, so that the reading does
// not delay it; nothing when the page has none.
std::optional<double> caller_painted_at(int port, std::int64_t call_id, std::int64_t shown);

}  // namespace quendal::bench
