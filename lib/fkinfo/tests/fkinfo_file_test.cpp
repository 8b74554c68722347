// Classification of replication files, packet information, epoch rows built from packets, the
// dependency order of packets and the file-type names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fkinfo/fkinfo_file.h"
#include "fkinfo/fkinfo_selector.h"
#include "fkinfo/fkinfo_shp_order.h"
#include "fkinfo/fkinfo_sync.h"
#include "fkinfo_test_util.h"
#include "hvtest/fresh_home.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"

namespace {

using fkinfo_test::Bytes;
using fkinfo_test::CapturedOutput;
using fkinfo_test::encode_bytes;
using ::testing::HasSubstr;

// Builds an id whose every byte is fill, so ids made from different fills differ and a test can
// tell which one a call returned, e.g. 0x11 for the header's replica and 0x22 for its VOB.
tbs_oid_t oid(unsigned char fill) {
    tbs_oid_t id;
    std::memset(id.bytes, fill, sizeof id.bytes);
    return id;
}

// A header with targets and epoch rows in vectors it owns; fkinfo_free_hv_pkt_hdr is not used.
struct PacketHeader {
    // The header handed to the encoder; its targets, epoch_rows and aux_string point into the
    // members below, so it stays usable only while this object lives and those members are left
    // unchanged.
    fkinfo_hv_pkt_header_t h{};
    std::vector<fkinfo_hv_pkt_target_t> targets;
    // Owns the target name texts; each target's name pointer refers to one of these strings.
    std::vector<std::string> names;
    std::vector<fkinfo_hv_pkt_epoch_row_t> rows;
    std::string aux = "aux";

    // Fills a header of the given sync type with target_count targets named "target_0", "target_1"
    // and so on, and row_count epoch rows whose replica ids use fills from 0x70 upward.
    PacketHeader(int sync_type, int target_count, int row_count) {
        h.replica_oid = oid(0x11);
        h.vob_oid = oid(0x22);
        h.sync_type = sync_type;
        h.aux_int = 3;
        h.packet_seq = 4;
        std::memset(h.log_pkt_uuid.bytes, 0x44, sizeof h.log_pkt_uuid.bytes);
        h.aux_enum3 = 10;
        // All names are added before any pointer to them is taken, because a later push_back could
        // move the strings and leave earlier targets pointing at storage that is gone.
        for (int i = 0; i < target_count; ++i) names.push_back("target_" + std::to_string(i));
        for (int i = 0; i < target_count; ++i) {
            // Target i gets id fill 0x60 + i, so target 1 has fill 0x61, which the include test
            // below builds its selector from.
            targets.push_back({oid(static_cast<unsigned char>(0x60 + i)), names[static_cast<std::size_t>(i)].data()});
        }
        for (int i = 0; i < row_count; ++i) {
            // Row i carries epoch 100 + i, second epoch 200 + i and aux value 300 + i; row 2 thus
            // holds 102, 202 and 302, the numbers the packet-information test checks.
            rows.push_back({oid(static_cast<unsigned char>(0x70 + i)), static_cast<fkinfo_epoch_num_t>(100 + i),
                            static_cast<fkinfo_epoch_num_t>(200 + i), 300 + i});
        }
        h.target_count = target_count;
        // Set only after the vector is complete so the pointer is final; an empty vector gives
        // nullptr rather than a pointer to no elements.
        h.targets = targets.empty() ? nullptr : targets.data();
        h.epoch_row_count = row_count;
        h.epoch_rows = rows.empty() ? nullptr : rows.data();
        h.aux_string = aux.data();
    }

    // Encodes the header in the given major version; encoding counts as failed when the write
    // returns anything but TBS_ST_OK, and the header length it reports is not used.
    Bytes bytes(int major = FKINFO_HV_PKT_MAJOR_VERSION) const {
        Bytes out;
        encode_bytes(
            [&](XDR *xdrs) {
                u_int length = 0;
                return bool_t{fkinfo_hv_pkt_write_header(&h, major, xdrs, &length) == TBS_ST_OK};
            },
            &out);
        return out;
    }
};

class ReplicationFiles : public FreshHome {
protected:
    // Writes bytes to name under the fresh home directory and returns the full path.
    std::string file(const std::string &name, const Bytes &bytes) {
        const std::string full = path(name);
        FILE *out = std::fopen(full.c_str(), "wb");
        // With no bytes the file is still created, at zero length, which the "empty" case relies
        // on.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return full;
    }
    std::string file(const std::string &name, const std::string &text) { return file(name, Bytes(text.begin(), text.end())); }

