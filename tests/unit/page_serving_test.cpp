/*
 * Checks how the program's own files are turned into responses, from an in-memory file table and
 * made-up build settings. An HTML page gets its security policy at the start of its head, its
 * {{...}} tokens filled and its style nonce put in, while other files pass through unchanged. The
 * same body can be built in one step or prepared once and finished with a nonce, and the two ways
 * must agree. The remaining tests cover the nonce itself, the origins that may load files and the
 * resolving of page addresses.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "context/content_security_policy.h"
#include "context/identity.h"
#include "platform/qt/page_serving.h"

namespace quendal::platform {
namespace {

// Apart from the two service fields, which share api.example.com, the hosts all differ, so a token
// filled from the wrong setting shows up in the page.
BuildSettings settings()
{
    BuildSettings s;
    s.service_host = "api.example.com";
    s.service_base_url = "https://api.example.com/v1/quendal/";
    s.known_xsi_host = "xsi.example.com";
    s.maker_site_host = "maker.example.com";
    s.font_css_host = "fonts.example.com";
    s.font_file_host = "files.example.com";
    s.settings_portal_host = "portal.example.com";
    s.release_store_host = "releases.example.com";
    s.webview2_download_url = "https://runtime.example.com/?a=1&b=2";
    return s;
}

// The lookup owns the file table, which is moved into it, so the AssetSource stays usable after
// the caller's map is gone. Two script hashes are given so that the tests also see how they are
// joined.
AssetSource source(std::map<std::string, std::string> files)
{
    return AssetSource{
        .lookup = [files = std::move(files)](std::string_view path) -> std::optional<std::string> {
            // The map is keyed by std::string and its find takes no string_view, hence the copy.
            const auto it = files.find(std::string(path));
            if (it == files.end())
                return std::nullopt;
            return it->second;
        },
        .script_hash_sources = {"'sha256-AAA='", "'sha256-BBB='"},
    };
}

// The capital HEAD with an attribute, the two style blocks and the tokens on both sides of the
// body text make a page on which a search for a plain "<head>" or a single replacement would fail.
const std::string kPage =
    "<!DOCTYPE html><html><HEAD lang=\"en\"><title>t</title>"
    "<style nonce=\"__QUENDAL_STYLE_NONCE__\">a{}</style><style nonce=\"__QUENDAL_STYLE_NONCE__\">b{}</style>"
    "<meta name=\"m\" content=\"https://{{maker_site_host}}/\"><a href=\"{{webview2_download_url}}\">"
    "{{version}} {{service_origin}} {{service_base_url}} {{settings_portal_host}}</a>"
    "<meta name=\"h\" content=\"{{service_host}}\"></head><body></body></html>";

TEST(PageServingTest, APageCarriesThePolicyFirstInItsHeadWithTheNonceAndHashes)
{
    const auto response = build_page_response(source({{"/about.html", kPage}}), settings(), "/about.html", "N0nce+/=");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->content_type, "text/html; charset=utf-8");
    // The expected policy takes the hashes as one text, joined by a space in the order the source
    // lists them.
    const std::string policy =
        content_security_policy_for_response(settings(), "'sha256-AAA=' 'sha256-BBB='", "N0nce+/=");
    EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA=' 'sha256-BBB='"), std::string::npos);
    EXPECT_NE(policy.find("'nonce-N0nce+/='"), std::string::npos);
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">";
    // The policy must stand right after the complete head tag, attributes included, because a
    // policy in a meta element does not govern what comes before it.
    EXPECT_TRUE(response->body.starts_with("<!DOCTYPE html><html><HEAD lang=\"en\">" + meta + "<title>"))
        << response->body;
    EXPECT_EQ(response->body.find("__QUENDAL_STYLE_NONCE__"), std::string::npos);
    EXPECT_NE(response->body.find("<style nonce=\"N0nce+/=\">a{}</style><style nonce=\"N0nce+/=\">b{}"),
              std::string::npos);
}

// The scheme answers from a response prepared once per file: finished with any nonce it is the page
// that build_page_response makes with that nonce, whatever the file holds.
TEST(PageServingTest, APreparedResponseFinishedWithANonceIsTheBuiltOne)
{
    // The explicit length carries the zero bytes into the string; without it the text would stop
    // after "<p>". They surround words close to a nonce marker, so a file that happens to hold
    // such bytes must not be mistaken for a place to fill.
    const std::string tricky = kPage + std::string("<p>\0quendal-nonce\0 and \0quendal-nonce-\0</p>", 37);
    const auto files = source({{"/about.html", kPage},
                               {"/tricky.html", tricky},
                               {"/plain.html", "<p>no head, no nonce</p>"},
                               {"/popup.js", "const n = '__QUENDAL_STYLE_NONCE__';"}});
    for (const char* path : {"/about.html", "/tricky.html", "/plain.html", "/popup.js"}) {
        const auto prepared = prepare_page_response(files, settings(), path);
        ASSERT_TRUE(prepared) << path;
        // Two nonces of different lengths finish the same prepared response, which shows that
        // finishing it leaves it reusable.
        for (const char* nonce : {"N0nce+/=", "other"}) {
            const auto built = build_page_response(files, settings(), path, nonce);
            ASSERT_TRUE(built);
            EXPECT_EQ(prepared->content_type, built->content_type) << path;
            EXPECT_EQ(prepared->body_with(nonce), built->body) << path << " with " << nonce;
        }
    }
    // The script contains the nonce placeholder, yet it has one part only: a body is split around
    // the nonce in pages, not in scripts.
    EXPECT_EQ(prepare_page_response(files, settings(), "/popup.js")->parts.size(), 1u) << "a script is kept whole";
    EXPECT_FALSE(prepare_page_response(files, settings(), "/nothing.html"));
    EXPECT_FALSE(prepare_page_response(AssetSource{}, settings(), "/about.html"));
}

TEST(PageServingTest, BuildSettingTokensAreFilledEscapedForHtml)
{
    const auto response = build_page_response(source({{"/about.html", kPage}}), settings(), "/about.html", "n");
    ASSERT_TRUE(response);
    EXPECT_NE(response->body.find("content=\"https://maker.example.com/\""), std::string::npos);
    // The setting holds a bare "&", which has to become "&amp;" inside the attribute.
    EXPECT_NE(response->body.find("href=\"https://runtime.example.com/?a=1&amp;b=2\""), std::string::npos);
    EXPECT_NE(
        response->body.find(">" + std::string(kVersion) +
                            " https://api.example.com https://api.example.com/v1/quendal/ portal.example.com</a>"),
        std::string::npos)
        << response->body;
    EXPECT_NE(response->body.find("<meta name=\"h\" content=\"api.example.com\">"), std::string::npos);
    EXPECT_EQ(response->body.find("{{"), std::string::npos);
}

TEST(PageServingTest, OtherFilesAreServedByteForByteWithTheirType)
{
    // Tokens, the nonce placeholder and a CRLF line end are all things that page handling or text
    // conversion would change, so an untouched copy proves that neither was applied.
    const std::string script = "const a = '{{version}} __QUENDAL_STYLE_NONCE__';\r\n";
    // The length of 10 keeps the two zero bytes at the end, which a plain C string would lose.
    const std::string png("\x89PNG\r\n\x1a\n\0\0", 10);
    const auto files = source({{"/about.js", script},
                               {"/popup.css", "a{}"},
                               {"/assets/tray-icon.svg", "<svg/>"},
                               {"/assets/halverin-logo.png", png}});
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"/about.js", {"text/javascript", script}},
        {"/popup.css", {"text/css", "a{}"}},
        {"/assets/tray-icon.svg", {"image/svg+xml", "<svg/>"}},
        {"/assets/halverin-logo.png", {"image/png", png}},
    };
    for (const auto& [path, want] : expected) {
        const auto response = build_page_response(files, settings(), path, "n");
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->content_type, want.first) << path;
        EXPECT_EQ(response->body, want.second) << path;
    }
}

TEST(PageServingTest, AMissingFileIsNotFound)
{
    // Lookup goes by the exact path: the leading slash is required, and a query is not cut off
    // here, so a caller has to remove it first. A source without a lookup function counts as
    // holding no files.
    const auto files = source({{"/popup.html", kPage}});
    EXPECT_FALSE(build_page_response(files, settings(), "/nothing.html", "n"));
    EXPECT_FALSE(build_page_response(files, settings(), "popup.html", "n"));
    EXPECT_FALSE(build_page_response(files, settings(), "/popup.html?data=x", "n"));
    EXPECT_FALSE(build_page_response(AssetSource{}, settings(), "/popup.html", "n"));
}

TEST(PageServingTest, APageWithoutAHeadStillGetsItsPolicyFirst)
{
    // "<header>" begins with the same letters as "<head>" but must not be taken for it; a head
    // element holding the policy is put before the whole text instead.
    const auto response =
        build_page_response(source({{"/w.html", "<title>x</title><header>h</header>"}}), settings(), "/w.html", "n");
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->body.starts_with("<head><meta http-equiv=\"Content-Security-Policy\"")) << response->body;
    EXPECT_TRUE(response->body.ends_with("</head><title>x</title><header>h</header>"));
}

TEST(PageServingTest, EveryResponseGetsAFreshNonce)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string nonce = make_style_nonce();
        // The nonce is 24 characters of the base64 alphabet, and 50 draws in a row must not
        // repeat, since a reused nonce could be known beforehand.
        EXPECT_EQ(nonce.size(), 24u);
        EXPECT_EQ(nonce.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(PageServingTest, OnlyOurPagesAndTheShellMayLoadOurFiles)
{
    EXPECT_TRUE(may_serve_to(""));
    EXPECT_TRUE(may_serve_to("quendal://localhost"));
    // Browsers send the text "null" for an opaque origin, such as a sandboxed frame, so it is not
    // the same as the empty origin accepted above.
    EXPECT_FALSE(may_serve_to("null"));
    EXPECT_FALSE(may_serve_to("https://portal.example.com"));
    // This origin starts with the program's own, so the comparison has to cover the whole text and
    // not just a prefix.
    EXPECT_FALSE(may_serve_to("quendal://localhost.evil"));
    EXPECT_FALSE(may_serve_to("http://localhost:1420"));
}

TEST(PageServingTest, RelativePagesResolveUnderTheProgramsOrigin)
{
    EXPECT_EQ(resolve_page_address("about.html"), "quendal://localhost/about.html");
    EXPECT_EQ(resolve_page_address("/about.html"), "quendal://localhost/about.html");
    // The query keeps its percent escapes as they are: %7B is neither decoded to "{" nor escaped
    // again to %257B.
    EXPECT_EQ(resolve_page_address("popup.html?data=%7B%22id%22%3A1%7D"),
              "quendal://localhost/popup.html?data=%7B%22id%22%3A1%7D");
    // An address that already has a scheme is returned unchanged, data: addresses included.
    EXPECT_EQ(resolve_page_address("https://portal.example.com/s"), "https://portal.example.com/s");
    EXPECT_EQ(resolve_page_address("data:text/html,<p>x</p>"), "data:text/html,<p>x</p>");
}

}  // namespace
}  // namespace quendal::platform
