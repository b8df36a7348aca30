/*
 * Exercises the checks between a release manifest and an installable package: reading the public
 * key, verifying a minisign signature over the package bytes, taking version and file name from
 * the trusted comment, and deciding whether a manifest offers an update. Signatures come from real
 * key pairs made for the suite; each refusal case spoils a fresh copy of one good signature.
 * Expected errors are compared as exact text, so a case passes only when the intended check
 * refuses it. Changing the wording of an error therefore means changing these tables.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QByteArray>

#include "maintenance/update_manifest.h"
#include "maintenance/update_signature.h"
#include "tests/support/minisign_signer.h"

namespace quendal {
namespace {

using test::base64;
using test::MinisignSigner;

// The length is given because a plain C string would end at the inner zero. The literal has 30
// bytes, so 31 also takes in its terminating zero: the package has one zero in the middle and one
// at the end.
const std::string kPackage = std::string("\x1f\x8b package bytes \0 with a zero", 31);

// One key pair for the suite: minisign takes a moment to make one.
class UpdateSignatureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        signer = new MinisignSigner();
        other = new MinisignSigner();
    }
    static void TearDownTestSuite()
    {
        delete signer;
        delete other;
    }

    // Uses EXPECT, since ASSERT cannot return from a function that has a value to give. On a parse
    // error the test is marked failed and goes on with an empty key.
    static UpdatePublicKey key_of(const MinisignSigner& s)
    {
        auto key = parse_update_public_key(s.configured_public_key());
        EXPECT_TRUE(key) << key.error();
        return key.value_or(UpdatePublicKey{});
    }

    // Static because googletest builds a new fixture object for each test; the key pairs have to
    // outlive them.
    static inline MinisignSigner* signer = nullptr;
    static inline MinisignSigner* other = nullptr;
};

TEST_F(UpdateSignatureTest, AcceptsMinisignSignaturesHashedAndLegacy)
{
    ASSERT_TRUE(signer->ok());
    // Minisign signs a hash of the file by default and the file itself in legacy mode. Both must
    // verify and give back the trusted comment without its "trusted comment: " prefix.
    for (const bool legacy : {false, true}) {
        const std::string signature = signer->sign(kPackage, "timestamp:1 file:q.tar.gz version:0.12.0", legacy);
        ASSERT_FALSE(signature.empty());
        const auto comment = verify_update_signature(key_of(*signer), kPackage, signature);
        ASSERT_TRUE(comment) << comment.error();
        EXPECT_EQ(*comment, "timestamp:1 file:q.tar.gz version:0.12.0");
        EXPECT_EQ(trusted_comment_version(*comment), "0.12.0");
    }
}

struct Refusal {
    const char* name;
    // Changes the package and the signature file; then, once encoded, the signature as the manifest
    // carries it.
    std::function<void(std::string& package, std::string& file, std::string& encoded)> spoil;
    const char* error;
};

TEST_F(UpdateSignatureTest, RefusesEverySpoiltPackageOrSignature)
{
    ASSERT_TRUE(signer->ok() && other->ok());
    const std::string good_file = signer->signature_file(kPackage, "version:0.12.0");
    const std::string other_file = other->signature_file(kPackage, "version:0.12.0");
    const auto line = [](const std::string& file, int index) {
        std::size_t start = 0;
        for (int i = 0; i < index; ++i)
            start = file.find('\n', start) + 1;
        return std::pair{start, file.find('\n', start)};
    };
    const std::vector<Refusal> cases = {
        {"flipped package byte", [](auto& p, auto&, auto&) { p[5] ^= 0x01; }, "signature verification failed"},
        {"package cut short", [](auto& p, auto&, auto&) { p.pop_back(); }, "signature verification failed"},
        {"another key", [&](auto&, auto& f, auto&) { f = other_file; }, "package was signed with another key"},
        {"another key under our key id",
         [&](auto&, auto& f, auto&) {
             // The other key's signature with our key id copied in: the id matches, the key does not.
             const auto [gs, ge] = line(good_file, 1);
             const auto [os, oe] = line(other_file, 1);
             // A decoded signature line is 2 bytes of algorithm, 8 of key id, then the signature
             // itself. Only bytes 2 to 9 are swapped, so the key id check passes and the refusal
             // has to come from the cryptographic check.
             std::string ours =
                 QByteArray::fromBase64(QByteArray::fromStdString(good_file.substr(gs, ge - gs))).toStdString();
             std::string theirs =
                 QByteArray::fromBase64(QByteArray::fromStdString(other_file.substr(os, oe - os))).toStdString();
             theirs.replace(2, 8, ours.substr(2, 8));
             f = other_file;
             f.replace(os, oe - os, base64(theirs));
         },
         "signature verification failed"},
        {"tampered trusted comment",
         [&](auto&, auto& f, auto&) {
             // The package signature stays good here; only the second signature, which covers the
             // comment, can notice the change.
             const auto [s, e] = line(f, 2);
             f.replace(s, e - s, "trusted comment: version:9.9.9");
         },
         "trusted comment verification failed"},
        {"trusted comment signature flipped",
         [&](auto&, auto& f, auto&) {
             // Swapping one base64 letter for another keeps the line decodable, and the choice
             // between A and B makes sure that it really changes.
             const auto [s, e] = line(f, 3);
             f[s + 3] = f[s + 3] == 'A' ? 'B' : 'A';
         },
         "trusted comment verification failed"},
        {"outer base64 broken", [](auto&, auto&, auto& e) { e[4] = '*'; }, "signature is not valid base64"},
        {"outer base64 empty", [](auto&, auto&, auto& e) { e.clear(); }, "signature is not valid base64"},
        {"signature line not base64",
         [&](auto&, auto& f, auto&) {
             const auto [s, e] = line(f, 1);
             f[s + 1] = '!';
         },
         "signature line is not valid base64"},
        {"signature line short",
         [&](auto&, auto& f, auto&) {
             // Starts with a known algorithm but decodes to only 7 bytes, so the length is what
             // gets it refused.
             const auto [s, e] = line(f, 1);
             f.replace(s, e - s, base64("EDshort"));
         },
         "signature line has the wrong length"},
        {"three lines", [&](auto&, auto& f, auto&) { f = f.substr(0, line(f, 3).first); },
         "signature is not a minisign signature"},
        {"unknown algorithm",
         [&](auto&, auto& f, auto&) {
             // Length and key id stay intact, leaving the algorithm as the only thing wrong.
             const auto [s, e] = line(f, 1);
             std::string blob = QByteArray::fromBase64(QByteArray::fromStdString(f.substr(s, e - s))).toStdString();
             blob[0] = 'X';
             f.replace(s, e - s, base64(blob));
         },
         "signature algorithm is not supported"},
    };
    for (const auto& c : cases) {
        std::string package = kPackage;
        std::string file = good_file;
        std::string encoded = base64(good_file);
        c.spoil(package, file, encoded);
        // Encodes again only when the file was changed; otherwise this would undo the cases that
        // spoil the encoded text directly. A case should therefore spoil either the file or the
        // encoded text, not both.
        if (file != good_file)
            encoded = base64(file);
        const auto result = verify_update_signature(key_of(*signer), package, encoded);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(UpdatePublicKeyTest, ReadsTheBuildsKeyAndRefusesBrokenOnes)
{
    const std::string pub =
        "untrusted comment: minisign public key DF8069E89EB2F0E7\n"
        "RWTn8LKe6GmA3xeBu/hvzV3Oef4FsM9/c5PTu6V57pi5Xlz5InVT4i8w\n";
    const auto key = parse_update_public_key(base64(pub));
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id[0], 0xe7);  // minisign prints the id as a little-endian number
    EXPECT_EQ(key->key_id[7], 0xdf);

    // The last two share one error for different reasons: "Ed12345678short" has the right
    // algorithm but only 15 bytes, while "XX" and 40 letters have the right 42 bytes but an
    // unknown algorithm.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"", "update public key is not valid base64"},
        {"not base64!", "update public key is not valid base64"},
        {base64("RWTn8LKe6GmA3xeBu/hvzV3Oef4FsM9/c5PTu6V57pi5Xlz5InVT4i8w\n"),
         "update public key is not a two-line minisign key"},
        {base64("untrusted comment: x\nRWTn8LKe6GmA3xeBu/hvzV3Oef4FsM9/c5PTu6V57pi5Xlz5InVT4i8w\nextra\n"),
         "update public key is not a two-line minisign key"},
        {base64("untrusted comment: x\n%%%%\n"), "update public key line is not valid base64"},
        {base64("untrusted comment: x\n" + base64("Ed12345678short") + "\n"),
         "update public key is not an Ed25519 minisign key"},
        {base64("untrusted comment: x\n" + base64("XX" + std::string(40, 'k')) + "\n"),
         "update public key is not an Ed25519 minisign key"},
    };
    for (const auto& [configured, error] : broken) {
        const auto result = parse_update_public_key(configured);
        ASSERT_FALSE(result) << configured;
        EXPECT_EQ(result.error(), error) << configured;
    }
}

TEST(UpdatePublicKeyTest, TheBuildsOwnKeyParses)
{
    // Takes the key from the application context instead of a sample, so a configured key that
    // cannot be parsed fails here.
    const auto context = build_application_context({});
    ASSERT_TRUE(context);
    EXPECT_TRUE(parse_update_public_key(context->update_pubkey));
}

// The words the updater reads from a trusted comment: the version and the archive's file name.
TEST(TrustedCommentWordTest, ReadsTheOneWordOfItsName)
{
    struct Case {
        std::string comment;
        std::string version;
        std::string file;
    };
    // Words are split at spaces and tabs, and the name must start the word: "myversion:" and
    // "profile:" do not count. A name given twice is ambiguous and reads as empty, rather than as
    // the first or last one.
    const std::vector<Case> cases = {
        {"timestamp:1 file:quendal-0.12.0-linux-x86_64.tar.gz version:0.12.0", "0.12.0",
         "quendal-0.12.0-linux-x86_64.tar.gz"},
        {"version:1.0.0", "1.0.0", ""},
        {"  version:1.0.0\tfile:x  ", "1.0.0", "x"},
        {"timestamp:1 file:a.tar.gz", "", "a.tar.gz"},
        {"version:1.0.0 version:2.0.0 file:a.tar.gz file:b.tar.gz", "", ""},
        {"myversion:1.0.0 profile:a.tar.gz", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trusted_comment_version(c.comment), c.version) << c.comment;
        EXPECT_EQ(trusted_comment_file(c.comment), c.file) << c.comment;
    }
}

// The archive's name carries the platform, as the release packaging names it.
TEST(UpdateArchiveNameTest, NamesTheVersionAndThisPlatform)
{
    // The architecture after "linux-" is left open, so the test does not tie itself to one machine
    // type.
    const std::string name = update_archive_name("0.12.0");
    EXPECT_TRUE(name.starts_with("quendal-0.12.0-linux-")) << name;
    EXPECT_TRUE(name.ends_with(".tar.gz")) << name;
}

struct ManifestCase {
    std::string body;
    // "error", "none" or the offered version.
    std::string outcome;
};

TEST(ReleaseManifestTest, OffersOnlyAStrictlyNewerVersionForThisPlatform)
{
    const SemanticVersion running{0, 11, 5};
    const auto manifest = [](const std::string& version, const std::string& platform = "linux-x86_64") {
        return R"({"version":")" + version + R"(","platforms":{")" + platform +
               R"(":{"url":"http://127.0.0.1/p.tar.gz","signature":"c2ln"}}})";
    };
    // Versions compare by number, part by part: 0.11.10 is newer than 0.11.5 although it sorts
    // lower as text, and 0.10.99 is older because 10 is below 11. A newer version without an entry
    // for this platform is an error, not "none".
    const std::vector<ManifestCase> cases = {
        {manifest("0.11.6"), "0.11.6"},
        {manifest("0.12.0"), "0.12.0"},
        {manifest("1.0.0"), "1.0.0"},
        {manifest("0.11.5"), "none"},
        {manifest("0.11.4"), "none"},
        {manifest("0.10.99"), "none"},
        {manifest("0.11.10"), "0.11.10"},
        {manifest("0.12.0", "windows-x86_64"), "error"},
        {manifest("0.11"), "error"},
        {manifest("0.11.6-beta"), "error"},
        {manifest("00.12.0"), "error"},
        {manifest(""), "error"},
        {R"({"version":12,"platforms":{}})", "error"},
        {R"({"version":"0.12.0","platforms":{"linux-x86_64":{"url":"http://x"}}})", "error"},
        {R"({"version":"0.12.0","platforms":{"linux-x86_64":{"url":"","signature":"c2ln"}}})", "error"},
        {R"({"version":"0.12.0","platforms":{"linux-x86_64":"http://x"}})", "error"},
        {R"({"version":"0.12.0","platforms":[]})", "error"},
        {"[]", "error"},
        {"not json", "error"},
        {"", "error"},
        {std::string(100, '[') + std::string(100, ']'), "error"},
    };
    for (const auto& c : cases) {
        // The result has two layers: the outer one fails for a manifest that cannot be used, while
        // the inner one is empty for a good manifest that offers nothing newer. Callers must check
        // them in that order.
        const auto judged = judge_release_manifest(c.body, running, "linux-x86_64");
        if (c.outcome == "error") {
            EXPECT_FALSE(judged) << c.body;
        } else if (c.outcome == "none") {
            ASSERT_TRUE(judged) << c.body;
            EXPECT_FALSE(judged->has_value()) << c.body;
        } else {
            ASSERT_TRUE(judged && judged->has_value()) << c.body;
            EXPECT_EQ((*judged)->version, c.outcome);
            EXPECT_EQ((*judged)->url, "http://127.0.0.1/p.tar.gz");
            EXPECT_EQ((*judged)->signature, "c2ln");
        }
    }
}

}  // namespace
}  // namespace quendal
