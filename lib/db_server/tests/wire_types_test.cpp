// Wire forms of the protocol's own types and of the generated records.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbwirelib/db_procs.h"
#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"

namespace {

using Words = std::vector<uint32_t>;

// Casts a typed record routine to the generic xdrproc_t that xdr_ez_free takes, so one free call
// serves every record type.
template <class T>
xdrproc_t as_proc(bool_t (*routine)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// Encodes record with routine; the 32-bit words written, or nothing when the encode failed.
template <class T>
bool encode(bool_t (*routine)(XDR *, T *), T *record, Words *words) {
    XDR *xdrs = ks_xdr_new();
    // The encode stream gets 1024 bytes of storage, which covers every record these tests build.
    xdrstg_create(xdrs, 1024);
    const bool ok = routine(xdrs, record) != 0;
    u_int length = 0;
    const char *bytes = xdrstg_bytes(xdrs, &length);
    // XDR pads every item to a multiple of 4 bytes, so length / 4 loses nothing; the words are
    // filled even when the encode failed.
    words->assign(length / 4, 0);
    for (std::size_t i = 0; i < words->size(); ++i) {
        uint32_t word = 0;
        // memcpy avoids an unaligned read; ntohl turns the big-endian wire word into a host value
        // so the tests can compare plain numbers.
        std::memcpy(&word, bytes + 4 * i, 4);
        (*words)[i] = ntohl(word);
    }
    // The stream's storage is destroyed before the XDR record that holds it is deleted.
    xdrstg_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

// Decodes words into record with routine.
template <class T>
bool decode(bool_t (*routine)(XDR *, T *), const Words &words, T *record) {
    std::string bytes;
    for (const uint32_t word : words) {
        // htonl rebuilds the big-endian wire form; the string keeps the bytes alive for the whole
        // decode below.
        const uint32_t wire = htonl(word);
        bytes.append(reinterpret_cast<const char *>(&wire), 4);
    }
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, bytes.data(), static_cast<u_int>(bytes.size()));
    const bool ok = routine(xdrs, record) != 0;
    // Decode streams are released with ks_xdr_destroy, encode streams with xdrstg_destroy.
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    return ok;
}

TEST(DatabaseHandle, NullEncodesAsMinusOneAndIndexesDecodeWithoutConnection) {
    db_db_h_t none = nullptr;
    Words words;
    // A null handle travels as the single word -1, and -1 decodes back to null.
    ASSERT_TRUE(encode(xdr_db_db_h_t, &none, &words));
    EXPECT_EQ(words, Words{0xFFFFFFFFu});

    db_db_h_t decoded = nullptr;
    ASSERT_TRUE(decode(xdr_db_db_h_t, Words{0xFFFFFFFFu}, &decoded));
    EXPECT_EQ(decoded, nullptr);

    // Any other index decodes to a freshly allocated record holding that index and no connection.
    ASSERT_TRUE(decode(xdr_db_db_h_t, Words{7}, &decoded));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->index, 7);
    EXPECT_EQ(decoded->connection, nullptr);
    xdr_ez_free(as_proc(xdr_db_db_h_t), &decoded, 0);
    EXPECT_EQ(decoded, nullptr) << "a record nobody took is released with its reply";

    // A session's record belongs to db_open_db / db_close_db: freeing leaves it alone.
    db_connection_t connection{};
    // A handle with a connection is treated as a live session, so xdr_ez_free must keep the
    // pointer.
    db_db_h_rec_t session{&connection, 3};
    db_db_h_t held = &session;
    xdr_ez_free(as_proc(xdr_db_db_h_t), &held, 0);
    EXPECT_EQ(held, &session);
}

TEST(ArgumentRecord, LeadingWordNeedsALowByteOfZero) {
    struct Case {
        uint32_t leading;
        bool decodes;
    };
    // 256 is 0x100, whose low byte is 0, so it decodes like 0; 1 and 0x1FF have a nonzero low byte
    // and are refused.
    for (const Case &c : {Case{0, true}, Case{256, true}, Case{1, false}, Case{0x1FF, false}}) {
        db_get_db_gen_num_V3_over over{};
        EXPECT_EQ(decode(xdr_db_get_db_gen_num_V3_over, Words{c.leading, 7}, &over), c.decodes) << c.leading;
        // Freed after every case, including failed decodes, so partial allocations are released.
        xdr_ez_free(as_proc(xdr_db_get_db_gen_num_V3_over), &over, 0);
    }
}

TEST(ArgumentRecord, ClientSendsReservedZeroThenHandle) {
    db_db_h_rec_t session{nullptr, 5};
    db_get_db_gen_num_V3_over over{};
    over.dbh = &session;
    Words words;
    ASSERT_TRUE(encode(xdr_db_get_db_gen_num_V3_over, &over, &words));
    // The handle travels as its index alone, so the null connection does not matter.
    EXPECT_EQ(words, (Words{0, 5}));
}

TEST(HoistedCount, TravelsBeforeTheReservedWordAndAgainWithTheArray) {
    tbs_oid_t oids[2] = {};
    oids[0].bytes[15] = 1;
    oids[1].bytes[15] = 2;
    db_db_h_rec_t session{nullptr, 4};
    db_obj_oids_to_dbids_V3_over over{};
    over.dbh = &session;
    over.oids = oids;
    over.oid_count = 2;
    over.oids_len = 2;
    Words words;
    ASSERT_TRUE(encode(xdr_db_obj_oids_to_dbids_V3_over, &over, &words));
    // 4 leading words, then each 16-byte oid as 4 words: 4 + 2 * 4 = 12.
    ASSERT_EQ(words.size(), 4u + 2 * 4);
    EXPECT_EQ(words[0], 2u) << "hoisted count";
    EXPECT_EQ(words[1], 0u) << "reserved word";
    EXPECT_EQ(words[2], 4u) << "database handle";
    EXPECT_EQ(words[3], 2u) << "the array's own count";
    // Word 7 is the last word of the first oid (words 4 to 7), and byte 15 is the low byte of that
    // big-endian word, so it reads 1.
    EXPECT_EQ(words[7], 1u);
    EXPECT_EQ(words[11], 2u);

    // A server reading it refuses an array longer than the hoisted count.
    Words longer = words;
    // The hoisted count now says 1 while the array carries 2, which the decoder must reject.
    longer[0] = 1;
    db_obj_oids_to_dbids_V3_over decoded{};
    EXPECT_FALSE(decode(xdr_db_obj_oids_to_dbids_V3_over, longer, &decoded));
    xdr_ez_free(as_proc(xdr_db_obj_oids_to_dbids_V3_over), &decoded, 0);
}

TEST(HoistedCount, ResultCountIsAnOptionalIntBeforeTheStatus) {
    // 137: count (present, 2), status 0, cursor (present, 9), bound 4, objects [2: 5, 6]
    const Words reply = {1, 2, 0, 1, 9, 4, 2, 5, 6};
    db_type_next_objs_V3_back back{};
    ASSERT_TRUE(decode(xdr_db_type_next_objs_V3_back, reply, &back));
    ASSERT_NE(back.object_count, nullptr);
    EXPECT_EQ(*back.object_count, 2);
    EXPECT_EQ(back.status, DB_OK);
    ASSERT_NE(back.cursor, nullptr);
    EXPECT_EQ(*back.cursor, 9u);
    ASSERT_EQ(back.objects_len, 2u);
    EXPECT_EQ(back.objects[1], 6u);
    xdr_ez_free(as_proc(xdr_db_type_next_objs_V3_back), &back, 0);
    EXPECT_EQ(back.objects, nullptr);

    // The bound before the array is its maximum.
    const Words over_bound = {1, 3, 0, 1, 9, 2, 3, 5, 6, 7};
    // The hoisted count and the array both say 3, so only the bound of 2 makes this decode fail.
    db_type_next_objs_V3_back refused{};
    EXPECT_FALSE(decode(xdr_db_type_next_objs_V3_back, over_bound, &refused));
    xdr_ez_free(as_proc(xdr_db_type_next_objs_V3_back), &refused, 0);
}

// The client text travels in the record of procedure 322 (its encoder is not exported):
// reserved word, handle, intent, area, then the optional text.
TEST(TransText, EncodesKindsZeroAndOneOnly) {
    // The text has 14 bytes; on the wire that is the length 14, then the bytes padded with two
    // zero bytes to 4 words.
    char command[] = "hvtool checkin";
    struct Case {
        int32_t kind;
        char *text;
        bool encodes;
        Words words;
    };
    const Case cases[] = {
        {DB_TRANS_TEXT_NONE, nullptr, true, {0, 0}},
        {DB_TRANS_TEXT_COMMAND, command, true, {1, 1, 14, 0x6876746F, 0x6F6C2063, 0x6865636B, 0x696E0000}},
        {DB_TRANS_TEXT_COMMAND, nullptr, false, {}},
        {2, command, false, {}},
    };
    // over.dbh is left null, so the handle is -1 as in the first test; the final 1 marks the
    // optional text as present.
    const Words leading = {0, 0xFFFFFFFFu, DB_INTENT_WRITE, DB_AREA_MAIN, 1};
    for (const Case &c : cases) {
        db_trans_text_t text{};
        text.kind = c.kind;
        // Only the command kind has a union member to set; the second command case leaves it null
        // on purpose.
        if (c.kind == DB_TRANS_TEXT_COMMAND) {
            text.u.command = c.text;
        }
        db_start_trans_get_info_V3_over over{};
        over.intent = DB_INTENT_WRITE;
        over.area = DB_AREA_MAIN;
        over.client_text = &text;
        Words words;
        // A command kind with a null text and the kind 2 both make the encode fail; their expected
        // words go unused.
        EXPECT_EQ(encode(xdr_db_start_trans_get_info_V3_over, &over, &words), c.encodes) << "kind " << c.kind;
        if (c.encodes) {
            Words expected = leading;
            expected.insert(expected.end(), c.words.begin(), c.words.end());
            EXPECT_EQ(words, expected) << "kind " << c.kind;
            db_start_trans_get_info_V3_over decoded{};
            // A text that encodes must decode back to the same kind and, for a command, the same
            // string.
            EXPECT_TRUE(decode(xdr_db_start_trans_get_info_V3_over, words, &decoded));
            ASSERT_NE(decoded.client_text, nullptr) << "kind " << c.kind;
            EXPECT_EQ(decoded.client_text->kind, c.kind);
            if (c.kind == DB_TRANS_TEXT_COMMAND) {
                ASSERT_NE(decoded.client_text->u.command, nullptr);
                EXPECT_STREQ(decoded.client_text->u.command, command);
            }
            xdr_ez_free(as_proc(xdr_db_start_trans_get_info_V3_over), &decoded, 0);
        }
    }
}

TEST(OplogEntry, CountTravelsBeforeTheEventsWhichCarryItAgain) {
    db_dbid_t events[2] = {11, 12};
    char body[3] = {'a', 'b', 'c'};
    db_oplog_entry_t entry{};
    entry.replica = 1;
    entry.id = 2;
    entry.event_count = 2;
    entry.events = events;
    entry.body_length = 3;
    entry.body = body;
    Words words;
    ASSERT_TRUE(encode(xdr_db_oplog_entry_t, &entry, &words));
    // replica, id, time (2 words), code, count 2, array count 2, 11, 12, ...
    ASSERT_GE(words.size(), 9u);
    // Words 0 to 4 are replica, id, the two time words and code, so the hoisted count is word 5
    // and the array's own count is word 6.
    EXPECT_EQ(words[5], 2u);
    EXPECT_EQ(words[6], 2u);
    EXPECT_EQ(words[7], 11u);
    EXPECT_EQ(words[8], 12u);

    db_oplog_entry_t decoded{};
    ASSERT_TRUE(decode(xdr_db_oplog_entry_t, words, &decoded));
    // The decoder fills events_len and body_len from the array counts on the wire.
    ASSERT_EQ(decoded.events_len, 2u);
    EXPECT_EQ(decoded.events[1], 12u);
    ASSERT_EQ(decoded.body_len, 3u);
    EXPECT_EQ(std::string(decoded.body, 3), "abc");
    xdr_ez_free(as_proc(xdr_db_oplog_entry_t), &decoded, 0);
}

}  // namespace
