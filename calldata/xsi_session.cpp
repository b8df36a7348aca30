/*
 * Turns the signed-in session into XSI requests: the fields needed are copied out once under the
 * session's lock, and address and request are built from that copy, so the lock is not held while
 * a request is on its way.
 */
#include "calldata/xsi_session.h"

#include "core/app_state.h"
#include "core/http_client.h"

namespace quendal {

std::optional<XsiSession> copy_xsi_session(AppHandle app)
{
    return app.state->session.with([](const std::optional<Session>& s) -> std::optional<XsiSession> {
        if (!s)
            return std::nullopt;
        // Copies, since the session may change once the lock is released.
        return XsiSession{s->session_token, s->xsi_base_url, s->xsi_user_id, s->password};
    });
}

std::string xsi_user_root(const XsiSession& session)
{
    return session.xsi_base_url + "/v2.0/user/" + percent_encode(session.xsi_user_id);
}

XsiRequest make_xsi_request(const XsiSession& session, std::string method, std::string url)
{
    return XsiRequest{.session_token = session.session_token,
                      .method = std::move(method),
                      .xsi_user = session.xsi_user_id,
                      .password = session.password,
                      .url = std::move(url),
                      .body = std::nullopt};
}

}  // namespace quendal