    // A minimal shipping order: the header line, the version line and one destination host.
    static std::string order_text() {
        return std::string(FKINFO_SHP_HEADER) + "\n" + FKINFO_SHP_VERSION + "\n%DESTINATIONS\n    hostA\n";
    }
};

TEST_F(ReplicationFiles, ClassifiesPacketsOrdersAndOtherFiles) {
    struct Case {
        std::string name;
        Bytes bytes;
        fkinfo_file_type_t type;
        tbs_status_t status;
        std::string message;  // "" : nothing printed
    };
    // Magic, major version 11 and two zero words: a header from a version the library does not
    // know, expected to be classified as other with status OK and a "too new" message.
    Bytes newer = fkinfo_test::Wire().u32(FKINFO_HV_PKT_MAGIC).i32(11).u32(0).u32(0).bytes();
    // A shipping-order header whose version line the test expects reported as "unknown version".
    const std::string malformed = std::string(FKINFO_SHP_HEADER) + "\n# Version 2.0\n";
    // 3000 bytes of 0x01, neither a packet nor an order, expected to be classified as other
    // without output.
    const std::string binary(3000, '\x01');
    const std::string order = order_text();
    // "update8" shows an older major version still classified as an update; "sync5" is the one
    // case ending in a status other than TBS_ST_OK, since sync type 5 is refused with
    // TBS_ST_INVALID_ARG.
    const Case cases[] = {
        {"update", PacketHeader(FKINFO_HV_PKT_SYNC_UPDATE, 1, 1).bytes(), FKINFO_FILE_TYPE_UPDATE, TBS_ST_OK, ""},
        {"update8", PacketHeader(FKINFO_HV_PKT_SYNC_UPDATE, 1, 1).bytes(8), FKINFO_FILE_TYPE_UPDATE, TBS_ST_OK, ""},
        {"create", PacketHeader(FKINFO_HV_PKT_SYNC_REPLICA_CREATION, 1, 0).bytes(), FKINFO_FILE_TYPE_REPLICA_CREATION,
         TBS_ST_OK, ""},
        {"order", Bytes(order.begin(), order.end()), FKINFO_FILE_TYPE_SHIPPING_ORDER, TBS_ST_OK, ""},
        {"empty", Bytes(), FKINFO_FILE_TYPE_OTHER, TBS_ST_OK, ""},
        {"binary", Bytes(binary.begin(), binary.end()), FKINFO_FILE_TYPE_OTHER, TBS_ST_OK, ""},
        {"malformed", Bytes(malformed.begin(), malformed.end()), FKINFO_FILE_TYPE_OTHER, TBS_ST_OK,
         "unknown version"},
        {"newer", newer, FKINFO_FILE_TYPE_OTHER, TBS_ST_OK, "newer: packet version is too new.\n"},
        {"sync5", PacketHeader(5, 1, 1).bytes(), FKINFO_FILE_TYPE_OTHER, TBS_ST_INVALID_ARG,
         "sync5: packet version is too new.\n"},
    };
    for (const Case &c : cases) {
        const std::string full = file(c.name, c.bytes);
        CapturedOutput output;
        // Preset to -1 so the check below proves the call wrote a type in every case, including
        // the failing one.
        fkinfo_file_type_t type = -1;
        EXPECT_EQ(c.status, fkinfo_get_file_type(full.c_str(), &type)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ("", output.text()) << c.name;
        } else {
            EXPECT_THAT(output.text(), HasSubstr(c.message)) << c.name;
        }
        // A failed classification is also expected to name fkinfo_sam_pkt_check in its output.
        if (c.status != TBS_ST_OK) {
            EXPECT_THAT(output.text(), HasSubstr("fkinfo_sam_pkt_check")) << c.name;
        }
    }
}

TEST_F(ReplicationFiles, DirectoriesAndMissingPathsAreRefused) {
    CapturedOutput output;
    fkinfo_file_type_t type = -1;
    // A directory yields TBS_ST_NOT_FOUND yet the type is still set to other and "is not a file"
    // is printed.
    EXPECT_EQ(TBS_ST_NOT_FOUND, fkinfo_get_file_type(home_.c_str(), &type));
    EXPECT_EQ(FKINFO_FILE_TYPE_OTHER, type);
    EXPECT_THAT(output.text(), HasSubstr("is not a file"));
    // Cleared so the next check sees only the message about the missing path.
    output.clear();
    const std::string missing = path("missing");
    EXPECT_EQ(TBS_ST_NO_SUCH_FILE, fkinfo_get_file_type(missing.c_str(), &type));
    EXPECT_THAT(output.text(), HasSubstr("Unable to access \"" + missing + "\""));
    // A null result pointer is refused with TBS_ST_INVALID_ARG, not TBS_ST_NO_SUCH_FILE, even
    // though the path is missing.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_get_file_type(missing.c_str(), nullptr));
}

TEST_F(ReplicationFiles, PacketInformationOfAnUpdatePacket) {
    // Two targets and three epoch rows, so the counts checked below cannot be confused.
    PacketHeader header(FKINFO_HV_PKT_SYNC_UPDATE, 2, 3);
    const Bytes bytes = header.bytes();
    const std::string full = file("update", bytes);
    // The information is built in this area; the heap area is refused, as checked at the end.
    stg_area_t area = stg_create_area(1024);
    fkinfo_packet_info_t info{};
    // 77 is a caller tag the call copies into info.caller_tag unchanged.
    ASSERT_EQ(TBS_ST_OK, fkinfo_get_packet_info(full.c_str(), area, 77, &info));
    EXPECT_EQ(TBS_ST_OK, info.status);
    EXPECT_EQ(FKINFO_INFO_SYNC_PACKET, info.info_kind);
    EXPECT_STREQ(full.c_str(), info.path);
    EXPECT_EQ(77, info.caller_tag);
    // The size is that of the whole file, here just the encoded header.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), info.size);
    EXPECT_EQ(FKINFO_HV_PKT_MAJOR_VERSION, info.major_version);
    ASSERT_EQ(1u, info.source_count);
    const fkinfo_packet_source_info_t &source = info.sources[0];
    EXPECT_EQ(FKINFO_PACKET_UPDATE, source.packet_type);
    fkinfo_selector_t exporter{};
    // The source's selector is expected to be built from the header's replica and VOB ids, the
    // replica that exported the packet.
    fkinfo_new_vob_selector(&header.h.replica_oid, &header.h.vob_oid, &exporter);
    EXPECT_TRUE(fkinfo_selector_eq(&exporter, &source.selector));
    // One reference per epoch row of the header, in row order.
    ASSERT_EQ(3u, source.reference.count);
    for (u_int i = 0; i < 3; ++i) {
        const fkinfo_replica_reference_t &reference = source.reference.replicas[i];
        // For i = 2 these are 102, 202 and 302, the row values PacketHeader set.
        EXPECT_EQ(100 + i, reference.epoch);
        EXPECT_EQ(200 + i, reference.epoch2);
        EXPECT_EQ(300 + i, reference.aux_int64);
        tbs_oid_t replica{};
        ASSERT_EQ(TBS_ST_OK, fkinfo_selector_to_replica_oid(&reference.selector, &replica));
        EXPECT_TRUE(tbs_oid_eq(&header.rows[i].replica_oid, &replica));
    }
    // Only the first source is filled; the second stays zero.
    EXPECT_EQ(0, info.sources[1].packet_type);
    ASSERT_EQ(2u, info.target_count);
    EXPECT_STREQ("target_0", info.targets[0].name1);
    EXPECT_STREQ("target_1", info.targets[1].name1);
    // Each target carries only its replica name; name2 stays null.
    EXPECT_EQ(nullptr, info.targets[1].name2);
    EXPECT_STREQ("aux", info.aux_string);
    EXPECT_EQ(4u, info.packet_seq);
    EXPECT_EQ(10, info.aux_enum3);

    // Preset to -1 so each call must write 0 or 1.
    int included = -1;
    fkinfo_selector_t target{};
    // Target 1's replica id with the header's VOB id: a selector for a replica the packet is
    // addressed to.
    fkinfo_new_vob_selector(&header.targets[1].replica_oid, &header.h.vob_oid, &target);
    ASSERT_EQ(TBS_ST_OK, fkinfo_packet_targets_include_selector(&info, &target, &included));
    EXPECT_EQ(1, included);
    // The exporting replica is not among the packet's targets.
    ASSERT_EQ(TBS_ST_OK, fkinfo_packet_targets_include_selector(&info, &exporter, &included));
    EXPECT_EQ(0, included);

    fkinfo_epoch_row_t row{};
    // A name already in the row, which the conversion is expected to leave as it is.
    std::strcpy(row.name, "kept");
    ASSERT_EQ(TBS_ST_OK, fkinfo_hv_packet_info_to_epoch_row(&info, &row));
    // One entry per reference, so three, and entry 2 carries epoch 102.
    ASSERT_EQ(3, row.entry_count);
    EXPECT_EQ(102u, row.entries[2].epoch);
    EXPECT_STREQ("kept", row.name);
    // The conversion leaves entries owned by the row; they are released here.
    fkinfo_free_new_epoch_row_entry(&row);

    fkinfo_packet_info_t refused{};
    // The heap area is refused, and so is an empty path below.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_get_packet_info(full.c_str(), STG_AREA_HEAP, 0, &refused));
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_get_packet_info("", area, 0, &refused));
    stg_delete_area(area);
}

