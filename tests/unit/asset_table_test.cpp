/*
 * Compares the asset table built into the program with the front-end files in the source tree. The
 * expected values are worked out anew from those files: scripts, styles and images must match byte
 * for byte, pages must match a fresh rewrite, and script hashes a fresh digest. A front-end file
 * changed after the table was built therefore fails here until the table is built again. The
 * remaining tests cover path matching and the header of the logo.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "context/asset_table.h"
#include "context/tools/asset_packing.h"

namespace quendal {
namespace {

// It has no slash at the end, so cutting its length off a full path leaves the leading "/" of the
// table's keys, as in "/about.html".
const QString kFrontEnd = QStringLiteral(QUENDAL_SOURCE_DIR "/src");

// The files of the front-end folder, read from the source tree, in path order.
std::map<std::string, QByteArray> front_end_files()
{
    std::map<std::string, QByteArray> files;
    // Without QDir::Hidden the iterator passes over hidden files, which packing leaves out too.
    // Its order is unspecified; the map sorts the paths.
    QDirIterator it(kFrontEnd, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[file.fileName().mid(kFrontEnd.size()).toStdString()] = file.readAll();
    }
    return files;
}

TEST(AssetTableTest, HoldsEveryFileOfTheFrontEnd)
{
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : front_end_files())
        expected.push_back(path);
    EXPECT_EQ(embedded_asset_table().paths(), expected);
    // Named files are asked for as well, because two empty lists would also be equal.
    for (const char* path : {"/about.html", "/about.js", "/warmup.html", "/login.html", "/popup.html",
                             "/assets/halverin-logo.png", "/assets/halverin-logo.svg", "/assets/tray-icon.svg"})
        EXPECT_NE(std::ranges::find(expected, path), expected.end()) << path;
}

TEST(AssetTableTest, ScriptsStylesAndImagesComeBackByteForByte)
{
    const AssetTable table = embedded_asset_table();
    for (const auto& [path, bytes] : front_end_files()) {
        if (path.ends_with(".html"))
            continue;
        const auto stored = table.lookup(path);
        ASSERT_TRUE(stored.has_value()) << path;
        EXPECT_EQ(*stored, bytes.toStdString()) << path;
    }
}

TEST(AssetTableTest, PagesComeBackInTheirRewrittenForm)
{
    const AssetTable table = embedded_asset_table();
    const QRegularExpression style_tag(QStringLiteral("<style\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QString nonce = QStringLiteral("nonce=\"%1\"").arg(QLatin1String(kStyleNoncePlaceholder));
    int pages = 0;
    for (const auto& [path, bytes] : front_end_files()) {
        if (!path.ends_with(".html"))
            continue;
        ++pages;
        const auto stored = table.lookup(path);
        ASSERT_TRUE(stored.has_value()) << path;
        // `value()` throws if the page is refused, which fails the test just as a difference does.
        EXPECT_EQ(*stored, asset_packing::rewrite_page(bytes.toStdString()).value()) << path;
        EXPECT_EQ(stored->find('\r'), std::string::npos) << path;
        const QString page = QString::fromStdString(*stored);
        for (auto match = style_tag.globalMatch(page); match.hasNext();)
            EXPECT_TRUE(match.next().captured().contains(nonce)) << path;
    }
    // Guards against a loop that found no pages and so checked nothing.
    EXPECT_GE(pages, 4);

    const std::string about = table.lookup("/about.html").value_or("");
    EXPECT_NE(about.find("<script type=\"module\" src=\"about.js\"></script>"), std::string::npos);
    EXPECT_NE(about.find("<link rel=\"stylesheet\" href=\"about.css\">"), std::string::npos);
}

TEST(AssetTableTest, ScriptHashesMatchTheScriptFilesWithLfLineEnds)
{
    std::vector<std::string> expected;
    // The pair is taken by value since `bytes` is changed below. Path order matters, as the hashes
    // are compared as a list.
    for (auto [path, bytes] : front_end_files()) {
        if (!path.ends_with(".js"))
            continue;
        bytes.replace("\r\n", "\n");
        const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        expected.push_back("'sha256-" + digest.toBase64().toStdString() + "'");
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(embedded_asset_table().script_hash_sources(), expected);
}

TEST(AssetTableTest, PagesHaveNoInlineScriptHashes)
{
    const AssetTable table = embedded_asset_table();
    for (const std::string& path : table.paths())
        EXPECT_TRUE(table.page_hash_sources(path).empty()) << path;
}

TEST(AssetTableTest, MatchesOnlyTheExactPath)
{
    const AssetTable table = embedded_asset_table();
    EXPECT_TRUE(table.lookup("/about.html").has_value());
    // Lookup does no tidying: letter case, a query, a doubled or trailing slash and a folder name
    // each make a different path.
    for (const char* path : {"about.html", "/ABOUT.HTML", "/about.html?x=1", "/about.html/", "/", "", "/assets",
                             "/assets/", "//about.html", "/zzz.html"})
        EXPECT_FALSE(table.lookup(path).has_value()) << path;
}

TEST(AssetTableTest, TheLogoIsA3053By700RgbaPng)
{
    const std::string png = embedded_asset_table().lookup("/assets/halverin-logo.png").value_or("");
    // 8 bytes of signature and the IHDR chunk of 4 + 4 + 13 + 4 bytes make 33, so the reads below
    // stay inside.
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Reads a big-endian number. The cast to uint8_t keeps bytes from 0x80 up from being
    // sign-extended: 00 00 0B ED gives 11 * 256 + 237 = 3053.
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 3053u);
    EXPECT_EQ(be32(20), 700u);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // RGBA
}

}  // namespace
}  // namespace quendal
