#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QByteArray>

#include "tests/fake_service/fake_service.h"

namespace quendal::test {

// One active call as the fake XSI server lists it.
struct FakeXsiCall {
    QByteArray call_id;          // "callhalf-722:0"
    QByteArray ext_tracking_id;  // empty: the element is left out
    QByteArray remote_number;    // "tel:+15551234567"
    QByteArray state = "Alerting";
};

// How the elements of a calls list are written: <call> in a default namespace, <xsi:call> with every
// element prefixed, or as real servers list calls: default namespace, each call's callId and uri
// only, the rest in the call's own details.
enum class XsiTagStyle { Plain, Prefixed, IdsOnly };

// A calls list in the platform's shape.
QByteArray xsi_calls_xml(const std::vector<FakeXsiCall>& calls, XsiTagStyle style = XsiTagStyle::Plain);
// One call's details ("GET .../calls/{callId}"): its callId, tracking id, state and remote party.
QByteArray xsi_call_xml(const FakeXsiCall& call);
// A registrations profile: one desk phone with a "linePort", or an empty list.
QByteArray xsi_registrations_xml(bool with_line_port);
// A network filter's HTML page put in place of the XSI answer, holding `marker` when not empty.
QByteArray html_filter_page(const QByteArray& marker = {});
// `body` as an XML answer (content type "application/xml;charset=UTF-8").
Reply xml_reply(int status, const QByteArray& body);

// One request as the fake XSI server received it, straight or relayed by the service's proxy.
struct XsiRecord {
    QByteArray method;
    QByteArray path;           // percent-encoded as sent, without the query
    QByteArray query;          // raw, without "?"
    QByteArray authorization;  // the Basic credential
    QByteArray body;
    bool via_proxy = false;
};

// Told of every action the fake XSI server carried out on a listed call: the call id, the verb
// ("Talk", "Hold", "BlindTransfer", or empty for a DELETE, a release or with "decline=true" in the
// query a decline) and the request itself.
using XsiActionObserver =
    std::function<void(const QByteArray& call_id, const QByteArray& verb, const XsiRecord& request)>;

// A loopback stand-in for the telephony platform's XSI interface of one user: the active calls,
// the actions on them (Talk, Hold, BlindTransfer, release and decline), new calls ("POST
// .../calls/new?address=...") and the registrations profile, under "{base_url}/v2.0/user/{user}".
// Records every request it receives.
class FakeXsi {
public:
    explicit FakeXsi(QByteArray user_id = "alice@example.com");

    bool listen();
    QByteArray host() const;      // "127.0.0.1:{port}"
    QByteArray base_url() const;  // "http://127.0.0.1:{port}/com.broadsoft.xsi-actions"
    // "/com.broadsoft.xsi-actions/v2.0/user/{percent-encoded user}".
    QByteArray user_path() const;
    FakeService& server() { return server_; }

    // The calls that GET ".../calls" lists and that the action requests reach; any other call id
    // answers 404.
    void set_calls(std::vector<FakeXsiCall> calls, XsiTagStyle style = XsiTagStyle::Plain);
    // Serves a list written out in full (a fixture of a real answer) and the details of its calls,
    // each answered at "GET .../calls/{callId}"; the actions reach the calls named here.
    void serve_calls(const QByteArray& list, const std::map<QByteArray, QByteArray>& details_by_call_id);
    // Answers GET ".../calls" with `reply` in place of the list (a filter page, an error status).
    void set_calls_reply(Reply reply);
    void set_registrations_reply(Reply reply);
    // The answer to every action on a listed call (200 with an empty body by default).
    void set_action_reply(Reply reply);
    // The answer to "POST .../calls/new" (201 with the new call's CallStartInfo by default).
    void set_new_call_reply(Reply reply);
    // The addresses of the new calls asked for so far, percent-decoded, in order.
    std::vector<QByteArray> new_call_addresses() const;

    // Told of each action answered with a status below 400, after the answer is chosen.
    void set_action_observer(XsiActionObserver observer) { action_observer_ = std::move(observer); }
    const std::vector<FakeXsiCall>& calls() const { return calls_; }

    // Answers one request; `record` also keeps it among the requests.
    Reply answer(const XsiRecord& request, bool record);
    const std::vector<XsiRecord>& requests() const { return requests_; }
    void clear_requests() { requests_.clear(); }

private:
    void route_call(const QByteArray& call_id);

    FakeService server_;
    QByteArray user_id_;
    std::vector<FakeXsiCall> calls_;
    std::set<QByteArray> routed_calls_;
    std::map<QByteArray, QByteArray> details_;  // by call id
    Reply calls_reply_;
    Reply registrations_reply_;
    Reply action_reply_;
    Reply new_call_reply_;
    std::vector<XsiRecord> requests_;
    XsiActionObserver action_observer_;
};

// Makes the service's "xsi/proxy" endpoint relay each request to `xsi` and hand back its answer, as
// the real service does.
void relay_xsi_proxy(FakeService& service, FakeXsi& xsi);
// One "xsi/proxy" request relayed to `xsi`: its answer.
Reply relay_to_xsi(FakeXsi& xsi, const RecordedRequest& proxy_request);
// Makes the service's "xsi/proxy" endpoint answer 502 with "XSI_UPSTREAM_{code}": the call-control
// host could not be reached.
void fail_xsi_proxy(FakeService& service, const QByteArray& code = "UNREACHABLE");

}  // namespace quendal::test
