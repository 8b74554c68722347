// Sync-packet header: layouts by version, checksum, refusals and the caps on peer input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fkinfo/fkinfo_hv_pkt.h"
#include "fkinfo_test_util.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"

namespace {

using fkinfo_test::Bytes;
using fkinfo_test::CapturedOutput;
using fkinfo_test::encode_bytes;
using fkinfo_test::Wire;

// Builds an id whose every byte is fill, so each id in a header is distinct and can be compared
// byte for byte.
tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

// A header owning heap strings and arrays, freed at the end of the scope.
struct Header {
    // Released by the destructor; copying is deleted so each header's heap arrays and strings are
    // freed once.
    fkinfo_hv_pkt_header_t h{};
    Header() = default;
    Header(const Header &) = delete;
    Header &operator=(const Header &) = delete;
    ~Header() { fkinfo_free_hv_pkt_hdr(&h); }
};

// A heap array of at least one element, as the header's owner frees it.
template <typename T>
T *zeroed(int count) {
    // A count of zero or less still allocates one element, so each array of the header is a heap
    // block even when empty.
    const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(count > 0 ? count : 1);
    void *block = stg_malloc(bytes);
    std::memset(block, 0, bytes);
    return static_cast<T *>(block);
}

// Every field non-zero and distinct; target names of name_length bytes.
void fill_header(fkinfo_hv_pkt_header_t *h, int targets, int rows, const std::string &aux_string = "aux text",
                 std::size_t name_length = 0) {
    // Minor 0 unless a test sets it afterwards from a feature level.
    h->minor_version = 0;
    h->replica_oid = oid(0x11);
    h->vob_oid = oid(0x22);
    h->sync_type = FKINFO_HV_PKT_SYNC_UPDATE;
    h->aux_int = 3;
    h->packet_seq = 4;
    h->aux_uint1 = 5;
    h->aux_oid1 = oid(0x33);
    std::memset(h->log_pkt_uuid.bytes, 0x44, sizeof h->log_pkt_uuid.bytes);
    h->aux_oid2 = oid(0x55);
    h->aux_enum1 = 6;
    h->aux_uint2 = 7;
    h->aux_uint3 = 8;
    h->aux_enum2 = 9;
    h->aux_enum3 = 10;
    h->target_count = targets;
    h->targets = zeroed<fkinfo_hv_pkt_target_t>(targets);
    for (int i = 0; i < targets; ++i) {
        h->targets[i].replica_oid = oid(static_cast<unsigned char>(0x60 + i));
        // With name_length 0 the names are "target_0", "target_1" and so on; otherwise target i is
        // name_length copies of 'a' + i, used to reach the 255-byte name cap.
        const std::string name = name_length > 0 ? std::string(name_length, static_cast<char>('a' + i))
                                                  : "target_" + std::to_string(i);
        h->targets[i].replica_name = stg_strdup(name.c_str());
    }
    h->epoch_row_count = rows;
    h->epoch_rows = zeroed<fkinfo_hv_pkt_epoch_row_t>(rows);
    for (int i = 0; i < rows; ++i) {
        // aux_int64 of row i is 2^40 + i, a value that needs more than 32 bits.
        h->epoch_rows[i] = {oid(static_cast<unsigned char>(0x70 + i)), static_cast<fkinfo_epoch_num_t>(100 + i),
                            static_cast<fkinfo_epoch_num_t>(200 + i), (int64_t{1} << 40) + i};
    }
    h->aux_int2 = 11;
    h->aux_string = stg_strdup(aux_string.c_str());
}

// The lambda reports success whatever happens so the bytes written are kept; the library's status
// is returned instead, and length receives the header length it reports.
tbs_status_t write_header(const fkinfo_hv_pkt_header_t &header, int major, Bytes *bytes, u_int *length) {
    tbs_status_t status = TBS_ST_OK;
    encode_bytes(
        [&](XDR *xdrs) {
            status = fkinfo_hv_pkt_write_header(&header, major, xdrs, length);
            return bool_t{1};
        },
        bytes);
    return status;
}

// Reads a header from a file holding bytes; *position receives the file position afterwards.
tbs_status_t read_header(const Bytes &bytes, int quiet, int *major, fkinfo_hv_pkt_header_t *header,
                         long *position = nullptr) {
    FILE *file = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    // A fresh stream for each read, destroyed and deleted once the read is over.
    XDR *stream = ks_xdr_new();
    const tbs_status_t status = fkinfo_hv_pkt_read_header(file, stream, quiet, major, header);
    ks_xdr_destroy(stream);
    ks_xdr_delete(stream);
    // Taken before closing; the tests compare it with the header length to see where the read
    // stopped.
    if (position != nullptr) *position = std::ftell(file);
    std::fclose(file);
    return status;
}

// Compares every byte with a zero header; a failed read is expected to leave the header exactly in
// this state.
bool is_cleared(const fkinfo_hv_pkt_header_t &header) {
    const fkinfo_hv_pkt_header_t zero{};
    return std::memcmp(&header, &zero, sizeof header) == 0;
}

// What a header written in the layout reads back as.
void expect_read_back(const fkinfo_hv_pkt_header_t &written, int layout, const fkinfo_hv_pkt_header_t &read) {
    // Layouts 0 and 2 lack the newer fields; reading them gives packet_seq, aux_uint1 and
    // aux_enum1 of 1, and zero for the other newer fields and for epoch2.
    const bool older = layout == FKINFO_HV_PKT_HEADER_TYPE_2 || layout == FKINFO_HV_PKT_HEADER_TYPE_0;
    const tbs_oid_t null_oid{};
    EXPECT_EQ(written.minor_version, read.minor_version);
    EXPECT_EQ(0, std::memcmp(&written.replica_oid, &read.replica_oid, sizeof(tbs_oid_t)));
    EXPECT_EQ(0, std::memcmp(&written.vob_oid, &read.vob_oid, sizeof(tbs_oid_t)));
    EXPECT_EQ(written.sync_type, read.sync_type);
    EXPECT_EQ(written.aux_int, read.aux_int);
    EXPECT_EQ(older ? 1u : written.packet_seq, read.packet_seq);
    EXPECT_EQ(older ? 1u : written.aux_uint1, read.aux_uint1);
    EXPECT_EQ(0, std::memcmp(older ? &null_oid : &written.aux_oid1, &read.aux_oid1, sizeof(tbs_oid_t)));
    EXPECT_EQ(0, std::memcmp(older ? null_oid.bytes : written.log_pkt_uuid.bytes, read.log_pkt_uuid.bytes, 16));
    EXPECT_EQ(0, std::memcmp(older ? &null_oid : &written.aux_oid2, &read.aux_oid2, sizeof(tbs_oid_t)));
    EXPECT_EQ(older ? 1 : written.aux_enum1, read.aux_enum1);
    EXPECT_EQ(older ? 0u : written.aux_uint2, read.aux_uint2);
    EXPECT_EQ(older ? 0u : written.aux_uint3, read.aux_uint3);
    EXPECT_EQ(older ? 0 : written.aux_enum2, read.aux_enum2);
    // aux_enum3 survives only in layout 4.
    EXPECT_EQ(layout == FKINFO_HV_PKT_HEADER_TYPE_4 ? written.aux_enum3 : 0, read.aux_enum3);
    EXPECT_EQ(older ? 0 : written.aux_int2, read.aux_int2);
    ASSERT_NE(nullptr, read.aux_string);
    // aux_string is expected non-null after any successful read; layout 0 carries no aux string
    // and reads back "".
    EXPECT_STREQ(layout == FKINFO_HV_PKT_HEADER_TYPE_0 ? "" : written.aux_string, read.aux_string);

    ASSERT_EQ(written.target_count, read.target_count);
    for (int i = 0; i < written.target_count; ++i) {
        EXPECT_EQ(0, std::memcmp(&written.targets[i].replica_oid, &read.targets[i].replica_oid, sizeof(tbs_oid_t)));
        EXPECT_STREQ(written.targets[i].replica_name, read.targets[i].replica_name);
    }
    ASSERT_EQ(written.epoch_row_count, read.epoch_row_count);
    for (int i = 0; i < written.epoch_row_count; ++i) {
        const fkinfo_hv_pkt_epoch_row_t &w = written.epoch_rows[i];
        const fkinfo_hv_pkt_epoch_row_t &r = read.epoch_rows[i];
        EXPECT_EQ(0, std::memcmp(&w.replica_oid, &r.replica_oid, sizeof(tbs_oid_t)));
        EXPECT_EQ(w.epoch, r.epoch);
        EXPECT_EQ(older ? 0u : w.epoch2, r.epoch2);
        // Only layout 0 loses the rows' aux_int64.
        EXPECT_EQ(layout == FKINFO_HV_PKT_HEADER_TYPE_0 ? 0 : w.aux_int64, r.aux_int64);
    }
}

// CRC of the first length bytes, starting from 0 as the library does.
uint32_t crc_of(const Bytes &bytes, std::size_t length) {
    uint32_t crc = 0;
    fileutl_crc_buffer(&crc, bytes.data(), length);
    return crc;
}

// The big-endian 32-bit word at offset, as XDR stores it; bytes 00 00 00 0A give 10.
uint32_t word_at(const Bytes &bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
           bytes[offset + 3];
}

// Lowercase hex with a 0x prefix, the form the checksum message is compared in.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

TEST(FkinfoHvPkt, FeatureLevelsMapToProtocolVersions) {
    struct Case {
        int feature_level, major, minor;
    };
    // Level 0 gives version 0.1, level 1 gives 1.2, level 2 gives 3.0, and levels 5, 7 and 9 give
    // majors 6, 8 and 10 with minor 0.
    const Case cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 3, 0}, {5, 6, 0}, {7, 8, 0}, {9, 10, 0}};
    for (const Case &c : cases) {
        int major = -5, minor = -5;
        EXPECT_EQ(TBS_ST_OK, fkinfo_map_flevel_to_protocol_versions(c.feature_level, &major, &minor));
        EXPECT_EQ(c.major, major) << c.feature_level;
        EXPECT_EQ(c.minor, minor) << c.feature_level;
    }
    // Levels -1 and 10 are refused; major keeps its 77 while minor is set to 0.
    for (int level : {-1, 10}) {
        CapturedOutput output;
        int major = 77, minor = 77;
        EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_map_flevel_to_protocol_versions(level, &major, &minor));
        EXPECT_EQ(77, major);
        EXPECT_EQ(0, minor);
        EXPECT_NE(std::string::npos,
                  output.text().find("No sync packet header version matches feature level " + std::to_string(level) + "."))
            << output.text();
    }
}