TEST_F(ReplicationFiles, PacketInformationOfAnOrderAndOfAMissingFile) {
    // An order file is read without error and reported as not being a packet.
    const std::string order = file("order", order_text());
    stg_area_t area = stg_create_area(1024);
    fkinfo_packet_info_t info{};
    ASSERT_EQ(TBS_ST_OK, fkinfo_get_packet_info(order.c_str(), area, 0, &info));
    EXPECT_EQ(FKINFO_INFO_NOT_PACKET, info.info_kind);
    EXPECT_EQ(TBS_ST_OK, info.status);
    CapturedOutput output;
    // For a missing file the call itself returns TBS_ST_OK and reports the failure in info.status.
    ASSERT_EQ(TBS_ST_OK, fkinfo_get_packet_info(path("missing").c_str(), area, 0, &info));
    EXPECT_EQ(TBS_ST_NO_SUCH_FILE, info.status);
    stg_delete_area(area);
}

TEST(PacketEpochRows, FromHeaderNamedByTheLocalTarget) {
    PacketHeader header(FKINFO_HV_PKT_SYNC_UPDATE, 2, 2);
    fkinfo_selector_t local{};
    fkinfo_new_vob_selector(&header.targets[1].replica_oid, &header.h.vob_oid, &local);
    fkinfo_epoch_row_t row{};
    // The local selector names target 1, so the row takes that target's name.
    ASSERT_EQ(TBS_ST_OK, fkinfo_hv_pkt_header_to_epoch_row(&header.h, &local, &row));
    EXPECT_STREQ("target_1", row.name);
    ASSERT_EQ(2, row.entry_count);
    EXPECT_EQ(101u, row.entries[1].epoch);
    // Row 1 had aux value 301, but the row entry's int64 is expected to be 0 rather than taken
    // from the packet row.
    EXPECT_EQ(0, row.entries[1].entry_int64);
    fkinfo_free_new_epoch_row_entry(&row);

    // Without a local selector the row name is left empty.
    ASSERT_EQ(TBS_ST_OK, fkinfo_hv_pkt_header_to_epoch_row(&header.h, nullptr, &row));
    EXPECT_STREQ("", row.name);
    fkinfo_free_new_epoch_row_entry(&row);
    // A null header is refused.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_hv_pkt_header_to_epoch_row(nullptr, nullptr, &row));
}

