#include "tests/fuzz/mutator.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quendal::fuzz {

namespace {

// Texts the parsers treat specially: number edges, JSON literals and the tags of an XSI calls list.
constexpr std::array<std::string_view, 34> kTokens = {
    "0",
    "-1",
    "-0",
    "1e400",
    "-1e400",
    "1.5",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "4294967296",
    "null",
    "true",
    "false",
    "\"\"",
    "{}",
    "[]",
    "\"\\u0000\"",
    "\"\\ud800\"",
    "\"\\udc00\\ud800\"",
    ",",
    ":",
    "\"lifecycle\"",
    "\"calls\"",
    "<callId>",
    "</callId>",
    "<call>",
    "</call>",
    "</xsi:call>",
    "<extTrackingId>",
    "<address>",
    "tel:+",
    "callhalf-",
};

// Byte sequences that are not UTF-8: a lone continuation byte, overlong forms, a surrogate, bytes that
// never occur, a cut multi-byte sequence and a code point beyond U+10FFFF.
constexpr std::array<std::string_view, 8> kInvalidUtf8 = {
    "\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xff", "\xfe", "\xe2\x82", "\xf4\x90\x80\x80",
};

constexpr std::string_view kOpeners = "[{<";

}  // namespace

Mutator::Mutator(std::uint64_t seed, std::vector<std::string> seeds, std::size_t max_size)
    : random_(seed), seeds_(std::move(seeds)), max_size_(max_size)
{
    if (seeds_.empty())
        seeds_.emplace_back();
}

std::size_t Mutator::below(std::size_t n)
{
    return n == 0 ? 0 : static_cast<std::size_t>(random_() % n);
}

std::size_t Mutator::position(const std::string& data)
{
    return below(data.size() + 1);
}

const std::string& Mutator::any_seed()
{
    return seeds_[below(seeds_.size())];
}

std::string Mutator::next()
{
    std::string data = any_seed();
    const std::size_t edits = 1 + below(4);
    for (std::size_t i = 0; i < edits; ++i)
        mutate_once(data);
    if (data.size() > max_size_)
        data.resize(max_size_);
    return data;
}

void Mutator::mutate_once(std::string& data)
{
    switch (below(11)) {
        case 0:  // flip one bit
            if (!data.empty())
                data[below(data.size())] ^= static_cast<char>(1u << below(8));
            break;
        case 1:  // set a byte to any value
            if (!data.empty())
                data[below(data.size())] = static_cast<char>(below(256));
            break;
        case 2:  // insert a few random bytes
        {
            std::string bytes(1 + below(4), '\0');
            for (char& c : bytes)
                c = static_cast<char>(below(256));
            data.insert(position(data), bytes);
            break;
        }
        case 3:  // delete a range
            if (!data.empty()) {
                const std::size_t at = below(data.size());
                data.erase(at, 1 + below(std::min<std::size_t>(data.size() - at, 64)));
            }
            break;
        case 4:  // splice: our head with another seed's tail
        {
            const std::string& other = any_seed();
            data = data.substr(0, position(data)) + other.substr(below(other.size() + 1));
            break;
        }
        case 5:  // copy a range of another seed into this one
        {
            const std::string& other = any_seed();
            const std::size_t from = below(other.size() + 1);
            data.insert(position(data), other.substr(from, below(other.size() - from + 1)));
            break;
        }
        case 6:  // nest: wrap the text from an opening bracket on in copies of itself, many levels deep
        {
            std::vector<std::size_t> openers;
            for (std::size_t i = 0; i < data.size(); ++i)
                if (kOpeners.find(data[i]) != std::string_view::npos)
                    openers.push_back(i);
            const std::size_t depth = std::size_t{1} << below(14);
            if (openers.empty()) {
                data = std::string(depth, '[') + data + std::string(depth, ']');
                break;
            }
            const std::size_t at = openers[below(openers.size())];
            const char open = data[at];
            const char close = open == '[' ? ']' : open == '{' ? '}' : '>';
            // An object needs a key before a nested value, a tag a name.
            const std::string head = open == '[' ? "[" : open == '{' ? "{\"a\":" : "<callId>";
            const std::string tail = open == '<' ? std::string("</callId>") : std::string(1, close);
            std::string opened;
            std::string closed;
            for (std::size_t i = 0; i < depth && opened.size() < max_size_; ++i) {
                opened += head;
                closed += tail;
            }
            data = data.substr(0, at) + opened + data.substr(at) + closed;
            break;
        }
        case 7:  // truncate
            data.resize(below(data.size() + 1));
            break;
        case 8:  // repeat a short range many times
        {
            if (data.empty())
                break;
            const std::size_t at = below(data.size());
            const std::string piece = data.substr(at, 1 + below(std::min<std::size_t>(data.size() - at, 16)));
            const std::size_t times = std::size_t{1} << below(17);
            std::string repeated;
            repeated.reserve(std::min(piece.size() * times, max_size_));
            for (std::size_t i = 0; i < times && repeated.size() < max_size_; ++i)
                repeated += piece;
            data.insert(at, repeated);
            break;
        }
        case 9:  // invalid UTF-8, often inside a string
            data.insert(position(data), kInvalidUtf8[below(kInvalidUtf8.size())]);
            break;
        default:  // a token on an edge
            data.insert(position(data), kTokens[below(kTokens.size())]);
            break;
    }
}

}  // namespace quendal::fuzz
