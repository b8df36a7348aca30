/*
 * Follows a lifecycle frame from JSON to call data: read_lifecycle_frame gives a flat record or an
 * error text, and lifecycle_call_data turns the record into the call that is serialized. Action
 * and conversation id are required, and a frame lacking either is dropped. Other members that are
 * missing or mistyped fall back to defaults.
 */
#include <gtest/gtest.h>

#include "calls/lifecycle_frame.h"

namespace quendal {
namespace {

using nlohmann::json;

TEST(LifecycleFrameTest, ReadsEveryMemberOnce)
{
    const auto read = read_lifecycle_frame(json::parse(R"({"event":"lifecycle","action":"open",
        "conversation_id":"conv-1","seq":9,"popup_id":-12,"payload":{"state":"held","answered":true,
        "started_at_ms":1700000000123,"primary_call_id":"x-1","direction":"outgoing","remote_party_name":"Ann",
        "remote_party_address":"+15550100","redirect_from_name":"Bob","redirect_from_address":"+15550101"}})"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->action, "open");
    EXPECT_EQ(read->conversation_id, "conv-1");
    EXPECT_EQ(read->seq, 9);
    // popup_id supplies the call id, and a negative one is kept as it is.
    EXPECT_EQ(read->call_id, -12);
    EXPECT_EQ(read->state, "held");
    EXPECT_TRUE(read->answered);
    EXPECT_EQ(read->started_at_ms, 1700000000123);
    EXPECT_EQ(read->primary_call_id, "x-1");
    EXPECT_EQ(read->direction, "outgoing");
    EXPECT_EQ(read->remote_name, "Ann");
    EXPECT_EQ(read->remote_number, "+15550100");
    EXPECT_EQ(read->redirect_from_name, "Bob");
    EXPECT_EQ(read->redirect_from_number, "+15550101");

    // The second argument is the start time in seconds for a frame that has none. The 0 would give
    // 1970, so the 2023 date below shows that started_at_ms is preferred.
    const CallData call = lifecycle_call_data(*read, 0);
    EXPECT_EQ(serialize_call_data(call),
              R"({"id":-12,"ext_tracking_id":"conv-1","xsi_call_id":"x-1","direction":"outgoing","remote_name":"Ann",)"
              R"("remote_number":"+15550100","start_time":"2023-11-14T22:13:20.123Z","segments":[{"status":)"
              R"("in_progress","sub_status":"held"}],"integration":[],"default_links":[],"redirect_from_name":"Bob",)"
              R"("redirect_from_number":"+15550101","_source":"lifecycle"})");
}

// A value of another type counts as missing; so does a payload that is not an object.
TEST(LifecycleFrameTest, MistypedMembersTakeTheirDefaults)
{
    // A text payload, an object with mistyped members and no payload must all end in the same
    // defaults.
    for (const char* payload : {R"("payload":"text")", R"("payload":{"state":1,"answered":"yes","started_at_ms":1.5,
        "primary_call_id":2,"direction":null,"remote_party_name":[],"remote_party_address":{}})",
                                R"("x":0)"}) {
        // "7" is not converted to a number, and 1.0 does not count as an integer.
        const auto read = read_lifecycle_frame(json::parse(std::string(R"({"action":"update","conversation_id":"c",)") +
                                                           R"("seq":"7","popup_id":1.0,)" + payload + "}"));
        ASSERT_TRUE(read.has_value()) << payload;
        EXPECT_EQ(read->seq, 0);
        // Without a usable popup_id the id is the checksum of the conversation id, so it is the
        // same for each frame of that conversation.
        EXPECT_EQ(read->call_id, static_cast<std::int64_t>(crc32("c")));
        EXPECT_EQ(read->state, "ringing");
        EXPECT_FALSE(read->answered);
        EXPECT_EQ(read->started_at_ms, std::nullopt);
        EXPECT_EQ(read->primary_call_id, "");
        EXPECT_EQ(read->direction, "incoming");
        EXPECT_EQ(read->remote_name, "");
        EXPECT_EQ(read->remote_number, "");
        // A start in whole seconds is written without a fraction, unlike the .123 above.
        EXPECT_EQ(lifecycle_call_data(*read, 1'800'000'000).start_time, "2027-01-15T08:00:00Z");
    }
}

TEST(LifecycleFrameTest, AFrameWithoutActionOrConversationIsDroppedWithItsTexts)
{
    EXPECT_EQ(read_lifecycle_frame(json::parse(R"({"action":"open"})")).error(),
              "dropped frame missing action/conversation_id (action=open, conv=)");
    // The mistyped action is reported as empty, like a missing one, and the newline in the id is
    // escaped so that the text stays on one line.
    EXPECT_EQ(read_lifecycle_frame(json::parse(R"({"action":5,"conversation_id":"a\nb"})")).error(),
              "dropped frame missing action/conversation_id (action=, conv=a\\nb)");
    // A document that is not an object gives an error, not an exception.
    EXPECT_FALSE(read_lifecycle_frame(json::parse("[]")).has_value());
    EXPECT_FALSE(read_lifecycle_frame(json()).has_value());
}

}  // namespace
}  // namespace quendal
