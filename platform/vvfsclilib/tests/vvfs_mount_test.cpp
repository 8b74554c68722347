// The stand-in driver's VOB operations over the mount table, and its injected faults.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "viewclilib/view_vstat.h"
#include "vvfs_mount_table.h"
#include "vvfsclilib/vvfs.h"
#include "vvfsclilib/vvfs_mount.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

using hvtest::text;

// Identifier texts written into the mount table and compared back after lookups.
constexpr const char *kOidP = "0f3a6c1e-2b4d-4e5f-8a9b-1c2d3e4f5a6b";
constexpr const char *kUuidP = "7e1d2c3b-4a59-4687-9a0b-1c2d3e4f5a6b";
constexpr const char *kOidQ = "00000000-0000-0000-0000-000000000001";
constexpr const char *kUuidQ = "00000000-0000-0000-0000-000000000002";

class VvfsMountTest : public FreshHome {
protected:
    // Each test gets a fresh home and a cleared fault state. The table holds a comment line, a
    // blank line and a second line ended by "\r\n", so the parser meets all three. Its fields are
    // the mount pathname, local_stg, server_stg, host, VOB oid and replica uuid. The first line
    // adds options with two poolmap entries, and /vobs/p/q is mounted inside /vobs/p.
    void SetUp() override {
        FreshHome::SetUp();
        vvfs_standin_reset();
        write_file("vvfs/mounts", std::string("# mounted VOBs\n/vobs/p\t/net/stg/p.vbs\t/stg/p.vbs\thvhost1\t") + kOidP +
                                      "\t" + kUuidP + "\tpoolmap=s\\sdft:/fast/sdft,ro,poolmap=d\\ddft:/fast/ddft\n\n" +
                                      "/vobs/p/q\t/net/stg/q\t/stg/q\thvhost2\t" + kOidQ + "\t" + kUuidQ + "\r\n");
    }
    void TearDown() override {
        // Reset again, so injected faults and call counts cannot reach the next test.
        vvfs_standin_reset();
        FreshHome::TearDown();
    }

    // Runs one operation; the driver's status, or minus the system error.
    static tbs_status_t run(int operation, int sub, void *record, size_t size, const uintptr_t *path = nullptr) {
        tbs_status_t status = TBS_ST_OK;
        vvfs_root_t root = vvfs_view_root_open_sil(&status, 1);
        if (root == nullptr) return status;
        const uintptr_t none[6] = {};
        int error = 0;
        const int result = vvfs_cmd(root, &error, &status, operation, sub, path != nullptr ? path : none, record, size);
        vvfs_view_root_close(root);
        return result < 0 ? -error : status;
    }

    // pname_size is one more than the length, so key_fits finds the terminator at pname[len],
    // which c_str provides.
    static tbs_status_t by_pname(const std::string &pname, vvfs_vob_info_req_t &request) {
        request.kind = VVFS_VOB_BY_PNAME;
        request.key.pname = pname.c_str();
        request.pname_len = static_cast<uint32_t>(pname.size());
        request.pname_size = request.pname_len + 1;
        request.lookup_mode = VVFS_LOOKUP_FOLLOW;
        return run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PNAME, &request, sizeof request);
    }
};

