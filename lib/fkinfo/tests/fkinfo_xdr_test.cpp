// Encoders of the replication records: round trips, wire layout and the caps on peer input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fkinfo/fkinfo_msg.h"
#include "fkinfo/fkinfo_xdr.h"
#include "fkinfo_test_util.h"

namespace {

using fkinfo_test::Bytes;
using fkinfo_test::CapturedOutput;
using fkinfo_test::decode_bytes;
using fkinfo_test::encode_bytes;
using fkinfo_test::Keep;
using fkinfo_test::Wire;

// Every codec takes the stream and a record pointer, so one helper can encode, decode or free any
// record type with the same callable.
template <typename T>
using Codec = std::function<bool_t(XDR *, T *)>;

// Wraps xdr_fkinfo_<name>_t as a Codec. For example, CODEC2(nvpair) yields a
// Codec<fkinfo_nvpair_t> that calls xdr_fkinfo_nvpair_t(x, r). CODEC3 is for the codecs that take
// a third argument, which these tests always pass as 0.
#define CODEC2(name) Codec<fkinfo_##name##_t>([](XDR *x, fkinfo_##name##_t *r) { return xdr_fkinfo_##name##_t(x, r); })
#define CODEC3(name) \
    Codec<fkinfo_##name##_t>([](XDR *x, fkinfo_##name##_t *r) { return xdr_fkinfo_##name##_t(x, r, 0); })

// Runs the codec in free mode over a record.
template <typename T>
void free_record(const Codec<T> &codec, T *record) {
    // A zero-length memory stream in free mode: the one-byte local gives the stream a valid
    // address, and no record data is read from or written to it.
    XDR *xdrs = ks_xdr_new();
    char unused = 0;
    ks_xdrmem_create(xdrs, &unused, 0, KS_XDR_FREE);
    // The result is ignored. The call exists to release what a decode stored into the record,
    // including what a decode left behind when it failed partway.
    codec(xdrs, record);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
}

// Encodes value, decodes the bytes into a cleared record and encodes that again: the decode
// must read every byte and the second encoding must equal the first. Every scalar of the test
// values is non-zero, so a field lost on the way changes the bytes.
template <typename T>
testing::AssertionResult round_trips(T value, const Codec<T> &codec) {
    Bytes first;
    // An encode failure returns before anything was decoded, so there is nothing to free yet.
    if (!encode_bytes([&](XDR *x) { return codec(x, &value); }, &first)) {
        return testing::AssertionFailure() << "encode failed";
    }
    // Value-initialised, so the decoder starts from null pointers and zero counts instead of
    // leftover data.
    T decoded{};
    u_int consumed = 0;
    // The consumed count is checked below against the encoded size, which catches a decoder that
    // stops before the last field and leaves bytes unread.
    const bool decoded_ok = decode_bytes(first, [&](XDR *x) { return codec(x, &decoded); }, &consumed);
    Bytes second;
    // The second encode runs only after a successful decode, because a failed decode may leave the
    // record half filled.
    const bool again_ok = decoded_ok && encode_bytes([&](XDR *x) { return codec(x, &decoded); }, &second);
    // This frees only the decoded copy, and it does so before any return, so every outcome
    // releases it. The value under test points into Keep storage and is never passed here.
    free_record(codec, &decoded);
    if (!decoded_ok) return testing::AssertionFailure() << "decode failed";
    // For example, if a packet reference is encoded with 3 elements and its trailing text is
    // skipped on decode, consumed is below first.size() even though the decode reported success.
    if (consumed != first.size()) return testing::AssertionFailure() << "decode read " << consumed << " of " << first.size();
    // Comparing the bytes of the two encodings stands in for a field-by-field equality, which
    // these C structs do not have.
    if (!again_ok || second != first) return testing::AssertionFailure() << "decoded record encodes differently";
    return testing::AssertionSuccess();
}

// Reports only whether the decode succeeded. It still frees whatever a refused decode had already
// allocated, which keeps the refusal cases free of leaks.
template <typename T>
bool decodes(const Bytes &bytes, const Codec<T> &codec) {
    T decoded{};
    const bool ok = decode_bytes(bytes, [&](XDR *x) { return codec(x, &decoded); });
    free_record(codec, &decoded);
    return ok;
}

// Every byte is set to fill. Giving each field a different fill means a field written in the wrong
// place changes the encoded bytes.
tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

// Like oid: all bytes take the one fill value.
tbs_uuid_t uuid(unsigned char fill) {
    tbs_uuid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

// Element i of an array: a VOB, a bb or a null selector in turn.
fkinfo_selector_t selector(int i) {
    fkinfo_selector_t s{};
    // The type cycles with i % 3. Index 0 gives a VOB, 1 a bb, 2 the zeroed selector, and 3 starts
    // over with a VOB. The 0x10 + i and 0x20 + i fills make VOB elements at different positions
    // differ.
    switch (i % 3) {
    case 0:
        s.type = FKINFO_COMPONENT_VOB;
        s.u.vob.vob_oid = oid(static_cast<unsigned char>(0x10 + i));
        s.u.vob.replica_oid = oid(static_cast<unsigned char>(0x20 + i));
        break;
    case 1:
        s.type = FKINFO_COMPONENT_BB;
        // snprintf stops at the field size and always terminates the text. These short texts fit
        // well within their fields.
        std::snprintf(s.u.bb.family, sizeof s.u.bb.family, "family%d", i);
        std::snprintf(s.u.bb.clan, sizeof s.u.bb.clan, "clan%d", i);
        std::snprintf(s.u.bb.replica_set, sizeof s.u.bb.replica_set, "set%d", i);
        std::snprintf(s.u.bb.replica_set_uuid, sizeof s.u.bb.replica_set_uuid, "6f1c2a4e-0000-4000-8000-00000000000%d", i);
        break;
    // Leaves the value-initialised selector, whose type is 0 and whose union is all zero.
    default:
        break;
    }
    return s;
}

// Builds sample records whose pointers point into keep. Records can then be copied by value into
// round_trips while the arrays and texts they point to live until the Samples object dies.
struct Samples {
    Keep keep;

    // Calls make(i) for i from 0 to n-1. For n = 0, Keep::array returns nullptr, so an empty array
    // is sent as count 0 with a null pointer.
    template <typename T, typename Make>
    T *elements(int n, Make make) {
        std::vector<T> items;
        for (int i = 0; i < n; ++i) items.push_back(make(i));
        return keep.array(std::move(items));
    }

    // The text and the first time field both depend on i, so the elements of a message list all
    // differ.
    fkinfo_msg_t msg(int i) { return {keep.text("message " + std::to_string(i)), 9, 6, {1700000000 + i, 250000}}; }

    fkinfo_replica_info_t replica_info(int i) {
        return {selector(i), keep.text("name1-" + std::to_string(i)), keep.text("name2-" + std::to_string(i))};
    }

    // The 64-bit first field is 1 << 40, which lies wholly in its upper 32 bits. The attempt
    // carries n replica infos and gives n as their count.
    fkinfo_sync_attempt_data_t attempt(int n) {
        return {int64_t{1} << 40, FKINFO_SYNC_IMPORT, 3, 4, 5, static_cast<u_int>(n),
                elements<fkinfo_replica_info_t>(n, [&](int i) { return replica_info(i); })};
    }

    // Every attempt is attempt(n), so each level of nesting has n elements. For n = 3 that means 3
    // attempts holding 9 replica infos.
    fkinfo_replica_sync_status_t replica_sync_status(int n) {
        fkinfo_replica_sync_status_t r{};
        std::strcpy(r.name, "replica_a");
        std::strcpy(r.host, "host-a");
        r.selector = selector(0);
        r.status_uint = 7;
        r.status_enum = 8;
        r.attempt_count = n;
        // The lambda ignores its index because every attempt is built from the same n.
        r.attempts = elements<fkinfo_sync_attempt_data_t>(n, [&](int) { return attempt(n); });
        r.last_status = 9;
        r.sync_status = 3;
        return r;
    }

    fkinfo_replica_epoch_status_t replica_epoch_status(int n) {
        fkinfo_replica_epoch_status_t r{};
        std::strcpy(r.name, "replica_b");
        r.selector = selector(1);
        std::strcpy(r.host, "host-b");
        r.epoch_count = n;
        // The values are negative and reach past 32 bits. For example, i = 0 gives -1 shifted left
        // by 33, which is -8589934592.
        r.epoch_values = elements<int64_t>(n, [](int i) { return -(int64_t{i} + 1) << 33; });
        r.epochs = elements<fkinfo_epoch_num_t>(n, [](int i) { return static_cast<fkinfo_epoch_num_t>(100 + i); });
        r.epoch_int = 11;
        return r;
    }

    fkinfo_epoch_row_entry_t epoch_row_entry(int i) { return {static_cast<fkinfo_epoch_num_t>(40 + i), 41, selector(i)}; }

    fkinfo_replica_reference_t replica_reference(int i) { return {selector(i), 51, 52, 53}; }

    fkinfo_packet_reference_t packet_reference(int n) {
        return {static_cast<u_int>(n), elements<fkinfo_replica_reference_t>(n, [&](int i) { return replica_reference(i); }),
                54, keep.text("reference")};
    }

    // Each source carries selector(i) and a packet reference with n replica references.
    fkinfo_packet_source_info_t source(int n, int i) { return {FKINFO_PACKET_UPDATE, selector(i), packet_reference(n)}; }

    // Fills every field with a distinct non-zero value. sources is a fixed array of which two
    // entries are used, as source_count says, while targets is a counted pointer array of n
    // entries.
    fkinfo_packet_info_t packet_info(int n) {
        fkinfo_packet_info_t p{};
        p.path = keep.text("\\shipping\\incoming\\pkt_1");
        p.info_kind = 2;
        p.status = 3;
        p.size = int64_t{5} << 35;
        p.caller_tag = 6;
        p.major_version = 10;
        p.minor_version = 1;
        // The refusal test below sends a source count of 3 on the wire, which the decoder must
        // reject.
        p.source_count = 2;
        p.sources[0] = source(n, 0);
        p.sources[1] = source(n, 1);
        p.aux_int = 7;
        p.target_count = static_cast<u_int>(n);
        p.targets = elements<fkinfo_replica_info_t>(n, [&](int i) { return replica_info(i); });
        p.aux_string = keep.text("aux");
        p.log_pkt_uuid = uuid(0x61);
        p.aux_oid2 = oid(0x62);
        p.packet_seq = 8;
        p.aux_uint1 = 9;
        p.aux_oid1 = oid(0x63);
        p.aux_enum1 = 10;
        p.aux_uint2 = 11;
        p.aux_uint3 = 12;
        p.aux_int2 = 13;
        p.aux_enum3 = 14;
        return p;
    }
};

// name labels the failures, and check builds a record and round-trips it.
struct RecordCase {
    std::string name;
    std::function<testing::AssertionResult(int n)> check;  // n: elements of each array
};

// Each case runs with n = 0 and with n = 3. Cases that ignore n simply run twice, while the others
// cover both the null-array path and the filled-array path.
TEST(FkinfoXdr, EveryRecordRoundTripsWithEmptyAndThreeElementArrays) {
    Samples s;
    // The lambdas capture s by reference, so the storage that every record points into stays alive
    // until this test ends.
    const std::vector<RecordCase> cases = {
        {"nvpair", [&](int) { return round_trips({s.keep.text("name"), s.keep.text("value")}, CODEC2(nvpair)); }},
        {"nvpair with null value", [&](int) { return round_trips({s.keep.text("name"), nullptr}, CODEC2(nvpair)); }},
        {"msg", [&](int) { return round_trips(s.msg(1), CODEC2(msg)); }},
        {"msg_list",
         [&](int n) {
             return round_trips({static_cast<u_int>(n), s.elements<fkinfo_msg_t>(n, [&](int i) { return s.msg(i); })},
                                CODEC3(msg_list));
         }},
        {"replica_set_selector",
         [&](int) {
             fkinfo_replica_set_selector_t r{"clan", "set", "6f1c2a4e-8e1f-4c55-9a2e-0c6d1e5f7a10"};
             return round_trips(r, CODEC2(replica_set_selector));
         }},
        {"selector_vob", [&](int) { return round_trips(selector(0).u.vob, CODEC3(selector_vob)); }},
        {"selector_bb", [&](int) { return round_trips(selector(1).u.bb, CODEC2(selector_bb)); }},
        {"selector of each type",
         [&](int) {
             // All three cases of selector() are covered, including the zeroed selector that has
             // no payload.
             for (int i = 0; i < 3; ++i) {
                 if (auto r = round_trips(selector(i), CODEC3(selector)); !r) return r << " (type " << i << ")";
             }
             return testing::AssertionSuccess();
         }},
        {"rep_info_pair", [&](int) { return round_trips({selector(0), selector(1)}, CODEC3(rep_info_pair)); }},
        {"setting_val of each type",
         [&](int) {
             // Covers each setting type. 4000000000 does not fit in an int, the empty string
             // encodes as a zero length with no padding, and UINT2 also stores its value in
             // uint_value.
             std::vector<fkinfo_setting_val_t> values(5);
             values[0].type = FKINFO_SETTING_UINT;
             values[0].value.uint_value = 4000000000u;
             values[1].type = FKINFO_SETTING_INT;
             values[1].value.int_value = -5;
             values[2].type = FKINFO_SETTING_STRING;
             values[2].value.string_value = s.keep.text("value");
             values[3].type = FKINFO_SETTING_STRING;
             values[3].value.string_value = s.keep.text("");
             values[4].type = FKINFO_SETTING_UINT2;
             values[4].value.uint_value = 3;
             for (const auto &value : values) {
                 if (auto r = round_trips(value, CODEC2(setting_val)); !r) return r << " (type " << value.type << ")";
             }
             return testing::AssertionSuccess();
         }},
        {"replica_info", [&](int) { return round_trips(s.replica_info(1), CODEC3(replica_info)); }},
        {"sync_attempt_data", [&](int n) { return round_trips(s.attempt(n), CODEC3(sync_attempt_data)); }},
        {"replica_sync_status", [&](int n) { return round_trips(s.replica_sync_status(n), CODEC3(replica_sync_status)); }},
        {"family_sync_status",
         [&](int n) {
             // Three levels of nesting. For n = 3 that gives 3 replicas, 9 attempts and 27 replica
             // infos, all decoded into fresh allocations and then freed.
             fkinfo_family_sync_status_t r{int64_t{1} << 41, n,
                                           s.elements<fkinfo_replica_sync_status_t>(n, [&](int) { return s.replica_sync_status(n); })};
             return round_trips(r, CODEC3(family_sync_status));
         }},
        {"replica_epoch_status",
         [&](int n) { return round_trips(s.replica_epoch_status(n), CODEC3(replica_epoch_status)); }},
        {"family_epoch_status",
         [&](int n) {
             fkinfo_family_epoch_status_t r{
                 int64_t{1} << 42, n,
                 s.elements<fkinfo_replica_epoch_status_t>(n, [&](int) { return s.replica_epoch_status(n); })};
             return round_trips(r, CODEC3(family_epoch_status));
         }},
        {"epoch_row_entry", [&](int) { return round_trips(s.epoch_row_entry(0), CODEC3(epoch_row_entry)); }},
        {"epoch_row",
         [&](int n) {
             fkinfo_epoch_row_t r{};
             std::strcpy(r.name, "row");
             std::strcpy(r.host, "host-c");
             r.entry_count = n;
             r.entries = s.elements<fkinfo_epoch_row_entry_t>(n, [&](int i) { return s.epoch_row_entry(i); });
             r.row_int1 = 1;
             r.row_int2 = 2;
             return round_trips(r, CODEC3(epoch_row));
         }},
        {"dep_info", [&](int) { return round_trips({1, 2, selector(0)}, CODEC3(dep_info)); }},
        {"dep_info_list",
         [&](int n) {
             // The first field is i + 1, so no element is zero.
             fkinfo_dep_info_list_t r{static_cast<u_int>(n), s.elements<fkinfo_dep_info_t>(n, [](int i) {
                                          return fkinfo_dep_info_t{static_cast<ks_uint32_t>(i + 1), 2, selector(i)};
                                      })};
             return round_trips(r, CODEC3(dep_info_list));
         }},
        {"sync_status_summary", [&](int) { return round_trips({selector(1), 3, 99}, CODEC3(sync_status_summary)); }},
        {"st_sleep_points",
         [&](int n) {
             // For n = 3 the points are 10, 9 and 8.
             fkinfo_st_sleep_points_t r{static_cast<u_int>(n), s.elements<int>(n, [](int i) { return 10 - i; })};
             return round_trips(r, CODEC3(st_sleep_points));
         }},
        {"replica_reference", [&](int) { return round_trips(s.replica_reference(0), CODEC3(replica_reference)); }},
        {"packet_reference", [&](int n) { return round_trips(s.packet_reference(n), CODEC3(packet_reference)); }},
        {"packet_source_info", [&](int n) { return round_trips(s.source(n, 1), CODEC3(packet_source_info)); }},
        {"packet_info", [&](int n) { return round_trips(s.packet_info(n), CODEC3(packet_info)); }},
        {"sync_job_id_pair", [&](int) { return round_trips({uuid(0x71), 72, 73}, CODEC3(sync_job_id_pair)); }},
        {"sync_job_id_pair_list",
         [&](int n) {
             fkinfo_sync_job_id_pair_list_t r{static_cast<u_int>(n), s.elements<fkinfo_sync_job_id_pair_t>(n, [](int i) {
                                                  return fkinfo_sync_job_id_pair_t{uuid(static_cast<unsigned char>(i + 1)),
                                                                                   static_cast<fkinfo_sync_job_id_t>(i + 5), 1};
                                              })};
             return round_trips(r, CODEC3(sync_job_id_pair_list));
         }},
        {"hv_oplog_desc",
         [&](int) {
             // 0xFFFFFFFF sets every bit of the second field, and 1 << 40 again lives only in the
             // upper half of a 64-bit field.
             return round_trips({1, 0xFFFFFFFFul, 3, 4, int64_t{1} << 40, 6}, CODEC2(hv_oplog_desc));
         }},
    };
    for (const RecordCase &c : cases) {
        for (int n : {0, 3}) {
            // The AssertionResult carries its own failure text, and the case name and n are
            // appended to it.
            EXPECT_TRUE(c.check(n)) << c.name << " with " << n << " elements";
        }
    }
}

// The expected bytes are written out word by word with Wire, independently of the encoders under
// test.
TEST(FkinfoXdr, WireLayoutPutsTheCountFieldBeforeTheCountedArray) {
    fkinfo_st_sleep_points_t points{2, nullptr};
    int values[] = {5, -1};
    points.points = values;
    Bytes bytes;
    ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_st_sleep_points_t(x, &points, 0); }, &bytes));
    // First comes the record's count field, then the array's own XDR length, then each element as
    // a big-endian word. -1 goes on the wire as all ones.
    EXPECT_EQ(bytes, Wire().u32(2).u32(2).u32(5).i32(-1).bytes());

    // The two 64-bit fields come after the four 32-bit ones. Because 5 << 32 has high word 5 and
    // low word 0, swapped halves would show in the bytes.
    fkinfo_hv_oplog_desc_t desc{1, 2, 3, 4, int64_t{5} << 32, 6};
    // encode_bytes replaces the contents of bytes, so reusing the vector is fine.
    ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_hv_oplog_desc_t(x, &desc); }, &bytes));
    EXPECT_EQ(bytes, Wire().u32(1).u32(2).u32(3).u32(4).u64(uint64_t{5} << 32).u64(6).bytes());

    fkinfo_selector_t bb = selector(1);
    ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_selector_t(x, &bb, 0); }, &bytes));
    // The bb selector goes out as type word 2, then three plain strings, then the replica set
    // identifier as a nullable string with its presence flag.
    EXPECT_EQ(bytes, Wire()
                         .u32(2)
                         .string("family1")
                         .string("clan1")
                         .string("set1")
                         .ez_string("6f1c2a4e-0000-4000-8000-000000000001")
                         .bytes());
}

