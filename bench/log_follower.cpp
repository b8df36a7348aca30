/*
 * Keeps a growing copy of a log file in memory and searches it for counts, numbers and time
 * stamps. The follower's searches go through text(), which first reads the bytes beyond offset_,
 * so polling reads only what was appended. The free functions at the end work on a log text handed
 * to them instead.
 */
#include "bench/log_follower.h"

#include <filesystem>
#include <fstream>

#include <QDateTime>
#include <QString>

namespace quendal::bench {

const std::string& LogFollower::text()
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    // A file that does not exist or cannot be examined leaves the text read so far as the answer.
    if (ec)
        return text_;
    if (size < offset_) {
        text_.clear();
        offset_ = 0;
    }
    if (size == offset_)
        return text_;
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string piece(size - offset_, '\0');
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // Only the bytes really read move the offset, so after a short read the next call goes on from
    // there.
    piece.resize(static_cast<std::size_t>(in.gcount()));
    offset_ += piece.size();
    text_ += piece;
    return text_;
}

std::size_t LogFollower::count(const std::string& needle)
{
    const std::string& all = text();
    std::size_t n = 0;
    // Matches do not overlap: "aa" is counted twice in "aaaa".
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size()))
        ++n;
    return n;
}

namespace {

// Digits that end the text may be cut short: "12" could still become "123", so a number counts
// only once another character follows it.
std::optional<std::int64_t> number_at(const std::string& all, std::size_t start)
{
    const auto end = all.find_first_not_of("0123456789", start);
    if (end == std::string::npos || end == start)
        return std::nullopt;  // the line is still being written
    return std::stoll(all.substr(start, end - start));
}

}  // namespace

std::optional<std::int64_t> LogFollower::number_after(const std::string& prefix)
{
    const std::string& all = text();
    const auto at = all.find(prefix);
    return at == std::string::npos ? std::nullopt : number_at(all, at + prefix.size());
}

std::optional<std::int64_t> LogFollower::number_on_line(const std::string& line_start, const std::string& key)
{
    const std::string& all = text();
    const auto line = all.find("] " + line_start);
    if (line == std::string::npos)
        return std::nullopt;
    const auto line_end = all.find('\n', line);
    const auto at = all.find(key, line);
    // A key past the line's newline belongs to a later line. While the newline is still missing,
    // line_end is npos and this test lets the key through.
    if (at == std::string::npos || at > line_end)
        return std::nullopt;
    return number_at(all, at + key.size());
}

std::optional<double> logged_at(const std::string& log, const std::string& line_start)
{
    const std::size_t at = log.find("] " + line_start);
    if (at == std::string::npos)
        return std::nullopt;
    const std::size_t open = log.rfind('[', at);
    if (open == std::string::npos)
        return std::nullopt;
    // `at` is the closing bracket, so with '[' at 10 and ']' at 34 this takes the 23 characters
    // from 11 on, the length of the format.
    const QDateTime stamp = QDateTime::fromString(QString::fromStdString(log.substr(open + 1, at - open - 1)),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!stamp.isValid())
        return std::nullopt;
    return static_cast<double>(stamp.toMSecsSinceEpoch());
}

std::string line_from(const std::string& log, const std::string& line_start)
{
    const std::size_t at = log.find("] " + line_start);
    if (at == std::string::npos)
        return {};
    const std::size_t end = log.find('\n', at);
    if (end == std::string::npos)
        return {};  // still being written
    // The 2 skips the "] " that the search matched in front of the line's text.
    return log.substr(at + 2, end - at - 2);
}

}  // namespace quendal::bench