TEST_F(VvfsMountTest, PathnamesFindTheirInnermostMountDirectlyOrInAView) {
    char tag[64];
    char stg[64];
    char host[8];
    char server[64];
    vvfs_vob_info_req_t request{};
    request.tag = {tag, 0, sizeof tag};
    request.stg = {stg, 0, sizeof stg};
    request.host = {host, 0, sizeof host};
    request.server_stg = {server, 0, sizeof server};
    // "/vobs/p/src/a.c" lies only under /vobs/p. The tag length of 7 is the length of "/vobs/p",
    // and answer is 1 because that VOB is mounted once.
    ASSERT_EQ(by_pname("/vobs/p/src/a.c", request), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/p");
    EXPECT_EQ(request.tag.len, 7u);
    EXPECT_STREQ(stg, "/net/stg/p.vbs");
    EXPECT_STREQ(host, "hvhost1");
    EXPECT_STREQ(server, "/stg/p.vbs");
    EXPECT_EQ(text(request.replica_uuid), kUuidP);
    EXPECT_EQ(request.answer, 1u);

    vvfs_vob_info_req_t inner{};
    // A view path "<home>/vvfs/view/v1" followed by backslash-separated VOB parts reaches the
    // innermost mount, /vobs/p/q, not /vobs/p.
    ASSERT_EQ(by_pname(path("vvfs/view") + "/v1\\vobs\\p\\q\\x", inner), TBS_ST_OK);
    EXPECT_EQ(text(inner.replica_uuid), kUuidQ);

    vvfs_vob_info_req_t none{};
    // Pathnames are matched with their case, and the view root alone lies in no mount.
    EXPECT_EQ(by_pname("/VOBS/P", none), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(by_pname(path("vvfs/view") + "/v1", none), TBS_ST_NO_SUCH_FILE);

    // "hvhost1" needs 8 bytes; in a 4-byte buffer the call answers TBS_ST_NAME_TOO_LONG and len
    // still reports 7.
    char small[4];
    vvfs_vob_info_req_t tight{};
    tight.host = {small, 0, sizeof small};
    EXPECT_EQ(by_pname("/vobs/p", tight), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(tight.host.len, 7u);
}

TEST_F(VvfsMountTest, IdentifiersAndTheMountWalk) {
    tbs_uuid_t uuid{};
    // Looks up by replica uuid, then by the VOB oid that lookup returned; a freshly generated uuid
    // matches nothing.
    ASSERT_EQ(tbs_str_to_uuid(kUuidQ, &uuid), TBS_ST_OK);
    vvfs_vob_info_req_t request{};
    request.kind = VVFS_VOB_BY_REPLICA;
    request.key.id = &uuid;
    ASSERT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &request, sizeof request), TBS_ST_OK);
    char oid_text[TBS_ID_STR_SIZE];
    EXPECT_STREQ(tbs_oid_to_str(&request.vob_oid, oid_text), kOidQ);
    request.kind = VVFS_VOB_BY_OID;
    request.key.id = &request.vob_oid;
    ASSERT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &request, sizeof request), TBS_ST_OK);
    EXPECT_EQ(text(request.replica_uuid), kUuidQ);
    tbs_uuid_gen(&uuid);
    request.kind = VVFS_VOB_BY_REPLICA;
    request.key.id = &uuid;
    EXPECT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &request, sizeof request), TBS_ST_NOT_FOUND);

    char tag[64];
    vvfs_vob_info_req_t walk{};
    walk.kind = VVFS_VOB_NEXT_MOUNT;
    walk.tag = {tag, 0, sizeof tag};
    // The cursor starts at 0 from value-initialization and moves one mount per call, in table
    // order.
    ASSERT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &walk, sizeof walk), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/p");
    ASSERT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &walk, sizeof walk), TBS_ST_OK);
    EXPECT_STREQ(tag, "/vobs/p/q");
    EXPECT_EQ(walk.key.position, 2u);
    EXPECT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &walk, sizeof walk), TBS_ST_NOT_FOUND);

    // Wrong sub-operation, kind or record size: a system error.
    EXPECT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PNAME, &walk, sizeof walk), -EINVAL);
    // A kind beyond the last one and a record one byte short are both refused with EINVAL.
    walk.kind = 5;
    EXPECT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &walk, sizeof walk), -EINVAL);
    EXPECT_EQ(run(VVFS_OP_VOB_INFO, VVFS_SUBOP_PLAIN, &walk, sizeof walk - 1), -EINVAL);
}

// Without arrays, the first call only reports how many poolmaps there are: 2. With count 1, the
// second call fills only the first pair, pool "s\sdft" (6 characters) and local "/fast/sdft",
// leaves the second pool's len at 0, and reports 2 again. A VOB with no poolmaps answers 0 with
// OK, and an unknown replica answers TBS_ST_NOT_FOUND.
TEST_F(VvfsMountTest, PoolMapsCountThenFill) {
    vvfs_poolmaps_req_t request{};
    ASSERT_EQ(tbs_str_to_uuid(kUuidP, &request.replica_uuid), TBS_ST_OK);
    ASSERT_EQ(run(VVFS_OP_POOLMAPS, 0, &request, sizeof request), TBS_ST_OK);
    ASSERT_EQ(request.count, 2u);
    char buffers[4][32];
    vvfs_strbuf_t pools[2] = {{buffers[0], 0, 32}, {buffers[1], 0, 32}};
    vvfs_strbuf_t locals[2] = {{buffers[2], 0, 32}, {buffers[3], 0, 32}};
    request.count = 1;
    request.pool_paths = pools;
    request.local_paths = locals;
    ASSERT_EQ(run(VVFS_OP_POOLMAPS, 0, &request, sizeof request), TBS_ST_OK);
    EXPECT_EQ(request.count, 2u);
    EXPECT_STREQ(buffers[0], "s\\sdft");
    EXPECT_STREQ(buffers[2], "/fast/sdft");
    EXPECT_EQ(pools[0].len, 6u);
    EXPECT_EQ(pools[1].len, 0u);

    vvfs_poolmaps_req_t none{};
    ASSERT_EQ(tbs_str_to_uuid(kUuidQ, &none.replica_uuid), TBS_ST_OK);
    ASSERT_EQ(run(VVFS_OP_POOLMAPS, 0, &none, sizeof none), TBS_ST_OK);
    EXPECT_EQ(none.count, 0u);
    tbs_uuid_gen(&none.replica_uuid);
    EXPECT_EQ(run(VVFS_OP_POOLMAPS, 0, &none, sizeof none), TBS_ST_NOT_FOUND);
}

