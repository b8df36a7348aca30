/*
 * Sets a session down as one JSON record, member by member, and hands the text to the state-file
 * writer.
 */
#include "app/session_file.h"

#include <nlohmann/json.hpp>

#include "app/data_dir.h"

namespace quendal {

std::optional<Session> load_session(platform::Vault&)
{
    return std::nullopt;
}

void save_session(const Session& session)
{
    // An `ordered_json` keeps its members in the order they are assigned, so the file lists them
    // as below rather than alphabetically.
    nlohmann::ordered_json record;
    record["session_token"] = session.session_token;
    record["user_id"] = session.user_id;
    record["extension"] = session.extension;
    record["group_id"] = session.group_id;
    record["company_id"] = session.company_id;
    record["xsi_base_url"] = session.xsi_base_url;
    record["expires_at"] = session.expires_at;
    record["xsi_user_id"] = session.xsi_user_id;
    record["use_websocket"] = session.use_websocket;
    record["websocket_url"] = session.websocket_url;
    record["auth_method"] = session.auth_method;
    (void)write_state_file(data_file("session.json"), record.dump(2));
}

}  // namespace quendal
