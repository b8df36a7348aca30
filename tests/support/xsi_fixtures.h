#pragma once

#include <string>

#include "tests/support/temp_home.h"

namespace quendal::test {

// The text of a real-shaped XSI answer kept under tests/data/xsi/ (for the unit tests, which know
// the source folder).
inline std::string xsi_fixture(const std::string& name)
{
    return read_file(std::string(QUENDAL_SOURCE_DIR) + "/tests/data/xsi/" + name);
}

}  // namespace quendal::test
