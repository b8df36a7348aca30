#pragma once

#include <QCoroTask>

#include "core/app_handle.h"
#include "core/session.h"

namespace quendal {

// Keeps a session the service has just granted: the password goes into the vault under the
// session's XSI account (when `store_password` is set and a vault exists; a vault failure is logged
// and the sign-in still counts, also when the vault does not answer in time), the session file is
// written, and the session becomes the one held. Both the sign-in and the stream's silent
// re-authentication end with this step.
QCoro::Task<> store_signed_in_session(AppHandle app, Session session, bool store_password);

}  // namespace quendal
