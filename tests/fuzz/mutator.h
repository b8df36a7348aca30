#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quendal::fuzz {

// Makes mutants of seed inputs with a fixed-seed generator, so that a run with the same seeds and the
// same seed number makes the same inputs in the same order. Each mutant is one to four stacked edits:
// byte flips, inserted and deleted bytes, splices with another seed, nested brackets duplicated many
// levels deep, truncation, long repeats, invalid UTF-8 and tokens that sit on the edges of JSON
// numbers and of the list's tags.
class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<std::string> seeds, std::size_t max_size);

    std::string next();

private:
    void mutate_once(std::string& data);
    std::size_t below(std::size_t n);
    std::size_t position(const std::string& data);
    const std::string& any_seed();

    std::mt19937_64 random_;
    std::vector<std::string> seeds_;
    std::size_t max_size_;
};

}  // namespace quendal::fuzz
