/*
 * Seeds the shared state with start-up values and turns the stored shipped-line text into a count.
 */
#include "core/app_state.h"

#include "core/text.h"

namespace quendal {

AppState::AppState(std::string data_folder, std::optional<Session> loaded_session, std::uint64_t now,
                   std::uint64_t shipped_lines)
    : data_dir(std::move(data_folder)),
      started_at(now),
      session(std::move(loaded_session)),
      log_upload_offset(shipped_lines)
{}

std::uint64_t parse_upload_offset(std::string_view text)
{
    // Callers cannot tell unreadable text from a stored "0".
    return parse_unsigned_text(text).value_or(0);
}

}  // namespace quendal
