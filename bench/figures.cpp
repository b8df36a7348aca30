/*
 * Turns raw samples into the figures of a benchmark report: percentiles, ratios of our medians to
 * the bare ones, verdicts against limits, and a padded text table. samples() drops the rounds
 * without a figure, percentile() gives the medians, and median_ratio() applies both to the whole
 * run and to each range from split_blocks(). Missing data travels as an empty optional and ends up
 * as "?" or "no samples" in the texts.
 */
#include "bench/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace quendal::bench {

std::optional<double> percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    // For five samples, p 50 gives ceil(2.5) = 3, the third smallest. The clamp makes p 0 the
    // smallest sample and keeps the index inside the vector.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string yes_no(bool met)
{
    return met ? "yes" : "NO";
}

std::string distribution(const std::vector<double>& samples)
{
    if (samples.empty())
        return "no samples";
    return "p50 " + fixed(*percentile(samples, 50), 0) + " / p95 " + fixed(*percentile(samples, 95), 0) + " / max " +
           fixed(*percentile(samples, 100), 0) + " ms (n=" + std::to_string(samples.size()) + ")";
}

std::vector<double> samples(const Rounds& rounds)
{
    std::vector<double> out;
    for (const auto& round : rounds)
        if (round)
            out.push_back(*round);
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> split_blocks(std::size_t count, int blocks)
{
    // Zero or negative blocks give n = 0, so the loop with its division by n does not run; capping
    // n at count leaves no block empty.
    const std::size_t n = std::min(count, static_cast<std::size_t>(std::max(blocks, 0)));
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t begin = 0;
    for (std::size_t b = 0; b < n; ++b) {
        // Seven rounds in three blocks: 7 / 3 = 2 with remainder 1, so the sizes are 3, 2 and 2.
        const std::size_t size = count / n + (b < count % n ? 1 : 0);
        out.emplace_back(begin, begin + size);
        begin += size;
    }
    return out;
}

namespace {

// The ratio over the rounds [begin, end), each side's median taken from its own samples there. The
// bounds are cut to each side's length, so a shorter side adds fewer samples or none. A bare
// median of zero or less gives nothing, which also keeps the division defined.
std::optional<double> ratio_of_medians(const Rounds& ours, const Rounds& bare, std::size_t begin, std::size_t end)
{
    const auto part = [&](const Rounds& side) {
        const auto stop = side.begin() + static_cast<std::ptrdiff_t>(std::min(end, side.size()));
        const auto start = side.begin() + static_cast<std::ptrdiff_t>(std::min(begin, side.size()));
        return percentile(samples(Rounds(start, stop)), 50);
    };
    const auto our_median = part(ours);
    const auto bare_median = part(bare);
    if (!our_median || !bare_median || *bare_median <= 0)
        return std::nullopt;
    return *our_median / *bare_median;
}

}  // namespace

std::optional<RatioSpread> median_ratio(const Rounds& ours, const Rounds& bare, int blocks)
{
    const std::size_t rounds = std::max(ours.size(), bare.size());
    const auto whole = ratio_of_medians(ours, bare, 0, rounds);
    if (!whole)
        return std::nullopt;
    RatioSpread spread{.whole = *whole, .low = *whole, .high = *whole};
    for (const auto& [begin, end] : split_blocks(rounds, blocks)) {
        const auto ratio = ratio_of_medians(ours, bare, begin, end);
        if (!ratio)
            continue;
        // The first block replaces the starting value, because the whole run's ratio need not lie
        // within the range of the blocks. When no block gives a ratio, low and high stay at the
        // whole and blocks stays 0.
        spread.low = spread.blocks == 0 ? *ratio : std::min(spread.low, *ratio);
        spread.high = spread.blocks == 0 ? *ratio : std::max(spread.high, *ratio);
        ++spread.blocks;
    }
    return spread;
}

std::string ratio_text(const std::optional<RatioSpread>& ratio)
{
    if (!ratio)
        return "?";
    return fixed(ratio->whole, 2) + " x (blocks " + fixed(ratio->low, 2) + "-" + fixed(ratio->high, 2) +
           ", n=" + std::to_string(ratio->blocks) + ")";
}

std::string meets_ratio(const Rounds& ours, const std::optional<RatioSpread>& ratio, double limit, double p95_limit)
{
    const std::vector<double> our_samples = samples(ours);
    if (!ratio || our_samples.empty())
        return "?";
    const double p50 = *percentile(our_samples, 50);
    const double p95 = *percentile(our_samples, 95);
    // The second check is on our own spread: with a p50 of 10 and a p95_limit of 1.5, a p95 of 15
    // still passes and 16 does not.
    return yes_no(ratio->whole <= limit && p95 <= p95_limit * p50);
}

std::optional<double> cost_per_step(const std::vector<int>& counts, const std::vector<double>& figures)
{
    if (counts.size() < 2 || figures.size() != counts.size() || counts.back() == counts.front())
        return std::nullopt;
    // Only the two ends enter: 100 at count 1 and 240 at count 8 give 140 / 7 = 20 per step.
    return (figures.back() - figures.front()) / static_cast<double>(counts.back() - counts.front());
}

std::string format_table(const std::vector<Row>& rows)
{
    constexpr std::size_t kColumns = 6;
    // Points into the row instead of copying its texts, so the row must outlive the array.
    const auto cells_of = [](const Row& row) {
        return std::array<const std::string*, kColumns>{&row.what,  &row.ours,   &row.bare,
                                                        &row.ratio, &row.target, &row.met};
    };
    std::vector<Row> all{{"measure", "ours", "bare reference", "ours / bare", "target", "met"}};
    all.insert(all.end(), rows.begin(), rows.end());
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : all) {
        const auto cells = cells_of(row);
        for (std::size_t i = 0; i < kColumns; ++i)
            width[i] = std::max(width[i], cells[i]->size());
    }
    std::string out;
    for (std::size_t r = 0; r < all.size(); ++r) {
        const auto cells = cells_of(all[r]);
        for (std::size_t i = 0; i < kColumns; ++i)
            out += "| " + *cells[i] + std::string(width[i] - cells[i]->size(), ' ') + " ";
        out += "|\n";
        if (r == 0) {
            // Two dashes more than the width, for the space on each side of a cell.
            for (std::size_t w : width)
                out += "|" + std::string(w + 2, '-');
            out += "|\n";
        }
    }
    return out;
}

}  // namespace quendal::bench