TEST(FkinfoHvPkt, MajorVersionsSelectLayouts) {
    // Layout by major version 0 to 10: 0 for major 0, 2 for 1 to 5, 3 for 6 and 7, 4 for 8 to 10.
    const int layouts[] = {0, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4};
    for (int major = 0; major <= 10; ++major) {
        int type = -1;
        EXPECT_EQ(TBS_ST_OK, fkinfo_hv_pkt_major_version_to_header_type(major, 0, &type));
        EXPECT_EQ(layouts[major], type) << major;
    }
    struct Refusal {
        int major;
        const char *message;
    };
    const Refusal refusals[] = {
        {11, "fktest: Error: Unable to decode packet header: unknown packet version 11\n"},
        {-1, "No sync packet header version number is specified for sync packet major version number -1"},
    };
    // Each refusal fails whether quiet or not; quiet only suppresses the message.
    for (const Refusal &r : refusals) {
        for (int quiet : {0, 1}) {
            CapturedOutput output;
            int type = -1;
            EXPECT_EQ(TBS_ST_FAILED, fkinfo_hv_pkt_major_version_to_header_type(r.major, quiet, &type));
            if (quiet) {
                EXPECT_EQ("", output.text());
            } else {
                EXPECT_NE(std::string::npos, output.text().find(r.message)) << output.text();
            }
        }
    }
}

