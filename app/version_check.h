#pragma once

#include <string>
#include <string_view>

namespace quendal {

// Compares "last_version.txt" in `data_dir` (trimmed; missing counts as empty) with `version`. On a
// change it logs the change, removes the webview's data folder (`webview_data_dir`: the profile keeps its
// storage and cache there, so this must run before any webview exists) and records the new version.
// Returns whether the version changed.
bool check_version_change(const std::string& data_dir, std::string_view version);

}  // namespace quendal
