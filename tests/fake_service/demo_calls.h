#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "tests/fake_service/call_frames.h"
#include "tests/fake_service/demo_service.h"
#include "tests/fake_service/fake_service.h"
#include "tests/fake_service/fake_xsi.h"

namespace quendal::test {

// One caller of the demo and the CRM record the service knows for it (none for an unknown caller).
struct DemoCaller {
    QByteArray name;     // the caller id name on the line
    QByteArray number;   // "+15550100142"
    QByteArray company;  // empty: the CRM has no record of the caller
    QByteArray email;
    QByteArray account_note;
    bool via_agent = false;  // an AI receptionist took the call first and left a hand-off note
};

// The demo's callers, in the order they ring.
const std::vector<DemoCaller>& demo_callers();

struct DemoCallTimes {
    // From the first stream connection on, a call rings at each such interval unless a demo call is
    // still going; zero: calls ring only when asked.
    std::chrono::milliseconds ring_every{std::chrono::seconds(30)};
    // A call that nobody answers within this time ends (the caller hangs up).
    std::chrono::milliseconds unanswered_after{std::chrono::seconds(25)};
};

// The demo's telephone line on the fake service. It serves, for the demo sessions only, the call
// event stream ("ws"), the calls list ("poll"), the CRM ("integration"), the hand-off notes
// ("handoff") and the call-control relay ("xsi/proxy") to `xsi`, which holds the ringing call. A call
// rings as a lifecycle "open" frame; the platform's answer to the popup's buttons drives the rest:
// Talk answers or resumes ("update", answered), Hold holds ("update", held), a release, decline or
// transfer ends the call ("close"), and a call nobody answers ends after its time.
class DemoCalls : public QObject {
    Q_OBJECT
public:
    DemoCalls(FakeService& service, FakeXsi& xsi, DemoSessions& sessions, DemoCallTimes times = {});

    // Rings the next caller now. Nothing rings while no stream is connected; false then.
    bool ring();
    // Rings a call for each line that arrives on the file descriptor (a terminal's Enter, or a line
    // written to a pipe); stops at its end.
    void ring_on_lines_from(int fd);

    // The calls that have rung and not ended, by their conversation id.
    const std::map<QByteArray, FakeCall>& active_calls() const { return calls_; }
    // Told one line of what happens, for a person watching the demo.
    void set_narrator(std::function<void(const QByteArray&)> narrator) { narrate_ = std::move(narrator); }

private:
    void install_routes();
    void on_xsi_action(const QByteArray& xsi_call_id, const QByteArray& verb, const XsiRecord& request);
    void set_state(const QByteArray& conversation_id, const QByteArray& state);
    void end_call(const QByteArray& conversation_id, const QByteArray& why);
    void publish_calls_to_xsi();
    void send(const QByteArray& action, const FakeCall& call);
    void say(const QByteArray& line) const;
    QByteArray caller_label(const FakeCall& call) const;

    FakeService& service_;
    FakeXsi& xsi_;
    DemoSessions& sessions_;
    DemoCallTimes times_;
    std::map<QByteArray, FakeCall> calls_;
    std::map<QByteArray, QTimer*> unanswered_timers_;
    std::map<QByteArray, QJsonObject> saved_contacts_;  // by the phone number's last ten digits
    QTimer ring_timer_;
    QSocketNotifier* input_ = nullptr;
    std::int64_t next_call_ = 1;
    std::int64_t seq_ = 1;
    std::function<void(const QByteArray&)> narrate_;
};

}  // namespace quendal::test
