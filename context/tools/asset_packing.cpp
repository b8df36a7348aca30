#include "context/tools/asset_packing.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/encode.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include "context/asset_table.h"

namespace quendal::asset_packing {

namespace {

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Elements that never have content: written without a closing slash.
bool is_void_element(std::string_view name)
{
    static constexpr std::array<std::string_view, 14> kVoid = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::ranges::find(kVoid, name) != kVoid.end();
}

// Elements whose content is raw text up to their end tag.
bool is_raw_text_element(std::string_view name)
{
    return name == "script" || name == "style";
}

// The names a page may use in {{...}}; the serving layer replaces them with the settings of the
// running build.
bool is_known_token(std::string_view name)
{
    static constexpr std::array<std::string_view, 11> kTokens = {
        "service_base_url", "service_origin",       "service_host",   "maker_site_host",    "font_css_host",
        "font_file_host",   "settings_portal_host", "known_xsi_host", "release_store_host", "webview2_download_url",
        "version"};
    return std::ranges::find(kTokens, name) != kTokens.end();
}

std::expected<void, std::string> check_tokens(std::string_view html)
{
    for (std::size_t at = html.find("{{"); at != std::string_view::npos; at = html.find("{{", at + 2)) {
        const std::size_t close = html.find("}}", at + 2);
        const std::string_view name =
            close == std::string_view::npos ? html.substr(at + 2, 20) : html.substr(at + 2, close - at - 2);
        if (close == std::string_view::npos || !is_known_token(name))
            return std::unexpected("unknown setting {{" + std::string(name) + "}}");
    }
    return {};
}

struct Attribute {
    std::string name;
    std::string value;
};

struct StartTag {
    std::string name;
    std::vector<Attribute> attributes;
    bool self_closing = false;
    std::size_t end = 0;  // index just past the closing ">"
};

// Reads the start tag whose "<" is at `at`.
std::expected<StartTag, std::string> read_start_tag(std::string_view html, std::size_t at)
{
    StartTag tag;
    std::size_t i = at + 1;
    while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/')
        ++i;
    tag.name = lower(html.substr(at + 1, i - at - 1));
    for (;;) {
        while (i < html.size() && is_space(html[i]))
            ++i;
        if (i >= html.size())
            return std::unexpected("unterminated <" + tag.name + "> tag");
        if (html[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (html[i] == '/') {
            ++i;
            if (i < html.size() && html[i] == '>')
                tag.self_closing = true;
            continue;
        }
        const std::size_t name_start = i;
        ++i;  // a name may start with "=", any other character ends it
        while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/' && html[i] != '=')
            ++i;
        Attribute attribute{lower(html.substr(name_start, i - name_start)), {}};
        std::size_t j = i;
        while (j < html.size() && is_space(html[j]))
            ++j;
        if (j < html.size() && html[j] == '=') {
            ++j;
            while (j < html.size() && is_space(html[j]))
                ++j;
            if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
                const std::size_t close = html.find(html[j], j + 1);
                if (close == std::string_view::npos)
                    return std::unexpected("unterminated value of " + attribute.name + " in <" + tag.name + ">");
                attribute.value = std::string(html.substr(j + 1, close - j - 1));
                i = close + 1;
            } else {
                std::size_t value_end = j;
                while (value_end < html.size() && !is_space(html[value_end]) && html[value_end] != '>')
                    ++value_end;
                attribute.value = std::string(html.substr(j, value_end - j));
                i = value_end;
            }
        }
        // As in a browser, the first of two attributes with one name wins.
        if (std::ranges::none_of(tag.attributes, [&](const Attribute& a) { return a.name == attribute.name; }))
            tag.attributes.push_back(std::move(attribute));
    }
}

bool has_attribute(const StartTag& tag, std::string_view name)
{
    return std::ranges::any_of(tag.attributes, [&](const Attribute& a) { return a.name == name; });
}

std::string escape_quotes(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string write_start_tag(const StartTag& tag)
{
    std::string out = "<" + tag.name;
    for (const Attribute& a : tag.attributes)
        out += " " + a.name + "=\"" + escape_quotes(a.value) + "\"";
    if (tag.self_closing && !is_void_element(tag.name))
        out += " /";
    return out + ">";
}

// Index of the "<" of the end tag `</name` at or after `from` (case-insensitive), or npos.
std::size_t find_end_tag(std::string_view html, std::string_view name, std::size_t from)
{
    const std::string lowered = lower(html);
    const std::string needle = "</" + std::string(name);
    for (std::size_t at = lowered.find(needle, from); at != std::string::npos; at = lowered.find(needle, at + 1)) {
        const std::size_t after = at + needle.size();
        if (after >= lowered.size() || is_space(lowered[after]) || lowered[after] == '>' || lowered[after] == '/')
            return at;
    }
    return std::string_view::npos;
}

std::string base64_sha256(std::string_view text)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                                       QCryptographicHash::Sha256);
    return digest.toBase64().toStdString();
}

std::expected<std::string, std::string> brotli_compress(std::string_view bytes, AssetKind kind)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    const BrotliEncoderMode mode = kind == AssetKind::Other ? BROTLI_MODE_GENERIC : BROTLI_MODE_TEXT;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        return std::unexpected(std::string("compression failed"));
    out.resize(size);
    return out;
}

// A C++ string literal's worth of bytes as a brace list.
std::string byte_list(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 5 + 64);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += {'0', 'x', kHex[byte >> 4], kHex[byte & 0xf], ','};
        out += (i % 24 == 23) ? "\n    " : "";
    }
    return out;
}