// A header written for each feature level reads back in layout 4 with the defaults of the
// fields its layout lacks; the reported length covers magic through checksum, and the file is
// left after the header.
TEST(FkinfoHvPkt, HeadersOfEveryFeatureLevelReadBack) {
    // Every feature level with both 0 and 3 targets and rows, so empty arrays are covered too.
    for (int feature_level = 0; feature_level <= 9; ++feature_level) {
        for (int elements : {0, 3}) {
            SCOPED_TRACE("feature level " + std::to_string(feature_level) + ", " + std::to_string(elements) +
                         " elements");
            Header written;
            fill_header(&written.h, elements, elements);
            int major = 0;
            // The mapping writes the minor version straight into the header, so the written minor
            // matches the level.
            ASSERT_EQ(TBS_ST_OK, fkinfo_map_flevel_to_protocol_versions(feature_level, &major, &written.h.minor_version));
            int layout = 0;
            ASSERT_EQ(TBS_ST_OK, fkinfo_hv_pkt_major_version_to_header_type(major, 0, &layout));

            Bytes bytes;
            u_int length = 0;
            ASSERT_EQ(TBS_ST_OK, write_header(written.h, major, &bytes, &length));
            ASSERT_EQ(bytes.size(), length);
            // Except in major 0, the last four bytes are the CRC of everything before them, magic
            // included.
            if (major != 0) {
                EXPECT_EQ(crc_of(bytes, length - 4), word_at(bytes, length - 4));
            }
            // Bytes after the header, standing for the packet body; the read must stop before
            // them.
            const Bytes body = {0xB0, 0xD1, 0xE5, 0x00};
            bytes.insert(bytes.end(), body.begin(), body.end());

            CapturedOutput output;
            Header read;
            int read_major = -1;
            long position = 0;
            ASSERT_EQ(TBS_ST_OK, read_header(bytes, 0, &read_major, &read.h, &position));
            EXPECT_EQ(major, read_major);
            // The read leaves the file just after the checksum, so the position equals the
            // reported length.
            EXPECT_EQ(static_cast<long>(length), position);
            expect_read_back(written.h, layout, read.h);
            EXPECT_EQ("", output.text());
        }
    }
}

