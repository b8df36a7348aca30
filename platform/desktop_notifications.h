#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

namespace quendal::platform {

enum class NotificationUrgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

// A button of a notification: the key the program gets back when it is pressed, and its label.
struct NotificationAction {
    std::string key;
    std::string label;
};

// What a notification shows and how the desktop treats it.
struct Notification {
    std::string summary;
    std::string body;
    // The kind of event ("call.incoming"), for the desktop's own sorting and rules.
    std::string category;
    NotificationUrgency urgency = NotificationUrgency::Normal;
    // The program's desktop file id, so the desktop shows the program's name and settings.
    std::string desktop_entry;
    // The program makes its own sound (the popup rings), so the desktop plays none.
    bool suppress_sound = false;
    std::string app_icon;
    // Stays until it is closed, rather than going after the desktop's usual time.
    bool stays = false;
    // Offered only where the desktop can show buttons.
    std::vector<NotificationAction> actions;
};

// The program's own handle of a posted notification, the same whichever desktop service shows it.
using NotificationId = std::uint32_t;

// The desktop's notifications: post, replace and close, the buttons pressed and the notifications
// the user or the desktop closed, what the desktop can show, and whether it holds banners back (do
// not disturb). A missing or refusing desktop service makes every call fail with a text; it is
// logged once, not on every call.
class DesktopNotifications {
public:
    using ActionHandler = std::function<void(NotificationId id, const std::string& action_key)>;
    using ClosedHandler = std::function<void(NotificationId id)>;

    virtual ~DesktopNotifications() = default;

    // What the desktop's notification service says it can show ("actions", "body", ...); none when
    // there is no service or it does not say.
    virtual QCoro::Task<std::vector<std::string>> capabilities() = 0;
    virtual QCoro::Task<std::expected<NotificationId, std::string>> post(Notification notification) = 0;
    // Shows `notification` in the place of the one posted as `id`, which keeps its handle.
    virtual QCoro::Task<std::expected<void, std::string>> replace(NotificationId id, Notification notification) = 0;
    virtual QCoro::Task<std::expected<void, std::string>> close(NotificationId id) = 0;
    // Whether the desktop holds notification banners back; nothing when it cannot be found out.
    virtual QCoro::Task<std::optional<bool>> do_not_disturb() = 0;

    virtual void on_action(ActionHandler handler) = 0;
    virtual void on_closed(ClosedHandler handler) = 0;
};

}  // namespace quendal::platform
