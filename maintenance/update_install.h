#pragma once

#include <expected>
#include <string>
#include <vector>

#include <QCoroTask>

namespace quendal {

// Where a release package puts the program, below the prefix it was unpacked into: the folder holds
// the executable and is the program's own, so an update may replace it whole.
inline constexpr const char* kProgramFolder = "lib/quendal";

// The program's own folder for the executable at `executable_path`, when an update may replace it:
// the folder is "{prefix}/lib/quendal" as a release package lays it out, it is not the system's
// package under /usr (the system's package manager updates that one), and this user may replace it.
// Otherwise the error text says why (a build tree or a copy put elsewhere by hand is not replaced
// either). Asked before anything is downloaded, and again by the install.
std::expected<std::string, std::string> replaceable_program_folder(const std::string& executable_path);

// The staging folders (".quendal-update-*") that updates left beside the program's folder of
// `executable_path`, removed; answers the paths removed.
std::vector<std::string> remove_update_staging_folders(const std::string& executable_path);

// Unpacks a verified release package (.tar.gz of the install tree) next to the program's folder and
// swaps the package's "lib/quendal" folder in for it in one atomic rename, so the folder is always
// either the old program or the new one. The old files are removed afterwards; the running process
// keeps its open copy. On any error the program's folder is left as it was.
QCoro::Task<std::expected<void, std::string>> install_update_package(std::string package, std::string executable_path);

}  // namespace quendal
