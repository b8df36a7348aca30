/*
 * Reduces an HTTP result to its JSON body by ruling out a transport error, a status outside 2xx
 * and unparsable text, in that order.
 */
#include "calldata/lookup_answer.h"

#include "core/local_log.h"
#include "platform/outside_json.h"

namespace quendal {

std::optional<nlohmann::json> lookup_answer_body(std::string_view tag, const std::string& call_id,
                                                 const HttpResult& result)
{
    const std::string said = std::string(tag) + ": ";
    const std::string call = " (call_id=" + call_id + ")";
    // Has to come first: the status and body read below exist only when the result holds a value.
    if (!result) {
        write_log(said + "error " + result.error().message + call);
        return std::nullopt;
    }
    if (result->status < 200 || result->status > 299) {
        write_log(said + "HTTP " + std::to_string(result->status) + call);
        return std::nullopt;
    }
    nlohmann::json body = parse_outside_json(result->body);
    if (body.is_discarded()) {
        write_log(said + "parse error invalid JSON" + call);
        return std::nullopt;
    }
    return body;
}

}  // namespace quendal
