/*
 * Starts the fake service and the fake XSI server, points the settings at them, and builds the
 * session with which a test signs in.
 */
#include "tests/support/xsi_peers.h"

namespace quendal::test {

XsiPeers::XsiPeers(bool through_proxy)
{
    // Both listen first, because the settings below are filled from their addresses.
    service.listen();
    xsi.listen();
    relay_xsi_proxy(service, xsi);
    // Begins with the build's settings; those not replaced below keep their built values.
    context.settings = build_settings();
    context.settings.service_base_url = service.base_url().toStdString();
    context.settings.known_xsi_host = through_proxy ? xsi.host().toStdString() : "xsi.example.invalid";
    context.settings.filter_block_marker = "netfree.link/block";
    context.settings.default_sip_domain = "sip.example.org";
}

Session XsiPeers::session(const std::string& password) const
{
    Session s;
    s.session_token = "tok-123";
    s.user_id = "alice@example.com";
    s.xsi_user_id = "alice@example.com";
    s.xsi_base_url = xsi.base_url().toStdString();
    s.auth_method = password.empty() ? "oauth" : "password";
    s.password = password;
    return s;
}

void XsiPeers::sign_in(const std::string& password)
{
    state.session.set(session(password));
}

std::string XsiPeers::log() const
{
    return data_dir.log();
}

}  // namespace quendal::test
