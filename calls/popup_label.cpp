/*
 * Resolves a call id to the label of its popup window, and lends lookups that resolution together
 * with the registry's buffers.
 */
#include "calls/popup_label.h"

#include "calls/call_records.h"

namespace quendal {

std::string popup_label_for(const CallRegistry& calls, const std::string& call_id)
{
    return calls.popup_label(call_id).value_or("popup-" + call_id);
}

LookupTarget lookup_target(AppHandle app)
{
    // The closure holds a plain pointer, so the registry must outlive the lookup. The label is
    // resolved at each use, so a later change is seen.
    const CallRegistry* calls = app.calls;
    return LookupTarget{
        .buffers = &app.calls->lookups(),
        .popup_label = [calls](const std::string& call_id) { return popup_label_for(*calls, call_id); },
    };
}

}  // namespace quendal