// Packet information made by hand: an update packet with one reference per epoch.
struct Info {
    // The single source points into references, so the vector must not change after construction.
    fkinfo_packet_info_t info{};
    std::vector<fkinfo_replica_reference_t> references;

    // Reference i gets replica id fill 0x70 + i within VOB 0x22 and epoch epochs[i]; every byte of
    // the log packet uuid is log_uuid and sequence becomes packet_seq.
    Info(std::vector<fkinfo_epoch_num_t> epochs, unsigned char log_uuid, u_int sequence,
         fkinfo_packet_type_t type = FKINFO_PACKET_UPDATE) {
        info.info_kind = FKINFO_INFO_SYNC_PACKET;
        info.source_count = 1;
        info.sources[0].packet_type = type;
        const tbs_oid_t vob = oid(0x22);
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            fkinfo_replica_reference_t reference{};
            const tbs_oid_t replica = oid(static_cast<unsigned char>(0x70 + i));
            fkinfo_new_vob_selector(&replica, &vob, &reference.selector);
            reference.epoch = epochs[i];
            references.push_back(reference);
        }
        info.sources[0].reference.count = static_cast<u_int>(references.size());
        // Set after the loop so the pointer refers to final storage; no epochs gives count 0 with
        // nullptr.
        info.sources[0].reference.replicas = references.empty() ? nullptr : references.data();
        std::memset(info.log_pkt_uuid.bytes, log_uuid, sizeof info.log_pkt_uuid.bytes);
        info.packet_seq = sequence;
    }
};