TEST(FkinfoXdr, SelectorOfAnotherTypeEncodesOnlyItsTypeAndDecodesCleared) {
    // Neither 0 nor 7 is the VOB or bb type, so the encoder writes only the type word.
    for (fkinfo_component_type_t type : {0, 7}) {
        fkinfo_selector_t value = selector(1);
        value.type = type;
        Bytes bytes;
        ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_selector_t(x, &value, 0); }, &bytes));
        EXPECT_EQ(bytes, Wire().i32(type).bytes());

        fkinfo_selector_t decoded = selector(1);  // stale contents must not survive
        ASSERT_TRUE(decode_bytes(bytes, [&](XDR *x) { return xdr_fkinfo_selector_t(x, &decoded, 0); }));
        fkinfo_selector_t expected{};
        expected.type = type;
        // memcmp compares the whole struct, union included, so any bb text left over from the
        // prefilled decoded value would make the test fail.
        EXPECT_EQ(0, std::memcmp(&decoded, &expected, sizeof decoded)) << "type " << type;
    }
}

// Peer input the decoders refuse, each without overrunning a buffer or leaking (checked under
// the sanitizers).
TEST(FkinfoXdr, DecodersRefuseInputBeyondTheCaps) {
    // 255 characters is the longest name accepted (see the last check), while one more character
    // is refused.
    const std::string name_255(255, 'n');
    const fkinfo_selector_t vob = selector(0);
    Bytes vob_bytes;
    // The const_cast is there because every codec takes a non-const record pointer. The VOB
    // selector is encoded once and its bytes are reused in each status head.
    ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_selector_t(x, const_cast<fkinfo_selector_t *>(&vob), 0); },
                             &vob_bytes));
    // A replica sync status up to its attempt count, with the given name and host.
    auto status_head = [&](const std::string &name, const std::string &host) {
        // The words follow the field order of replica_sync_status: name, host, selector,
        // status_uint 1 and status_enum 2. The next word a caller appends is the attempt count.
        return Wire().string(name).string(host).append(vob_bytes).u32(1).u32(2);
    };

    // decodes reports whether the crafted input was accepted, and every entry here must come back
    // false.
    struct Refusal {
        const char *what;
        std::function<bool()> decodes;
    };
    const std::vector<Refusal> refusals = {
        {"count above the cap",
         [&] { return decodes(Wire().u32(FKINFO_COUNT_MAX + 1).u32(FKINFO_COUNT_MAX + 1).bytes(), CODEC3(st_sleep_points)); }},
        {"array longer than its count field",
         [&] { return decodes(Wire().u32(2).u32(3).u32(1).u32(2).u32(3).bytes(), CODEC3(st_sleep_points)); }},
        {"array shorter than its count field",
         [&] { return decodes(Wire().u32(3).u32(2).u32(1).u32(2).bytes(), CODEC3(st_sleep_points)); }},
        {"negative count field",
         [&] { return decodes(status_head("r", "h").i32(-1).u32(0).bytes(), CODEC3(replica_sync_status)); }},
        {"string over its cap",
         [&] {
             return decodes(Wire().ez_string(std::string(FKINFO_STRING_MAX + 1, 's')).ez_string("v").bytes(),
                            CODEC2(nvpair));
         }},
        {"path over its cap",
         [&] { return decodes(Wire().ez_string(std::string(FKINFO_PATH_MAX + 1, 'p')).bytes(), CODEC3(packet_info)); }},
        {"name filling its whole buffer",
         [&] { return decodes(status_head(name_255 + "n", "h").bytes(), CODEC3(replica_sync_status)); }},
        {"host name filling its whole buffer",
         [&] { return decodes(status_head("r", std::string(64, 'h')).bytes(), CODEC3(replica_sync_status)); }},
        {"replica set identifier text over 50 bytes",
         [&] {
             return decodes(Wire().u32(2).string("f").string("c").string("s").ez_string(std::string(51, 'u')).bytes(),
                            CODEC3(selector));
         }},
        {"setting of an unknown type", [&] { return decodes(Wire().u32(4).u32(1).bytes(), CODEC2(setting_val)); }},
        {"more packet sources than the vector holds",
         [&] {
             // The words are path "p", info_kind 1, status 2, size 3, caller_tag 4, major 10,
             // minor 0, and then a source count of 3, one more than the fixed sources array that
             // Samples fills with 2.
             return decodes(Wire().ez_string("p").u32(1).u32(2).u64(3).u32(4).u32(10).u32(0).u32(3).bytes(),
                            CODEC3(packet_info));
         }},
        {"nested array failing in its last element",
         [&] {
             Wire wire;
             // The time field, then a replica count of 2 and an array length of 2.
             wire.u64(1).u32(2).u32(2);  // time, two replicas
             for (int i = 0; i < 2; ++i) {
                 wire.append(status_head("r", "h").u32(1).u32(1).bytes());  // one attempt
                 // An attempt: its time, four scalars, count 1 and then the array length. The
                 // length is 1 for the first replica and 2 for the second, so only the last
                 // element fails, after the first replica has already been allocated.
                 wire.u64(1).u32(1).u32(2).u32(3).u32(4).u32(1).u32(i == 0 ? 1 : 2);  // its replicas: count 1
                 wire.u32(0);                                                         // a null selector
                 wire.ez_string("a").ez_string("b");
                 // Trailing words keep each replica status complete, so the only fault is the
                 // length mismatch.
                 wire.u32(0).u32(2);  // last status, sync status
             }
             return decodes(wire.bytes(), CODEC3(family_sync_status));
         }},
    };
    for (const Refusal &refusal : refusals) {
        // Each entry must return false without the decoder crashing.
        EXPECT_FALSE(refusal.decodes()) << refusal.what;
    }

    // The largest name that fits is accepted.
    EXPECT_TRUE(decodes(status_head(name_255, "h").u32(0).u32(0).u32(0).u32(1).bytes(), CODEC3(replica_sync_status)));
}

