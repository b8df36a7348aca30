#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "calldata/xsi_documents.h"
#include "calldata/xsi_xml_tree.h"
#include "tests/support/temp_home.h"
#include "tests/support/xsi_fixtures.h"

namespace quendal {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::xsi_fixture;

std::vector<std::string> ids_of(const std::vector<XsiCall>& calls)
{
    std::vector<std::string> ids;
    for (const auto& call : calls)
        ids.push_back(call.call_id);
    return ids;
}

// ---- real-shaped answers --------------------------------------------------------------------------

TEST(XsiDocumentsTest, AListOfIdsOnlyWithALatin1DeclarationListsBothCalls)
{
    const auto list = read_xsi_calls(xsi_fixture("calls_ids_only_latin1_declaration.xml"));
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(ids_of(list->calls), (std::vector<std::string>{"callhalf-722:0", "callhalf-723:0"}));
    for (const auto& call : list->calls) {
        EXPECT_TRUE(call.remote_party.empty());
        EXPECT_EQ(call.ext_tracking_id, "");
    }
    EXPECT_FALSE(list->error);
}

TEST(XsiDocumentsTest, AListWithEveryElementPrefixedReadsLikeAPlainOne)
{
    const auto list = read_xsi_calls(xsi_fixture("calls_prefixed.xml"));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->calls.size(), 2u);
    EXPECT_EQ(list->calls[1].call_id, "callhalf-5102:0");
    EXPECT_EQ(list->calls[1].ext_tracking_id, "2208:1");
    EXPECT_EQ(list->calls[1].remote_party.address, "tel:+15553330003");
    EXPECT_EQ(list->calls[1].remote_party.user_id, "lee@example.com");
    EXPECT_EQ(list->calls[1].remote_party.name, "Lee Park");
}

TEST(XsiDocumentsTest, ByteOrderMarkCrlfAndUnknownElementsReadAlike)
{
    const auto list = read_xsi_calls(xsi_fixture("calls_bom_crlf_unknown_elements.xml"));
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->calls.size(), 1u);
    // The callId of another namespace and one inside an unknown element are not the call's.
    EXPECT_EQ(list->calls[0].call_id, "callhalf-88:0");
    EXPECT_EQ(list->calls[0].remote_party.address, "tel:+442079460958");
}

TEST(XsiDocumentsTest, CallDetailsGiveTheRemoteParty)
{
    const auto call = read_xsi_call(xsi_fixture("call_details_723_extension_1088.xml"));
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->call_id, "callhalf-723:0");
    EXPECT_EQ(call->ext_tracking_id, "3302:1");
    EXPECT_EQ(call->remote_party.address, "sip:1088@pbx.example.com");
    EXPECT_EQ(call->remote_party.user_id, "lee.park@example.com");
    EXPECT_EQ(call->remote_party.name, "Lee Park");
}

TEST(XsiDocumentsTest, ErrorInfoIsReadAsAnErrorAnswer)
{
    const std::string body = xsi_fixture("error_info.xml");
    const auto info = read_xsi_error_info(body);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->error_code, "4008");
    EXPECT_EQ(info->summary, "[Error 4008] User not found: nobody@example.com");
    EXPECT_EQ(info->summary_english, info->summary);

    const auto list = read_xsi_calls(body);
    ASSERT_TRUE(list) << list.error();
    EXPECT_TRUE(list->calls.empty());
    ASSERT_TRUE(list->error);
    EXPECT_EQ(list->error->error_code, "4008");

    EXPECT_EQ(read_xsi_call(body).error(), "XSI error: [Error 4008] User not found: nobody@example.com");
}