TEST(FkinfoHvPkt, LengthCountsFromWhereTheHeaderStarts) {
    Header written;
    fill_header(&written.h, 2, 2);
    std::vector<char> buffer(FKINFO_HV_PKT_HEADER_MAX);
    XDR *xdrs = ks_xdr_new();
    ks_xdrmem_create(xdrs, buffer.data(), static_cast<u_int>(buffer.size()), KS_XDR_ENCODE);
    // A 4-byte int already in the stream; the reported length counts only the header's own bytes,
    // hence getpos - 4.
    int leading = 7;
    ASSERT_TRUE(xdr_int(xdrs, &leading));
    u_int length = 0;
    ASSERT_EQ(TBS_ST_OK, fkinfo_hv_pkt_write_header(&written.h, 10, xdrs, &length));
    EXPECT_EQ(ks_xdr_getpos(xdrs) - 4, length);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);

    Bytes alone;
    u_int alone_length = 0;
    ASSERT_EQ(TBS_ST_OK, write_header(written.h, 10, &alone, &alone_length));
    EXPECT_EQ(alone_length, length);
    // The header bytes after the leading int are the same as those written alone.
    EXPECT_EQ(0, std::memcmp(alone.data(), buffer.data() + 4, length));
}

// CRC-32 as every peer computes it: the standard check value, chained, and one whole header.
TEST(FkinfoHvPkt, ChecksumIsTheFixedCrc32) {
    const std::string digits = "123456789";
    uint32_t crc = 0;
    fileutl_crc_buffer(&crc, digits.data(), digits.size());
    EXPECT_EQ(0xCBF43926u, crc);
    uint32_t chained = 0;
    fileutl_crc_buffer(&chained, digits.data(), 4);
    fileutl_crc_buffer(&chained, digits.data() + 4, 5);
    EXPECT_EQ(crc, chained);

    fkinfo_hv_pkt_header_t header{};
    // Only these two fields are non-zero, so the expected record can be spelled out field by
    // field.
    header.sync_type = FKINFO_HV_PKT_SYNC_REPLICA_CREATION;
    header.packet_seq = 1;
    Bytes bytes;
    u_int length = 0;
    ASSERT_EQ(TBS_ST_OK, write_header(header, 10, &bytes, &length));
    const Bytes expected_record = Wire()
                                      .u32(FKINFO_HV_PKT_MAGIC)
                                      .u32(10)
                                      .u32(0)
                                      .id(0)
                                      .id(0)
                                      .u32(0)
                                      .u32(2)
                                      .u32(0)
                                      .u32(1)
                                      .u32(0)
                                      .id(0)
                                      .id(0)
                                      .id(0)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0)
                                      .u32(0)  // targets
                                      .u32(0)
                                      .u32(0)  // epoch rows
                                      .u32(0)
                                      .u32(0)  // aux_string absent
                                      .bytes();
    // The encoding is the record followed by a four-byte checksum.
    ASSERT_EQ(expected_record.size() + 4, bytes.size());
    EXPECT_TRUE(std::equal(expected_record.begin(), expected_record.end(), bytes.begin()));
    // The checksum word follows the record directly.
    EXPECT_EQ(0x9bc8deefu, word_at(bytes, expected_record.size()));
}

