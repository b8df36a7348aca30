/*
 * Drives loading, saving and clearing of the stored session against a temporary data directory and
 * a fake vault, then compares what each leaves behind: the file's text, the vault's entries and
 * calls, and the log. A load parses the file, moves an old plaintext password or a stale account
 * name where needed, and takes a password session's password from the vault. Several tests make
 * the vault refuse or stay silent, to show that the last copy of a password and the stored session
 * survive.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/app_state.h"
#include "core/local_log.h"
#include "core/session_file.h"
#include "core/session_json.h"
#include "core/session_vault.h"
#include "tests/support/fake_vault.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeVault;
using test::read_file;
using test::write_file;

// A stored session as the file holds it, with members to replace or add.
std::string session_text(const json& changes = json::object())
{
    json stored = {
        {"session_token", "tok-1"},   {"user_id", "u1"},     {"extension", "201"},
        {"group_id", "g1"},           {"company_id", 42},    {"xsi_base_url", "https://xsi.example"},
        {"expires_at", "2030-01-01"}, {"xsi_user_id", "u1"},
    };
    // Assignment replaces a member or adds one but cannot remove one, which is why the case
    // without a company writes its JSON out in full.
    for (const auto& [key, value] : changes.items())
        stored[key] = value;
    // This JSON type sorts its keys and the optional members are left out, while save_session
    // writes the declared order with all members. A needless rewrite by the code under test would
    // thus change the text and fail the comparisons with the stored file.
    return stored.dump(2);
}

// The test framework builds a new fixture for each test, so files and vault entries do not carry
// over from one test to the next.
class SessionFileTest : public ::testing::Test {
protected:
    void store(const std::string& text) { write_file(session_path(data_dir.path()), text); }
    bool file_exists() const { return fs::exists(session_path(data_dir.path())); }
    std::string file() const { return read_file(session_path(data_dir.path())); }
    std::string log() const { return read_file(log_path()); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    test::TempDataDir data_dir;
    FakeVault vault;
};

TEST_F(SessionFileTest, LoadsAPasswordSessionWithItsVaultPassword)
{
    store(session_text());
    // The vault is keyed by the account in xsi_user_id, which is u1 in the default record, as
    // user_id is.
    vault.entries["u1"] = "pw";
    const std::string before = file();

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_token, "tok-1");
    EXPECT_EQ(session->password, "pw");
    EXPECT_FALSE(session->use_websocket);
    EXPECT_EQ(session->websocket_url, "");
    EXPECT_EQ(session->auth_method, "password");
    // A record that needs no correction is only read, never written back.
    EXPECT_EQ(file(), before);
    EXPECT_EQ(log(), "");
}

TEST_F(SessionFileTest, ArrayFormLoadsWithDefaults)
{
    // The fifth element is the company, and its null must load as a null value. The three optional
    // elements are absent and take their defaults.
    store(R"(["tok", "u1", "201", "g1", null, "https://xsi", "2030", "u1"])");
    vault.entries["u1"] = "pw";
    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->company_id.is_null());
    EXPECT_EQ(session->auth_method, "password");
}

struct UnreadableCase {
    const char* name;
    std::optional<std::string> text;  // none: no file

    // Makes failure output show the case's name in place of the file text.
    friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class SessionFileUnreadableTest : public SessionFileTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(SessionFileUnreadableTest, GivesNoneAndLeavesEverythingAlone)
{
    const auto& c = GetParam();
    if (c.text)
        store(*c.text);
    // A usable password is put in the vault, so the empty call list below shows that loading
    // stopped at the file and did not merely miss an entry.
    vault.entries["u1"] = "pw";

    EXPECT_FALSE(QCoro::waitFor(load_session(data_dir.path(), vault)));
    // Works both ways: an unreadable file is not deleted, and a missing one is not created.
    EXPECT_EQ(file_exists(), c.text.has_value());
    if (c.text) {
        EXPECT_EQ(file(), *c.text);
    }
    EXPECT_TRUE(vault.calls.empty());
    EXPECT_EQ(log(), "");
}

// In the last case the byte c3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte.
// The flag case is valid JSON with a text where a boolean belongs, which makes the whole record
// unreadable. Names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SessionFileUnreadableTest,
                         ::testing::Values(UnreadableCase{"missing", std::nullopt}, UnreadableCase{"not_json", "{"},
                                           UnreadableCase{"flag_as_text", session_text({{"use_websocket", "true"}})},
                                           UnreadableCase{"no_company",
                                                          R"({"session_token": "t", "user_id": "u1", "extension": "e",
                          "group_id": "g", "xsi_base_url": "x", "expires_at": "z", "xsi_user_id": "u1"})"},
                                           UnreadableCase{"not_utf8", "{\"session_token\": \"\xc3\x28\"}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionFileTest, NullCompanyIsWrittenBackAsNull)
{
    store(session_text({{"company_id", nullptr}}));
    vault.entries["u1"] = "pw";
    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->company_id.is_null());

    save_session(data_dir.path(), *session);
    // The member must be written even when null, because a record without company_id does not
    // load.
    EXPECT_NE(file().find("\"company_id\": null,"), std::string::npos) << file();
}

TEST_F(SessionFileTest, EmptyLegacyPasswordIsNotMigrated)
{
    const std::string text = session_text({{"xsi_password", ""}});
    store(text);
    vault.entries["u1"] = "pw";

    ASSERT_TRUE(QCoro::waitFor(load_session(data_dir.path(), vault)));
    EXPECT_EQ(file(), text);
    // One read and no store: moving the empty text would have overwritten the real password in the
    // vault.
    EXPECT_EQ(vault.calls, std::vector<std::string>{"get u1"});
    EXPECT_FALSE(logged("KEYRING: migrated"));
}

TEST_F(SessionFileTest, LegacyPasswordMovesIntoTheVaultAndLeavesTheFile)
{
    store(session_text({{"xsi_password", "legacy-pw"}}));

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    ASSERT_TRUE(session);
    EXPECT_EQ(session->password, "legacy-pw");
    EXPECT_EQ(vault.entries.at("u1"), "legacy-pw");
    // Both the member's name and its value must be gone, so that the password is not left in the
    // file in either form.
    EXPECT_EQ(file().find("xsi_password"), std::string::npos) << file();
    EXPECT_EQ(file().find("legacy-pw"), std::string::npos);
    // The rewritten file must still parse, or the next start would lose the session.
    EXPECT_TRUE(deserialize_session(file()));
    EXPECT_TRUE(logged("KEYRING: migrated legacy plaintext password to credential vault"));
}

TEST_F(SessionFileTest, LegacyPasswordStaysInTheFileWhenTheVaultRefusesIt)
{
    const std::string text = session_text({{"xsi_password", "legacy-pw"}});
    store(text);
    vault.refuse_store = true;

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    // The file is the only copy of the password: it is kept as it was, and the session uses it.
    ASSERT_TRUE(session);
    EXPECT_EQ(session->password, "legacy-pw");
    EXPECT_EQ(file(), text);
    EXPECT_TRUE(logged("KEYRING: store failed: The secret store is locked"));
    EXPECT_TRUE(logged("KEYRING: migrated legacy plaintext password to credential vault"));
}

TEST_F(SessionFileTest, StaleAccountMovesTheVaultEntryToTheCanonicalOne)
{
    // The two ids differ: user_id is taken as the right one, and xsi_user_id is the stale name
    // under which the vault still holds the password.
    store(session_text({{"user_id", "canonical"}, {"xsi_user_id", "old"}}));
    vault.entries["old"] = "pw";

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    ASSERT_TRUE(session);
    EXPECT_EQ(session->xsi_user_id, "canonical");
    EXPECT_EQ(session->password, "pw");
    // Comparing the whole map shows that the entry was moved: a copy left under the old name would
    // fail.
    EXPECT_EQ(vault.entries, (std::map<std::string, std::string>{{"canonical", "pw"}}));
    EXPECT_EQ(deserialize_session(file())->xsi_user_id, "canonical");
    EXPECT_TRUE(logged("MIGRATION: xsi_user_id corrected: 'old' -> 'canonical' (canonical from session)"));
}

TEST_F(SessionFileTest, StaleAccountWithoutEntryIsCorrectedThenDropped)
{
    store(session_text({{"user_id", "canonical"}, {"xsi_user_id", "old"}}));

    // With no entry under the old name there is no password to move. The correction still runs
    // before the password check, which is why the second log line names the canonical account, and
    // the session is then dropped as one without a password.
    EXPECT_FALSE(QCoro::waitFor(load_session(data_dir.path(), vault)));
    EXPECT_TRUE(logged("MIGRATION: xsi_user_id corrected: 'old' -> 'canonical'"));
    EXPECT_TRUE(logged("KEYRING: no password for user 'canonical', session can't do XSI call control, invalidating"));
    EXPECT_FALSE(file_exists());
}

TEST_F(SessionFileTest, StaleAccountKeepsTheOldEntryWhenTheMoveIsRefused)
{
    const std::string text = session_text({{"user_id", "canonical"}, {"xsi_user_id", "old"}});
    store(text);
    vault.entries["old"] = "pw";
    // Reads still work while stores fail, so the password can be had under the old name but not
    // saved under the new one.
    vault.refuse_store = true;

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    // The old entry is the only copy: it stays, the file keeps the old account for the next try, and
    // this run uses the password it read.
    ASSERT_TRUE(session);
    EXPECT_EQ(session->xsi_user_id, "canonical");
    EXPECT_EQ(session->password, "pw");
    EXPECT_EQ(vault.entries, (std::map<std::string, std::string>{{"old", "pw"}}));
    EXPECT_EQ(file(), text);
}

TEST_F(SessionFileTest, EmptyAccountIsNotCorrected)
{
    // With either id empty the mismatch is no proof of a stale name, so xsi_user_id stays as it
    // is, even when empty, and the vault is asked under exactly that text. The second round keeps
    // the first round's entry, which has another key.
    for (const auto& [user, xsi] : {std::pair{"", "x1"}, std::pair{"u1", ""}}) {
        const std::string text = session_text({{"user_id", user}, {"xsi_user_id", xsi}});
        store(text);
        vault.entries[xsi] = "pw";
        const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));
        ASSERT_TRUE(session);
        EXPECT_EQ(session->xsi_user_id, xsi);
        EXPECT_EQ(file(), text);
    }
    EXPECT_FALSE(logged("MIGRATION"));
}

TEST_F(SessionFileTest, OAuthSessionNeedsNoVault)
{
    store(session_text({{"auth_method", "oauth"}}));
    // The vault is made unreachable, so the load can succeed only by not depending on it; the
    // empty call list shows that it was not asked at all.
    vault.unreachable = true;

    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));

    ASSERT_TRUE(session);
    EXPECT_EQ(session->password, "");
    EXPECT_TRUE(vault.calls.empty());
}

// A password session whose vault entry cannot be had loads as none. A missing or empty entry drops
// the stored session (it could never control calls); a secret store that does not answer leaves it
// for the next start.
struct VaultOutcomeCase {
    const char* name;
    std::optional<std::string> entry;  // the vault's entry for the account, if any
    bool unreachable;
    bool silent;  // the vault never answers: its time limit passes
    // True demands the file unchanged and no word of invalidating in the log; false demands that
    // the file is gone.
    bool keeps_file;
    // Searched for as a part of the log, so a case may give just the beginning of a message.
    std::string logged;
};

class SessionVaultOutcomeTest : public SessionFileTest, public ::testing::WithParamInterface<VaultOutcomeCase> {};

TEST_P(SessionVaultOutcomeTest, LoadsNoSession)
{
    const auto& c = GetParam();
    const std::string text = session_text();
    store(text);
    // An absent entry and an empty one are different cases with different log lines, so an entry
    // is made only when the case has one.
    if (c.entry)
        vault.entries["u1"] = *c.entry;
    vault.unreachable = c.unreachable;
    vault.hold_answers = c.silent;
    // Set for each case, but only the silent ones wait it out. Their expected message quotes this
    // value, so the two must be changed together.
    vault.time_limit = 50ms;

    EXPECT_FALSE(QCoro::waitFor(load_session(data_dir.path(), vault)));

    if (c.keeps_file) {
        EXPECT_EQ(file(), text);
        EXPECT_FALSE(logged("invalidating"));
    } else {
        EXPECT_FALSE(file_exists());
    }
    EXPECT_TRUE(logged(c.logged)) << log();
}

// The three flags in each row are unreachable, silent and keeps_file, in that order. The two
// silent rows expect the same outcome with and without an entry: until the vault answers, a load
// cannot know that the password is missing and must not drop the session.
INSTANTIATE_TEST_SUITE_P(
    Vault, SessionVaultOutcomeTest,
    ::testing::Values(
        VaultOutcomeCase{"MissingEntry", std::nullopt, false, false, false,
                         "KEYRING: no password for user 'u1', session can't do XSI call control, invalidating"},
        VaultOutcomeCase{"EmptyPassword", "", false, false, false,
                         "KEYRING: password entry exists but is empty, invalidating session"},
        VaultOutcomeCase{"Unreadable", "pw", true, false, true, "KEYRING: could not read password for user 'u1'"},
        VaultOutcomeCase{"NoAnswer", "pw", false, true, true,
                         "KEYRING: could not read password for user 'u1', keeping the stored session: the secret "
                         "store did not answer within 50 ms"},
        VaultOutcomeCase{"NoAnswerForAMissingEntry", std::nullopt, false, true, true,
                         "KEYRING: could not read password for user 'u1', keeping the stored session: the secret "
                         "store did not answer within 50 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionFileTest, TheSessionKeptForAnUnreadableVaultLoadsOnceItAnswers)
{
    store(session_text());
    vault.entries["u1"] = "pw";
    vault.unreachable = true;
    EXPECT_FALSE(QCoro::waitFor(load_session(data_dir.path(), vault)));

    // Nothing is stored again between the two loads, so the second can succeed only because the
    // first left both file and entry in place.
    vault.unreachable = false;
    const auto session = QCoro::waitFor(load_session(data_dir.path(), vault));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->password, "pw");
}

TEST_F(SessionFileTest, SaveWritesOnlyTheOwnerReadableRecord)
{
    Session s = *deserialize_session(session_text());
    // The password lives only in memory and in the vault; this value must not reach the file.
    s.password = "never-on-disk";
    save_session(data_dir.path(), s);

    EXPECT_EQ(file(), *serialize_session(s));
    EXPECT_EQ(file().find("never-on-disk"), std::string::npos);
    EXPECT_EQ(file().back(), '}');
    // The word struct is required here, since stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(::stat(session_path(data_dir.path()).c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 lets the owner read and
    // write, and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(SessionFileTest, ClearRemovesTheVaultEntryAndTheFile)
{
    store(session_text());
    vault.entries["u1"] = "pw";
    // A second account's entry shows that clearing deletes by the session's account and does not
    // empty the vault.
    vault.entries["other"] = "keep";

    QCoro::waitFor(clear_session(data_dir.path(), vault));

    EXPECT_FALSE(file_exists());
    EXPECT_EQ(vault.entries, (std::map<std::string, std::string>{{"other", "keep"}}));
}

TEST_F(SessionFileTest, ClearWithoutAReadableSessionOnlyRemovesTheFile)
{
    // With no file there is no account to look up, so clearing does nothing and logs nothing.
    QCoro::waitFor(clear_session(data_dir.path(), vault));
    EXPECT_TRUE(vault.calls.empty());
    EXPECT_EQ(log(), "");

    // A broken file names no account either. The vault is left alone, but the file itself is still
    // removed.
    store("{");
    QCoro::waitFor(clear_session(data_dir.path(), vault));
    EXPECT_FALSE(file_exists());
    EXPECT_TRUE(vault.calls.empty());
}

TEST_F(SessionFileTest, VaultHelpersAbsorbFailures)
{
    vault.entries["a"] = "pw";
    EXPECT_EQ(QCoro::waitFor(vault_get_password(vault, "a")), "pw");
    // An entry that does not exist is a normal answer: reading or deleting it writes nothing to
    // the log.
    EXPECT_EQ(QCoro::waitFor(vault_get_password(vault, "b")), std::nullopt);
    QCoro::waitFor(vault_delete_password(vault, "b"));
    EXPECT_EQ(log(), "");

    vault.unreachable = true;
    // A failed read gives the same empty result as a missing entry, so a caller of this helper
    // cannot tell the two apart. The store reports its failure as false, and the delete returns
    // normally.
    EXPECT_EQ(QCoro::waitFor(vault_get_password(vault, "a")), std::nullopt);
    EXPECT_FALSE(QCoro::waitFor(vault_set_password(vault, "a", "new")));
    QCoro::waitFor(vault_delete_password(vault, "a"));
    // The log must tell of the failed store without the password that was to be stored.
    EXPECT_EQ(log().find("new"), std::string::npos);
    EXPECT_TRUE(logged("KEYRING: store failed: The secret store is locked"));
}

TEST(GetSessionTest, AnswersThreeTextsOrNull)
{
    AppState state("", std::nullopt, 0, 0);
    const AppHandle app{.state = &state};
    EXPECT_TRUE(get_session(app).is_null());

    Session s;
    s.session_token = "secret-token";
    s.user_id = "u1";
    s.extension = "201";
    s.group_id = "g1";
    s.password = "pw";
    state.session.set(s);
    // Whole objects are compared, so a token or password in the answer would fail the test.
    EXPECT_EQ(get_session(app), (json{{"user_id", "u1"}, {"extension", "201"}, {"group_id", "g1"}}));
}

}  // namespace
}  // namespace quendal
