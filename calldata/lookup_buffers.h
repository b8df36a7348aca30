#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/locked.h"

namespace quendal {

// Where the CRM and hand-off lookups keep their answers until the call's popup reads them, and which
// lookups are running. The calls own these with the rest of each call's record and drop a call's
// entries when they forget it; they lend them to the lookups. Each table is its own lock, and no two
// are held at once.
struct LookupBuffers {
    Locked<std::map<std::string, nlohmann::json>> pending_integration;  // IntegrationUpdate by call id
    Locked<std::set<std::string>> integration_inflight;
    Locked<std::map<std::string, nlohmann::json>> pending_handoff;  // HandoffUpdate by call id
    Locked<std::set<std::string>> handoff_inflight;
};

// The label of the popup window that shows a call. The popup windows own the labels (a taken standby
// keeps its own); a lookup addresses its update through this.
using PopupLabelOf = std::function<std::string(const std::string& call_id)>;

// What the calls lend a lookup: where its answer waits, and the popup it is sent to.
struct LookupTarget {
    LookupBuffers* buffers = nullptr;
    PopupLabelOf popup_label;
};

}  // namespace quendal
