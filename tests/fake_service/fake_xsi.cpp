/*
 * Plays the XSI interface of one user for tests: ready-made XML replies are held in the object,
 * and answer() picks one by method and path. Requests reach it in two ways, through the loopback
 * server's routes or straight from relay_to_xsi(), which unpacks a proxy request and skips the
 * server. Setters replace the held replies, while calls_ decides which call ids can be reached,
 * details_ holds their documents and routed_calls_ remembers the paths already registered. Both
 * ways fill the same requests_ log, which new_call_addresses() reads back.
 */
#include "tests/fake_service/fake_xsi.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>

namespace quendal::test {

namespace {

constexpr char kRoot[] = "/com.broadsoft.xsi-actions";

QByteArray encode(const QByteArray& text)
{
    return text.toPercentEncoding();
}

}  // namespace

QByteArray xsi_calls_xml(const std::vector<FakeXsiCall>& calls, XsiTagStyle style)
{
    const QByteArray p = style == XsiTagStyle::Prefixed ? "xsi:" : "";
    // The text goes in verbatim, so a value holding "&" or "<" has to arrive already escaped.
    const auto element = [&p](const QByteArray& name, const QByteArray& text) {
        return "<" + p + name + ">" + text + "</" + p + name + ">";
    };
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += style == XsiTagStyle::Prefixed ? "<xsi:Calls xmlns:xsi=\"http://schema.broadsoft.com/xsi\">\n"
                                          : "<Calls xmlns=\"http://schema.broadsoft.com/xsi\">\n";
    for (const auto& call : calls) {
        xml += "  <" + p + "call>\n";
        xml += "    " + element("callId", call.call_id) + "\n";
        // The uri carries a fixed user, whatever user a FakeXsi was built with, and the call id
        // percent-encoded as in the routes. The early continue keeps state and remote party out of
        // the list, so a client has to fetch them from the call's details.
        if (style == XsiTagStyle::IdsOnly) {
            xml += "    " +
                   element("uri", "/com.broadsoft.xsi-actions/v2.0/user/alice%40example.com/calls/" +
                                      call.call_id.toPercentEncoding()) +
                   "\n";
            xml += "  </call>\n";
            continue;
        }
        if (!call.ext_tracking_id.isEmpty())
            xml += "    " + element("extTrackingId", call.ext_tracking_id) + "\n";
        xml += "    " + element("personality", "Terminator") + "\n";
        xml += "    " + element("state", call.state) + "\n";
        xml += "    <" + p + "remoteParty>" + element("address", call.remote_number) + element("callType", "Network") +
               "</" + p + "remoteParty>\n";
        xml += "  </" + p + "call>\n";
    }
    xml += style == XsiTagStyle::Prefixed ? "</xsi:Calls>\n" : "</Calls>\n";
    return xml;
}

// Uses the default namespace whatever the list's style, so set_calls() with Prefixed changes the
// list but not the details.
QByteArray xsi_call_xml(const FakeXsiCall& call)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Call xmlns=\"http://schema.broadsoft.com/xsi\">";
    xml += "<callId>" + call.call_id + "</callId>";
    if (!call.ext_tracking_id.isEmpty())
        xml += "<extTrackingId>" + call.ext_tracking_id + "</extTrackingId>";
    xml += "<personality>Terminator</personality><state>" + call.state + "</state>";
    xml += "<remoteParty><address>" + call.remote_number + "</address><callType>Network</callType></remoteParty>";
    xml += "</Call>\n";
    return xml;
}

QByteArray xsi_registrations_xml(bool with_line_port)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Registrations xmlns=\"http://schema.broadsoft.com/xsi\">\n"
        "  <registrations>\n";
    if (with_line_port)
        xml +=
            "    <registration><endpointType>Primary</endpointType><uri>sip:alice@192.0.2.10:5060</uri>"
            "<expiration>3600</expiration><linePort>alice_1@example.com</linePort>"
            "<userAgent>Yealink SIP-T54W</userAgent></registration>\n";
    xml += "  </registrations>\n</Registrations>\n";
    return xml;
}

QByteArray html_filter_page(const QByteArray& marker)
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><title>Blocked</title></head><body>";
    html += "<p>This site is not available on your network.</p>";
    if (!marker.isEmpty())
        html += "<a href=\"https://" + marker + "?u=xsi\">Request access</a>";
    html += "</body></html>\n";
    return html;
}

