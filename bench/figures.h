#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendal::bench {

// The nearest-rank percentile (`p` in 0..100) of the samples; nothing for no samples.
std::optional<double> percentile(std::vector<double> samples, double p);

// "p50 12 / p95 20 / max 31 ms (n=40)", or "no samples".
std::string distribution(const std::vector<double>& samples);

// One side's figure in each round of an interleaved run, in the order taken; nothing where the round
// gave no sample (a call that never reported, or took another road than the one measured).
using Rounds = std::vector<std::optional<double>>;

// The samples that the rounds gave, in order.
std::vector<double> samples(const Rounds& rounds);

// `count` rounds split into at most `blocks` consecutive blocks of near-equal size (the first ones
// one round longer when it does not divide), as [begin, end) index ranges; none for no rounds.
std::vector<std::pair<std::size_t, std::size_t>> split_blocks(std::size_t count, int blocks);

// A ratio of two sides of one interleaved run: our median over the bare median, over the whole run,
// and the lowest and highest of the same ratio taken in each block of consecutive rounds. A block in
// which either side gave no sample is left out.
struct RatioSpread {
    double whole = 0;
    double low = 0;
    double high = 0;
    int blocks = 0;  // blocks that gave a ratio
};
std::optional<RatioSpread> median_ratio(const Rounds& ours, const Rounds& bare, int blocks);

// "1.32 x (blocks 1.20-1.45, n=5)", or "?" when there is no ratio.
std::string ratio_text(const std::optional<RatioSpread>& ratio);

// Whether our median is at most `limit` times the bare one (over the whole run) and our p95 at most
// `p95_limit` times our p50: "yes", "NO", or "?" when either side has no sample.
std::string meets_ratio(const Rounds& ours, const std::optional<RatioSpread>& ratio, double limit, double p95_limit);

// The cost of each step beyond the first of a series measured at `counts` (e.g. 1, 2, 4, 8 popups)
// with `figures` at each: (last - first) / (last count - first count); nothing for fewer than two.
std::optional<double> cost_per_step(const std::vector<int>& counts, const std::vector<double>& figures);

// One line of the printed table.
struct Row {
    std::string what;
    std::string ours;
    std::string bare;
    std::string ratio;
    std::string target;
    std::string met;
};

// The rows as a plain-text table with a header line, columns padded to their widest cell.
std::string format_table(const std::vector<Row>& rows);

std::string fixed(double value, int decimals);

// "yes" or "NO".
std::string yes_no(bool met);

}  // namespace quendal::bench
