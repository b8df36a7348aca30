/*
 * Plays a small phone service for a demo: it rings made-up callers in turn and answers the
 * program's requests about them. The calls in progress live in one map keyed by conversation id,
 * and the stream frames, the poll route and the list given to the fake XSI are all drawn from it.
 * A call enters the map in ring(), changes in set_state() and leaves in end_call(); each of these
 * updates the map and the XSI list first and sends the frame last. Actions on a call arrive
 * through the XSI observer, and a timer ends a call that nobody answers.
 */
#include "tests/fake_service/demo_calls.h"

#include <unistd.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quendal::test {

namespace {

constexpr const char* kBase = "/v1/quendal/";

QByteArray path(const char* tail)
{
    return QByteArray(kBase) + tail;
}

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

Reply unauthorized()
{
    return Reply::json(401, R"({"error":{"message":"Unknown or expired session."}})");
}

Reply json_reply(const QJsonObject& object)
{
    return Reply::json(200, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reduces a number to its digits so that different spellings compare equal: "+1 (555) 010-0142"
// becomes "15550100142". Text without digits gives an empty result, which callers treat as no
// number.
QByteArray digits_of(const QByteArray& number)
{
    QByteArray digits;
    for (char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// Compares all digits, country code included, and gives null for an unknown number or one without
// digits. The pointer leads into the static list of demo callers, so it stays valid;
// contacts_for() relies on this to work out the caller's index.
const DemoCaller* caller_with_number(const QByteArray& number)
{
    const QByteArray wanted = digits_of(number);
    if (wanted.isEmpty())
        return nullptr;
    for (const auto& caller : demo_callers())
        if (digits_of(caller.number) == wanted)
            return &caller;
    return nullptr;
}

QJsonObject field(const char* name, const QByteArray& value, bool is_phone = false)
{
    return QJsonObject{{"name", name}, {"value", text(value)}, {"is_phone", is_phone}, {"show_in_fields", true}};
}

// The CRM's record of a known caller, as the "integration" route answers it.
QJsonObject contact_of(const DemoCaller& caller, int index)
{
    // The id follows from the caller's place in the list, so it is the same on every lookup: index
    // 1 gives "1041", which also ends the CRM link.
    const QString id = QString::number(1040 + index);
    return QJsonObject{
        {"id", id},
        {"fields", QJsonArray{field("Contact", caller.name), field("Company", caller.company),
                              field("Account", caller.account_note), field("Email", caller.email),
                              field("Phone", caller.number, true)}},
        {"links", QJsonArray{QJsonObject{{"name", "CRM"},
                                         {"display_name", "Open in the CRM"},
                                         {"initials", "CR"},
                                         {"url", "https://crm.example.com/contacts/" + id}},
                             QJsonObject{{"name", "Email"},
                                         {"display_name", "Write an e-mail"},
                                         {"initials", "@"},
                                         {"url", "mailto:" + text(caller.email)}}}},
    };
}

// What the CRM holds for a number: the record of a known caller, or nothing.
QJsonArray contacts_for(const QByteArray& number)
{
    QJsonArray contacts;
    const DemoCaller* caller = caller_with_number(number);
    // A caller without a company has a number but no CRM record, so the answer is an empty array,
    // just as for a number nobody has. The pointer difference is the caller's index in
    // demo_callers().
    if (caller && !caller->company.isEmpty())
        contacts.append(contact_of(*caller, static_cast<int>(caller - demo_callers().data())));
    return contacts;
}

// The text is the same for each caller apart from the name in the transcript, and the time is that
// of the request, so the note looks fresh whenever it is fetched.
QJsonObject handoff_note(const DemoCaller& caller)
{
    return QJsonObject{
        {"via_agent", true},
        {"notes", true},
        {"pending", false},
        {"agent_name", "Ava (AI receptionist)"},
        {"summary",
         "Wants to move Thursday's delivery to Friday morning; asked for a call back if that is not possible."},
        {"at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {"sent_to", "201"},
        {"transcript",
         QJsonArray{QJsonObject{{"role", "agent"}, {"text", "Thanks for calling, how can I help?"}},
                    QJsonObject{{"role", "caller"},
                                {"text", "Hi, this is " + text(caller.name) + ", about Thursday's delivery."}}}},
    };
}

// Earlier calls and messages with a number, as the "caller-history" route answers them.
QJsonObject history_of(const QByteArray& number)
{
    // Every number gets the same three entries; a known caller merely lends a name to the first
    // one's summary. The times are counted back from now, so the history does not age.
    const DemoCaller* caller = caller_with_number(number);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString yesterday = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
    const QString name = caller ? text(caller->name) : QStringLiteral("the caller");
    QJsonArray timeline{
        QJsonObject{{"type", "call"},
                    {"call", QJsonObject{{"direction", "incoming"},
                                         {"status", "answered"},
                                         {"extension_name", "Front desk"},
                                         {"extension", "201"},
                                         {"duration", 184},
                                         {"start_time", yesterday},
                                         {"journey", QJsonArray{QJsonObject{
                                                         {"summary", "Asked about the invoice of " + name + "."}}}}}}},
        QJsonObject{{"type", "sms"},
                    {"message", QJsonObject{{"direction", "outgoing"},
                                            {"channel", "text"},
                                            {"sent_time", now},
                                            {"body", "We received your call and will get back to you today."}}}},
        QJsonObject{
            {"type", "call"},
            {"call",
             QJsonObject{{"direction", "incoming"}, {"status", "missed"}, {"duration", 0}, {"start_time", yesterday}}}},
    };
    // The counts are written by hand and match the timeline above, two calls and one message; a
    // change to the entries needs a change here too.
    return QJsonObject{{"timeline", timeline}, {"counts", QJsonObject{{"calls", 2}, {"messages", 1}}}, {"days", 90}};
}

// The contact fields the demo company set up, in form order.
QJsonObject field_definitions()
{
    // The name is the key under which a field's value travels, the label is what a person reads.
    // "Phone" has to keep its name, as the contact route looks the number up under it.
    const auto definition = [](int id, const char* name, const char* label, bool is_phone) {
        return QJsonObject{{"id", id},
                           {"name", name},
                           {"display_name", label},
                           {"is_phone", is_phone},
                           {"integration", QJsonObject{{"id", 3}, {"display_name", "Demo CRM"}}}};
    };
    return QJsonObject{
        {"fields", QJsonArray{definition(1, "Contact", "Name", false), definition(2, "Company", "Company", false),
                              definition(3, "Email", "Email", false), definition(4, "Phone", "Phone", true)}}};
}

// A demo call in the shape of the service's calls list, which carries the CRM's answer itself.
QJsonObject listed_call(const FakeCall& call)
{
    // A held call is still an answered one, so it is listed as "in_progress" with the sub-status
    // "held". A ringing call has the status "ringing" and an empty sub-status.
    const bool held = call.state == "held";
    return QJsonObject{
        {"id", static_cast<qint64>(call.popup_id)},
        {"ext_tracking_id", text(call.conversation_id)},
        {"xsi_call_id", text(call.primary_call_id)},
        {"direction", text(call.direction)},
        {"remote_name", text(call.remote_name)},
        {"remote_number", text(call.remote_number)},
        {"start_time", QDateTime::fromMSecsSinceEpoch(call.started_at_ms, Qt::UTC).toString(Qt::ISODate)},
        {"segments", QJsonArray{QJsonObject{{"status", call.answered ? "in_progress" : "ringing"},
                                            {"sub_status", held ? "held" : (call.answered ? "answered" : "")}}}},
        {"integration", contacts_for(call.remote_number)},
        {"default_links", QJsonArray{}},
    };
}

}  // namespace

const std::vector<DemoCaller>& demo_callers()
{
    // Built on the first call and never changed, so pointers and indexes into it hold for the rest
    // of the run. The order is the order in which ring() goes through the callers; the last entry
    // has no company and so stands for a number the CRM does not know.
    static const std::vector<DemoCaller> callers{
        {"Margaret Okafor", "+15550100142", "Brightwater Dental", "margaret.okafor@brightwater.example",
         "Gold support plan", false},
        {"Tomas Lindqvist", "+15550100187", "Northwind Logistics", "tomas@northwind.example", "Renewal due in March",
         true},
        {"Unknown caller", "+15550100199", {}, {}, {}, false},
    };
    return callers;
}

DemoCalls::DemoCalls(FakeService& service, FakeXsi& xsi, DemoSessions& sessions, DemoCallTimes times)
    : service_(service), xsi_(xsi), sessions_(sessions), times_(times)
{
    install_routes();
    // With this object as the timer's context, a change still waiting when the object is destroyed
    // is dropped. The ids and the request are copied, since they are used after the observer has
    // returned.
    xsi_.set_action_observer([this](const QByteArray& call_id, const QByteArray& verb, const XsiRecord& request) {
        // The platform answers first and reports the change on the stream after it.
        QTimer::singleShot(0, this, [this, call_id, verb, request] { on_xsi_action(call_id, verb, request); });
    });
    // An automatic ring is skipped while any call is in progress, so calls pile up only when they
    // are asked for through ring() itself.
    connect(&ring_timer_, &QTimer::timeout, this, [this] {
        if (calls_.empty())
            ring();
    });
    // The rhythm starts with the first connection, as a call rung before it would reach nobody. A
    // reconnecting program does not restart a running timer, and an interval of zero turns
    // automatic calls off.
    connect(&service_, &FakeService::websocket_connected, this, [this] {
        say("a program connected to the call stream");
        if (times_.ring_every.count() > 0 && !ring_timer_.isActive())
            ring_timer_.start(times_.ring_every);
    });
}

void DemoCalls::install_routes()
{
    service_.on_upgrade(path("ws"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return UpgradeReply{.status = 401, .body = "{}", .hang = false};
        return UpgradeReply{};
    });

    // Lists the same calls that the stream announces, so a program that polls sees the state the
    // last frame left.
    service_.on("GET", path("poll"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        QJsonArray calls;
        for (const auto& [conversation_id, call] : calls_)
            calls.append(listed_call(call));
        return json_reply(QJsonObject{{"calls", calls}});
    });

    service_.on("GET", path("integration"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        // A known caller's own record comes first and a saved one after it. Saved contacts are
        // found by their last ten digits, so "+15550100142" and "5550100142" both lead to the key
        // "5550100142".
        QJsonArray contacts = contacts_for(request.query_item("number"));
        if (const auto saved = saved_contacts_.find(digits_of(request.query_item("number")).right(10));
            saved != saved_contacts_.end())
            contacts.append(saved->second);
        return json_reply(QJsonObject{{"contacts", contacts}, {"default_links", QJsonArray{}}});
    });

    service_.on("GET", path("caller-history"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        return json_reply(history_of(request.query_item("number")));
    });

    service_.on("GET", path("integration/fields"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        return json_reply(field_definitions());
    });

    // A saved contact joins the CRM under its phone number, so the next lookup of the number finds it.
    service_.on("POST", path("contact"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        // A body that is not a JSON object parses to an empty one, so it ends in the 400 below
        // like a contact without fields. A phone value that is not a string, or has no digits,
        // ends there too.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QJsonObject values = body.value("fields").toObject();
        const QByteArray phone = digits_of(values.value("Phone").toString().toUtf8());
        if (values.isEmpty() || phone.isEmpty())
            return Reply::json(400, R"({"error":{"message":"A contact needs a phone number."}})");
        QJsonArray fields;
        for (auto it = values.begin(); it != values.end(); ++it)
            fields.append(QJsonObject{{"name", it.key()},
                                      {"value", it.value().toString()},
                                      {"is_phone", it.key() == QLatin1String("Phone")}});
        // An id of JSON null asks for a new contact, and the first one saved becomes "new-1".
        // Otherwise the given id is kept and the answer says "updated".
        const bool created = body.value("id").isNull();
        const QString id =
            created ? QStringLiteral("new-%1").arg(saved_contacts_.size() + 1) : body.value("id").toString();
        // One record is held per ten-digit key, so saving a number again replaces what was stored
        // for it.
        saved_contacts_[phone.right(10)] = QJsonObject{{"id", id}, {"fields", fields}};
        say("contact saved for " + phone);
        return json_reply(QJsonObject{{"action", created ? "created" : "updated"}, {"id", id}});
    });

    service_.on("GET", path("handoff"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        // This route takes the number as "remote_number", where the lookup and history routes read
        // "number". An unknown caller and one who did not come through the agent get the same
        // short answer.
        const DemoCaller* caller = caller_with_number(request.query_item("remote_number"));
        if (!caller || !caller->via_agent)
            return json_reply(QJsonObject{{"data", QJsonObject{{"via_agent", false}}}});
        return json_reply(QJsonObject{{"data", handoff_note(*caller)}});
    });

    service_.on("POST", path("xsi/proxy"), [this](const RecordedRequest& request) {
        if (!sessions_.signed_in(request))
            return unauthorized();
        return relay_to_xsi(xsi_, request);
    });
}

bool DemoCalls::ring()
{
    // Checked before a number is taken from next_call_, so a refused ring uses up no call and
    // skips no caller.
    if (service_.websockets().empty()) {
        say("no program is connected to the call stream yet: sign in first");
        return false;
    }
    const auto& callers = demo_callers();
    const std::int64_t number = next_call_++;
    // Goes round the list: with three callers, call 1 takes index 0, call 3 index 2 and call 4
    // index 0 again. The numbers must start at 1 or above, as the cast would turn a negative index
    // into a huge one.
    const DemoCaller& caller = callers[static_cast<std::size_t>(number - 1) % callers.size()];

    // Call 1 becomes popup 7001, conversation "demo-conversation-1" and XSI call
    // "callhalf-7001:0". The untouched fields keep their defaults, so the call is incoming,
    // ringing and not answered.
    FakeCall call;
    call.popup_id = 7000 + number;
    call.conversation_id = "demo-conversation-" + QByteArray::number(number);
    call.remote_name = caller.name;
    call.remote_number = caller.number;
    call.primary_call_id = "callhalf-" + QByteArray::number(7000 + number) + ":0";
    call.started_at_ms = QDateTime::currentMSecsSinceEpoch();
    // The call is stored and published before its "open" frame goes out, so a program that reacts
    // to the frame with a request at once already finds it.
    calls_[call.conversation_id] = call;
    publish_calls_to_xsi();

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The id is copied into the closure because the call may have changed or gone by the time the
    // timer fires; end_call() looks it up afresh.
    const QByteArray conversation_id = call.conversation_id;
    connect(timer, &QTimer::timeout, this,
            [this, conversation_id] { end_call(conversation_id, "nobody answered, the caller hung up"); });
    timer->start(times_.unanswered_after);
    // Kept by conversation so that answering or ending the call can find its timer and call it
    // off.
    unanswered_timers_[conversation_id] = timer;

    say("ringing: " + caller_label(call));
    send("open", call);
    return true;
}

void DemoCalls::ring_on_lines_from(int fd)
{
    // A second call replaces the earlier notifier, so one descriptor at a time asks for calls. The
    // descriptor itself stays open and belongs to the caller.
    delete input_;
    input_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, [this, fd] {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A descriptor at its end keeps reporting that it is readable, so without switching the
        // notifier off this handler would run again and again.
        if (got <= 0) {
            // The end of the input (or an error): nothing more will ask for a call.
            input_->setEnabled(false);
            return;
        }
        // Counts newlines, not reads: two lines that arrive together ring twice, a line split over
        // two reads rings once, and a last line without its newline rings nothing.
        for (ssize_t i = 0; i < got; ++i)
            if (buffer[i] == '\n')
                ring();
    });
}

void DemoCalls::on_xsi_action(const QByteArray& xsi_call_id, const QByteArray& verb, const XsiRecord& request)
{
    // The map is keyed by conversation while XSI names a call by its own id, hence the search.
    // Nothing is found when the call ended before this deferred step ran, and the action is then
    // ignored.
    QByteArray conversation_id;
    for (const auto& [id, call] : calls_)
        if (call.primary_call_id == xsi_call_id)
            conversation_id = id;
    if (conversation_id.isEmpty())
        return;
    if (verb == "Talk") {
        set_state(conversation_id, "answered");
    } else if (verb == "Hold") {
        set_state(conversation_id, "held");
    } else if (verb == "BlindTransfer") {
        end_call(conversation_id, "transferred");
    } else if (request.query.contains("decline=true")) {
        end_call(conversation_id, "declined");
    } else {
        end_call(conversation_id, "ended");
    }
}

void DemoCalls::set_state(const QByteArray& conversation_id, const QByteArray& state)
{
    // The conversation must be in the map, as at() throws otherwise; on_xsi_action() has just
    // found it there.
    FakeCall& call = calls_.at(conversation_id);
    // Worked out before the state is overwritten, since resuming and first answering both arrive
    // as "answered" and differ in nothing but the earlier state.
    const bool resumed = call.state == "held" && state == "answered";
    call.state = state;
    // Also set for a hold, so that publish_calls_to_xsi() reports "Held"; a call not marked as
    // answered would be listed as "Alerting".
    call.answered = true;
    // Once answered, the call must not be ended as unanswered. On later changes, such as a resume,
    // the timer is already gone and the lookup finds nothing.
    if (auto timer = unanswered_timers_.find(conversation_id); timer != unanswered_timers_.end()) {
        timer->second->deleteLater();
        unanswered_timers_.erase(timer);
    }
    publish_calls_to_xsi();
    say((resumed ? QByteArray("resumed: ") : state + ": ") + caller_label(call));
    send("update", call);
}

void DemoCalls::end_call(const QByteArray& conversation_id, const QByteArray& why)
{
    // An unknown conversation is ignored, so ending a call twice sends one "close" frame.
    auto found = calls_.find(conversation_id);
    if (found == calls_.end())
        return;
    // A copy, because erasing the entry destroys the original while the narration and the frame
    // below still need it.
    const FakeCall call = found->second;
    calls_.erase(found);
    if (auto timer = unanswered_timers_.find(conversation_id); timer != unanswered_timers_.end()) {
        // This may run inside that timer's own timeout, whose closure also holds the conversation
        // id in use here. Deferred deletion keeps both alive until the handler has returned.
        timer->second->deleteLater();
        unanswered_timers_.erase(timer);
    }
    publish_calls_to_xsi();
    say(why + ": " + caller_label(call));
    send("close", call);
}

void DemoCalls::publish_calls_to_xsi()
{
    std::vector<FakeXsiCall> listed;
    for (const auto& [conversation_id, call] : calls_) {
        // The answered flag is tested first, so an unanswered call is "Alerting" whatever its
        // state says; an answered one is "Held" or "Active". The whole list is rebuilt on each
        // change, and is empty after the last call ends.
        const QByteArray state = !call.answered ? "Alerting" : call.state == "held" ? "Held" : "Active";
        listed.push_back(FakeXsiCall{call.primary_call_id, conversation_id, "tel:" + call.remote_number, state});
    }
    xsi_.set_calls(std::move(listed));
}

void DemoCalls::send(const QByteArray& action, const FakeCall& call)
{
    // One counter serves all calls, so the numbers rise over the whole stream and not per call.
    service_.send_text(lifecycle_frame(action, call, seq_++));
}

void DemoCalls::say(const QByteArray& line) const
{
    // Without a narrator the line is dropped, and the demo runs on silently.
    if (narrate_)
        narrate_(line);
}

QByteArray DemoCalls::caller_label(const FakeCall& call) const
{
    return call.remote_name + " (" + call.remote_number + ")";
}

}  // namespace quendal::test
