#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendal::bench {

// The nearest-rank percentile (`p` in 0..100) of the samples; nothing for no samples.
std::optional<double> percentile(std::vector<double> samples, double p);

// "p50 12 / p95 20 / max 31 ms (n=40)", or "no samples".
std::string distribution(const std::vector<double>& samples);

// Whether the series' p50 is under `p50_limit` and its p95 under twice its p50: "yes", "NO" or "?".
std::string meets_latency(const std::vector<double>& samples, double p50_limit);

// One line of the printed table.
struct Row {
    std::string what;
    std::string ours;
    std::string bare;
    std::string target;
    std::string met;
};

// The rows as a plain-text table with a header line, columns padded to their widest cell.
std::string format_table(const std::vector<Row>& rows);

std::string fixed(double value, int decimals);

}  // namespace quendal::bench