std::string cpp_string(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

AssetKind asset_kind(std::string_view path)
{
    if (ends_with(path, ".html"))
        return AssetKind::Page;
    if (ends_with(path, ".js"))
        return AssetKind::Script;
    if (ends_with(path, ".css"))
        return AssetKind::StyleSheet;
    return AssetKind::Other;
}

std::string crlf_to_lf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

std::string script_hash_source(std::string_view text)
{
    return "'sha256-" + base64_sha256(crlf_to_lf(text)) + "'";
}

std::expected<std::string, std::string> rewrite_page(std::string_view original)
{
    // A browser reads a lone CR as a line end too.
    std::string html = crlf_to_lf(original);
    std::ranges::replace(html, '\r', '\n');
    if (auto tokens = check_tokens(html); !tokens)
        return std::unexpected(tokens.error());

    std::string out;
    out.reserve(html.size() + 64);
    std::size_t i = 0;
    while (i < html.size()) {
        const std::string_view rest = std::string_view(html).substr(i);
        if (rest.starts_with("<!--")) {
            const std::size_t close = html.find("-->", i + 4);
            if (close == std::string::npos)
                return std::unexpected(std::string("unterminated comment"));
            out.append(html, i, close + 3 - i);
            i = close + 3;
        } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
            const std::size_t close = html.find('>', i);
            if (close == std::string::npos)
                return std::unexpected(std::string("unterminated tag"));
            out.append(html, i, close + 1 - i);
            i = close + 1;
        } else if (rest.size() > 1 && rest[0] == '<' && is_letter(rest[1])) {
            auto tag = read_start_tag(html, i);
            if (!tag)
                return std::unexpected(tag.error());
            for (const Attribute& a : tag->attributes) {
                if (a.name.starts_with("on"))
                    return std::unexpected("inline event handler " + a.name + " in <" + tag->name + ">");
            }
            if (tag->name == "script" && !has_attribute(*tag, "src"))
                return std::unexpected(std::string("inline script"));
            if (tag->name == "style") {
                std::erase_if(tag->attributes, [](const Attribute& a) { return a.name == "nonce"; });
                tag->attributes.push_back({"nonce", std::string(kStyleNoncePlaceholder)});
            }
            out += write_start_tag(*tag);
            i = tag->end;
            if (is_raw_text_element(tag->name) && !tag->self_closing) {
                const std::size_t close = find_end_tag(html, tag->name, i);
                if (close == std::string::npos)
                    return std::unexpected("<" + tag->name + "> without its end tag");
                if (tag->name == "script" && html.find_first_not_of(" \t\n\f", i) < close)
                    return std::unexpected(std::string("inline script"));
                out.append(html, i, close - i);
                i = close;
            }
        } else {
            out += html[i];
            ++i;
        }
    }
    return out;
}

