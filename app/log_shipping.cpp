/*
 * Uploads the tail of the local log to the log service and keeps count of the lines the service
 * has taken. The timed loop and `send_logs_now` both end in `ship_logs`, which gets the lines past
 * the stored offset from `next_batch`, posts them as one JSON body and moves the offset on a 2xx
 * status alone. That offset counts lines, not bytes, and `ship_start` fits it to the present
 * length of the log. A 401 sets `log_ship_refused`, which stops the loop's uploads but not a
 * manual one.
 */
#include "app/log_shipping.h"

#include "context/identity.h"
#include "core/app_state.h"
#include "core/data_dir.h"
#include "core/http_client.h"
#include "core/json_fields.h"
#include "core/local_log.h"
#include "core/service_endpoints.h"
#include "core/settings_file.h"
#include "core/tasks.h"
#include "platform/clock.h"

namespace quendal {

namespace {

using namespace std::chrono_literals;

struct Batch {
    std::string body;  // the LogBatch as compact JSON
    // Length of the whole log when the batch was cut, not of the batch. It becomes the next
    // offset, so lines written while the upload runs are left for the next shipment.
    std::uint64_t total = 0;
    std::uint64_t new_lines = 0;
};

// The batch to send, or nothing when there is nothing new.
std::optional<Batch> next_batch(std::uint64_t offset)
{
    const std::string text = read_state_file(log_path()).value_or("");
    const auto lines = split_log_lines(text);
    const std::uint64_t total = lines.size();
    if (total == 0)
        return std::nullopt;
    const std::uint64_t start = ship_start(total, offset);
    if (start == total)
        return std::nullopt;
    std::string logs;
    for (std::uint64_t i = start; i < total; ++i) {
        if (i > start)
            logs += '\n';
        // The writer keeps secrets out of the log; this keeps any that slipped in out of the service.
        logs += redact_secrets(lines[i]);
    }
    nlohmann::json batch = nlohmann::json::object();
    batch["logs"] = std::move(logs);
    batch["os"] = kPlatformOsName;
    batch["version"] = std::string(kVersion);
    // The replace handler swaps invalid UTF-8 in a log line for a substitute character; the
    // default handler would throw and no batch would be built.
    return Batch{batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), total, total - start};
}

}  // namespace

std::uint64_t ship_start(std::uint64_t total, std::uint64_t offset)
{
    const std::uint64_t floor = total >= kShipWindowLines ? total - kShipWindowLines : 0;
    // With 2500 lines the window starts at 500: offset 600 stays 600, offset 100 becomes 500, and
    // 2600 falls back to 500. Offset 2500 is kept and equals the total, which `next_batch` reads
    // as nothing new.
    return (offset >= floor && offset <= total) ? offset : floor;
}

std::string log_upload_offset_path(const std::string& data_dir)
{
    return data_file(data_dir, "log_upload_offset.txt");
}

void save_log_upload_offset(const std::string& data_dir, std::uint64_t count)
{
    write_state_file(log_upload_offset_path(data_dir), std::to_string(count));
}

QCoro::Task<std::expected<void, std::string>> ship_logs(AppHandle app, std::string token)
{
    const auto batch = next_batch(app.state->log_upload_offset.get());
    if (!batch)
        co_return std::expected<void, std::string>{};

    HttpRequest request = signed_request("POST", service_url(build_settings_of(app), service_endpoints::kLog), token,
                                         service_endpoints::kLog.limit, batch->body);
    request.headers.emplace_back("Content-Type", "application/json");
    auto client = build_http_client(build_settings_of(app));
    const auto result = co_await client->send(std::move(request));
    if (!result) {
        write_log("LOGS SHIP ERROR: " + result.error().message);
        co_return std::unexpected("Log upload failed: " + result.error().message);
    }
    const int status = result->status;
    if (status >= 200 && status <= 299) {
        app.state->log_upload_offset.set(batch->total);
        save_log_upload_offset(app.state->data_dir, batch->total);
        write_log("LOGS SHIPPED: status=" + std::to_string(status) + " new_lines=" + std::to_string(batch->new_lines) +
                  " offset=" + std::to_string(batch->total));
        co_return std::expected<void, std::string>{};
    }
    // The offset stays put, so the next shipment starts from the same lines, as far as they still
    // lie in the window.
    write_log("LOGS SHIPPED: status=" + std::to_string(status) + " new_lines=" + std::to_string(batch->new_lines) +
              " (NOT advancing offset)");
    if (status == 401) {
        app.state->log_ship_refused.store(true);
        write_log("LOGS: the server refused the session token; log shipping stops until the next sign-in");
    }
    co_return std::unexpected("Log upload failed (HTTP " + std::to_string(status) + ")");
}

QCoro::Task<> log_ship_loop(AppHandle app)
{
    co_await app.clock->sleep(30s);
    for (;;) {
        // Read anew each round, so a sign-in or sign-out takes effect at the next round without
        // restarting the loop.
        const std::string token = session_token(app);
        if (!token.empty()) {
            // The upload runs as its own task, so the loop does not wait for it. The lambda takes
            // its values as parameters because a coroutine keeps those in its frame; captures
            // would be gone with the temporary lambda.
            if (!current_settings(app.state->data_dir).remote_logs)
                write_log("LOGS: skipping automatic ship (remote_logs setting is off)");
            else if (!app.state->log_ship_refused.load())
                spawn_task("ship_logs", [](AppHandle app, std::string token) -> QCoro::Task<> {
                    (void)co_await ship_logs(app, std::move(token));
                }(app, token));
        }
        co_await app.clock->sleep(300s);
    }
}

QCoro::Task<std::expected<void, std::string>> send_logs_now(AppHandle app)
{
    const std::string token = session_token(app);
    if (token.empty())
        co_return std::unexpected(std::string("Not logged in"));
    co_return co_await ship_logs(app, token);
}

}  // namespace quendal
