/*
 * Checks the settings a build carries and what is derived from them: the service address, the
 * content security policy and the application's identity. Settings are made from a flag that
 * allows overrides and a function that looks up the environment, so the tests can play both kinds
 * of build without touching the real environment. The policy is then built from such settings,
 * once in full and once with the additions for a single response.
 */
#include <gtest/gtest.h>

#include <map>

#include "context/application_context.h"
#include "context/build_settings.h"
#include "context/content_security_policy.h"
#include "context/identity.h"

namespace quendal {
namespace {

// Lives outside the tests because fake_env is a plain function and can carry no state. A test that
// uses it assigns the whole map, so nothing is left over from an earlier one.
std::map<std::string, std::string> g_env;

// `found` tells a variable that is set but empty from one that is not set; both return an empty
// string.
std::string fake_env(const char* name, bool* found)
{
    auto it = g_env.find(name);
    *found = it != g_env.end();
    return *found ? it->second : std::string();
}

TEST(BuildSettingsTest, AReleaseBuildIgnoresTheEnvironment)
{
    g_env = {{"QUENDAL_SERVICE_HOST", "evil.example"}, {"QUENDAL_SERVICE_BASE_URL", "http://127.0.0.1:1/"}};
    // With the flag false the lookup must have no effect, so the result equals that of a build
    // given no lookup at all.
    const BuildSettings release = make_build_settings(false, &fake_env);
    const BuildSettings plain = make_build_settings(false, nullptr);
    EXPECT_EQ(release.service_host, plain.service_host);
    EXPECT_EQ(release.service_base_url, "https://" + plain.service_host + "/v1/quendal/");
}

TEST(BuildSettingsTest, ATestBuildTakesOverridesAndTheServiceBaseAddress)
{
    g_env = {{"QUENDAL_KNOWN_XSI_HOST", "127.0.0.1:9001"},
             {"QUENDAL_CLIENT_KEY", "ab"},
             {"QUENDAL_SERVICE_BASE_URL", "http://127.0.0.1:8080/v1/quendal/"}};
    const BuildSettings s = make_build_settings(true, &fake_env);
    EXPECT_EQ(s.known_xsi_host, "127.0.0.1:9001");
    EXPECT_EQ(s.client_key, "ab");
    EXPECT_EQ(s.service_base_url, "http://127.0.0.1:8080/v1/quendal/");
    // The origin keeps scheme, host and port and drops the path "/v1/quendal/".
    EXPECT_EQ(service_origin(s), "http://127.0.0.1:8080");
}

TEST(BuildSettingsTest, TheClientKeyIsSixtyFourLowerCaseHexDigits)
{
    const BuildSettings s = make_build_settings(false, nullptr);
    ASSERT_EQ(s.client_key.size(), 64u);
    for (char c : s.client_key)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
}

TEST(ContentSecurityPolicyTest, HasTheTenDirectivesWithTheHostsOfTheBuild)
{
    BuildSettings s;
    s.service_host = "svc.example";
    s.service_base_url = "https://svc.example/v1/quendal/";
    s.known_xsi_host = "xsi.example";
    s.font_css_host = "css.example";
    s.font_file_host = "files.example";
    // The policy is compared as a whole, so the order of directives and the spaces between sources
    // count too.
    EXPECT_EQ(content_security_policy(s),
              "default-src 'self'; connect-src 'self' https://svc.example https://xsi.example; style-src 'self' "
              "'unsafe-inline' https://css.example; font-src 'self' https://files.example; img-src 'self' data: "
              "https:; script-src 'self'; object-src 'none'; base-uri 'self'; frame-ancestors 'none'; "
              "form-action 'self'");
}

TEST(ContentSecurityPolicyTest, AResponseAddsItsNonceAndTheScriptHashes)
{
    BuildSettings s = make_build_settings(false, nullptr);
    // Changing just the base address shows that connect-src takes its origin, with scheme and
    // port, from here and not from service_host.
    s.service_base_url = "http://127.0.0.1:8080/v1/quendal/";
    const std::string policy = content_security_policy_for_response(s, "'sha256-abc=' 'sha256-def='", "n0nce");
    EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:8080 https://"), std::string::npos) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'sha256-abc=' 'sha256-def=';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-n0nce' https://"), std::string::npos) << policy;
    // The page carries it as a meta element, which cannot hold frame-ancestors: the engine would warn on
    // every load.
    EXPECT_EQ(policy.find("frame-ancestors"), std::string::npos) << policy;
    EXPECT_NE(policy.find("base-uri 'self'; form-action 'self'"), std::string::npos) << policy;
}

TEST(ApplicationContextTest, CarriesTheIdentityOfTheBuild)
{
    auto context = build_application_context({});
    ASSERT_TRUE(context.has_value()) << context.error();
    EXPECT_EQ(context->product_name, "Quendal");
    EXPECT_EQ(context->version, std::string(kVersion));
    EXPECT_EQ(context->identifier, "com.halverin.quendal");
    EXPECT_EQ(context->semantic_version.minor, 11);
    EXPECT_EQ(context->update_endpoint, build_settings().release_manifest_url);
    int opaque = 0;
    // Starts at 3 and steps by 4 to read the alpha byte of each pixel. The bounds ask for a drawn
    // shape: neither nearly empty nor all 256 pixels opaque.
    for (std::size_t i = 3; i < context->default_icon.rgba.size(); i += 4)
        opaque += context->default_icon.rgba[i] == 0xFF;
    EXPECT_GT(opaque, 20);
    EXPECT_LT(opaque, 16 * 16);
}

TEST(ApplicationContextTest, RejectsAVersionThatIsNotSemantic)
{
    // Refused are a missing third number, a hyphen with nothing after it and a leading zero; a
    // zero on its own or inside 10 is fine.
    EXPECT_FALSE(parse_semantic_version("0.11").has_value());
    EXPECT_FALSE(parse_semantic_version("0.11.5-").has_value());
    EXPECT_FALSE(parse_semantic_version("01.2.3").has_value());
    EXPECT_TRUE(parse_semantic_version("10.0.1").has_value());
}

}  // namespace
}  // namespace quendal