Reply xml_reply(int status, const QByteArray& body)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.emplace_back("Content-Type", "application/xml;charset=UTF-8");
    return r;
}

FakeXsi::FakeXsi(QByteArray user_id)
    : user_id_(std::move(user_id)),
      calls_reply_(xml_reply(200, xsi_calls_xml({}))),
      registrations_reply_(xml_reply(200, xsi_registrations_xml(true))),
      action_reply_(xml_reply(200, {})),
      new_call_reply_(xml_reply(201,
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                "<CallStartInfo xmlns=\"http://schema.broadsoft.com/xsi\">"
                                "<callId>callhalf-8001:0</callId><externalTrackingId>8001:1</externalTrackingId>"
                                "</CallStartInfo>"))
{
    // Requests that come over the loopback server are logged here, including those that end in
    // 404. The routed handlers therefore pass record as false; with true, a routed request would
    // be logged twice.
    QObject::connect(&server_, &FakeService::request_received, [this](const RecordedRequest& r) {
        requests_.push_back(XsiRecord{r.method, r.path, r.query, r.header("authorization"), r.body, false});
    });
    const auto routed = [this](const RecordedRequest& r) {
        return answer(XsiRecord{r.method, r.path, r.query, r.header("authorization"), r.body, false}, false);
    };
    // These three paths are fixed for the object's life. Paths of single calls are added by
    // route_call() once their ids are known.
    server_.on("GET", user_path() + "/calls", routed);
    server_.on("GET", user_path() + "/profile/Registrations", routed);
    server_.on("POST", user_path() + "/calls/new", routed);
}

bool FakeXsi::listen()
{
    return server_.listen();
}

// The port is read from the server at each call, so ask for this and base_url() after listen() has
// succeeded.
QByteArray FakeXsi::host() const
{
    return "127.0.0.1:" + QByteArray::number(server_.port());
}

QByteArray FakeXsi::base_url() const
{
    return "http://" + host() + kRoot;
}

QByteArray FakeXsi::user_path() const
{
    return QByteArray(kRoot) + "/v2.0/user/" + encode(user_id_);
}

void FakeXsi::set_calls(std::vector<FakeXsiCall> calls, XsiTagStyle style)
{
    // This also replaces a reply set earlier through set_calls_reply().
    calls_reply_ = xml_reply(200, xsi_calls_xml(calls, style));
    details_.clear();
    for (const auto& call : calls) {
        route_call(call.call_id);
        details_[call.call_id] = xsi_call_xml(call);
    }
    // Moved last, because the list and the details above are still built from the argument.
    calls_ = std::move(calls);
}

void FakeXsi::serve_calls(const QByteArray& list, const std::map<QByteArray, QByteArray>& details_by_call_id)
{
    // The list is served as given and not parsed: the reachable calls come from the map's keys, so
    // an id that is in the list but not in the map answers 404.
    calls_reply_ = xml_reply(200, list);
    calls_.clear();
    details_ = details_by_call_id;
    for (const auto& [call_id, details] : details_) {
        route_call(call_id);
        calls_.push_back(FakeXsiCall{.call_id = call_id});
    }
}

void FakeXsi::set_calls_reply(Reply reply)
{
    // Leaves calls_ and details_ alone, so actions on the known calls still work while the list
    // shows an error or a filter page.
    calls_reply_ = std::move(reply);
}

void FakeXsi::set_registrations_reply(Reply reply)
{
    registrations_reply_ = std::move(reply);
}

void FakeXsi::set_action_reply(Reply reply)
{
    action_reply_ = std::move(reply);
}

void FakeXsi::set_new_call_reply(Reply reply)
{
    new_call_reply_ = std::move(reply);
}

// Reads the log, so a call counts even if its reply was an error, and clear_requests() forgets it.
// For the query "address=%2B15551234567&x=1" the result gains "+15551234567"; mid(8) skips
// "address=".
std::vector<QByteArray> FakeXsi::new_call_addresses() const
{
    std::vector<QByteArray> out;
    for (const XsiRecord& request : requests_) {
        if (request.method != "POST" || request.path != user_path() + "/calls/new")
            continue;
        for (const QByteArray& item : request.query.split('&'))
            if (item.startsWith("address="))
                out.push_back(QByteArray::fromPercentEncoding(item.mid(8)));
    }
    return out;
}

