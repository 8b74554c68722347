// Hyperlink deletion: inside one VOB and across two, a link whose far VOB cannot be reached,
// the local-copy flag of a GlobalDefinition end, and the replay of a half-link's entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hlink/hlink_vobs_fixture.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "replica/replica_write_fixture.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/oplog.h"

namespace vobtest {
namespace {

constexpr vob_op_t kOpRmhlink = 25;
constexpr int kWkGlobalDefinition = 24;

class HlinkDelete : public ReplicatedHlinkVobsTest {
protected:
    // The hyperlink oids of the "rmhlink" entries in the log of replica index.
    std::vector<tbs_oid_t> rmhlink_entries(std::size_t index) {
        std::vector<oplogtest::ReceivedEntry> log;
        oplogtest::read_log(host_, replica(index), &log);
        std::vector<tbs_oid_t> oids;
        for (const oplogtest::ReceivedEntry &entry : log) {
            if (entry.op != VOB_OPLOG_OP_RMHLINK) continue;
            replicatest::Decoded decoded(entry.body);
            oids.push_back(decoded.body.body.rmhlink.hlink_oid);
        }
        return oids;
    }
    // The comment of the object's "rmhlink" event naming type; "<none>" without one.
    std::string rmhlink_comment(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type) {
        vob_event_info_t info{};
        if (obj_find_md_event(vobh, object, kOpRmhlink, type, STG_AREA_HEAP, nullptr, &info) != TBS_ST_OK) {
            return "<none>";
        }
        std::string comment = info.comment != nullptr ? info.comment : "";
        event_info_free(vobh, &info);
        return comment;
    }
    bool exists(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        return map_obj_get_oid(vobh, object, &oid) == TBS_ST_OK;
    }
    tbs_dbid_t merge_across(tbs_dbid_t end) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(hlink_create(vobh_, a_, merge_, nullptr, other_, end, other_merge_, nullptr, 0, 0, 0, 0, 0, 0,
                               &event_, nullptr, &made),
                  TBS_ST_OK);
        return made;
    }
};

TEST_F(HlinkDelete, OneVobLinkLosesItsArrowWithOneEntryAndEventsOnBothEnds) {
    const tbs_dbid_t b = add_object(VOB_MTYPE_FILE_ELEM, "b");
    tbs_dbid_t made = 0;
    ASSERT_EQ(hlink_create(vobh_, a_, merge_, nullptr, vobh_, b, merge_, nullptr, 0, 0, 0, 0, 0, 0, &event_, nullptr,
                           &made),
              TBS_ST_OK);
    const tbs_oid_t oid = oid_of(made);
    ASSERT_EQ(hlink_delete(vobh_, made, 0, 0, 1, 0, 0, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(arrows_at(vobh_, b, merge_, OBJ_HLINK_TO_OBJ), 0);
    EXPECT_FALSE(exists(vobh_, made));
    const std::vector<tbs_oid_t> here = rmhlink_entries(0);
    ASSERT_EQ(here.size(), 1u);
    EXPECT_TRUE(tbs_oid_eq(&here[0], &oid));
    EXPECT_EQ(rmhlink_entries(1).size(), 0u);
    for (const tbs_dbid_t end : {a_, b}) {
        const std::string comment = rmhlink_comment(vobh_, end, merge_);
        EXPECT_NE(comment.find("Removed hyperlink \"Merge@"), std::string::npos) << comment;
    }
}

TEST_F(HlinkDelete, CrossVobLinkLosesBothArrowsWithAnEntryInEachVob) {
    const std::vector<tbs_dbid_t> ends = other_objects(2);
    // By dbid in the hyperlink's VOB, and by the far VOB's handle.
    for (const bool by_far_handle : {false, true}) {
        SCOPED_TRACE(by_far_handle ? "by the far handle" : "by dbid");
        const tbs_dbid_t end = ends[by_far_handle ? 1 : 0];
        const tbs_dbid_t made = merge_across(end);
        ASSERT_NE(made, 0u);
        const tbs_oid_t oid = oid_of(made);
        tbs_dbid_t far = 0;
        ASSERT_EQ(hlink_find_arrow(other_, &oid, &far), TBS_ST_OK);
        const tbs_status_t status = by_far_handle
                                        ? hlink_delete(other_, 0, far, 0, 1, 1, 0, &event_, nullptr, 1)
                                        : hlink_delete(vobh_, made, 0, 0, 1, 0, 0, &event_, nullptr, 1);
        ASSERT_EQ(status, TBS_ST_OK);
        EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
        EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 0) << "the half-link";
        EXPECT_FALSE(exists(vobh_, made));
        EXPECT_NE(rmhlink_comment(other_, end, other_merge_).find("Removed hyperlink"), std::string::npos);
        const std::vector<tbs_oid_t> here = rmhlink_entries(0);
        const std::vector<tbs_oid_t> there = rmhlink_entries(1);
        ASSERT_FALSE(here.empty());
        ASSERT_FALSE(there.empty());
        EXPECT_TRUE(tbs_oid_eq(&here.back(), &oid));
        EXPECT_TRUE(tbs_oid_eq(&there.back(), &oid));
    }
    EXPECT_EQ(rmhlink_entries(0).size(), 2u);
    EXPECT_EQ(rmhlink_entries(1).size(), 2u);
}

TEST_F(HlinkDelete, ALinkIntoAnUnreachableVobIsRefusedByDbidAndRemovedByHandle) {
    const Link link = link_to_gone(a_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(hlink_delete(vobh_, link.hlink, 0, 0, 1, 0, 0, &event_, nullptr, 1), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Can't delete hyperlink because one of its objects is not available."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1) << "nothing removed";
    EXPECT_TRUE(rmhlink_entries(0).empty());
    ASSERT_EQ(hlink_delete(vobh_, 0, link.handle, 0, 1, 1, 0, &event_, nullptr, 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_FALSE(exists(vobh_, link.hlink));
    EXPECT_EQ(rmhlink_entries(0).size(), 1u);
}

TEST_F(HlinkDelete, AGlobalDefinitionLinkAcrossVobsClearsTheLocalCopyFlag) {
    // A local copy here, its GlobalDefinition hyperlink to a type of the other VOB.
    const tbs_dbid_t copy = add_object(VOB_MTYPE_FILE_ELEM, "copy");
    const tbs_dbid_t global = other_objects(1)[0];
    ASSERT_EQ(obj_set_flag(vobh_, copy, OBJ_FLAG_LOCAL, 1), TBS_ST_OK);
    const tbs_dbid_t here_type = wk(kWkGlobalDefinition);
    tbs_dbid_t there_type = 0;
    ASSERT_EQ(map_get_wk_obj(other_, kWkGlobalDefinition, &there_type), TBS_ST_OK);
    tbs_oid_t global_oid{};
    ASSERT_EQ(map_obj_get_oid(other_, global, &global_oid), TBS_ST_OK);
    const tbs_oid_t copy_oid = oid_of(copy);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    tbs_dbid_t hlink = 0;
    tbs_oid_t hlink_oid{};
    write([&](db_db_h_t token) {
        db_dbid_t arrow = 0;
        ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, here_type, local, nullptr, &hlink), DB_OK);
        ASSERT_EQ(db_obj_get_oid(token, hlink, &hlink_oid), DB_OK);
        ASSERT_EQ(db_arrow_create(token, here_type, &here_, &hlink_oid, &here_, &copy_oid, &there_, &global_oid,
                                  &arrow),
                  DB_OK);
    });
    write_in(other_, [&](db_db_h_t token) {
        db_dbid_t arrow = 0;
        ASSERT_EQ(db_arrow_create(token, there_type, &here_, &hlink_oid, &here_, &copy_oid, &there_, &global_oid,
                                  &arrow),
                  DB_OK);
    });
    ASSERT_EQ(hlink_delete(vobh_, hlink, 0, 0, 0, 0, 1, &event_, nullptr, 1), TBS_ST_OK);
    int flag = 1;
    ASSERT_EQ(obj_get_flag(vobh_, copy, OBJ_FLAG_LOCAL, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(arrows_at(vobh_, copy, here_type, OBJ_HLINK_FROM_OBJ), 0);
    EXPECT_EQ(arrows_at(other_, global, there_type, OBJ_HLINK_TO_OBJ), 1) << "this VOB only: the far arrow stays";
}

TEST_F(HlinkDelete, AReplayedEntryRemovesOnlyTheHalfLinkOfALinkFromAnotherVob) {
    const tbs_dbid_t end = other_objects(1)[0];
    const tbs_dbid_t made = merge_across(end);
    ASSERT_NE(made, 0u);
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(other_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    tbs_oid_t local_oid{};
    ASSERT_EQ(map_obj_get_oid(other_, local, &local_oid), TBS_ST_OK);
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMHLINK;
    body.body.rmhlink.hlink_oid = oid_of(made);
    oplogtest::ReceivedEntry entry = replicatest::received(local_oid, body);
    const std::size_t logged = rmhlink_entries(1).size();
    ASSERT_EQ(hlink_delete(other_, 0, 0, 0, 0, 0, 0, nullptr, entry.entry(), 1), TBS_ST_OK);
    EXPECT_EQ(arrows_at(other_, end, other_merge_, OBJ_HLINK_TO_OBJ), 0) << "the half-link";
    EXPECT_NE(rmhlink_comment(other_, end, other_merge_), "<none>") << "the end event";
    EXPECT_EQ(arrows_at(vobh_, a_, merge_, OBJ_HLINK_FROM_OBJ), 1) << "the other VOB is not written";
    EXPECT_TRUE(exists(vobh_, made));
    EXPECT_EQ(rmhlink_entries(1).size(), logged + 1) << "the received entry is kept";
    EXPECT_TRUE(rmhlink_entries(0).empty());
}

}  // namespace
}  // namespace vobtest
