/*
 * Checks the XDR routines of the statistics protocol against hand-written hex. hvtest::encode
 * turns a record into hex, or "FAIL" when encoding fails, and hvtest::decode reads hex back into a
 * record that xdr_free then releases. The tests cover golden bytes and round trips for every reply
 * shape, and encodings with missing pieces that are refused. They also cover counts and lengths
 * larger than the input that must fail, and a bound on what a decoder allocates for an announced
 * length.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hvtest/xdr_hex.h"
#include "kssvclib/stg.h"
#include "srvstatslib/svrstats_proto.h"

namespace {

// An empty double record: a 4-byte count of zero, then four 8-byte doubles of zero.
const std::string kZeroDoubles = "00000000" + std::string(64, '0');

// The entry of the golden bytes: two texts, an integer, one integer record, two double
// records and twelve double records (the last one holding a sample).
svrstats_db_stats_t golden_entry() {
    svrstats_db_stats_t entry{};
    entry.text_1 = const_cast<char *>("ab");
    entry.text_2 = const_cast<char *>("c");
    entry.value = 5;
    // Fields run count, sum of squares, sum, minimum, maximum: the samples 5, 3 and 9 give count
    // 3, sum 17, squares 25 + 9 + 81 = 115.
    entry.int_stats = {3, 115, 17, 3, 9};
    entry.double_stats_1 = {1, 2.25, 1.5, 1.5, 1.5};
    entry.double_stats_2 = {1, 6.25, 2.5, 2.5, 2.5};
    // Index 11 is the twelfth and last record of the set, so eleven empty records come before it
    // on the wire.
    entry.double_stats_set[11] = {1, 4.0, 2.0, 2.0, 2.0};
    return entry;
}

std::string golden_hex() {
    // Each text is a 4-byte length and its bytes padded to a multiple of four. Integers take 4
    // bytes and doubles 8, most significant byte first.
    std::string hex = "00000002" "61620000"    // "ab"
                      "00000001" "63000000"    // "c"
                      "00000005"               // value
                      "00000003" "00000073" "00000011" "00000003" "00000009"
                      "00000001" "4002000000000000" "3ff8000000000000" "3ff8000000000000" "3ff8000000000000"
                      "00000001" "4019000000000000" "4004000000000000" "4004000000000000" "4004000000000000";
    for (int i = 0; i < 11; ++i) hex += kZeroDoubles;
    hex += "00000001" "4010000000000000" "4000000000000000" "4000000000000000" "4000000000000000";
    return hex;
}

void expect_same(const num_stats_d_t &a, const num_stats_d_t &b) {
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.sum_of_squares, b.sum_of_squares);
    EXPECT_EQ(a.sum, b.sum);
    EXPECT_EQ(a.minimum, b.minimum);
    EXPECT_EQ(a.maximum, b.maximum);
}

TEST(SvrstatsXdr, DatabaseStatisticsEntryGoldenBytesAndRoundTrip) {
    svrstats_db_stats_t entry = golden_entry();
    // The same golden bytes are checked in both directions: encoding must produce them and
    // decoding must read them back.
    ASSERT_EQ(hvtest::encode(xdr_svrstats_db_stats_t, &entry), golden_hex());

    svrstats_db_stats_t back{};
    ASSERT_TRUE(hvtest::decode(xdr_svrstats_db_stats_t, golden_hex(), &back));
    EXPECT_STREQ(back.text_1, "ab");
    EXPECT_STREQ(back.text_2, "c");
    EXPECT_EQ(back.value, 5);
    EXPECT_EQ(back.int_stats.count, 3u);
    EXPECT_EQ(back.int_stats.sum_of_squares, 115u);
    EXPECT_EQ(back.int_stats.sum, 17);
    EXPECT_EQ(back.int_stats.minimum, 3);
    EXPECT_EQ(back.int_stats.maximum, 9);
    expect_same(back.double_stats_1, entry.double_stats_1);
    expect_same(back.double_stats_2, entry.double_stats_2);
    for (int i = 0; i < SVRSTATS_DB_STATS_SETS; ++i) expect_same(back.double_stats_set[i], entry.double_stats_set[i]);
    // xdr_free releases the decoded texts and sets their pointers to null, as the next check
    // shows.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_db_stats_t), &back);
    EXPECT_EQ(back.text_1, nullptr);
}

TEST(SvrstatsXdr, ClientsAndDebugEntriesRoundTripInReplies) {
    svrstats_client_t clients[2] = {};
    clients[0].client_id.bytes[3] = 0x5A;
    clients[0].text = const_cast<char *>("host-a");
    clients[0].address_1.in.sin_family = AF_INET;
    clients[0].address_1.in.sin_port = htons(99);
    clients[0].value = -1;
    clients[1].text = const_cast<char *>("");
    // A reply is status, element count and element array, in that order.
    svrstats_reply_t reply{0, 2, clients};
    // The entries are encoded with the connections routine and decoded with the all-clients
    // routine. The test relies on both sharing one wire layout.
    const std::string hex = hvtest::encode(xdr_svrstats_get_connections_reply, &reply);
    ASSERT_NE(hex, "FAIL");
    // status, count, then the first entry's uuid.
    EXPECT_EQ(hex.substr(0, 24), "00000000" "00000002" "0000005a");

    svrstats_reply_t back{};
    ASSERT_TRUE(hvtest::decode(xdr_svrstats_get_all_clients_reply, hex, &back));
    ASSERT_EQ(back.count, 2u);
    const auto *decoded = static_cast<svrstats_client_t *>(back.elements);
    EXPECT_EQ(decoded[0].client_id.bytes[3], 0x5A);
    EXPECT_STREQ(decoded[0].text, "host-a");
    EXPECT_EQ(ks_sockaddr_port(&decoded[0].address_1), 99);
    // address_2 was left zeroed, and it decodes as an address of unspecified family.
    EXPECT_EQ(decoded[0].address_2.sa.sa_family, AF_UNSPEC);
    EXPECT_EQ(decoded[0].value, -1);
    // An empty text comes back as "" rather than a null pointer.
    EXPECT_STREQ(decoded[1].text, "");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_get_all_clients_reply), &back);
    EXPECT_EQ(back.elements, nullptr);

    svrstats_db_debug_t pairs[1] = {{const_cast<char *>("k"), const_cast<char *>("v")}};
    // Status 1002 is 0x3ea. Each one-letter text is length 1 plus three bytes of padding.
    svrstats_reply_t debug{1002, 1, pairs};
    EXPECT_EQ(hvtest::encode(xdr_svrstats_get_db_debug_reply, &debug),
              "000003ea" "00000001" "00000001" "6b000000" "00000001" "76000000");
}

TEST(SvrstatsXdr, EncodersRefuseHolesAndDecodersRefuseOversizedCounts) {
    // A null text cannot be encoded, and the encoder fails rather than sending an empty one.
    svrstats_db_debug_t hole{nullptr, const_cast<char *>("v")};
    EXPECT_EQ(hvtest::encode(xdr_svrstats_db_debug_t, &hole), "FAIL");
    // A count of 3 with no array behind it fails instead of reading through a null pointer.
    svrstats_reply_t no_elements{0, 3, nullptr};
    EXPECT_EQ(hvtest::encode(xdr_svrstats_get_stats_reply, &no_elements), "FAIL");

    const char *refused[] = {
        "00000000" "ffffffff",              // counters: a count no input can carry
        "00000000" "00000002" "00000001",   // counters: one short
        "00000000",                         // no array at all
    };
    for (const char *hex : refused) {
        svrstats_reply_t back{};
        EXPECT_FALSE(hvtest::decode(xdr_svrstats_get_stats_reply, hex, &back)) << hex;
        // The partly decoded record is freed after each refusal, so failing decodes must leave it
        // in a state xdr_free accepts.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_get_stats_reply), &back);
    }
    svrstats_db_debug_t text{};
    // A text announced with length 0xfffffff0 but followed by only 4 bytes must be refused.
    EXPECT_FALSE(hvtest::decode(xdr_svrstats_db_debug_t, "fffffff0" "61626364", &text));
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_db_debug_t), &text);
}

// The largest single allocation asked while the counting allocator is set.
size_t g_largest_allocation = 0;
// counting_allocator keeps the largest request seen, then allocates normally with malloc.
void *counting_allocator(size_t size) {
    g_largest_allocation = std::max(g_largest_allocation, size);
    return std::malloc(size);
}

// A text announced long and sent short is refused after room for what arrived only; a long
// text that does arrive decodes whole.
TEST(SvrstatsXdr, ATextCostsWhatArrivesNotWhatIsAnnounced) {
    svrstats_db_debug_t text{};
    g_largest_allocation = 0;
    // The test assumes the decoders allocate through stg. The null allocator set right after the
    // decode puts the default back.
    stg_set_allocator(counting_allocator);
    // 0x00fffff0 announces 16,777,200 bytes, but only 4 follow. Staying under 64 KiB shows that
    // the room reserved follows the bytes that arrive.
    const bool decoded = hvtest::decode(xdr_svrstats_db_debug_t, "00fffff0" "61626364", &text);
    stg_set_allocator(nullptr);
    EXPECT_FALSE(decoded);
    EXPECT_LT(g_largest_allocation, size_t{64 * 1024});
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_db_debug_t), &text);

    std::string name(10001, 'n');
    // A text of 10001 bytes is longer than any small first buffer. The 'x' at offset 4096 makes a
    // text joined wrongly there fail the comparison.
    name[4096] = 'x';
    svrstats_db_debug_t entry{name.data(), const_cast<char *>("v")};
    const std::string hex = hvtest::encode(xdr_svrstats_db_debug_t, &entry);
    svrstats_db_debug_t back{};
    ASSERT_TRUE(hvtest::decode(xdr_svrstats_db_debug_t, hex.c_str(), &back));
    EXPECT_EQ(std::string(back.text_1), name);
    EXPECT_STREQ(back.text_2, "v");
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_svrstats_db_debug_t), &back);
}

TEST(SvrstatsXdr, ContactReplyIsStatusAndServerVersion) {
    svrstats_contact_reply_t reply{1007, 1};
    EXPECT_EQ(hvtest::encode(xdr_svrstats_contact_reply_t, &reply), "000003ef" "00000001");
    // 0xFFFFFFFF encodes as ffffffff, so counters are sent as unsigned values without change.
    u_int counters[] = {7, 0xFFFFFFFFu};
    svrstats_reply_t stats{0, 2, counters};
    EXPECT_EQ(hvtest::encode(xdr_svrstats_get_stats_reply, &stats), "00000000" "00000002" "00000007" "ffffffff");
}

}  // namespace
