/*
 * Reads JSON text in two passes. The first builds nothing: a SAX reader only counts the objects
 * and arrays that are open and stops the parse when they nest too deep. Only text that passes it
 * and fits the size limit reaches the second parse, which builds the value and turns bad syntax
 * into a discarded one.
 */
#include "platform/outside_json.h"

namespace quendal {

namespace {

// Counts the nesting while the parser reads; answering false stops the parse at once.
class DepthWatch final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    // Tells a stop for depth from a stop for bad syntax, which also ends the parse but leaves this
    // false.
    bool too_deep = false;

private:
    bool enter()
    {
        // Depth 64 still passes and the 65th container open at once stops the parse; siblings
        // already closed no longer count.
        if (++depth_ > kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        return true;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
};

}  // namespace

bool within_json_depth(std::string_view text)
{
    DepthWatch watch;
    (void)nlohmann::json::sax_parse(text.begin(), text.end(), &watch, nlohmann::json::input_format_t::json,
                                    /*strict=*/true);
    return !watch.too_deep;
}

nlohmann::json parse_outside_json(std::string_view text, std::size_t max_bytes)
{
    if (text.size() > max_bytes || !within_json_depth(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace quendal