// A byte changed inside the record (the low byte of sync_type, so that it still decodes) or in
// the stored checksum fails the read; major version 0 has no checksum to fail.
TEST(FkinfoHvPkt, ChangedBytesFailTheChecksum) {
    // The low byte of sync_type's big-endian word; flipping bit 0x02 turns the written sync type 1
    // into 3 and keeps it decodable.
    constexpr std::size_t sync_type_low_byte = 51;
    for (int major : {0, 3, 6, 10}) {
        Header written;
        fill_header(&written.h, 2, 2);
        Bytes bytes;
        u_int length = 0;
        ASSERT_EQ(TBS_ST_OK, write_header(written.h, major, &bytes, &length));

        Bytes in_record = bytes;
        in_record[sync_type_low_byte] ^= 0x02;
        Bytes in_checksum = bytes;
        // Flips the top bit of the checksum's last byte, leaving the record intact.
        in_checksum[length - 1] ^= 0x80;
        for (const Bytes *changed : {&in_record, &in_checksum}) {
            // Major 0 has no checksum to change.
            if (major == 0 && changed == &in_checksum) continue;
            for (int quiet : {0, 1}) {
                SCOPED_TRACE("major " + std::to_string(major) + (changed == &in_record ? ", record" : ", checksum") +
                             (quiet ? ", quiet" : ""));
                CapturedOutput output;
                Header read;
                int read_major = -1;
                const tbs_status_t status = read_header(*changed, quiet, &read_major, &read.h);
                // Without a checksum the change goes unnoticed and the header reads with sync type
                // 3.
                if (major == 0) {
                    EXPECT_EQ(TBS_ST_OK, status);
                    EXPECT_EQ(3, read.h.sync_type);
                    continue;
                }
                EXPECT_EQ(TBS_ST_FAILED, status);
                EXPECT_TRUE(is_cleared(read.h));
                // "expected" is the CRC recomputed over the changed bytes, "found" the word stored
                // after the record.
                const std::string expected = "fktest: Error: Bad packet header checksum.  expected " +
                                             hex(crc_of(*changed, length - 4)) + ", found " +
                                             hex(word_at(*changed, length - 4)) + ".\n";
                EXPECT_EQ(quiet ? "" : expected, output.text());
            }
        }
    }
}

TEST(FkinfoHvPkt, RefusesBadMagicAndUnknownVersions) {
    Header written;
    fill_header(&written.h, 1, 1);
    Bytes valid;
    u_int length = 0;
    ASSERT_EQ(TBS_ST_OK, write_header(written.h, 10, &valid, &length));
    // Flipping the first byte breaks the magic number.
    Bytes bad_magic = valid;
    bad_magic[0] ^= 0xFF;

    struct Case {
        const char *what;
        Bytes bytes;
        int major;
        const char *message;
    };
    const Case cases[] = {
        {"bad magic", bad_magic, 0, "fktest: Error: Bad magic number on packet.\n"},
        {"major 11", Wire().u32(FKINFO_HV_PKT_MAGIC).u32(11).bytes(), 11,
         "fktest: Error: Unable to decode packet header: unknown packet version 11\n"},
        {"empty file", {}, 0, "fktest: Error: Error decoding xdr information (magic)\n"},
        {"no major version", Wire().u32(FKINFO_HV_PKT_MAGIC).bytes(), 0,
         "fktest: Error: Error decoding xdr information (major version)\n"},
        {"no checksum", Bytes(valid.begin(), valid.end() - 4), 10,
         "fktest: Error: Error decoding xdr information (header checksum)\n"},
    };
    for (const Case &c : cases) {
        for (int quiet : {0, 1}) {
            CapturedOutput output;
            Header read;
            int major = -1;
            // major is 0 when the magic or the major version is bad or missing, 11 for an unknown
            // version and 10 when only the checksum is missing.
            EXPECT_EQ(TBS_ST_FAILED, read_header(c.bytes, quiet, &major, &read.h)) << c.what;
            EXPECT_EQ(c.major, major) << c.what;
            EXPECT_TRUE(is_cleared(read.h)) << c.what;
            EXPECT_EQ(quiet ? "" : c.message, output.text()) << c.what;
        }
    }
}

TEST(FkinfoHvPkt, NewerMinorVersionIsReadWithAWarning) {
    Header written;
    fill_header(&written.h, 1, 1);
    // Minor 1 under major 10 is newer than the software's 10.0; the read succeeds and warns unless
    // quiet.
    written.h.minor_version = 1;
    Bytes bytes;
    u_int length = 0;
    ASSERT_EQ(TBS_ST_OK, write_header(written.h, 10, &bytes, &length));
    for (int quiet : {0, 1}) {
        CapturedOutput output;
        Header read;
        int major = 0;
        EXPECT_EQ(TBS_ST_OK, read_header(bytes, quiet, &major, &read.h));
        EXPECT_EQ(1, read.h.minor_version);
        EXPECT_EQ(quiet ? "" : "fktest: Warning: Version mismatch, software:10.0, packet:10.1\n", output.text());
    }
}