std::expected<PackedAsset, std::string> pack_asset(std::string path, std::string_view bytes)
{
    PackedAsset asset;
    asset.kind = asset_kind(path);
    asset.path = std::move(path);
    if (asset.kind == AssetKind::Page) {
        auto page = rewrite_page(bytes);
        if (!page)
            return std::unexpected(asset.path + ": " + page.error());
        asset.stored = std::move(*page);
    } else {
        asset.stored = std::string(bytes);
    }
    if (asset.kind == AssetKind::Script)
        asset.hash_source = script_hash_source(asset.stored);
    auto compressed = brotli_compress(asset.stored, asset.kind);
    if (!compressed)
        return std::unexpected(asset.path + ": " + compressed.error());
    asset.compressed = std::move(*compressed);
    return asset;
}

std::expected<std::vector<PackedAsset>, std::string> pack_folder(const std::string& folder)
{
    const QString root = QString::fromStdString(folder);
    if (!QFileInfo(root).isDir())
        return std::unexpected(folder + ": not a folder");
    std::vector<std::string> paths;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(root.size());
        if (relative.contains(QLatin1String("/.")))
            continue;
        paths.push_back((relative.startsWith(u'/') ? relative : u'/' + relative).toStdString());
    }
    std::ranges::sort(paths);

    std::vector<PackedAsset> assets;
    for (std::string& path : paths) {
        QFile file(root + QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(path + ": " + file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        auto asset =
            pack_asset(std::move(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!asset)
            return std::unexpected(asset.error());
        assets.push_back(std::move(*asset));
    }
    return assets;
}

std::string generated_table_source(const std::vector<PackedAsset>& assets)
{
    // One array of `type` with a row per asset that `row` writes (an empty text skips it), and the
    // function that returns it. C++ has no empty arrays: an empty table keeps a blank row that the
    // span leaves out.
    std::string arrays;
    std::string accessors;
    const auto table = [&](std::string_view type, std::string_view name, std::string_view array, auto row) {
        std::string rows;
        std::size_t count = 0;
        for (std::size_t i = 0; i < assets.size(); ++i) {
            const std::string text = row(i, assets[i]);
            if (!text.empty()) {
                rows += "    " + text + ",\n";
                ++count;
            }
        }
        arrays += "const " + std::string(type) + " " + std::string(array) + "[] = {\n" +
                  (count ? rows : std::string("    {},\n")) + "};\n\n";
        accessors += "std::span<const " + std::string(type) + "> " + std::string(name) + "()\n{\n    return {" +
                     std::string(array) + ", " + std::to_string(count) + "};\n}\n\n";
    };

    for (std::size_t i = 0; i < assets.size(); ++i)
        arrays += "// " + assets[i].path + "\nconst unsigned char kData" + std::to_string(i) + "[] = {\n    " +
                  byte_list(assets[i].compressed) + "};\n\n";
    table("StoredAsset", "entries", "kEntries", [](std::size_t i, const PackedAsset& a) {
        const std::string data = "kData" + std::to_string(i);
        return "{" + cpp_string(a.path) + ", " + data + ", sizeof " + data + ", " + std::to_string(a.stored.size()) +
               "}";
    });
    table("std::string_view", "script_hash_sources", "kScriptHashSources", [](std::size_t, const PackedAsset& a) {
        return a.kind == AssetKind::Script ? cpp_string(a.hash_source) : std::string();
    });
    // Inline scripts stop the build, so every page's list is empty; the lists are kept so the
    // serving layer has one place to ask.
    table("PageHashList", "page_hash_lists", "kPageHashLists", [](std::size_t, const PackedAsset& a) {
        return a.kind == AssetKind::Page ? "{" + cpp_string(a.path) + ", {}}" : std::string();
    });

    return "// Generated at build time by pack_assets from the front-end folder. Do not edit.\n"
           "#include \"context/embedded_assets.h\"\n\n"
           "namespace quendal::embedded_assets {\n\nnamespace {\n\n" +
           arrays + "}  // namespace\n\n" + accessors + "}  // namespace quendal::embedded_assets\n";
}

}  // namespace quendal::asset_packing
