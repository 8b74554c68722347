// Entry bodies through the encoder and back: every record keeps its values, bytes cut short
// or a code without a record fail, and the release calls tolerate being called again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/oplog.h"

namespace {

tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t value{};
    std::memset(&value, fill, sizeof value);
    return value;
}

std::string text(const char *value) { return value == nullptr ? "<null>" : value; }

struct BodyCase {
    const char *name;
    std::function<void(vob_oplog_data_t &)> fill;
    std::function<void(const vob_oplog_data_t &, const vob_oplog_data_t &)> same;
};

char kName[] = "d1";
char kId[] = "site.example";

std::vector<BodyCase> body_cases() {
    tbs_fstat_db_t stored{};
    stored.type = 1;
    stored.mode = 0640;
    stored.size = 0x100000007ull;
    credutl_uid_to_sid(501, &stored.owner);
    credutl_gid_to_sid(20, &stored.group);
    stored.mtime = {1700000000, 12};
    tbs_fstat_t older{};
    older.mode = 0644;
    older.uid = 501;
    older.gid = -2;
    older.size = 9;
    older.ctime = {1600000000, 3};
    return {
        {"152 mkdomain",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN;
             d.body.mkdomain = {oid(0x11), kName, kId, stored};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.mkdomain.domain_oid, &b.body.mkdomain.domain_oid));
             EXPECT_EQ(text(a.body.mkdomain.name_p), text(b.body.mkdomain.name_p));
             EXPECT_EQ(text(a.body.mkdomain.domain_id_p), text(b.body.mkdomain.domain_id_p));
             EXPECT_EQ(std::memcmp(&a.body.mkdomain.obj_fstat.owner, &b.body.mkdomain.obj_fstat.owner,
                                   sizeof(credutl_sid_t)),
                       0);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.size, b.body.mkdomain.obj_fstat.size);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.mode, b.body.mkdomain.obj_fstat.mode);
             EXPECT_EQ(a.body.mkdomain.obj_fstat.mtime.tv_usec, b.body.mkdomain.obj_fstat.mtime.tv_usec);
         }},
        {"152 mkdomain, null strings",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN;
             d.body.mkdomain = {oid(0), nullptr, nullptr, stored};
         },
         [](const vob_oplog_data_t &, const vob_oplog_data_t &b) {
             EXPECT_EQ(b.body.mkdomain.name_p, nullptr);
             EXPECT_EQ(b.body.mkdomain.domain_id_p, nullptr);
         }},
        {"100 mkdomain (V3)",
         [=](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MKDOMAIN_V3;
             d.body.mkdomain_v3 = {oid(0x22), kName, kId, older};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.mkdomain_v3.domain_oid, &b.body.mkdomain_v3.domain_oid));
             EXPECT_EQ(text(a.body.mkdomain_v3.name_p), text(b.body.mkdomain_v3.name_p));
             EXPECT_EQ(text(a.body.mkdomain_v3.domain_id_p), text(b.body.mkdomain_v3.domain_id_p));
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.uid, b.body.mkdomain_v3.obj_fstat.uid);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.gid, b.body.mkdomain_v3.obj_fstat.gid);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.size, b.body.mkdomain_v3.obj_fstat.size);
             EXPECT_EQ(a.body.mkdomain_v3.obj_fstat.ctime.tv_sec, b.body.mkdomain_v3.obj_fstat.ctime.tv_sec);
         }},
        {"101 moddomain",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_MODDOMAIN;
             d.body.moddomain = {oid(0x33), kId};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.moddomain.domain_oid, &b.body.moddomain.domain_oid));
             EXPECT_EQ(text(a.body.moddomain.domain_id_p), text(b.body.moddomain.domain_id_p));
         }},
        {"125 rmdomain",
         [](vob_oplog_data_t &d) {
             d.op = VOB_OPLOG_OP_RMDOMAIN;
             d.body.rmdomain = {oid(0x44)};
         },
         [](const vob_oplog_data_t &a, const vob_oplog_data_t &b) {
             EXPECT_TRUE(tbs_oid_eq(&a.body.rmdomain.domain_oid, &b.body.rmdomain.domain_oid));
         }},
    };
}

TEST(OplogCodec, EachBodyComesBackWithItsValuesAndFailsWhenCutShort) {
    for (const BodyCase &c : body_cases()) {
        SCOPED_TRACE(c.name);
        vob_oplog_data_t original{};
        c.fill(original);
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&original, &bytes, &length, &stream), TBS_ST_OK);
        ASSERT_NE(stream, nullptr);
        const std::string encoded(bytes, length);
        ASSERT_EQ(oplog_encode_free(&stream), TBS_ST_OK);
        EXPECT_EQ(stream, nullptr);
        // The code leads the record on the wire.
        ASSERT_GE(encoded.size(), 4u);
        EXPECT_EQ(static_cast<unsigned char>(encoded[3]), original.op & 0xFF);

        vob_oplog_data_t decoded;
        std::memset(&decoded, 0x5A, sizeof decoded);
        vob_oplog_data_t *out = nullptr;
        ASSERT_EQ(oplog_decode_data(encoded.data(), static_cast<u_int>(encoded.size()), &decoded, &out), TBS_ST_OK);
        ASSERT_EQ(out, &decoded);
        EXPECT_EQ(decoded.op, original.op);
        c.same(original, decoded);
        EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(oplog_decode_free(&out), TBS_ST_OK);

        // Every cut inside the record fails, and what was decoded before the cut is released
        // (the sanitizer build shows a leak).
        for (std::size_t cut = 0; cut < encoded.size(); ++cut) {
            hvtest::Messages messages;
            vob_oplog_data_t partial{};
            vob_oplog_data_t *none = nullptr;
            EXPECT_EQ(oplog_decode_data(encoded.data(), static_cast<u_int>(cut), &partial, &none), TBS_ST_FAILED)
                << cut;
            EXPECT_EQ(none, nullptr);
            EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos) << messages.err;
        }
    }
}

TEST(OplogCodec, CodesWithoutARecordFailBothWays) {
    for (const vob_oplog_op_t op : {vob_oplog_op_t{0}, vob_oplog_op_t{66}, vob_oplog_op_t{219}}) {
        SCOPED_TRACE(op);
        hvtest::Messages messages;
        vob_oplog_data_t data{};
        data.op = op;
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_FAILED);
        EXPECT_EQ(stream, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (encode)"), std::string::npos) << messages.err;

        const unsigned char wire[] = {static_cast<unsigned char>(op >> 24), static_cast<unsigned char>(op >> 16),
                                      static_cast<unsigned char>(op >> 8), static_cast<unsigned char>(op), 0, 0, 0, 0};
        vob_oplog_data_t *out = nullptr;
        EXPECT_EQ(oplog_decode_data(reinterpret_cast<const char *>(wire), sizeof wire, &data, &out), TBS_ST_FAILED);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(messages.err.find("xdr_vob_oplog_data_t (decode)"), std::string::npos) << messages.err;
    }
    EXPECT_EQ(oplog_encode_free(nullptr), TBS_ST_OK);
    EXPECT_EQ(oplog_decode_free(nullptr), TBS_ST_OK);
}

}  // namespace