TEST(FkinfoHvPkt, WriteRefusesHeadersBeyondTheCaps) {
    struct Case {
        const char *what;
        int major;
        std::function<void(fkinfo_hv_pkt_header_t *)> make;
    };
    // A 256-byte name, a total over the size cap, a negative target count, a negative row count in
    // major 3 and a row count over FKINFO_COUNT_MAX in major 0.
    const Case cases[] = {
        {"target name over 255 bytes", 10, [](fkinfo_hv_pkt_header_t *h) { fill_header(h, 1, 0, "", 256); }},
        {"header over 32 KB", 10,
         [](fkinfo_hv_pkt_header_t *h) { fill_header(h, 8, 8, std::string(FKINFO_STRING_MAX - 100, 's'), 255); }},
        {"negative target count", 10,
         [](fkinfo_hv_pkt_header_t *h) {
             fill_header(h, 0, 0);
             h->target_count = -1;
         }},
        {"negative row count in an older layout", 3,
         [](fkinfo_hv_pkt_header_t *h) {
             fill_header(h, 0, 0);
             h->epoch_row_count = -1;
         }},
        {"too many rows in an older layout", 0,
         [](fkinfo_hv_pkt_header_t *h) {
             fill_header(h, 0, 0);
             h->epoch_row_count = FKINFO_COUNT_MAX + 1;
         }},
    };
    for (const Case &c : cases) {
        Header written;
        c.make(&written.h);
        const int saved_targets = written.h.target_count;
        const int saved_rows = written.h.epoch_row_count;
        CapturedOutput output;
        Bytes bytes;
        // 99 so that the write's reset of the length to 0 is visible.
        u_int length = 99;
        EXPECT_EQ(TBS_ST_FAILED, write_header(written.h, c.major, &bytes, &length)) << c.what;
        EXPECT_EQ(0u, length) << c.what;
        EXPECT_EQ("fktest: Error: Error encoding xdr information (sync header)\n", output.text()) << c.what;
        // Counts the free must not trust.
        if (saved_targets < 0) written.h.target_count = 0;
        if (saved_rows < 0 || saved_rows > FKINFO_COUNT_MAX) written.h.epoch_row_count = 0;
    }
}

TEST(FkinfoHvPkt, ReadRefusesHeadersBeyondTheCaps) {
    // Fields 1 to 16 of a layout-4 record with the given target count.
    auto head = [](int32_t target_count) {
        // Minor, two ids, the target count under test, and the remaining fixed fields of the
        // layout-4 record.
        Wire wire;
        wire.u32(0).id(1).id(2).i32(target_count).u32(1).u32(0).u32(1).u32(1).id(0).id(0).id(0);
        wire.u32(1).u32(0).u32(0).u32(0).u32(0);
        return wire;
    };
    // Wraps a record in magic, major 10 and a CRC over all preceding bytes, so only the caps can
    // fail the read.
    auto packet = [](const Bytes &record) {
        Bytes bytes = Wire().u32(FKINFO_HV_PKT_MAGIC).u32(10).append(record).bytes();
        const uint32_t crc = crc_of(bytes, bytes.size());
        return Wire().append(bytes).u32(crc).bytes();
    };
    // A header within every field's cap but over 32 KB in all.
    Header big;
    // Eight targets with 255-byte names and an aux string near FKINFO_STRING_MAX: each field
    // within its cap, the whole over FKINFO_HV_PKT_HEADER_MAX.
    fill_header(&big.h, 8, 8, std::string(FKINFO_STRING_MAX - 100, 's'), 255);
    Bytes big_record;
    // The record alone, without magic, version or checksum, which packet adds.
    ASSERT_TRUE(encode_bytes([&](XDR *x) { return xdr_fkinfo_hv_pkt_header_t(x, &big.h, 0); }, &big_record));
    ASSERT_GT(big_record.size(), static_cast<std::size_t>(FKINFO_HV_PKT_HEADER_MAX));

    struct Case {
        const char *what;
        Bytes bytes;
        const char *message;
    };
    const Case cases[] = {
        {"target count over the cap",
         packet(head(FKINFO_COUNT_MAX + 1).u32(FKINFO_COUNT_MAX + 1).bytes()),
         "fktest: Error: Error decoding xdr information (sync header)\n"},
        {"negative target count", packet(head(-1).u32(0).u32(0).u32(0).u32(0).u32(0).bytes()),
         "fktest: Error: Error decoding xdr information (sync header)\n"},
        {"target name over 255 bytes",
         packet(head(1).u32(1).id(9).ez_string(std::string(256, 'n')).u32(0).u32(0).u32(0).u32(0).bytes()),
         "fktest: Error: Error decoding xdr information (sync header)\n"},
        {"targets disagreeing with their count", packet(head(2).u32(1).id(9).ez_string("n").u32(0).u32(0).u32(0).u32(0).bytes()),
         "fktest: Error: Error decoding xdr information (sync header)\n"},
        {"header over 32 KB", packet(big_record),
         "fktest: Error: Error encoding xdr information (sync header for checking)\n"},
    };
    for (const Case &c : cases) {
        CapturedOutput output;
        Header read;
        int major = 0;
        EXPECT_EQ(TBS_ST_FAILED, read_header(c.bytes, 0, &major, &read.h)) << c.what;
        EXPECT_TRUE(is_cleared(read.h)) << c.what;
        // The oversize total is found when the reader encodes the header again to check it, hence
        // the encoding message.
        EXPECT_EQ(c.message, output.text()) << c.what;
    }
}

