/*
 * Checks the XDR form of ks_sockaddr_storage_t against fixed hex texts through the hvtest encode
 * and decode helpers. The cases show the wire form as a family word, a port word, sixteen address
 * bytes and a scope word. An IPv4 address takes the first four address bytes and is followed by
 * zeros. Each golden case is encoded, decoded and encoded again, so the round trip must keep every
 * byte. Other cases show the decoder refusing words the family leaves unused, and the encoder
 * refusing a family it has no layout for.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "hvtest/xdr_hex.h"
#include "kssvclib/ks_sockaddr.h"

namespace {

// Builds an IPv4 address with the port in network order. The zero-initialised storage leaves every
// byte beyond sockaddr_in at zero, which the golden text relies on. The result of inet_pton is not
// checked, so the text must be a valid dotted address.
ks_sockaddr_storage_t inet(const char *text, int port) {
    ks_sockaddr_storage_t addr{};
    addr.in.sin_family = AF_INET;
    addr.in.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text, &addr.in.sin_addr);
    return addr;
}

// Builds an IPv6 address the same way, with a scope id; for example, port 65535 shows as the port
// word 0000ffff.
ks_sockaddr_storage_t inet6(const char *text, int port, uint32_t scope) {
    ks_sockaddr_storage_t addr{};
    addr.in6.sin6_family = AF_INET6;
    addr.in6.sin6_port = htons(static_cast<uint16_t>(port));
    addr.in6.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &addr.in6.sin6_addr);
    return addr;
}

// The twelve zero bytes that follow a four-byte IPv4 address in the sixteen-byte address field.
const std::string kZero12 = "000000000000000000000000";

TEST(KsSockaddrXdr, GoldenBytesAndRoundTrip) {
    struct Case {
        ks_sockaddr_storage_t addr;
        std::string hex;
    } cases[] = {
        {inet("127.0.0.1", 2049), "00000002" "00000801" "7f000001" + kZero12 + "00000000"},
        {inet6("fe80::1", 65535, 3), "00000017" "0000ffff" "fe800000000000000000000000000001" "00000003"},
        {ks_sockaddr_storage_t{}, "00000000" "00000000" "00000000" + kZero12 + "00000000"},
    };
    for (Case &c : cases) {
        EXPECT_EQ(hvtest::encode(xdr_ks_sockaddr_storage_t, &c.addr), c.hex);
        ks_sockaddr_storage_t back{};
        ASSERT_TRUE(hvtest::decode(xdr_ks_sockaddr_storage_t, c.hex, &back)) << c.hex;
        EXPECT_EQ(back.sa.sa_family, c.addr.sa.sa_family);
        EXPECT_EQ(ks_sockaddr_port(&back), ks_sockaddr_port(&c.addr));
        EXPECT_EQ(hvtest::encode(xdr_ks_sockaddr_storage_t, &back), c.hex);
    }
}

TEST(KsSockaddrXdr, DecodeRefusesWhatTheLayoutLeavesOut) {
    const std::string refused[] = {
        "00000001" "00000000" "00000000" + kZero12 + "00000000",  // unknown family
        "00000002" "00010000" "7f000001" + kZero12 + "00000000",  // port above 65535
        "00000002" "00000801" "7f000001" "000000000000000000000001" "00000000",  // IPv4 tail
        "00000002" "00000801" "7f000001" + kZero12 + "00000001",  // IPv4 scope
        "00000000" "00000001" "00000000" + kZero12 + "00000000",  // no family, a port
        "00000002" "00000801" "7f000001",                          // short
    };
    // Every text here must be refused; the short one stops after family, port and four address
    // bytes, with no rest of the address and no scope.
    for (const std::string &hex : refused) {
        ks_sockaddr_storage_t addr{};
        EXPECT_FALSE(hvtest::decode(xdr_ks_sockaddr_storage_t, hex, &addr)) << hex;
    }
}

// AF_UNIX has no wire layout here, and the helper reports the refused encoding as the text FAIL.
TEST(KsSockaddrXdr, EncodeRefusesOtherFamilies) {
    ks_sockaddr_storage_t addr{};
    addr.sa.sa_family = AF_UNIX;
    EXPECT_EQ(hvtest::encode(xdr_ks_sockaddr_storage_t, &addr), "FAIL");
}

}  // namespace