TEST(PacketDependencies, OrderedByEpochRowsThenLogUuidThenSequence) {
    struct Case {
        const char *what;
        Info a;
        Info b;
        int expected;
    } cases[] = {
        {"behind", Info({1, 5}, 1, 9), Info({2, 5}, 1, 1), -1},
        {"ahead", Info({3, 5}, 1, 1), Info({2, 5}, 1, 9), 1},
        {"mixed, by log uuid", Info({3, 4}, 1, 9), Info({2, 5}, 2, 1), -1},
        {"equal, by log uuid", Info({2, 5}, 3, 1), Info({2, 5}, 2, 9), 1},
        {"equal, by sequence", Info({2, 5}, 2, 1), Info({2, 5}, 2, 9), -1},
        {"same packet", Info({2, 5}, 2, 9), Info({2, 5}, 2, 9), 0},
        {"no epoch rows, by sequence", Info({}, 2, 9), Info({}, 2, 1), 1},
        {"creation packet", Info({1}, 1, 1, FKINFO_PACKET_REPLICA_CREATION), Info({2}, 1, 1,
                                                                                    FKINFO_PACKET_REPLICA_CREATION),
         0},
    };
    // In "behind" a has epochs 1 < 2 and 5 = 5, so -1 wins despite sequence 9 against 1; in
    // "mixed" 3 > 2 but 4 < 5, so neither side is behind and log uuid 1 < 2 decides; equal rows
    // fall to the log uuid, then to the sequence; creation packets compare 0 whatever their
    // epochs.
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, fkinfo_compare_pkt_dependencies(&c.a.info, &c.b.info)) << c.what;
    }
    Info order({1}, 1, 1);
    // A record that is not a packet compares 0 with the update packet of the first case.
    order.info.info_kind = FKINFO_INFO_NOT_PACKET;
    EXPECT_EQ(0, fkinfo_compare_pkt_dependencies(&order.info, &cases[0].b.info));
}

TEST(FileTypeNames, LookupIgnoresCaseAndReportsUnknownNames) {
    CapturedOutput output;
    fkinfo_file_type_t type = 0;
    // Names match regardless of case: "HVUpdate" gives the update type and "shorder" the
    // shipping-order type, with nothing printed.
    EXPECT_EQ(TBS_ST_OK, fkinfo_str_to_ship_filetype("HVUpdate", &type));
    EXPECT_EQ(FKINFO_FILE_TYPE_UPDATE, type);
    EXPECT_EQ(TBS_ST_OK, fkinfo_str_to_ship_filetype("shorder", &type));
    EXPECT_EQ(FKINFO_FILE_TYPE_SHIPPING_ORDER, type);
    EXPECT_EQ("", output.text());
    // An unknown name returns TBS_ST_NOT_FOUND and prints "Invalid file_type! ".
    EXPECT_EQ(TBS_ST_NOT_FOUND, fkinfo_str_to_ship_filetype("nope", &type));
    EXPECT_THAT(output.text(), HasSubstr("Invalid file_type! "));
    output.clear();
    int value = 0;
    // An empty name is refused by the table lookup with TBS_ST_INVALID_ARG, and the message names
    // the lookup routine.
    EXPECT_EQ(TBS_ST_INVALID_ARG, fkinfo_str_to_int_id(fkinfo_file_type_table(), "", &value));
    EXPECT_THAT(output.text(), HasSubstr("fkinfo_str_to_int_id"));
}

}  // namespace
