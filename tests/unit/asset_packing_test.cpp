/*
 * Checks how web assets are packed at build time, from the single steps up to a whole folder.
 * Script hashing and page rewriting are tested on short texts first, because packing an asset
 * rests on both: a script is stored as it is and hashed, a page is stored rewritten. What was
 * compressed is then unpacked with Brotli and compared with what went in. The folder tests write a
 * temporary tree and look at the order, the hidden files and the error text.
 */
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "context/asset_table.h"
#include "context/tools/asset_packing.h"

namespace quendal::asset_packing {
namespace {

// A fixture that cannot be opened comes back as an empty string, not as a failure. The CR LF test
// notices that, since an empty text has no CR LF to find.
std::string read_fixture(const char* name)
{
    QFile file(QStringLiteral(QUENDAL_SOURCE_DIR "/tests/data/assets/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// `size` is the room for the output and must be at least the unpacked length, as the one-shot
// decoder fails when the result does not fit. A failure gives "<corrupt>", which then shows up in
// the caller's comparison.
std::string unpack(const std::string& compressed, std::size_t size)
{
    std::string out(size, '\0');
    // Goes in as the capacity and comes out as the number of bytes written, which the resize below
    // uses.
    std::size_t written = out.size();
    if (BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()), &written,
                                reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
        return "<corrupt>";
    out.resize(written);
    return out;
}

void write_file(const QString& path, const std::string& bytes)
{
    // Opening a file for writing does not create its folders: "assets/.hidden/c.js" needs two of
    // them first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

TEST(ScriptHashTest, IsTheSameForCrLfAndLfLineEnds)
{
    const std::string crlf = read_fixture("script_crlf.js");
    const std::string lf = read_fixture("script_lf.js");
    // A checkout or editor that turned this fixture into LF would leave two equal texts, and the
    // comparison below would prove nothing.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos) << "the fixture lost its CR LF line ends";
    ASSERT_EQ(lf.find('\r'), std::string::npos);
    EXPECT_EQ(script_hash_source(crlf), script_hash_source(lf));

    // The digest is worked out again with Qt from the LF text, so two hashes that are equal but
    // wrong do not pass.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(lf), QCryptographicHash::Sha256);
    EXPECT_EQ(script_hash_source(crlf), "'sha256-" + digest.toBase64().toStdString() + "'");
}

TEST(ScriptHashTest, HasTheFormOfAHashSource)
{
    // SHA-256 of the empty text, in standard base64.
    EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    // The opening quote and "sha256-" make 8 characters, the base64 of 32 bytes 44 and the closing
    // quote 1: 53 together.
    EXPECT_EQ(script_hash_source("x").size(), 53u);
    // Only CR LF pairs are line ends here; a lone CR is part of the text.
    EXPECT_NE(script_hash_source("a\rb"), script_hash_source("a\nb"));
}

// A page text and what rewrite_page must make of it. `name` becomes part of the test's name, so it
// must be unique and hold just letters, digits and underscores.
struct RewriteCase {
    const char* name;
    const char* input;
    const char* expected;
};

class RewritePageTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewritePageTest, WritesThePageAsStored)
{
    const auto rewritten = rewrite_page(GetParam().input);
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
    EXPECT_EQ(*rewritten, GetParam().expected);
}

// The cases fix the stored form: attribute values stand in double quotes, a missing value becomes
// "", the first of two equal names wins, and the style nonce goes last with an old one dropped.
// Text, comments and end tags are copied except for line ends. There a lone CR becomes LF as well,
// unlike in script hashing: "\r\na\rb\n" gives "\na\nb\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, RewritePageTest,
    ::testing::Values(
        RewriteCase{"AttributeWithoutValue", "<script src=\"a.js\" defer></script>",
                    "<script src=\"a.js\" defer=\"\"></script>"},
        RewriteCase{"SingleQuotedValue", "<p class='x y'>t</p>", "<p class=\"x y\">t</p>"},
        RewriteCase{"UnquotedValue", "<meta charset=utf-8>", "<meta charset=\"utf-8\">"},
        RewriteCase{"QuoteInsideSingleQuotes", "<p title='say \"hi\"'></p>", "<p title=\"say &quot;hi&quot;\"></p>"},
        RewriteCase{"GreaterThanInsideValue", "<a title=\"a>b\" href=#>x</a>", "<a title=\"a>b\" href=\"#\">x</a>"},
        RewriteCase{"StyleGetsTheNonce", "<style>p{}</style>", "<style nonce=\"__QUENDAL_STYLE_NONCE__\">p{}</style>"},
        RewriteCase{"StyleNonceReplaced", "<style nonce=abc media=screen>p{}</style>",
                    "<style media=\"screen\" nonce=\"__QUENDAL_STYLE_NONCE__\">p{}</style>"},
        RewriteCase{"StyleTextIsRaw", "<style>a > b, <p> {}</style><p>",
                    "<style nonce=\"__QUENDAL_STYLE_NONCE__\">a > b, <p> {}</style><p>"},
        RewriteCase{"LineEnds", "<p>\r\na\rb\n</p>\r\n", "<p>\na\nb\n</p>\n"},
        RewriteCase{"VoidElementsLoseTheSlash", "<br/><img src=a.png />", "<br><img src=\"a.png\">"},
        RewriteCase{"OtherElementsKeepIt", "<svg><path d=\"M0 0\"/></svg>", "<svg><path d=\"M0 0\" /></svg>"},
        RewriteCase{"NamesInLowerCase", "<DIV ID=x Hidden>t</DIV>", "<div id=\"x\" hidden=\"\">t</DIV>"},
        RewriteCase{"FirstOfTwoAttributesWins", "<p id=a id=b>", "<p id=\"a\">"},
        RewriteCase{"CommentsAndDoctypeKept", "<!DOCTYPE html><!-- <script>x()</script> --><p>",
                    "<!DOCTYPE html><!-- <script>x()</script> --><p>"},
        RewriteCase{"TextKept", "<p>1 < 2 && 3 > 2</p>", "<p>1 < 2 && 3 > 2</p>"},
        RewriteCase{"SettingsTokensKept", "<a href=\"https://{{maker_site_host}}/\">{{version}}</a>",
                    "<a href=\"https://{{maker_site_host}}/\">{{version}}</a>"},
        RewriteCase{"ExternalScriptWithBlankText", "<script src=a.js>\n</script>", "<script src=\"a.js\">\n</script>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is compared as a whole, so new wording in rewrite_page has to be repeated here.
struct RefusedCase {
    const char* name;
    const char* input;
    const char* error;
};

class RefusedPageTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPageTest, StopsTheBuild)
{
    const auto rewritten = rewrite_page(GetParam().input);
    ASSERT_FALSE(rewritten.has_value());
    EXPECT_EQ(rewritten.error(), GetParam().error);
}

// A script without src counts as inline even when it is empty, and one with src does so once it
// holds text. Blank text beside a src is let through, as ExternalScriptWithBlankText above shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPageTest,
    ::testing::Values(RefusedCase{"InlineScript", "<p></p><script>alert(1)</script>", "inline script"},
                      RefusedCase{"EmptyInlineScript", "<script></script>", "inline script"},
                      RefusedCase{"UpperCaseInlineScript", "<SCRIPT type=module>x()</SCRIPT>", "inline script"},
                      RefusedCase{"ScriptWithSourceAndText", "<script src=a.js>x()</script>", "inline script"},
                      RefusedCase{"EventHandler", "<button onclick=\"go()\">",
                                  "inline event handler onclick in <button>"},
                      RefusedCase{"UnknownSetting", "<p>{{client_key}}</p>", "unknown setting {{client_key}}"},
                      RefusedCase{"UnterminatedValue", "<p class=\"x>", "unterminated value of class in <p>"},
                      RefusedCase{"StyleWithoutEnd", "<style>p{}", "<style> without its end tag"},
                      RefusedCase{"UnterminatedComment", "<!-- x", "unterminated comment"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share this suite name because the parameterised tests are registered as
// Cases/RewritePageTest.
TEST(RewritePageTest, AWholePageSavedWithCrLf)
{
    const auto rewritten = rewrite_page(read_fixture("page_crlf.html"));
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
    EXPECT_EQ(*rewritten, read_fixture("page_rewritten.html"));
}

TEST(PackAssetTest, StoresScriptsAndImagesByteForByteAndPagesRewritten)
{
    const std::string script = read_fixture("script_crlf.js");
    const auto packed_script = pack_asset("/a.js", script);
    ASSERT_TRUE(packed_script.has_value());
    EXPECT_EQ(packed_script->kind, AssetKind::Script);
    EXPECT_EQ(packed_script->stored, script);
    EXPECT_EQ(unpack(packed_script->compressed, script.size()), script);
    // The hash is that of the LF text although the stored bytes keep their CR LF.
    EXPECT_EQ(packed_script->hash_source, script_hash_source(read_fixture("script_lf.js")));

    // The length is given because the bytes hold NULs, where a plain C string would end. The CR LF
    // pairs inside must survive, unlike those of a page.
    const std::string image("\x89PNG\r\n\x1a\n\0\0\r\n", 12);
    const auto packed_image = pack_asset("/assets/x.png", image);
    ASSERT_TRUE(packed_image.has_value());
    EXPECT_EQ(packed_image->kind, AssetKind::Other);
    EXPECT_EQ(unpack(packed_image->compressed, image.size()), image);
    EXPECT_TRUE(packed_image->hash_source.empty());

    const auto packed_page = pack_asset("/p.html", read_fixture("page_crlf.html"));
    ASSERT_TRUE(packed_page.has_value());
    // `stored` is already the rewritten page, so its size, not that of the source, is the room the
    // decoder needs.
    EXPECT_EQ(unpack(packed_page->compressed, packed_page->stored.size()), read_fixture("page_rewritten.html"));
}

TEST(PackFolderTest, TakesEveryFileInPathOrderButHiddenOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_file(dir.filePath("z.html"), "<p>");
    write_file(dir.filePath("a.js"), "x()\r\n");
    write_file(dir.filePath("assets/b.svg"), "<svg/>");
    write_file(dir.filePath(".editorconfig"), "root = true");
    write_file(dir.filePath("assets/.hidden/c.js"), "y()");

    const auto assets = pack_folder(dir.path().toStdString());
    ASSERT_TRUE(assets.has_value()) << assets.error();
    std::vector<std::string> paths;
    for (const PackedAsset& a : *assets)
        paths.push_back(a.path);
    // z.html was written first and still comes last. c.js has no dot of its own but lies in a
    // hidden folder, which is enough to leave it out.
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.js", "/assets/b.svg", "/z.html"}));
}

TEST(PackFolderTest, NamesThePageThatCarriesAnInlineScript)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_file(dir.filePath("good.html"), "<p>");
    write_file(dir.filePath("bad.html"), "<script>x()</script>");
    const auto assets = pack_folder(dir.path().toStdString());
    ASSERT_FALSE(assets.has_value());
    // One refused page fails the whole folder, and its path is put before the reason so that the
    // page can be found.
    EXPECT_EQ(assets.error(), "/bad.html: inline script");
}

}  // namespace
}  // namespace quendal::asset_packing