// Each record below is one the decoders would refuse, and the encoder must fail on it instead of
// writing it out.
TEST(FkinfoXdr, EncodersRefuseWhatADecoderWouldRefuse) {
    fkinfo_replica_sync_status_t status{};
    // Filling the whole buffer with 'n' leaves no terminating NUL anywhere in name.
    std::memset(status.name, 'n', sizeof status.name);  // no terminator
    Bytes bytes;
    EXPECT_FALSE(encode_bytes([&](XDR *x) { return xdr_fkinfo_replica_sync_status_t(x, &status, 0); }, &bytes));

    // An attempt count of -1 with a null array.
    fkinfo_family_sync_status_t family{1, -1, nullptr};
    EXPECT_FALSE(encode_bytes([&](XDR *x) { return xdr_fkinfo_family_sync_status_t(x, &family, 0); }, &bytes));

    fkinfo_setting_val_t setting{};
    // Type 4 is the same unknown setting type that the decoder refused above.
    setting.type = 4;
    EXPECT_FALSE(encode_bytes([&](XDR *x) { return xdr_fkinfo_setting_val_t(x, &setting); }, &bytes));

    std::vector<int> many(FKINFO_COUNT_MAX + 1, 1);
    fkinfo_st_sleep_points_t points{static_cast<u_int>(many.size()), many.data()};
    EXPECT_FALSE(encode_bytes([&](XDR *x) { return xdr_fkinfo_st_sleep_points_t(x, &points, 0); }, &bytes));

    // The count says 2 while the array pointer is null.
    fkinfo_msg_list_t missing_array{2, nullptr};
    EXPECT_FALSE(encode_bytes([&](XDR *x) { return xdr_fkinfo_msg_list_t(x, &missing_array, 0); }, &bytes));
}

