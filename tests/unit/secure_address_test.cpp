/*
 * Runs one table of addresses through is_secure_address twice, without and with the loopback
 * allowance, so each row fixes both answers. TLS schemes with a host pass either way, while plain
 * ws and http pass only for a loopback host and only under the allowance. Another scheme, a
 * missing scheme or a missing host fails both.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/secure_address.h"

namespace quendal {
namespace {

struct AddressCase {
    std::string address;
    bool release;     // without the loopback allowance
    bool test_build;  // with it
};

class SecureAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SecureAddressTest, OnlyTlsCarriesSecrets)
{
    const auto& c = GetParam();
    // For a plain http row on a loopback host this call must give false and the next one true. The
    // address streamed after each check names the failing row.
    EXPECT_EQ(is_secure_address(c.address, false), c.release) << c.address;
    EXPECT_EQ(is_secure_address(c.address, true), c.test_build) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SecureAddressTest,
    ::testing::Values(AddressCase{"wss://stream.example.com/v1/quendal/ws", true, true},
                      AddressCase{"https://xsi.example.com/com.broadsoft.xsi-actions/v2.0/user/u/calls", true, true},
                      AddressCase{"ws://stream.example.com/v1/quendal/ws", false, false},
                      AddressCase{"http://xsi.example.com/calls", false, false},
                      AddressCase{"ws://127.0.0.1:4000/v1/quendal/ws", false, true},
                      AddressCase{"http://127.8.9.1/calls", false, true},
                      AddressCase{"ws://localhost:81/ws", false, true},
                      AddressCase{"http://[::1]:8080/calls", false, true},
                      // Names that only look local are other hosts.
                      AddressCase{"ws://127.0.0.1.example.com/ws", false, false},
                      AddressCase{"http://localhost.example.com/", false, false},
                      AddressCase{"ftp://127.0.0.1/", false, false}, AddressCase{"wss://", false, false},
                      AddressCase{"", false, false}, AddressCase{"stream.example.com/ws", false, false}));

}  // namespace
}  // namespace quendal