TEST(FkinfoHvPkt, TruncatedHeadersFailCleanly) {
    for (int major : {0, 3, 6, 10}) {
        Header written;
        fill_header(&written.h, 2, 2);
        Bytes bytes;
        u_int length = 0;
        ASSERT_EQ(TBS_ST_OK, write_header(written.h, major, &bytes, &length));
        // Every prefix shorter than the full header, the empty one included, must fail and leave
        // the header zeroed.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            CapturedOutput output;
            Header read;
            int read_major = 0;
            EXPECT_EQ(TBS_ST_FAILED, read_header(Bytes(bytes.begin(), bytes.begin() + cut), 1, &read_major, &read.h))
                << "major " << major << " cut at " << cut;
            EXPECT_TRUE(is_cleared(read.h));
        }
    }
}

// Allocation failing at each step in turn: 1062 or a failed decode, never a half-made header.
int g_allocations_left = 0;
// Lets g_allocations_left allocations through, then returns nullptr for each later request until
// reset.
void *failing_allocator(std::size_t size) {
    if (g_allocations_left-- <= 0) return nullptr;
    return std::malloc(size);
}

TEST(FkinfoHvPkt, RunningOutOfMemoryLeavesNothingHalfMade) {
    for (int major : {0, 3, 6, 10}) {
        Header written;
        fill_header(&written.h, 2, 2);
        Bytes bytes;
        u_int length = 0;
        ASSERT_EQ(TBS_ST_OK, write_header(written.h, major, &bytes, &length));

        bool succeeded = false;
        bool saw_no_memory = false;
        // The allowance grows by one each round until the read succeeds, at most 100 rounds.
        for (int allowed = 0; allowed < 100 && !succeeded; ++allowed) {
            CapturedOutput output;
            Header read;
            int read_major = 0;
            g_allocations_left = allowed;
            stg_set_allocator(failing_allocator);
            const tbs_status_t status = read_header(bytes, 1, &read_major, &read.h);
            stg_set_allocator(nullptr);
            if (status == TBS_ST_OK) {
                succeeded = true;
                // Majors 0, 3, 6 and 10 read in layouts 0, 2, 3 and 4.
                expect_read_back(written.h, major == 0 ? 0 : major == 3 ? 2 : major == 6 ? 3 : 4, read.h);
                continue;
            }
            // A refused allocation may show as TBS_ST_NO_MEMORY or as a failed decode; the header
            // is zeroed either way.
            saw_no_memory = saw_no_memory || status == TBS_ST_NO_MEMORY;
            EXPECT_TRUE(status == TBS_ST_FAILED || status == TBS_ST_NO_MEMORY) << status;
            EXPECT_TRUE(is_cleared(read.h));
        }
        EXPECT_TRUE(succeeded) << major;
        // At least one round must have reported running out of memory.
        EXPECT_TRUE(saw_no_memory) << major;
    }

    Header written;
    fill_header(&written.h, 1, 2);
    // Writing in major 3 is expected to fail with TBS_ST_NO_MEMORY when only 0 or 1 allocations
    // succeed.
    for (int allowed : {0, 1}) {
        CapturedOutput output;
        Bytes bytes;
        u_int length = 0;
        g_allocations_left = allowed;
        stg_set_allocator(failing_allocator);
        const tbs_status_t status = write_header(written.h, 3, &bytes, &length);
        stg_set_allocator(nullptr);
        EXPECT_EQ(TBS_ST_NO_MEMORY, status) << allowed;
    }
}