TEST(FkinfoMsg, CatalogAndVersionLine) {
    const imsg_msg_table_t *catalog = _fkinfo_fkinfo_msg_table_adr();
    // The count and the message numbers are fixed by the catalog, and these checks pin them down.
    ASSERT_EQ(15, catalog->count);
    EXPECT_STREQ("fkinfo_lib", catalog->library);
    EXPECT_STREQ("fkinfo", catalog->module);
    EXPECT_EQ(17, catalog->numbers[FKINFO_MSG_NAME_TOO_LONG]);
    EXPECT_EQ(25, catalog->numbers[FKINFO_MSG_NO_READ_STREAM]);
    EXPECT_EQ(32, catalog->numbers[FKINFO_MSG_UNRECOGNIZABLE]);

    CapturedOutput output;
    // The plain kind prints with no prefix, so the captured text is exactly the message with "x"
    // filled in and a newline added.
    imsg_print(IMSG_PLAIN, catalog, FKINFO_MSG_BAD_JOB_ID, "x");
    EXPECT_EQ("Cannot interpret the string \"x\" as a synchronization manager job identifier.  Ignoring it.\n",
              output.text());
    output.clear();
    replinfolib_print_verid();
    // rfind(prefix, 0) returns 0 only when the output starts with prefix. "replinfolib" has 11
    // characters, so 33 - 11 = 22 spaces pad the name to 33 columns, followed by one more space.
    // The text after that is not checked.
    EXPECT_EQ(0u, output.text().rfind(std::string("replinfolib") + std::string(33 - 11, ' ') + " ", 0)) << output.text();
}

}  // namespace
