#include "core/app_state.h"

#include "core/text.h"

namespace quendal {

AppState::AppState(std::optional<Session> loaded_session, std::uint64_t now, std::uint64_t shipped_lines)
    : session(std::move(loaded_session)), started_at(now), log_upload_offset(shipped_lines)
{}

std::uint64_t parse_upload_offset(std::string_view text)
{
    return parse_unsigned_text(text).value_or(0);
}

}  // namespace quendal
