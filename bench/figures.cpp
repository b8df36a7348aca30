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
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string distribution(const std::vector<double>& samples)
{
    if (samples.empty())
        return "no samples";
    return "p50 " + fixed(*percentile(samples, 50), 0) + " / p95 " + fixed(*percentile(samples, 95), 0) + " / max " +
           fixed(*percentile(samples, 100), 0) + " ms (n=" + std::to_string(samples.size()) + ")";
}

std::string meets_latency(const std::vector<double>& samples, double p50_limit)
{
    if (samples.empty())
        return "?";
    const double p50 = *percentile(samples, 50);
    const double p95 = *percentile(samples, 95);
    return p50 < p50_limit && p95 < 2 * p50 ? "yes" : "NO";
}

std::string format_table(const std::vector<Row>& rows)
{
    std::vector<Row> all{{"measure", "ours", "bare reference", "target", "met"}};
    all.insert(all.end(), rows.begin(), rows.end());
    std::array<std::size_t, 5> width{};
    for (const Row& row : all) {
        const std::array<const std::string*, 5> cells{&row.what, &row.ours, &row.bare, &row.target, &row.met};
        for (std::size_t i = 0; i < cells.size(); ++i)
            width[i] = std::max(width[i], cells[i]->size());
    }
    std::string out;
    for (std::size_t r = 0; r < all.size(); ++r) {
        const Row& row = all[r];
        const std::array<const std::string*, 5> cells{&row.what, &row.ours, &row.bare, &row.target, &row.met};
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            line += "| " + *cells[i] + std::string(width[i] - cells[i]->size(), ' ') + " ";
        }
        out += line + "|\n";
        if (r == 0) {
            std::string rule;
            for (std::size_t w : width)
                rule += "|" + std::string(w + 2, '-');
            out += rule + "|\n";
        }
    }
    return out;
}

}  // namespace quendal::bench
