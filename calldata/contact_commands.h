#pragma once

#include <expected>
#include <string>

#include <QCoroTask>

#include "core/app_handle.h"

namespace quendal {

// The pages' contact requests to the service. Each resolves with the service's answer text unchanged
// (the page parses it) or one error text.
using ContactResult = std::expected<std::string, std::string>;

QCoro::Task<ContactResult> search_contacts(AppHandle app, std::string query);
QCoro::Task<ContactResult> get_caller_history(AppHandle app, std::string number);
QCoro::Task<ContactResult> get_integration_fields(AppHandle app);
QCoro::Task<ContactResult> save_contact(AppHandle app, std::string payload);

}  // namespace quendal
