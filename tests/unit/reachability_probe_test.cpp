/*
 * Checks the reachability probe and the health report, first on hand-made values and then over
 * real loopback connections. The table tests feed error codes and ready-made outcomes to the
 * functions that sort errors and write the JSON, log and summary text. The fixture further down
 * starts servers that answer or hang and picks a port that refuses, and its tests pass these
 * addresses in through the host settings. The probes are coroutines, so QCoro::waitFor runs an
 * event loop until they finish and hands their result to the synchronous test.
 */
#include <gtest/gtest.h>

#include <QTcpServer>

#include <QCoroTask>

#include "core/reachability_probe.h"
#include "maintenance/health_network.h"
#include "tests/fake_service/demo_service.h"
#include "tests/fake_service/fake_service.h"
#include "tests/support/temp_data_dir.h"

namespace quendal {
namespace {

using E = QNetworkReply::NetworkError;

struct ClassCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // just letters, digits and underscores.
    const char* name;
    E error;
    // True when the probe's own time limit ended the request. The error code can't tell this by
    // itself: OperationCanceledError is "timeout" with the flag and "request_error" without it.
    bool timed_out;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeErrorClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ProbeErrorClassTest, SortsTheNetworkErrorsInOrder)
{
    EXPECT_EQ(probe_error_class(GetParam().error, GetParam().timed_out), GetParam().expected);
}

// The flag outranks the code: ConnectionRefusedError gives "timeout" with the flag set and
// "connect_failed" without it. The other rows mark the borders between the classes: a proxy that
// refuses is a failed connection, a proxy that closes is a request error, and the two redirect
// errors land in "other" beside the content and server errors.
INSTANTIATE_TEST_SUITE_P(
    Errors, ProbeErrorClassTest,
    ::testing::Values(ClassCase{"our_limit_struck", E::OperationCanceledError, true, "timeout"},
                      ClassCase{"limit_beats_a_refusal", E::ConnectionRefusedError, true, "timeout"},
                      ClassCase{"lower_layer_timeout", E::TimeoutError, false, "timeout"},
                      ClassCase{"proxy_timeout", E::ProxyTimeoutError, false, "timeout"},
                      ClassCase{"refused", E::ConnectionRefusedError, false, "connect_failed"},
                      ClassCase{"name_not_found", E::HostNotFoundError, false, "connect_failed"},
                      ClassCase{"tls_set_up", E::SslHandshakeFailedError, false, "connect_failed"},
                      ClassCase{"proxy_refused", E::ProxyConnectionRefusedError, false, "connect_failed"},
                      ClassCase{"closed_mid_request", E::RemoteHostClosedError, false, "request_error"},
                      ClassCase{"cancelled", E::OperationCanceledError, false, "request_error"},
                      ClassCase{"proxy_closed", E::ProxyConnectionClosedError, false, "request_error"},
                      ClassCase{"protocol_failure", E::ProtocolFailure, false, "request_error"},
                      ClassCase{"unknown_scheme", E::ProtocolUnknownError, false, "request_error"},
                      ClassCase{"too_many_redirects", E::TooManyRedirectsError, false, "other"},
                      ClassCase{"insecure_redirect", E::InsecureRedirectError, false, "other"},
                      ClassCase{"content_error", E::ContentAccessDenied, false, "other"},
                      ClassCase{"server_error", E::InternalServerError, false, "other"}),
    [](const auto& info) { return std::string(info.param.name); });

// All six parameters are strings, so two swapped hosts still compile; the order here is service,
// call control, release store, maker site, font CSS, font files. Fields not set below keep the
// defaults of BuildSettings.
BuildSettings hosts(std::string service, std::string xsi, std::string release, std::string maker, std::string css,
                    std::string files)
{
    BuildSettings s;
    // The loopback servers speak plain HTTP. A test that wants https URLs overrides this after the
    // call.
    s.probe_scheme = "http";
    s.service_host = std::move(service);
    s.known_xsi_host = std::move(xsi);
    s.release_store_host = std::move(release);
    s.maker_site_host = std::move(maker);
    s.font_css_host = std::move(css);
    s.font_file_host = std::move(files);
    return s;
}

TEST(ProbeTargetsTest, TheTwoListsHaveTheirOwnOrderPathsAndWeights)
{
    // Six different names, so that a URL built from the wrong setting shows up in the comparison.
    BuildSettings s = hosts("svc.test", "xsi.test", "rel.test", "site.test", "css.test", "files.test");
    s.probe_scheme = "https";
    std::vector<std::string> urls;
    for (const auto& t : reachability_probe_targets(s))
        urls.push_back(t.label + " " + t.url);
    // The maker's site is not in this list, and the release store comes last. The health list
    // below has the store third, adds the site, and marks just the first three targets as
    // critical.
    EXPECT_EQ(urls,
              (std::vector<std::string>{"svc.test https://svc.test/v1/quendal/health", "xsi.test https://xsi.test/",
                                        "css.test https://css.test/", "files.test https://files.test/",
                                        "rel.test https://rel.test/halverin-quendal-releases/latest.json"}));
    urls.clear();
    for (const auto& t : health_probe_targets(s))
        urls.push_back(t.label + " " + t.url + (t.critical ? " critical" : ""));
    EXPECT_EQ(urls,
              (std::vector<std::string>{
                  "svc.test https://svc.test/v1/quendal/health critical", "xsi.test https://xsi.test/ critical",
                  "rel.test https://rel.test/halverin-quendal-releases/latest.json critical",
                  "site.test https://site.test/", "css.test https://css.test/", "files.test https://files.test/"}));
}

// The default of 12 ms, like the 7 ms of failure() below, reappears as latency_ms in the expected
// JSON, so changing either default breaks those rows.
ProbeOutcome answer(std::uint16_t status, std::uint64_t ms = 12)
{
    return ProbeOutcome{ProbeAnswer{status}, ms};
}

ProbeOutcome failure(std::string error_class, std::string description, std::uint64_t ms = 7)
{
    return ProbeOutcome{ProbeFailure{std::move(error_class), std::move(description)}, ms};
}

struct ResultCase {
    const char* name;
    bool critical;
    // Passed on as the last argument of probe_result_json. With it set, 200 is "ok" while 204 and
    // 503 are "warn"; without it even a 404 is "ok", because an answer of that kind already proves
    // the host can be reached.
    bool health_endpoint;
    ProbeOutcome outcome;
    const char* expected;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ProbeResultTest, GivesTheVerdictCodeAndError)
{
    const auto& c = GetParam();
    const ProbeTarget target{"h.test", "https://h.test/", c.critical};
    // The whole text is compared, which also pins the set of keys. nlohmann::json keeps object
    // keys sorted, so the expected strings are alphabetical whatever order the fields are filled
    // in.
    EXPECT_EQ(probe_result_json(target, c.outcome, c.health_endpoint).dump(), c.expected);
}

// An answer leaves error null and sets http_code; a failure does the reverse. The weight matters
// for failures: the critical target gets "fail" and the font host just "warn".
INSTANTIATE_TEST_SUITE_P(
    Verdicts, ProbeResultTest,
    ::testing::Values(
        ResultCase{
            "health_200_ok", true, true, answer(200),
            R"({"critical":true,"error":null,"http_code":200,"label":"h.test","latency_ms":12,"status":"ok","url":"https://h.test/"})"},
        ResultCase{
            "health_503_warns", true, true, answer(503),
            R"({"critical":true,"error":null,"http_code":503,"label":"h.test","latency_ms":12,"status":"warn","url":"https://h.test/"})"},
        ResultCase{
            "health_204_warns", true, true, answer(204),
            R"({"critical":true,"error":null,"http_code":204,"label":"h.test","latency_ms":12,"status":"warn","url":"https://h.test/"})"},
        ResultCase{
            "other_host_404_is_reachable", true, false, answer(404),
            R"({"critical":true,"error":null,"http_code":404,"label":"h.test","latency_ms":12,"status":"ok","url":"https://h.test/"})"},
        ResultCase{
            "blocked_critical_fails", true, false, failure("connect_failed", "Connection refused"),
            R"({"critical":true,"error":"connect_failed: Connection refused","http_code":null,"label":"h.test","latency_ms":7,"status":"fail","url":"https://h.test/"})"},
        ResultCase{
            "blocked_font_host_warns", false, false, failure("timeout", "timed out", 5003),
            R"({"critical":false,"error":"timeout: timed out","http_code":null,"label":"h.test","latency_ms":5003,"status":"warn","url":"https://h.test/"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeResultTest, LongDescriptionsAreCutByCharactersForTheReportAndTheLog)
{
    // 300 characters, each two bytes: a byte cut would split one.
    std::string description;
    for (int i = 0; i < 300; ++i)
        description += "\xC3\xA9";
    const ProbeTarget target{"h.test", "https://h.test/", false};
    const ProbeOutcome outcome = failure("request_error", description);
    const std::string error = probe_result_json(target, outcome, false)["error"];
    // The substr lengths count bytes: 320 bytes are 160 of the two-byte characters. The class
    // prefix is not part of that count.
    EXPECT_EQ(error, "request_error: " + description.substr(0, 320));
    // The log keeps less than the report: 240 bytes, which is 120 characters.
    EXPECT_EQ(
        reachability_log_line(target, outcome),
        "REACHABILITY_PROBE domain=h.test status=BLOCKED err=request_error ms=7 detail=" + description.substr(0, 240));
    // The summary piece names the class but leaves the description out, which keeps the joined
    // summary line short.
    EXPECT_EQ(summary_piece(target, outcome), "h.test=BLOCKED(request_error)");
    EXPECT_EQ(reachability_log_line(target, answer(404, 31)), "REACHABILITY_PROBE domain=h.test status=404 ms=31");
    EXPECT_EQ(summary_piece(target, answer(404)), "h.test=404");
}

// Takes the place of the default client builder in the calls below, to drive the path where no
// client can be made.
std::expected<std::unique_ptr<ProbeClient>, std::string> no_client()
{
    return std::unexpected(std::string("no network stack"));
}

TEST(ReachabilityProbeTest, WithoutAClientNothingIsProbed)
{
    test::TempDataDir data_dir;
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    const std::string here = service.origin().mid(7).toStdString();
    // All hosts are the same live server, so a request sent in spite of the missing client would
    // be recorded there and fail the last check.
    const BuildSettings s = hosts(here, here, here, here, here, here);
    EXPECT_EQ(QCoro::waitFor(run_reachability_probe(s, &no_client)), "setup_error");
    EXPECT_EQ(test::log_messages(data_dir.path(), "REACHABILITY_PROBE"),
              std::vector<std::string>{"REACHABILITY_PROBE setup_error err=no network stack"});
    // One entry stands in for the whole list of targets. It has a fixed error text, while the
    // builder's own reason appears in the probe's log line.
    EXPECT_EQ(QCoro::waitFor(probe_health_targets(s, &no_client)).dump(),
              R"([{"error":"could not build http client","label":"http_client","status":"fail"}])");
    EXPECT_TRUE(service.requests().empty());
}

test::Reply status_only(int status)
{
    test::Reply reply;
    reply.status = status;
    return reply;
}

test::Reply redirect(int status, const QByteArray& location)
{
    test::Reply reply = status_only(status);
    reply.headers.emplace_back("Location", location);
    return reply;
}

test::Reply never_answers()
{
    test::Reply reply;
    reply.hang = true;
    return reply;
}

// Loopback peers of every kind a probe meets: a service whose health route answers 503 and whose
// other paths are 404, a port where nothing listens, and a server that takes the connection and
// never answers.
class LoopbackPeersTest : public ::testing::Test {
protected:
    // The ASSERT macros return from the function they are in, so this work sits in SetUp and not
    // in a constructor. If one fails, GoogleTest skips the test body.
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        service.on("HEAD", "/v1/quendal/health", status_only(503));
        ASSERT_TRUE(store.listen());
        store.on("HEAD", "/halverin-quendal-releases/latest.json", status_only(200));
        ASSERT_TRUE(silent.listen());
        // The route is "/" because the font hosts are probed at their root.
        silent.on("HEAD", "/", never_answers());
        QTcpServer closing;
        ASSERT_TRUE(closing.listen(QHostAddress::LocalHost));
        // Listening without a port number lets the system pick a free one. It must be read before
        // close(), since a server that isn't listening reports port 0; after the close,
        // connections to it are refused.
        closed = "127.0.0.1:" + std::to_string(closing.serverPort());
        closing.close();
        here = service.origin().mid(7).toStdString();
        shop = store.origin().mid(7).toStdString();
        quiet = silent.origin().mid(7).toStdString();
    }

    test::TempDataDir data_dir;
    test::FakeService service;  // the service: its health route answers 503
    test::FakeService store;    // the release store: its manifest answers 200, every other path 404
    test::FakeService silent;   // takes every connection and never answers
    // Host and port without the scheme, as the settings take them. The same strings come back as
    // the labels in log lines and reports.
    std::string here, shop, quiet, closed;
};

TEST_F(LoopbackPeersTest, TheProbeLogsEachTargetAndSumsThemUp)
{
    // service: 503; call control: nothing listens; css: never answers; files: 404; release: 200.
    const BuildSettings s = hosts(here, closed, shop, shop, quiet, shop);
    const std::string summary = QCoro::waitFor(run_reachability_probe(s));
    // The store appears twice because it serves two roles: as the font file host it is asked for
    // "/" and gives 404, as the release store it is asked for the manifest and gives 200.
    EXPECT_EQ(summary, here + "=503 | " + closed + "=BLOCKED(connect_failed) | " + quiet + "=BLOCKED(timeout) | " +
                           shop + "=404 | " + shop + "=200");

    const auto lines = test::log_messages(data_dir.path(), "REACHABILITY_PROBE");
    // One line for each of the five targets, then the summary.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].starts_with("REACHABILITY_PROBE domain=" + here + " status=503 ms=")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("REACHABILITY_PROBE domain=" + closed + " status=BLOCKED err=connect_failed ms="))
        << lines[1];
    // The detail text comes from the network stack and may differ between systems, so just its
    // presence is checked.
    EXPECT_NE(lines[1].find(" detail="), std::string::npos);
    EXPECT_TRUE(lines[2].starts_with("REACHABILITY_PROBE domain=" + quiet + " status=BLOCKED err=timeout ms="))
        << lines[2];
    EXPECT_EQ(lines[5], "REACHABILITY_PROBE summary: " + summary);

    // Plain HEAD requests, without the service client's key, agent or credentials.
    const auto health = service.requests_to("/v1/quendal/health");
    // Exactly one request: the 503 is taken as the answer and not tried again.
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].method, "HEAD");
    EXPECT_TRUE(health[0].header("x-quendal-client").isEmpty());
    EXPECT_TRUE(health[0].header("authorization").isEmpty());
    EXPECT_FALSE(health[0].header("user-agent").startsWith("Quendal/"));
}

TEST_F(LoopbackPeersTest, TheHealthReportJudgesEachTargetByItsWeight)
{
    // service: 503; call control: closed (critical); release: 200; site: 404; css: silent; files: closed.
    const BuildSettings s = hosts(here, closed, shop, shop, quiet, closed);
    // The closed port is used twice on purpose, as the critical call control host and as the font
    // file host, so the same refusal must give "fail" once and "warn" once.
    const nlohmann::json network = QCoro::waitFor(probe_health_targets(s));
    ASSERT_EQ(network.size(), 6u);
    std::vector<std::string> verdicts;
    for (const auto& entry : network)
        verdicts.push_back(entry["label"].get<std::string>() + " " + entry["status"].get<std::string>() + " " +
                           entry["http_code"].dump());
    // dump() turns a missing code into the text null, so the rows show answered and unanswered
    // targets alike.
    EXPECT_EQ(verdicts, (std::vector<std::string>{here + " warn 503", closed + " fail null", shop + " ok 200",
                                                  shop + " ok 404", quiet + " warn null", closed + " warn null"}));
    EXPECT_EQ(network[0]["error"], nullptr);
    EXPECT_TRUE(network[1]["error"].get<std::string>().starts_with("connect_failed: ")) << network[1].dump();
    EXPECT_TRUE(network[4]["error"].get<std::string>().starts_with("timeout: ")) << network[4].dump();
    // A request that never gets an answer is given up at the five-second limit.
    EXPECT_GE(network[4]["latency_ms"].get<std::uint64_t>(), 5000u);
    EXPECT_EQ(network[0]["url"], "http://" + here + "/v1/quendal/health");
    EXPECT_TRUE(test::log_messages(data_dir.path(), "REACHABILITY_PROBE").empty()) << "the report logs nothing";
}

TEST_F(LoopbackPeersTest, RedirectsAreFollowedToTheirAnswer)
{
    // The target is an absolute URL on the same server, so the second request reaches the route
    // registered below.
    const QByteArray moved = QByteArray("http://") + service.origin().mid(7) + "/elsewhere";
    service.on("HEAD", "/", redirect(301, moved));
    service.on("HEAD", "/elsewhere", status_only(204));
    auto client = build_probe_client();
    ASSERT_TRUE(client);
    // The first star opens the std::expected, the second the unique_ptr inside it. Reading a
    // std::expected that holds an error is undefined, hence the ASSERT before it.
    const ProbeOutcome outcome = QCoro::waitFor(probe_once(**client, ProbeTarget{here, "http://" + here + "/", true}));
    ASSERT_TRUE(outcome.answered());
    // The status is that of the last hop, 204, and not the 301 that led there.
    EXPECT_EQ(std::get<ProbeAnswer>(outcome.result).status, 204);
}

TEST_F(LoopbackPeersTest, ARedirectLoopIsAFailureOfClassOther)
{
    // The page points to itself, so no number of hops reaches an answer and the redirect limit has
    // to end the request.
    const QByteArray self = QByteArray("http://") + service.origin().mid(7) + "/";
    service.on("HEAD", "/", redirect(302, self));
    auto client = build_probe_client();
    ASSERT_TRUE(client);
    const ProbeOutcome outcome = QCoro::waitFor(probe_once(**client, ProbeTarget{here, "http://" + here + "/", true}));
    ASSERT_FALSE(outcome.answered());
    EXPECT_EQ(std::get<ProbeFailure>(outcome.result).error_class, "other");
    // The first request is not a redirect. A limit of N therefore means N + 1 requests, which is
    // why the count must be greater than the limit and not equal to it.
    EXPECT_GT(service.requests_to("/").size(), static_cast<std::size_t>(kProbeMaxRedirects));
}

TEST(DemoServiceTest, AnswersTheHealthProbeWithoutTheClientKey)
{
    test::TempDataDir data_dir;
    test::FakeService service;
    ASSERT_TRUE(service.listen());
    test::install_demo_routes(service, QByteArray("demo-key"));
    auto client = build_probe_client();
    ASSERT_TRUE(client);
    const std::string here = service.origin().mid(7).toStdString();
    const ProbeTarget target{here, "http://" + here + "/v1/quendal/health", true};
    const ProbeOutcome outcome = QCoro::waitFor(probe_once(**client, target));
    // The last argument marks the health endpoint, so "ok" here proves a 200; another status, such
    // as a refusal for the missing key, would give "warn".
    EXPECT_EQ(probe_result_json(target, outcome, true)["status"], "ok");
    // The HEAD answer carries no body, so the same connection serves a further request.
    const ProbeOutcome again = QCoro::waitFor(probe_once(**client, target));
    EXPECT_EQ(probe_result_json(target, again, true)["status"], "ok");
}

}  // namespace
}  // namespace quendal