TEST(XsiDocumentsTest, RegistrationsListEveryDevice)
{
    const auto devices = read_xsi_registrations(xsi_fixture("registrations.xml"));
    ASSERT_TRUE(devices) << devices.error();
    ASSERT_EQ(devices->size(), 2u);
    EXPECT_EQ((*devices)[0].line_port, "alice_desk@example.com");
    EXPECT_EQ((*devices)[0].user_agent, "Yealink SIP-T54W 96.86.0.70");
    EXPECT_EQ((*devices)[1].endpoint_type, "Shared Call Appearance");
    const auto none = read_xsi_registrations(xsi_fixture("registrations_none.xml"));
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

TEST(XsiDocumentsTest, AnEmptyAnswerListsNoCalls)
{
    for (const std::string body : {"", " \r\n\t"}) {
        const auto list = read_xsi_calls(body);
        ASSERT_TRUE(list) << list.error();
        EXPECT_TRUE(list->calls.empty());
    }
}

// ---- the rules of reading -------------------------------------------------------------------------

struct ListCase {
    std::string name;
    std::string body;
    std::vector<std::string> ids;
};

class XsiCallsReadTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(XsiCallsReadTest, ListsTheCallsOfTheXsiNamespace)
{
    const auto list = read_xsi_calls(GetParam().body);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(ids_of(list->calls), GetParam().ids);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, XsiCallsReadTest,
    ::testing::Values(
        ListCase{"NoNamespace", "<Calls><call><callId>a</callId></call></Calls>", {"a"}},
        ListCase{"OtherPrefix",
                 "<bw:Calls xmlns:bw='http://schema.broadsoft.com/xsi'><bw:call><bw:callId>a</bw:callId></bw:call>"
                 "</bw:Calls>",
                 {"a"}},
        ListCase{"PrefixedListWithPlainChildrenInTheDefaultNamespace",
                 "<xsi:Calls xmlns:xsi='http://schema.broadsoft.com/xsi' xmlns='http://schema.broadsoft.com/xsi'>"
                 "<call><callId>a</callId></call></xsi:Calls>",
                 {"a"}},
        ListCase{"CallOfAnotherNamespaceIsNotListed",
                 "<Calls xmlns:o='urn:other'><o:call><callId>x</callId></o:call><call><callId>b</callId></call>"
                 "</Calls>",
                 {"b"}},
        ListCase{"BlankCallIdIsNotListed",
                 "<Calls><call><callId> </callId></call><call><callId>b</callId></call></Calls>",
                 {"b"}},
        ListCase{"CallIdIsTrimmed", "<Calls><call><callId>\n  x:1 \t</callId></call></Calls>", {"x:1"}},
        ListCase{"UnicodeWhiteSpaceIsTrimmed",
                 "<Calls><call><callId>\xc2\xa0x:1\xe3\x80\x80</callId></call></Calls>",
                 {"x:1"}},
        ListCase{"CdataAndCharacterReferences",
                 "<Calls><call><callId><![CDATA[a]]>&#58;&amp;1</callId></call></Calls>",
                 {"a:&1"}},
        ListCase{"CommentsAndProcessingInstructions",
                 "<?xml version='1.0'?><!-- c --><Calls><?pi x?><call><!-- c --><callId>a</callId></call></Calls>",
                 {"a"}},
        ListCase{"FirstCallIdOfACallCounts", "<Calls><call><callId>a</callId><callId>b</callId></call></Calls>", {"a"}},
        ListCase{"CallIdTagInOtherCaseIsNotACallId",
                 "<Calls><call><CallId>a</CallId></call><call><callId>b</callId></call></Calls>",
                 {"b"}},
        ListCase{"AttributesAreNotRead", "<Calls><call callId='z'><callId id='q'>a</callId></call></Calls>", {"a"}},
        ListCase{"WrongTypeElementInsideCallId", "<Calls><call><callId>a<x>b</x>c</callId></call></Calls>", {"ac"}}),
    [](const auto& info) { return info.param.name; });

// ---- hostile answers ------------------------------------------------------------------------------

struct HostileCase {
    std::string name;
    std::string body;
    std::string error;  // the beginning of the error text
};

class XsiHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(XsiHostileTest, IsAClearErrorForEveryReader)
{
    const HostileCase& c = GetParam();
    const auto list = read_xsi_calls(c.body);
    ASSERT_FALSE(list) << "read as a list";
    EXPECT_THAT(list.error(), StartsWith(c.error));
    EXPECT_FALSE(read_xsi_call(c.body));
    EXPECT_FALSE(read_xsi_registrations(c.body));
    EXPECT_FALSE(read_xsi_error_info(c.body));
}

std::string nested(std::size_t depth)
{
    std::string body = "<Calls>";
    for (std::size_t i = 0; i < depth; ++i)
        body += "<call>";
    for (std::size_t i = 0; i < depth; ++i)
        body += "</call>";
    return body + "</Calls>";
}

std::string many_calls(std::size_t count)
{
    std::string body = "<Calls>";
    for (std::size_t i = 0; i < count; ++i)
        body += "<call/>";
    return body + "</Calls>";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, XsiHostileTest,
    ::testing::Values(
        HostileCase{"Truncated", "<Calls><call><callId>callhalf-1:0</callId>", "not well-formed XML at line 1"},
        HostileCase{"CutInsideATag", "<Calls><call><callI", "not well-formed XML"},
        HostileCase{"MismatchedTags", "<Calls><call><callId>a</call></callId></Calls>", "not well-formed XML"},
        HostileCase{"TwoRoots", "<Calls/><Calls/>", "not well-formed XML"},
        HostileCase{"TextOnly", "callhalf-1:0", "not well-formed XML"},
        HostileCase{"UndeclaredPrefix", "<xsi:Calls><xsi:call/></xsi:Calls>", "not well-formed XML"},
        HostileCase{"UndeclaredEntity", "<Calls><call><callId>&x;</callId></call></Calls>", "not well-formed XML"},
        HostileCase{"InternalEntities", xsi_fixture("hostile_entity_expansion.xml"),
                    "XML document type declarations are not accepted"},
        HostileCase{"ExternalEntity",
                    "<!DOCTYPE Calls [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><Calls><call><callId>&x;</callId>"
                    "</call></Calls>",
                    "XML document type declarations are not accepted"},
        HostileCase{"DeepNesting", nested(50000), "XML document nested deeper than 32 levels"},
        HostileCase{"ManyElements", many_calls(30000), "XML document has more than 20000 elements"},
        HostileCase{"Huge", "<Calls><call><callId>" + std::string(2 * 1024 * 1024, '7') + "</callId></call></Calls>",
                    "XML document too large"},
        HostileCase{"ForeignRoot", "<html xmlns='http://www.w3.org/1999/xhtml'><body/></html>",
                    "XML document has no XSI element"}),
    [](const auto& info) { return info.param.name; });

TEST(XsiDocumentsTest, AWellFormedDocumentOfAnotherKindIsNotAList)
{
    EXPECT_EQ(read_xsi_calls("<Registrations/>").error(), "expected an XSI Calls document, found Registrations");
    EXPECT_EQ(read_xsi_call("<Calls/>").error(), "expected an XSI Call document, found Calls");
    EXPECT_EQ(read_xsi_call("<Call><state>Active</state></Call>").error(), "XSI Call document without a callId");
    EXPECT_EQ(read_xsi_registrations("<Calls/>").error(), "expected an XSI Registrations document, found Calls");
    EXPECT_THAT(read_xsi_calls("<html><body>x</body>").error(), HasSubstr("not well-formed XML"));
}

// An element of another namespace is passed over whole, however deep, without building anything.
TEST(XsiDocumentsTest, DeepNestingInAForeignElementIsPassedOver)
{
    std::string body = "<Calls xmlns:o='urn:o'><call><callId>a</callId></call><o:x>";
    for (int i = 0; i < 80000; ++i)
        body += "<o:y>";
    for (int i = 0; i < 80000; ++i)
        body += "</o:y>";
    body += "</o:x></Calls>";
    const auto list = read_xsi_calls(body);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(ids_of(list->calls), std::vector<std::string>{"a"});
}

TEST(XsiDocumentsTest, NestingUpToTheLimitIsRead)
{
    std::string body = "<Calls><call><callId>a</callId>";
    for (int i = 0; i < 29; ++i)
        body += "<x>";
    for (int i = 0; i < 29; ++i)
        body += "</x>";
    body += "</call></Calls>";
    const auto list = read_xsi_calls(body);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(ids_of(list->calls), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace quendal
