#pragma once

#include <string>

#include <QByteArray>

namespace quendal::test {

// A whole answer of the service as a test's fake service sends it: the file `name` of
// tests/data/service/, without its last line end. Fails the test when the file cannot be read.
QByteArray service_answer(const std::string& name);
// A real-shaped XSI answer: the file `name` of tests/data/xsi/, read the same way.
QByteArray xsi_answer(const std::string& name);

}  // namespace quendal::test
