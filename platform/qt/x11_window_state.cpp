/*
 * Sets or clears the skip-taskbar and skip-pager states of an X11 window by two routes: rewriting
 * the window's own state property, or sending a request to the root window. Both entry points run
 * through one function that finds the connection, looks up the atoms, takes the chosen routes and
 * flushes; they differ only in the routes they pick. Nothing is kept between calls.
 */
#include "platform/qt/x11_window_state.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

namespace quendal::platform {

namespace {

constexpr std::uint32_t kRemove = 0;
constexpr std::uint32_t kAdd = 1;
// The request comes from a normal application, not from a pager.
constexpr std::uint32_t kFromApplication = 1;

// xcb hands replies over as malloc'd memory, so they must be released with free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_connection_t* x11_connection()
{
    // Null before the application object exists and on platforms other than X11, which turns the
    // whole request into a no-op.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Blocks for a round trip to the X server; a failed lookup gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct StateAtoms {
    xcb_atom_t state;
    xcb_atom_t skip_taskbar;
    xcb_atom_t skip_pager;
};

StateAtoms state_atoms(xcb_connection_t* connection)
{
    return {atom(connection, "_NET_WM_STATE"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
            atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
}

std::vector<xcb_atom_t> property_states(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state)
{
    // The last argument counts 32-bit units, so at most 1024 atoms are read.
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes hold two 4-byte atoms.
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t)};
}

void write_property(xcb_connection_t* connection, xcb_window_t window, const StateAtoms& atoms, bool skip)
{
    std::vector<xcb_atom_t> states = property_states(connection, window, atoms.state);
    // Dropping both states first keeps a repeated call from listing them twice, while the window's
    // other states survive the replacement below.
    std::erase_if(states, [&](xcb_atom_t a) { return a == atoms.skip_taskbar || a == atoms.skip_pager; });
    if (skip) {
        states.push_back(atoms.skip_taskbar);
        states.push_back(atoms.skip_pager);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
}

void ask_window_manager(xcb_connection_t* connection, xcb_window_t window, const StateAtoms& atoms, bool skip)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.state;
    message.data.data32[0] = skip ? kAdd : kRemove;
    // One message can change two states, so both travel together.
    message.data.data32[1] = atoms.skip_taskbar;
    message.data.data32[2] = atoms.skip_pager;
    message.data.data32[3] = kFromApplication;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

void apply(QWindow& window, bool skip, bool to_property, bool to_window_manager)
{
    xcb_connection_t* connection = x11_connection();
    if (!connection)
        return;
    const StateAtoms atoms = state_atoms(connection);
    // winId() creates the native window if there is none yet, so the id can be used at once.
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (to_property)
        write_property(connection, id, atoms, skip);
    if (to_window_manager)
        ask_window_manager(connection, id, atoms, skip);
    // xcb buffers requests; without the flush they could sit unsent until something else flushes
    // the connection.
    xcb_flush(connection);
}

}  // namespace

void set_skip_taskbar_and_pager(QWindow& window, bool skip)
{
    const bool on_screen = window.isVisible();
    apply(window, skip, !on_screen, on_screen);
}

void set_skip_taskbar_and_pager_while_mapping(QWindow& window, bool skip)
{
    apply(window, skip, true, true);
}

}  // namespace quendal::platform
