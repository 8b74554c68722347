// Mastership changes: refusals, the generated comment and log entry of a local change, the
// replay of that entry, the modmaster flag and requests enabled at a replica.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_comments.h"
#include "hvtest/messages.h"
#include "live_write_test.h"
#include "oplog/received_entry.h"
#include "ob/replicated_object_fixture.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_obj_w.h"

namespace {

using vobtest::error_output;

// The master cache is flushed so that obj_get_master reads the stored master after a change made
// through another call.
class ObjMasterWrite : public vobtest::ReplicatedObject {
protected:
    tbs_dbid_t master(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_dbid_t replica = 0;
        EXPECT_EQ(map_master_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        EXPECT_EQ(obj_get_master(vobh, object, 1, &replica), TBS_ST_OK);
        return replica;
    }
};

TEST_F(ObjMasterWrite, AChangeIsRecordedLoggedAndReplayed) {
    {
        hvtest::Messages messages;
        // Naming the replica that already masters the object fails, and the message says so.
        EXPECT_EQ(obj_set_master(original_, object_, original_local_, &event_, 0, 0, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("New master replica is the same as the old one.\n"));
    }
    // The first next() drains entries already in the log, so the later next() returns only the
    // entry for the master change.
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> skipped;
    relay.next(&skipped);
    ASSERT_EQ(vob_obj_set_master(original_, object_, second_at_original_, 0, 0, nullptr, &event_), TBS_ST_OK);
    EXPECT_EQ(master(original_, object_), second_at_original_);
    EXPECT_EQ(vobtest::event_comments(original_, object_).front(),
              "Changed master replica from \"original\" to \"replica2\".");
    std::vector<oplogtest::ReceivedEntry> received;
    relay.next(&received);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].op, 217u);

    tbs_dbid_t second_local = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local), TBS_ST_OK);
    // The second replica enters replay with replica(0) as the source. After that, obj_set_master
    // takes everything from the entry, and all its other arguments are zero.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    EXPECT_EQ(obj_set_master(second_, 0, 0, nullptr, 0, 0, received[0].entry()), TBS_ST_OK);
    EXPECT_EQ(master(second_, second_object_), second_local);
    // Applying the same entry again returns TBS_ST_OPLOG_APPLIED instead of changing anything.
    EXPECT_EQ(obj_set_master(second_, 0, 0, nullptr, 0, 0, received[0].entry()), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(vobtest::event_comments(second_, second_object_).front(),
              "Changed master replica from \"original\" to \"replica2\".")
        << "the received event's comment, nothing generated";
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);

    // Now mastered elsewhere: the modmaster flag cannot be set here.
    hvtest::Messages messages;
    // Mastership has moved away from the original, so setting the modmaster flag there fails with
    // a message.
    EXPECT_EQ(obj_set_mod_master(original_, object_, 0, 1), TBS_ST_FAILED);
    EXPECT_FALSE(messages.err.empty()) << "1001 means reported";
}

TEST_F(ObjMasterWrite, TheDefaultFlagMustNameTheLocalReplica) {
    hvtest::Messages messages;
    // With the default flag set, naming a replica other than the local one is refused, and the
    // master stays unchanged.
    EXPECT_EQ(obj_set_master(original_, object_, second_at_original_, &event_, 0, 1, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(master(original_, object_), original_local_);
}

TEST_F(ObjMasterWrite, TheModmasterFlagOnAnObjectMasteredHere) {
    // The object is still mastered at the original here, so setting the modmaster flag succeeds,
    // unlike after mastership has moved.
    ASSERT_EQ(obj_set_mod_master(original_, object_, 0, 1), TBS_ST_OK);
    int flag = 0;
    ASSERT_EQ(obj_get_flag(original_, object_, 0x2000000, &flag), TBS_ST_OK);
    EXPECT_NE(flag, 0);
}

TEST_F(ObjMasterWrite, EnablingRequestsAtAReplica) {
    ASSERT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 1, &event_), TBS_ST_OK);
    // front() gives the newest comment: enabling adds one event, enabling again returns
    // TBS_ST_EXISTS without adding an event, and disabling adds another.
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).front(), "Enable requests for mastership.");
    const std::size_t events = vobtest::event_comments(original_, original_local_).size();
    EXPECT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 1, &event_), TBS_ST_EXISTS);
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).size(), events) << "no event";
    ASSERT_EQ(vob_obj_enable_reqmaster_replica(original_, original_local_, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(vobtest::event_comments(original_, original_local_).front(), "Disable requests for mastership.");
}

}  // namespace
