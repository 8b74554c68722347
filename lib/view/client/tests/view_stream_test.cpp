// The streamed directory and inventory replies: packed layouts, the encoder's byte budget
// and the decoder's fit rules.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "hvtest/xdr_hex.h"
#include "viewclilib/view_protocol.h"

namespace {

using Codec = bool_t (*)(XDR *, view_stream_reply_t *);

// Pairs a stream kind with its reply codec. kKinds is in enum order, because the tests index
// expected lengths by kind.kind and use kKinds[2] for readdir_plus.
struct Kind {
    view_stream_kind_t kind;
    Codec codec;
    const char *label;
};
const Kind kKinds[] = {{VIEW_STREAM_READDIR, xdr_view_readdir_reply_t, "readdir"},
                       {VIEW_STREAM_READDIR_EXT, xdr_view_readdir_ext_reply_t, "readdir_ext"},
                       {VIEW_STREAM_READDIR_PLUS, xdr_view_readdir_plus_reply_t, "readdir_plus"},
                       {VIEW_STREAM_INVENTORY, xdr_view_inventory_reply_t, "inventory"}};

// Field values come from number: inode 1000 plus number and offset 10 times number. The deque
// keeps every name and text string alive for the program, since push_back on a deque does not move
// existing elements, so the returned pointers stay valid.
view_stream_entry_t entry(u_int number, const std::string &name, const std::string &text = "") {
    static std::deque<std::string> keep;  // the entries point into these
    keep.push_back(name);
    keep.push_back(text);
    view_stream_entry_t e{};
    e.inode = 1000 + number;
    e.offset = 10 * number;
    e.word = 7;
    e.second_word = 8;
    e.uuid.bytes[0] = static_cast<unsigned char>(number);
    e.kind = 3;
    e.second_uuid.bytes[15] = 0x5c;
    e.second_kind = 4;
    e.name = keep[keep.size() - 2].c_str();
    e.name_length = static_cast<u_int>(name.size());
    e.vstat.mtype = 6;
    e.vstat.fstat.size = 0x100000003ULL;
    e.vstat.ver_time = {11, 12};
    e.second_vstat.obj_oid.bytes[3] = 9;
    e.third_uuid.bytes[7] = 0x77;
    e.third_word = 13;
    e.text = keep.back().c_str();
    e.text_length = static_cast<u_int>(text.size());
    return e;
}

// Packs entries into a buffer of a reply to encode.
std::vector<char> pack_all(view_stream_kind_t kind, const std::vector<view_stream_entry_t> &entries) {
    // Allows 1024 bytes per entry. A pack length of 0 means an entry did not fit.
    std::vector<char> buffer(entries.size() * 1024);
    u_int used = 0;
    for (const view_stream_entry_t &e : entries) {
        const u_int length = view_stream_pack(kind, buffer.data() + used, static_cast<u_int>(buffer.size()) - used, &e);
        EXPECT_NE(length, 0u);
        used += length;
    }
    buffer.resize(used);
    return buffer;
}

std::string encode_reply(const Kind &kind, std::vector<char> &packed, bool_t end) {
    view_stream_reply_t reply{};
    reply.hdr = {1, 0};
    // An empty packing is sent with a null buffer and zero bytes used.
    reply.buffer = packed.empty() ? nullptr : packed.data();
    reply.bytes_used = static_cast<u_int>(packed.size());
    reply.end = end;
    return hvtest::encode(kind.codec, &reply);
}

// Decodes into a buffer of room bytes (the test's own memory).
view_stream_reply_t decode_reply(const Kind &kind, const std::string &hex, std::vector<char> &room) {
    view_stream_reply_t reply{};
    // Decoding may fill at most the room the caller gives. That limit is what the fit tests vary.
    reply.buffer = room.data();
    reply.buffer_size = static_cast<u_int>(room.size());
    bool whole = false;
    EXPECT_TRUE(hvtest::decode_prefix(kind.codec, hex, &reply, &whole)) << kind.label;
    return reply;
}

TEST(ViewStream, PackedLengthsOfAFiveByteName) {
    // For a five-byte name the packed lengths are 20, 64, 504 (64 plus 440) and 68 bytes, in enum
    // order.
    const u_int expected[] = {20, 64, 64 + 440, 68};
    for (const Kind &kind : kKinds) {
        const view_stream_entry_t e = entry(1, "abcde");
        char buffer[1024];
        EXPECT_EQ(view_stream_pack(kind.kind, buffer, sizeof buffer, &e), expected[kind.kind]) << kind.label;
        // One byte short returns 0: the entry is not packed at all rather than packed in part.
        EXPECT_EQ(view_stream_pack(kind.kind, buffer, expected[kind.kind] - 1, &e), 0u) << kind.label;
    }
}

TEST(ViewStream, EveryLayoutRoundTripsThroughTheWire) {
    for (const Kind &kind : kKinds) {
        std::vector<view_stream_entry_t> sent = {entry(1, "a"), entry(2, "longer-name.c", "link text"),
                                                 entry(3, std::string(255, 'n'))};
        std::vector<char> packed = pack_all(kind.kind, sent);
        const std::string hex = encode_reply(kind, packed, 1);
        ASSERT_NE(hex, "FAIL") << kind.label;
        std::vector<char> room(8192);
        const view_stream_reply_t reply = decode_reply(kind, hex, room);
        EXPECT_EQ(reply.end, 1) << kind.label;
        ASSERT_EQ(reply.bytes_used, packed.size()) << kind.label;
        EXPECT_EQ(std::memcmp(room.data(), packed.data(), packed.size()), 0) << kind.label;
        // Directory kinds report the last entry's offset, which is 3 times 10, or 30. Inventory
        // reports its inode instead, 1000 plus 3, or 1003.
        EXPECT_EQ(reply.last_offset, kind.kind == VIEW_STREAM_INVENTORY ? 1003u : 30u) << kind.label;

        view_stream_entry_t got{};
        const u_int first = view_stream_unpack(kind.kind, room.data(), reply.bytes_used, &got);
        ASSERT_NE(first, 0u);
        // Unpacking advances by each returned length, so the second call starts exactly where the
        // first entry ended.
        const u_int second = view_stream_unpack(kind.kind, room.data() + first, reply.bytes_used - first, &got);
        ASSERT_NE(second, 0u);
        EXPECT_STREQ(got.name, "longer-name.c");
        EXPECT_EQ(got.inode, 1002u);
        if (kind.kind == VIEW_STREAM_READDIR_PLUS) {
            EXPECT_STREQ(got.text, "link text");
            EXPECT_EQ(got.vstat.fstat.size, 0x100000003ULL);
            EXPECT_EQ(got.vstat.ver_time.tv_usec, 12);
            EXPECT_EQ(got.second_vstat.obj_oid.bytes[3], 9);
            EXPECT_EQ(got.third_word, 13u);
        }
    }
}

TEST(ViewStream, TheEncoderStopsInsideTheBudgetWithTheEndFlagCleared) {
    for (const Kind &kind : kKinds) {
        if (kind.kind == VIEW_STREAM_READDIR_PLUS) continue;  // no budget
        std::vector<view_stream_entry_t> sent;
        for (u_int i = 1; i <= 400; ++i) sent.push_back(entry(i, "entry-name-" + std::to_string(i) + ".txt"));
        std::vector<char> packed = pack_all(kind.kind, sent);
        const std::string hex = encode_reply(kind, packed, 1);
        ASSERT_NE(hex, "FAIL");
        // Header, entries, zero length and end flag; the budget test charges a directory entry
        // up to 4 bytes less than it takes.
        EXPECT_LE(hex.size() / 2, 8u + VIEW_STREAM_BUDGET + 4u + 8u) << kind.label;
        EXPECT_GT(hex.size() / 2, 8u + VIEW_STREAM_BUDGET - 100u) << kind.label;

        std::vector<char> room(65536);
        const view_stream_reply_t reply = decode_reply(kind, hex, room);
        EXPECT_EQ(reply.end, 0) << kind.label;
        ASSERT_GT(reply.bytes_used, 0u);
        // Only part of the 400 entries fit, and the cleared end flag tells the reader to ask
        // again.
        ASSERT_LT(reply.bytes_used, packed.size()) << kind.label;
        // The last offset names the last entry placed, from which the next read goes on.
        u_int count = 0;
        view_stream_entry_t last{};
        for (u_int pos = 0; pos < reply.bytes_used; ++count) {
            const u_int length = view_stream_unpack(kind.kind, room.data() + pos, reply.bytes_used - pos, &last);
            ASSERT_NE(length, 0u);
            pos += length;
        }
        EXPECT_EQ(reply.last_offset, kind.kind == VIEW_STREAM_INVENTORY ? last.inode : last.offset);
        // Entries are numbered from 1 in order, so the last placed has inode 1000 plus the count
        // decoded.
        EXPECT_EQ(last.inode, 1000 + count);
    }
}

TEST(ViewStream, AFullBufferEndsTheReplyWithoutFailing) {
    for (const Kind &kind : kKinds) {
        std::vector<view_stream_entry_t> sent = {entry(1, "abcde"), entry(2, "fghij")};
        std::vector<char> packed = pack_all(kind.kind, sent);
        const std::string hex = encode_reply(kind, packed, 1);

        // Both names are five bytes, so half the packing is exactly one entry. One byte less holds
        // none, and decoding still succeeds with end cleared.
        std::vector<char> tiny(packed.size() / 2 - 1);  // not even the first entry
        view_stream_reply_t reply = decode_reply(kind, hex, tiny);
        EXPECT_EQ(reply.bytes_used, 0u) << kind.label;
        EXPECT_EQ(reply.end, 0) << kind.label;

        std::vector<char> one(packed.size() / 2);  // the first entry exactly
        reply = decode_reply(kind, hex, one);
        EXPECT_EQ(reply.bytes_used, packed.size() / 2) << kind.label;
        EXPECT_EQ(reply.end, 0) << kind.label;
    }
    // An attributes entry whose second part does not fit is dropped after its first part.
    std::vector<char> packed = pack_all(VIEW_STREAM_READDIR_PLUS, {entry(1, "abcde")});
    const std::string hex = encode_reply(kKinds[2], packed, 1);
    // The readdir_plus entry takes 64 plus 440 bytes. 164 bytes fit its first part but not its
    // second, so the entry is dropped whole.
    std::vector<char> first_part_only(64 + 100);
    const view_stream_reply_t reply = decode_reply(kKinds[2], hex, first_part_only);
    EXPECT_EQ(reply.bytes_used, 0u);
    EXPECT_EQ(reply.end, 0);
}

TEST(ViewStream, EmptyStreamsAndFailures) {
    for (const Kind &kind : kKinds) {
        std::vector<char> none;
        for (bool_t end : {0, 1}) {
            const std::string hex = encode_reply(kind, none, end);
            // Header status 1 and 0, a zero length word, then the end flag.
            EXPECT_EQ(hex, std::string("00000001" "00000000" "00000000") + (end ? "00000001" : "00000000"));
            std::vector<char> room(64);
            const view_stream_reply_t reply = decode_reply(kind, hex, room);
            EXPECT_EQ(reply.bytes_used, 0u);
            EXPECT_EQ(reply.end, end);
        }
        view_stream_reply_t failed{};
        failed.hdr = {2, TBS_ST_NOT_FOUND};
        // Any header status other than success ends the encoding after the header.
        EXPECT_EQ(hvtest::encode(kind.codec, &failed), "00000002" "000003ea") << "a failure ends after the header";
    }
    // A directory entry whose record length cannot hold it does not encode.
    std::vector<char> packed = pack_all(VIEW_STREAM_READDIR, {entry(1, "abcde")});
    const uint16_t short_record = 16;
    // The record length of the first packed readdir entry is overwritten with 16, below the 20
    // bytes the five-byte name takes.
    std::memcpy(packed.data() + 8, &short_record, 2);
    EXPECT_EQ(encode_reply(kKinds[0], packed, 1), "FAIL");

    // A name longer than a packed entry can hold, or a stream cut short, does not decode.
    std::vector<char> room(1 << 17);
    view_stream_reply_t reply{};
    reply.buffer = room.data();
    reply.buffer_size = static_cast<u_int>(room.size());
    // The length word claims 0x00010000 bytes after the header, which per the comment is more than
    // a packed entry can hold.
    EXPECT_FALSE(hvtest::decode(xdr_view_readdir_reply_t, "0000000100000000" "00010000", &reply));
    std::vector<char> one = pack_all(VIEW_STREAM_READDIR, {entry(1, "abcde")});
    const std::string whole = encode_reply(kKinds[0], one, 1);
    // Dropping the last 16 hex digits removes 8 bytes, so the stream ends before its final words.
    EXPECT_FALSE(hvtest::decode(xdr_view_readdir_reply_t, whole.substr(0, whole.size() - 16), &reply));
}

}  // namespace
