#pragma once

#include <string>

#include "bench/bare_reference.h"
#include "tests/fake_service/fake_service.h"

namespace quendal::bench {

// A Chromium trace (the DevTools Tracing domain: frame scheduling, raster, the compositor's frames and
// their way to the display) of one ready-standby call of ours and of one navigation of the bare
// reference to our popup page, each in a program of its own with DevTools on, written as
// "ours.json" and "bare.json" into `dir` for reading in a trace viewer. Returns what failed, empty when
// nothing did.
std::string trace_paint_of_one_call(test::FakeService& service, const std::string& dir);

}  // namespace quendal::bench
