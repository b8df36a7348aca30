/*
 * Turns a request path into the content type and body that a webview receives. The bytes come from
 * an AssetSource; an .html page then gets its setting tokens and nonce filled in and its policy
 * put into the head, while other files pass through unchanged. build_page_response does this for
 * one given nonce. prepare_page_response does it once with a unique mark in the nonce's place and
 * cuts the result at each mark, so that PreparedResponse only has to join the pieces around a real
 * nonce.
 */
#include "platform/qt/page_serving.h"

#include <array>
#include <utility>

#include <QByteArray>
#include <QRandomGenerator>
#include <QUrl>

#include "context/capabilities.h"
#include "context/content_security_policy.h"
#include "context/identity.h"

namespace quendal::platform {

namespace {

bool ends_with(std::string_view text, std::string_view tail)
{
    // The size test must come first: with a longer tail the subtraction would wrap round and
    // substr would throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with)
{
    // An empty string is found at every position, so the loop below would never end.
    if (what.empty())
        return;
    // The search goes on behind the inserted text, so a value that contains the token itself is
    // not expanded again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A setting may land in an attribute or in text; escaping keeps a value from ending either early.
// The policy goes into a double-quoted attribute and keeps its single quotes readable.
std::string html_escaped(std::string_view value, bool keep_single_quotes = false)
{
    std::string out;
    out.reserve(value.size());
    // A single pass over the input keeps the ampersand of an added entity from being escaped
    // again: "a<b" becomes "a&lt;b".
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += keep_single_quotes ? "'" : "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

// Places `element` as the first child of <head>; a page without a head gets one in front.
void insert_first_in_head(std::string& html, const std::string& element)
{
    // Folding changes ASCII letters only and keeps the length, so an offset found in the folded
    // copy is valid in `html` too.
    const std::string folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find("<head", at)) != std::string::npos) {
        // The character after the name tells <head> from <header>: there it is an 'e', and the
        // search moves on past that match.
        const char next = at + 5 < folded.size() ? folded[at + 5] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/')
            break;
        at += 5;
    }
    if (at == std::string::npos) {
        html.insert(0, "<head>" + element + "</head>");
        return;
    }
    const std::size_t close = folded.find('>', at);
    if (close == std::string::npos) {
        html.insert(0, "<head>" + element + "</head>");
        return;
    }
    html.insert(close + 1, element);
}

void fill_setting_tokens(std::string& html, const BuildSettings& s)
{
    const std::array<std::pair<std::string_view, std::string>, 11> tokens = {{
        {"{{service_base_url}}", s.service_base_url},
        {"{{service_host}}", s.service_host},
        {"{{service_origin}}", service_origin(s)},
        {"{{maker_site_host}}", s.maker_site_host},
        {"{{font_css_host}}", s.font_css_host},
        {"{{font_file_host}}", s.font_file_host},
        {"{{settings_portal_host}}", s.settings_portal_host},
        {"{{known_xsi_host}}", s.known_xsi_host},
        {"{{release_store_host}}", s.release_store_host},
        {"{{webview2_download_url}}", s.webview2_download_url},
        {"{{version}}", std::string(kVersion)},
    }};
    for (const auto& [token, value] : tokens)
        replace_all(html, token, html_escaped(value));
}

}  // namespace

AssetSource asset_source_of(const AssetTable& table)
{
    // The lambda holds its own copy of the table object, so the source does not refer back to the
    // caller's `table`.
    return AssetSource{
        .lookup = [table](std::string_view path) { return table.lookup(path); },
        .script_hash_sources = table.script_hash_sources(),
    };
}

std::string content_type_for(std::string_view path)
{
    const std::string p = lower(path);
    if (ends_with(p, ".html"))
        return "text/html; charset=utf-8";
    if (ends_with(p, ".js"))
        return "text/javascript";
    if (ends_with(p, ".css"))
        return "text/css";
    if (ends_with(p, ".svg"))
        return "image/svg+xml";
    if (ends_with(p, ".png"))
        return "image/png";
    return "application/octet-stream";
}

bool may_serve_to(std::string_view initiator)
{
    // The whole origin must match; a longer one that merely begins with ours is refused.
    return initiator.empty() || initiator == kOwnOrigin;
}

namespace {

// The response for a file's bytes, with `nonce` in its page's policy and style elements.
PageResponse respond_with(std::string bytes, const AssetSource& assets, const BuildSettings& settings,
                          std::string_view path, std::string_view nonce)
{
    PageResponse response{.content_type = content_type_for(path), .body = std::move(bytes)};
    if (!ends_with(lower(path), ".html"))
        return response;

    // Tokens and placeholders are replaced before the policy goes in, so neither replacement can
    // alter the policy's text.
    fill_setting_tokens(response.body, settings);
    replace_all(response.body, kStyleNoncePlaceholder, nonce);
    const std::string policy =
        content_security_policy_for_response(settings, join(assets.script_hash_sources, " "), std::string(nonce));
    // Escaping leaves both a base64 nonce and the mark of prepare_page_response as they are, so
    // the mark can still be found in the policy afterwards.
    insert_first_in_head(
        response.body, "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_escaped(policy, true) + "\">");
    return response;
}

}  // namespace

std::optional<PageResponse> build_page_response(const AssetSource& assets, const BuildSettings& settings,
                                                std::string_view path, std::string_view nonce)
{
    // Calling an empty std::function would throw; a source without a lookup answers as if it had
    // no files.
    if (!assets.lookup)
        return std::nullopt;
    auto bytes = assets.lookup(path);
    if (!bytes)
        return std::nullopt;
    return respond_with(std::move(*bytes), assets, settings, path, nonce);
}

std::string PreparedResponse::body_with(std::string_view nonce) const
{
    std::string body;
    // The nonce goes between neighbouring parts only: parts A, B and C with nonce n give AnBnC,
    // and a single part comes back unchanged. It is inserted unescaped, so it must hold no
    // character that HTML would need escaped.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            body += nonce;
        body += parts[i];
    }
    return body;
}

std::optional<PreparedResponse> prepare_page_response(const AssetSource& assets, const BuildSettings& settings,
                                                      std::string_view path)
{
    if (!assets.lookup)
        return std::nullopt;
    auto bytes = assets.lookup(path);
    if (!bytes)
        return std::nullopt;
    // The response is made with a mark where the nonce goes, one that the file itself does not hold.
    std::string mark(1, '\0');
    mark += "quendal-nonce";
    // Each dash makes the mark longer until the file no longer contains it; a file that holds the
    // first form once gets a mark with one dash. This has to happen before `bytes` is moved from.
    while (bytes->find(mark) != std::string::npos)
        mark += '-';
    mark += '\0';
    const PageResponse marked = respond_with(std::move(*bytes), assets, settings, path, mark);
    PreparedResponse prepared{.content_type = marked.content_type, .parts = {}};
    std::size_t from = 0;
    for (std::size_t at = marked.body.find(mark); at != std::string::npos; at = marked.body.find(mark, from)) {
        prepared.parts.push_back(marked.body.substr(from, at - from));
        from = at + mark.size();
    }
    // The rest after the last mark is added even when empty, so n marks give n + 1 parts and
    // `parts` is never empty. The scheme handler relies on that when it takes the front part.
    prepared.parts.push_back(marked.body.substr(from));
    return prepared;
}

std::string make_style_nonce()
{
    // Four 32-bit words make the 16 bytes, which base64 turns into 24 characters.
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof(words)));
    return raw.toBase64().toStdString();
}

std::string resolve_page_address(std::string_view page)
{
    const QString text = QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size()));
    const QUrl url(text);
    if (!url.scheme().isEmpty())
        return text.toStdString();
    std::string_view relative = page;
    // All leading slashes go, so "/popup.html" and "//popup.html" both end up directly under the
    // program's own origin.
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return std::string(kOwnOrigin) + "/" + std::string(relative);
}

}  // namespace quendal::platform