// VVFS_OBJ_IS_VOB_ROOT goes in set and comes back kept only for a VOB root, and a nonzero mtype
// marks a pathname inside some mount. The path descriptor holds the pointer, the length and a size
// of length + 1.
TEST_F(VvfsMountTest, ObjectInformationTellsRootsAndMounts) {
    const struct {
        std::string pname;
        bool root;
        bool in_mount;
    } cases[] = {{"/vobs/p", true, true},
                 {"/vobs/p/q", true, true},
                 {"/vobs/p/src", false, true},
                 {path("vvfs/view") + "/v1/vobs/p", true, true},
                 {"/tmp", false, false}};
    for (const auto &each : cases) {
        view_vstat_t answer{};
        vvfs_obj_info_req_t request{};
        request.answer = &answer;
        request.flags = VVFS_OBJ_IS_VOB_ROOT;
        const uintptr_t descriptor[6] = {reinterpret_cast<uintptr_t>(each.pname.c_str()), each.pname.size(),
                                         each.pname.size() + 1, 0, 0, 0};
        ASSERT_EQ(run(VVFS_OP_OBJ_INFO, VVFS_SUBOP_PNAME, &request, sizeof request, descriptor), TBS_ST_OK)
            << each.pname;
        EXPECT_EQ((request.flags & VVFS_OBJ_IS_VOB_ROOT) != 0, each.root) << each.pname;
        EXPECT_EQ(answer.mtype != 0, each.in_mount) << each.pname;
    }
}

TEST_F(VvfsMountTest, MalformedTablesAreRefusedWithTheirLine) {
    const struct {
        const char *text;
        int line;
    } cases[] = {
        {"/vobs/p\ta\tb\th\n", 1},
        {"#\n\nvobs/p\ta\tb\th\t00000000-0000-0000-0000-000000000001\t00000000-0000-0000-0000-000000000002\n", 3},
        {"/v\ta\tb\th\tnot-an-oid\t00000000-0000-0000-0000-000000000002\n", 1},
        {"/v\ta\tb\th\t00000000-0000-0000-0000-000000000001\t00000000-0000-0000-0000-000000000002\tpoolmap=s\n", 1},
        {"/v\ta\tb\th\t00000000-0000-0000-0000-000000000001\t00000000-0000-0000-0000-000000000002\to\textra\n", 1},
    };
    for (const auto &each : cases) {
        std::vector<vvfsx::MountEntry> entries;
        int line = 0;
        EXPECT_EQ(vvfsx::parse_mount_table(each.text, entries, &line), TBS_ST_INVALID_ARG) << each.text;
        EXPECT_EQ(line, each.line) << each.text;
        EXPECT_TRUE(entries.empty());
    }
    std::vector<vvfsx::MountEntry> entries;
    std::string nul("/v\ta\tb\th\t00000000-0000-0000-0000-000000000001\t00000000-0000-0000-0000-000000000002");
    // A NUL inside a field and a single 2000-character line are both refused.
    nul[nul.size() - 2] = '\0';
    EXPECT_EQ(vvfsx::parse_mount_table(nul, entries, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(vvfsx::parse_mount_table(std::string(2000, 'x'), entries, nullptr), TBS_ST_INVALID_ARG);

    // When the table on disk is malformed, the VOB operation answers with the parse status.
    write_file("vvfs/mounts", "/vobs/p\tx\n");
    vvfs_vob_info_req_t request{};
    EXPECT_EQ(by_pname("/vobs/p", request), TBS_ST_INVALID_ARG);
}

TEST_F(VvfsMountTest, InjectedFaultsAnswerCountedCalls) {
    // The next two calls fail with EINTR and the third passes. Count -1 makes every call answer
    // TBS_ST_NOT_APPLICABLE until reset. All five calls are counted, failed ones included, and
    // reset clears the count.
    vvfs_standin_fail(VVFS_OP_VOB_INFO, EINTR, TBS_ST_OK, 2);
    vvfs_vob_info_req_t request{};
    EXPECT_EQ(by_pname("/vobs/p", request), -EINTR);
    EXPECT_EQ(by_pname("/vobs/p", request), -EINTR);
    EXPECT_EQ(by_pname("/vobs/p", request), TBS_ST_OK);
    vvfs_standin_fail(VVFS_OP_VOB_INFO, 0, TBS_ST_NOT_APPLICABLE, -1);
    EXPECT_EQ(by_pname("/vobs/p", request), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(by_pname("/vobs/p", request), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), 5u);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_POOLMAPS), 0u);
    vvfs_standin_reset();
    EXPECT_EQ(by_pname("/vobs/p", request), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VOB_INFO), 1u);
}

}  // namespace
