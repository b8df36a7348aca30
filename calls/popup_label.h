#pragma once

#include <string>

#include "calldata/lookup_buffers.h"
#include "core/app_handle.h"

namespace quendal {

class CallRegistry;

// The label of the call's popup window: the one recorded for it (a taken standby keeps its
// "popup-pool-{n}" label), else "popup-{id}". Lookups address their updates to it.
std::string popup_label_for(const CallRegistry& calls, const std::string& call_id);

// What a lookup started for a call is lent: the registry's buffers and the popup labels above.
LookupTarget lookup_target(AppHandle app);

}  // namespace quendal