TEST(FkinfoHvPkt, ImportReadLeavesTheFileAtItsBeginning) {
    Header written;
    fill_header(&written.h, 1, 1);
    Bytes bytes;
    u_int length = 0;
    ASSERT_EQ(TBS_ST_OK, write_header(written.h, 8, &bytes, &length));
    FILE *file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);

    fkinfo_hv_pkt_header_t read{};
    int major = 0;
    // The import read decodes the header yet leaves the file at position 0.
    EXPECT_EQ(TBS_ST_OK, fkinfo_hv_pkt_read_import_header_no_xdr(file, 1, &major, &read));
    EXPECT_EQ(8, major);
    EXPECT_EQ(0, std::ftell(file));
    EXPECT_STREQ("target_0", read.targets[0].replica_name);
    // Finishing the import frees the header and leaves it zeroed.
    EXPECT_EQ(TBS_ST_OK, fkinfo_hv_pkt_finish_import_header_no_xdr(file, &read));
    EXPECT_TRUE(is_cleared(read));
    std::fclose(file);

    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_hv_pkt_read_import_header_no_xdr(nullptr, 1, &major, &read));
    // Freeing a null header is accepted.
    fkinfo_free_hv_pkt_hdr(nullptr);
}

TEST(FkinfoHvPkt, WriteRefusesBadArguments) {
    Header header;
    fill_header(&header.h, 0, 0);
    u_int length = 0;
    XDR *decoding = ks_xdr_new();
    // A decoding stream over no buffer; the write refuses any stream not set to encode.
    xdrstg_create_decode_buf(decoding, nullptr, 0);
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_hv_pkt_write_header(&header.h, 10, decoding, &length));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_hv_pkt_write_header(nullptr, 10, decoding, &length));
    xdrstg_destroy(decoding);
    ks_xdr_delete(decoding);

    Bytes bytes;
    // A null length pointer is refused.
    EXPECT_EQ(TBS_ST_INVALID_ARG, write_header(header.h, 10, &bytes, nullptr));
    CapturedOutput output;
    // Major 11 fails with the same unknown-version message the reader prints.
    EXPECT_EQ(TBS_ST_FAILED, write_header(header.h, 11, &bytes, &length));
    EXPECT_EQ("fktest: Error: Unable to decode packet header: unknown packet version 11\n", output.text());
}

TEST(FkinfoHvPkt, TypeConversionsAndFileCalls) {
    // Sync type 1 maps to file type 3, 2 to 2, and other values to 8.
    const std::pair<int, fkinfo_file_type_t> sync_to_file[] = {{1, 3}, {2, 2}, {0, 8}, {7, 8}};
    for (const auto &[sync_type, file_type] : sync_to_file) {
        EXPECT_EQ(file_type, fkinfo_hv_pkt_sync_type_to_file_type(sync_type)) << sync_type;
    }
    // File type 2 maps to sync type 2, 3 to 1, and other values to 0.
    const std::pair<fkinfo_file_type_t, int> file_to_sync[] = {{2, 2}, {3, 1}, {1, 0}, {8, 0}};
    for (const auto &[file_type, sync_type] : file_to_sync) {
        EXPECT_EQ(sync_type, fkinfo_hv_pkt_file_type_to_sync_type(file_type)) << file_type;
    }

    FILE *file = std::tmpfile();
    const char data[] = "0123456789";
    EXPECT_EQ(10u, fkinfo_hv_pkt_fwrite(data, 1, 10, file));
    std::rewind(file);
    // The seek returns its offset on success; after reading two bytes from position 4 the file is
    // at 6, and -3 brings it to 3.
    EXPECT_EQ(4, fkinfo_hv_pkt_fseek(4, file));
    char buffer[3] = {};
    EXPECT_EQ(2u, fkinfo_hv_pkt_fread(buffer, 1, 2, file));
    EXPECT_STREQ("45", buffer);
    EXPECT_EQ(-3, fkinfo_hv_pkt_fseek(-3, file));
    // From position 3, -10 would go before the start, so -1 is returned.
    EXPECT_EQ(-1, fkinfo_hv_pkt_fseek(-10, file));
    std::fclose(file);
}

}  // namespace