void FakeXsi::route_call(const QByteArray& call_id)
{
    // Routes stay registered when the calls change, so an id that returns must not be registered
    // again. A route for a call since removed does no harm: answer() looks in calls_ and gives
    // 404.
    if (!routed_calls_.insert(call_id).second)
        return;
    const auto routed = [this](const RecordedRequest& r) {
        return answer(XsiRecord{r.method, r.path, r.query, r.header("authorization"), r.body, false}, false);
    };
    const QByteArray call_path = user_path() + "/calls/" + encode(call_id);
    server_.on("DELETE", call_path, routed);
    server_.on("GET", call_path, routed);
    for (const char* verb : {"/Talk", "/Hold", "/BlindTransfer"})
        server_.on("PUT", call_path + verb, routed);
}

Reply FakeXsi::answer(const XsiRecord& request, bool record)
{
    // Logged before any check, so relayed requests that end in 404 are kept too.
    if (record)
        requests_.push_back(request);
    const Reply not_found = xml_reply(404, "<ErrorInfo><summary>Not found</summary></ErrorInfo>");
    if (!request.path.startsWith(user_path()))
        return not_found;
    const QByteArray rest = request.path.mid(user_path().size());
    if (request.method == "GET" && rest == "/calls")
        return calls_reply_;
    if (request.method == "GET" && rest == "/profile/Registrations")
        return registrations_reply_;
    // Has to come before the general "/calls/" branch, which would take "new" for a call id.
    if (request.method == "POST" && rest == "/calls/new")
        return new_call_reply_;
    if (!rest.startsWith("/calls/"))
        return not_found;
    // For "/calls/callhalf-722%3A0/Talk", mid(7) leaves "callhalf-722%3A0/Talk", which splits into
    // the id and "Talk". Decoding follows the split, so an encoded slash (%2F) within an id is not
    // mistaken for the separator.
    QByteArray id_and_verb = rest.mid(7);
    QByteArray verb;
    if (const auto slash = id_and_verb.indexOf('/'); slash >= 0) {
        verb = id_and_verb.mid(slash + 1);
        id_and_verb.truncate(slash);
    }
    const QByteArray call_id = QByteArray::fromPercentEncoding(id_and_verb);
    const bool listed =
        std::any_of(calls_.begin(), calls_.end(), [&](const FakeXsiCall& call) { return call.call_id == call_id; });
    if (request.method == "GET" && verb.isEmpty()) {
        const auto details = details_.find(call_id);
        return listed && details != details_.end() ? xml_reply(200, details->second) : not_found;
    }
    const bool known_action =
        (request.method == "DELETE" && verb.isEmpty()) ||
        (request.method == "PUT" && (verb == "Talk" || verb == "Hold" || verb == "BlindTransfer"));
    if (!listed || !known_action)
        return not_found;
    // Copied before the observer runs, so an observer that calls set_action_reply() or set_calls()
    // affects later requests and not this answer.
    const Reply reply = action_reply_;
    if (action_observer_ && reply.status < 400)
        action_observer_(call_id, verb, request);
    return reply;
}

Reply relay_to_xsi(FakeXsi& xsi, const RecordedRequest& proxy_request)
{
    // A body that is not a JSON object yields empty strings here, and the empty path then answers
    // 404. The path is expected to start at "/com.broadsoft.xsi-actions", without scheme or host,
    // and is cut at its first "?".
    const QJsonObject described = QJsonDocument::fromJson(proxy_request.body).object();
    const QByteArray target = described.value("path").toString().toUtf8();
    const auto q = target.indexOf('?');
    XsiRecord request{
        described.value("method").toString().toUtf8(), q < 0 ? target : target.left(q),
        q < 0 ? QByteArray() : target.mid(q + 1),      described.value("xsi_authorization").toString().toUtf8(),
        described.value("body").toString().toUtf8(),   true};
    return xsi.answer(request, true);
}

void relay_xsi_proxy(FakeService& service, FakeXsi& xsi)
{
    // The handler keeps a reference, so xsi must outlive the service's use of this route.
    service.on("POST", "/v1/quendal/xsi/proxy", [&xsi](const RecordedRequest& r) { return relay_to_xsi(xsi, r); });
}

void fail_xsi_proxy(FakeService& service, const QByteArray& code)
{
    // The code is spliced into the JSON unescaped, so it should be a plain word. No FakeXsi takes
    // part, so these requests do not appear in its requests().
    service.on("POST", "/v1/quendal/xsi/proxy",
               Reply::json(502, R"({"error":"XSI_UPSTREAM_)" + code + R"(","detail":"call-control host failed"})"));
}

}  // namespace quendal::test
