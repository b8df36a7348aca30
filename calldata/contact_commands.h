#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "app/app_handle.h"

namespace quendal {

// The command `search_contacts`: the service's search answer as JSON text.
QCoro::Task<std::expected<std::string, std::string>> search_contacts(AppHandle app, std::string query);

// The command `get_caller_history`: the service's history of a number as JSON text.
QCoro::Task<std::expected<std::string, std::string>> get_caller_history(AppHandle app, std::string number);

// The command `save_contact`: posts a contact save request (JSON text) and answers the service's reply.
QCoro::Task<std::expected<std::string, std::string>> save_contact(AppHandle app, std::string payload);

// The command `get_integration_fields`: the integration's field list as JSON text.
QCoro::Task<std::expected<std::string, std::string>> get_integration_fields(AppHandle app);

}  // namespace quendal
