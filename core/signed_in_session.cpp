/*
 * Puts a new session into the vault, the file and the shared state, in that order; the move into
 * the state comes last because the earlier steps still read the session.
 */
#include "core/signed_in_session.h"

#include <utility>

#include "core/app_state.h"
#include "core/session_file.h"
#include "core/session_vault.h"

namespace quendal {

QCoro::Task<> store_signed_in_session(AppHandle app, Session session, bool store_password)
{
    if (store_password && app.vault)
        (void)co_await vault_set_password(*app.vault, session.xsi_user_id, session.password);
    save_session(app.state->data_dir, session);
    app.state->session.set(std::move(session));
}

}  // namespace quendal
