/*
 * Golden tests for the tbssvclib XDR routines. Each GoldenCase pairs an expected wire form, in
 * hex, with an encode closure and a decode-and-compare closure; flat builds these for plain
 * records and text builds them for strings. golden_cases rebuilds the whole table on every call.
 * The two XdrGolden tests walk that table: one checks exact encoding and a round trip, the other
 * checks that dropping the last four bytes makes decoding fail. The remaining tests cover the
 * length-prefixed config record and its size cap, and the bounds of the three string types when
 * encoding and when decoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hvtest/xdr_hex.h"
#include "tbssvclib/tbs_server_exit.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

using hvtest::decode;
using hvtest::encode;
using hvtest::from_hex;
using hvtest::to_hex;

// encode's output is compared verbatim with hex, so every expected string is written in lowercase
// with no spaces. decode_equal takes that same hex and reports whether decoding succeeded and
// produced the original value.
struct GoldenCase {
    std::string name;
    std::string hex;
    std::function<std::string()> encode;
    std::function<bool(const std::string &)> decode_equal; // decodes, compares, frees
};

// Compares whole object representations, padding bytes included. Records with padding therefore
// need a field-by-field comparer instead, as tbs_fstat_db_t does.
template <class T>
bool same_bytes(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Looks only at the two fields, so any padding inside timeval cannot affect the result.
bool same_time(const timeval &a, const timeval &b) { return a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec; }

// Field by field: the record has padding before its timevals.
bool same_fstat_db(const tbs_fstat_db_t &a, const tbs_fstat_db_t &b) {
    // owner and group are the 34-byte SID arrays; they are compared byte for byte.
    return a.type == b.type && a.mode == b.mode && a.nlink == b.nlink && a.spare1 == b.spare1 &&
           same_bytes(a.owner, b.owner) && same_bytes(a.group, b.group) && a.spare2 == b.spare2 &&
           a.size == b.size && a.first_time_word == b.first_time_word && same_time(a.first_time, b.first_time) &&
           a.spare3 == b.spare3 && a.spare4 == b.spare4 && same_time(a.atime, b.atime) &&
           same_time(a.mtime, b.mtime) && same_time(a.ctime, b.ctime);
}

// A case for a record without pointers.
template <class T>
GoldenCase flat(std::string name, bool_t (*proc)(XDR *, T *), T value, std::string hex,
                bool (*equal)(const T &, const T &) = same_bytes<T>) {
    // The value is captured by copy into both closures, so each case owns its own copy of the
    // record.
    return {std::move(name), std::move(hex), [=] { return encode(proc, value); },
            [=](const std::string &bytes) {
                T decoded;
                // Filling the target with a nonzero pattern first means any byte the decoder fails
                // to write will show up as a mismatch. A zeroed target could accidentally equal
                // values whose spare fields are zero.
                std::memset(&decoded, 0x5A, sizeof decoded);
                return decode(proc, bytes, &decoded) && equal(decoded, value);
            }};
}

// A case for a string type.
GoldenCase text(std::string name, bool_t (*proc)(XDR *, char **), const char *value, std::string hex) {
    // The routine takes char**, but encoding only reads the string, so dropping const here does
    // not lead to a write.
    return {std::move(name), std::move(hex), [=] { return encode(proc, const_cast<char *>(value)); },
            [=](const std::string &bytes) {
                // Starting from null makes the decode routine allocate the buffer itself, and
                // xdr_free later releases it.
                char *decoded = nullptr;
                bool ok = decode(proc, bytes, &decoded) && decoded != nullptr && std::strcmp(decoded, value) == 0;
                xdr_free(reinterpret_cast<xdrproc_t>(proc), &decoded);
                // A case passes only when the text matched and xdr_free, run in free mode, reset
                // the pointer to null.
                return ok && decoded == nullptr;
            }};
}

tbs_oid_t counting_id() {
    tbs_oid_t oid;
    // Bytes 0 to 15 give the hex "000102…0f", which shows the 16 bytes go out in order with no
    // length word or reordering.
    for (int i = 0; i < 16; ++i) oid.bytes[i] = static_cast<unsigned char>(i);
    return oid;
}

timeval tv(long seconds, long micro) {
    // Value-initialising zeroes the whole timeval before the two fields are set.
    timeval value{};
    value.tv_sec = seconds;
    value.tv_usec = micro;
    return value;
}

// "S-1-22-1-1000" laid out as 34 bytes, and its wire form (opaque[34], padded to 36).
credutl_sid_t user_sid() {
    // Only the first 16 of the 34 bytes are listed; aggregate initialisation zeroes the other 18.
    const unsigned char bytes[34] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xe8, 3, 0, 0};
    credutl_sid_t sid;
    // Guarantees that the memcpy fills the SID completely and exactly.
    static_assert(sizeof sid == sizeof bytes);
    std::memcpy(&sid, bytes, sizeof bytes);
    return sid;
}
// 16 listed bytes plus 18 zero bytes plus 2 bytes of padding make 36. The last 20 bytes are zero,
// which is why the string ends in 40 zero hex digits.
const std::string kUserSidHex = "0102000000000016" "01000000" "e8030000" + std::string(40, '0');

std::vector<GoldenCase> golden_cases() {
    tbs_uuid_t uuid;
    tbs_oid_t oid = counting_id();
    // The uuid gets the same bytes as the oid, so both cases expect the identical wire form.
    std::memcpy(uuid.bytes, oid.bytes, 16);

    // Expected words in order: type 1; mode 0755 = 0x1ed; nlink 2; uid TBS_FSTAT_ID_NOBODY as
    // fffffffe; gid 100 = 0x64; size 4096 = 0x1000. The three timevals follow. ctime's
    // microseconds 999999 go out as 000f423f.
    tbs_fstat_t old_form{};
    old_form.type = TBS_FTYPE_FILE;
    old_form.mode = 0755;
    old_form.nlink = 2;
    old_form.uid = TBS_FSTAT_ID_NOBODY;
    old_form.gid = 100;
    old_form.size = 4096;
    old_form.atime = tv(1, 2);
    old_form.mtime = tv(3, 4);
    old_form.ctime = tv(0x7fffffff, 999999);

    // On the wire, the spare fields sit between the named ones as zero words. The 64-bit size
    // 0x100000002 goes out as two words, high word first: 00000001 then 00000002. ctime's -1
    // seconds appears as ffffffff.
    tbs_fstat_db_t stored{};
    stored.type = TBS_FTYPE_SYMLINK;
    stored.mode = 0644;
    stored.nlink = 1;
    stored.owner = user_sid();
    stored.group = user_sid();
    stored.size = 0x100000002ull;
    stored.first_time_word = 7;
    stored.first_time = tv(5, 6);
    stored.atime = tv(0x10, 0x20);
    stored.mtime = tv(0x30, 0x40);
    stored.ctime = tv(-1, 0);

    // Signed values go out in two's complement: status -1 becomes ffffffff, and int64 -2 becomes
    // sixteen hex digits ending in e. Mode 04755 is 0x9ed. Strings are a length word followed by
    // their bytes, zero-padded to a multiple of 4. So 3 bytes are padded to 4, 5 bytes to 8, and
    // the empty string is the length word alone.
    return {
        flat("tbs_oid_t", xdr_tbs_oid_t, oid, "000102030405060708090a0b0c0d0e0f"),
        flat("tbs_uuid_t", xdr_tbs_uuid_t, uuid, "000102030405060708090a0b0c0d0e0f"),
        flat("tbs_boolean_t true", xdr_tbs_boolean_t, tbs_boolean_t{1}, "00000001"),
        flat("tbs_boolean_t false", xdr_tbs_boolean_t, tbs_boolean_t{0}, "00000000"),
        flat("tbs_status_t", xdr_tbs_status_t, tbs_status_t{1052}, "0000041c"),
        flat("tbs_status_t negative", xdr_tbs_status_t, tbs_status_t{-1}, "ffffffff"),
        flat("tbs_dbid_t", xdr_tbs_dbid_t, tbs_dbid_t{0xdeadbeef}, "deadbeef"),
        flat("tbs_fmode_t", xdr_tbs_fmode_t, tbs_fmode_t{04755}, "000009ed"),
        flat("tbs_text_mode_t", xdr_tbs_text_mode_t, tbs_text_mode_t{TBS_TEXT_MODE_STRIP_CR}, "00000003"),
        flat("pid_t", xdr_pid_t, pid_t{1234}, "000004d2"),
        flat("xid_t", xdr_xid_t, xid_t{0xfffffffe}, "fffffffe"),
        flat("int64", ostrel_xdr_int64, int64_t{0x0102030405060708}, "0102030405060708"),
        flat("int64 negative", ostrel_xdr_int64, int64_t{-2}, "fffffffffffffffe"),
        flat("server_exit_req_t", xdr_server_exit_req, server_exit_req_t{0x0102030405060708, 7},
             "0102030405060708" "00000007",
             +[](const server_exit_req_t &a, const server_exit_req_t &b) {
                 // The two fields are compared directly, so any trailing bytes of the struct play
                 // no part.
                 return a.client_id == b.client_id && a.counter == b.counter;
             }),
        flat("server_exit_reply_t", xdr_server_exit_reply, server_exit_reply_t{9, 5}, "00000009" "00000005"),
        flat("tbs_cr_dep_hash_t", xdr_tbs_cr_dep_hash_t, tbs_cr_dep_hash_t{0x11223344, 0x55667788},
             "1122334455667788"),
        flat("tbs_fstat_t", xdr_tbs_fstat_t, old_form,
             "00000001" "000001ed" "00000002" "fffffffe" "00000064" "00001000"
             "00000001" "00000002" "00000003" "00000004" "7fffffff" "000f423f"),
        flat("tbs_fstat_db_t", xdr_tbs_fstat_db_t, stored,
             "00000005" "000001a4" "00000001" "00000000" + kUserSidHex + kUserSidHex +
                 "00000000" "0000000100000002" "00000007" "00000005" "00000006" "00000000" "00000000"
                 "00000010" "00000020" "00000030" "00000040" "ffffffff" "00000000",
             same_fstat_db),
        text("tbs_name_t", xdr_tbs_name_t, "vob", "00000003" "766f6200"),
        text("tbs_name_t empty", xdr_tbs_name_t, "", "00000000"),
        text("tbs_pname_t", xdr_tbs_pname_t, "\\a\\bc", "00000005" "5c615c6263000000"),
        text("tbs_hostname_t", xdr_tbs_hostname_t, "host1", "00000005" "686f737431000000"),
        flat("vob_mtype_t", xdr_vob_mtype_t, vob_mtype_t{VOB_MTYPE_ROLEMAP}, "0000002c"),
        flat("vob_mtype_class_t", xdr_vob_mtype_class_t, vob_mtype_class_t{64}, "00000040"),
        flat("vob_object_flags_t", xdr_vob_object_flags_t, vob_object_flags_t{0x81000041}, "81000041"),
        flat("vob_feature_level_t", xdr_vob_feature_level_t, vob_feature_level_t{9}, "00000009"),
        flat("vob_feature_level_t creation", xdr_vob_feature_level_t,
             vob_feature_level_t{VOB_FEATURE_LEVEL_CREATION}, "ffffffff"),
        flat("vob_gen_num_t", xdr_vob_gen_num_t, vob_gen_num_t{0x01020304}, "01020304"),
        flat("vob_ver_num_t", xdr_vob_ver_num_t, vob_ver_num_t{17}, "00000011"),
        flat("vob_vtype_t", xdr_vob_vtype_t, vob_vtype_t{VOB_VTYPE_OPAQUE}, "00000005"),
        flat("vob_occurs_t", xdr_vob_occurs_t, vob_occurs_t{VOB_OCCURS_PER_VERSION}, "00000003"),
        flat("vob_op_t", xdr_vob_op_t, vob_op_t{134}, "00000086"),
        flat("vob_nsdir_offset_t", xdr_vob_nsdir_offset_t, vob_nsdir_offset_t{0xfffffffe}, "fffffffe"),
        flat("vob_wkobj_t", xdr_vob_wkobj_t, vob_wkobj_t{VOB_WKOBJ_MAX}, "00000056"),
        flat("vob_evkind_t", xdr_vob_evkind_t, vob_evkind_t{VOB_EVKIND_IMPORT}, "00000009"),
        flat("vob_oplog_op_t", xdr_vob_oplog_op_t, vob_oplog_op_t{218}, "000000da"),
        flat("vob_oplog_id_t", xdr_vob_oplog_id_t, vob_oplog_id_t{VOB_OPLOG_ID_RESERVED}, "ffffffff"),
        flat("vob_oplog_order_t", xdr_vob_oplog_order_t, vob_oplog_order_t{0x80000000}, "80000000"),
        flat("vob_master_kind_t", xdr_vob_master_kind_t, vob_master_kind_t{VOB_MASTER_KIND_UNSHARED}, "00000002"),
        flat("vob_globalness_t", xdr_vob_globalness_t, vob_globalness_t{VOB_GLOBALNESS_AS_IS}, "00000003"),
        flat("vob_fk_preserve_t", xdr_vob_fk_preserve_t, vob_fk_preserve_t{VOB_FK_PRESERVE_PERMS}, "00000003"),
        flat("vob_mergetype_t", xdr_vob_mergetype_t, vob_mergetype_t{VOB_MERGETYPE_NEVER}, "00000002"),
        flat("vob_filter_entry_kind_t", xdr_vob_filter_entry_kind_t, vob_filter_entry_kind_t{1}, "00000001"),
        flat("vob_lock_kind_t", xdr_vob_lock_kind_t, vob_lock_kind_t{VOB_LOCK_KIND_OBSOLETE}, "00000002"),
        flat("vob_namegen_rule_t", xdr_vob_namegen_rule_t, vob_namegen_rule_t{VOB_NAMEGEN_GENERATED_IF_NONE},
             "00000003"),
        flat("vob_acl_enforced_t", xdr_vob_acl_enforced_t, vob_acl_enforced_t{VOB_ACL_ENFORCED_FL10}, "00000003"),
        flat("vob_evil_twin_enforcement_t", xdr_vob_evil_twin_enforcement_t,
             vob_evil_twin_enforcement_t{VOB_EVIL_TWIN_NOT_SUPPORTED}, "00000004"),
        flat("vob_task_type_t", xdr_vob_task_type_t, vob_task_type_t{1}, "00000001"),
        flat("vob_image_kind_t", xdr_vob_image_kind_t, vob_image_kind_t{2}, "00000002"),
    };
}

TEST(XdrGolden, EncodesToTheWireBytesAndDecodesBack) {
    for (const GoldenCase &c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // Encoding is checked first; decode_equal then decodes that same expected hex back.
        EXPECT_EQ(c.encode(), c.hex);
        EXPECT_TRUE(c.decode_equal(c.hex));
    }
}

TEST(XdrGolden, TruncatedInputFailsToDecode) {
    for (const GoldenCase &c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // Removing 8 hex digits drops the final 4-byte XDR unit. For "tbs_name_t empty" this
        // leaves an empty input, which must also fail.
        if (c.hex.size() < 8) continue;
        EXPECT_FALSE(c.decode_equal(c.hex.substr(0, c.hex.size() - 8)));
    }
}

TEST(XdrConfigRecord, BytesRoundTripAndFreeReleasesThem) {
    // format 1, length 5 and five bytes give the wire form below: two words, then the bytes padded
    // to 8.
    tbs_cr_compressed_t record{1, 5, const_cast<char *>("abcde")};
    const std::string hex = "00000001" "00000005" "6162636465000000";
    EXPECT_EQ(encode(xdr_tbs_cr_compressed_t, record), hex);

    tbs_cr_compressed_t decoded{};
    ASSERT_TRUE(decode(xdr_tbs_cr_compressed_t, hex, &decoded));
    EXPECT_EQ(decoded.format, 1u);
    ASSERT_EQ(decoded.length, 5u);
    EXPECT_EQ(std::string(decoded.bytes, decoded.length), "abcde");
    // Freeing the decoded record has to release bytes and reset the pointer to null, which the
    // next line checks.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_tbs_cr_compressed_t), &decoded);
    EXPECT_EQ(decoded.bytes, nullptr);

    tbs_cr_compressed_t empty{};
    // A zero count decodes with no data words following it.
    ASSERT_TRUE(decode(xdr_tbs_cr_compressed_t, "00000001" "00000000", &empty));
    EXPECT_EQ(empty.length, 0u);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_tbs_cr_compressed_t), &empty);
}

TEST(XdrConfigRecord, CountOverTheCapIsRefusedBeforeAllocating) {
    tbs_cr_compressed_t decoded{};
    // 16 MiB + 1 announced, no data following.
    EXPECT_FALSE(decode(xdr_tbs_cr_compressed_t, "00000001" "01000001", &decoded));
    // bytes stays null, which shows that no buffer was allocated for the announced count.
    EXPECT_EQ(decoded.bytes, nullptr);
}

// A string of exactly the bound decodes; one byte more is refused.
TEST(XdrBoundedString, DecodeRespectsTheBound) {
    struct Case {
        const char *name;
        bool_t (*proc)(XDR *, char **);
        u_int bound;
    };
    const Case cases[] = {
        {"tbs_name_t", xdr_tbs_name_t, TBS_NAME_MAX},
        {"tbs_pname_t", xdr_tbs_pname_t, TBS_PNAME_MAX},
        {"tbs_hostname_t", xdr_tbs_hostname_t, TBS_HOSTNAME_MAX},
    };
    // Builds a count word followed by length copies of one byte, padded with zero bytes until the
    // hex length is a multiple of 8, that is, whole 4-byte units.
    auto wire = [](u_int length) {
        char count[9];
        std::snprintf(count, sizeof count, "%08x", length);
        std::string hex = count;
        for (u_int i = 0; i < length; ++i) hex += "61";
        while (hex.size() % 8 != 0) hex += "00";
        return hex;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char *decoded = nullptr;
        EXPECT_TRUE(decode(c.proc, wire(c.bound), &decoded));
        ASSERT_NE(decoded, nullptr);
        // The string decoded at exactly the bound keeps every byte.
        EXPECT_EQ(std::strlen(decoded), c.bound);
        xdr_free(reinterpret_cast<xdrproc_t>(c.proc), &decoded);

        decoded = nullptr;
        EXPECT_FALSE(decode(c.proc, wire(c.bound + 1), &decoded));
        // A rejected decode must leave the pointer null, so no buffer is left over.
        EXPECT_EQ(decoded, nullptr);

        std::string too_long(c.bound + 1, 'a');
        // "FAIL" is what encode is expected to return when the routine refuses, both for a string
        // one byte over the bound and for a null string.
        EXPECT_EQ(encode(c.proc, too_long.data()), "FAIL");
        EXPECT_EQ(encode(c.proc, static_cast<char *>(nullptr)), "FAIL");
    }
}

}  // namespace
