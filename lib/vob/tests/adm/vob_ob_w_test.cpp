// The VOB-wide administration calls: flags, modes and owner, feature levels and creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "map/vob_session_fixture.h"
#include "resolve/resolve_fixture.h"
#include "oplog/received_entry.h"
#include "oplog/two_replicas.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_ob_w.h"
#include "xdrlib/rgy.h"

namespace {


// Looks up the VOB object's dbid through the well-known object table, then reads that object's
// flag word. It uses EXPECT rather than ASSERT so it can return a value; if a lookup fails, the
// failure is recorded and the caller gets 0 or whatever flags were read from dbid 0.
vob_object_flags_t vob_flags(vob_vob_h_t vobh) {
    tbs_dbid_t vob_object = 0;
    EXPECT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    vob_object_flags_t flags = 0;
    EXPECT_EQ(map_obj_get_flags(vobh, vob_object, &flags), TBS_ST_OK);
    return flags;
}

// Records master as the master replica of the VOB object and of the local replica, as
// creation does (the seeded test VOBs leave them unset).
void master_vob_object(vob_vob_h_t vobh, tbs_dbid_t master) {
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    db_db_h_t token = nullptr;
    // Both master writes go into one write transaction on the main area, so either both are
    // recorded or the end-transaction assertion fails.
    ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    EXPECT_EQ(db_obj_set_master(token, vob_object, master), DB_OK);
    EXPECT_EQ(db_obj_set_master(token, local, master), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    // Flushes the master cache so that later master reads, such as the mod-master check or
    // obj_get_master, see the dbid just written and not a value cached before it.
    map_master_cache_action(vobh, MAP_CACHE_FLUSH);
}

// XDR-encodes an oplog body so a test can replace the body bytes of a received entry. The bytes
// are copied into the string before the stream is freed. If encoding fails, the ASSERT returns
// early and no stream is freed.
void encode(const vob_oplog_data_t &body, std::string *bytes) {
    char *buffer = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&body, &buffer, &length, &stream), TBS_ST_OK);
    bytes->assign(buffer, length);
    oplog_encode_free(&stream);
}

// The test VOB served from this host, the caller privileged.
class ObFlags : public vobtest::VobSessionTest {
protected:
    // The fixture's VOB options are taken from this override, so subclasses start from these
    // options and change single fields.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        return options;
    }
    // The privileged override lets privileged-only administration calls pass for the caller. The
    // local replica is then made master of the VOB object, because mod-master is refused at a
    // replica that does not master it, as ObFlagsReplicated shows.
    void SetUp() override {
        vobtest::VobSessionTest::SetUp();
        credutl_set_privileged_override(1);
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(master_vob_object(vobh_, local));
    }
};

// Table of setter calls, each paired with the one VOB-object bit it should touch and whether that
// bit should end up set. The remote-privileged setter is inverted: passing 0 sets the BLOCK bit
// and passing 1 clears it.
TEST_F(ObFlags, EachSettingWritesItsBitOfTheVobObject) {
    struct Case {
        const char *name;
        std::function<tbs_status_t(vob_vob_h_t)> call;
        vob_object_flags_t bit;
        bool set;
    };
    const std::vector<Case> cases = {
        {"pc line count on", [](vob_vob_h_t v) { return vob_ob_set_pc_line_count(v, 1); }, OBJ_FLAG_PC_LINE_COUNT, true},
        {"pc line count off", [](vob_vob_h_t v) { return vob_ob_set_pc_line_count(v, 0); }, OBJ_FLAG_PC_LINE_COUNT,
         false},
        {"remote privileged refused",
         [](vob_vob_h_t v) { return vob_ob_set_remote_privileged(v, 0); }, OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED, true},
        {"remote privileged allowed",
         [](vob_vob_h_t v) { return vob_ob_set_remote_privileged(v, 1); }, OBJ_FLAG_BLOCK_REMOTE_PRIVILEGED, false},
        {"atomic checkin on", [](vob_vob_h_t v) { return vob_ob_set_atomic_checkin(v, 1); }, OBJ_FLAG_ENABLE_ATOMIC_CI,
         true},
        {"atomic checkin off", [](vob_vob_h_t v) { return vob_ob_set_atomic_checkin(v, 0); },
         OBJ_FLAG_ENABLE_ATOMIC_CI, false},
        {"srfm on", [](vob_vob_h_t v) { return vob_ob_set_srfm(v, 1); }, OBJ_FLAG_SRFM, true},
        {"srfm off", [](vob_vob_h_t v) { return vob_ob_set_srfm(v, 0); }, OBJ_FLAG_SRFM, false},
        {"mod master", [](vob_vob_h_t v) { return vob_ob_set_mod_master(v); }, OBJ_FLAG_MOD_MASTER, true},
    };
    // Cases run in order on the same VOB, so each "off" case clears a bit that its "on" case just
    // set, rather than clearing a bit that was already clear.
    for (const Case &test : cases) {
        // The flags are read again before every case, so the mask comparison checks only the
        // change made by this one call.
        const vob_object_flags_t before = vob_flags(vobh_);
        ASSERT_EQ(test.call(vobh_), TBS_ST_OK) << test.name;
        const vob_object_flags_t after = vob_flags(vobh_);
        EXPECT_EQ((after & test.bit) != 0, test.set) << test.name;
        // Masking out the case's bit on both sides proves every other flag is unchanged. For
        // example, with bit 0x4 and flags 0x5 before and 0x1 after, both sides mask to 0x1.
        EXPECT_EQ(after & ~test.bit, before & ~test.bit) << test.name << ": other bits kept";
        // Each setter must commit or abandon its own transaction; one left open would hold later
        // database work inside it.
        EXPECT_FALSE(map_db_trans_in_progress(vobh_)) << test.name;
    }
    // The "pc line count off" case ran last for that bit, so the map-level query must follow the
    // database flag back to 0.
    EXPECT_EQ(map_is_pc_line_count(vobh_), 0);
}

// Both writes are read back through the ob_ getters, so the check covers the stored database
// values and not only the status codes.
TEST_F(ObFlags, OwnerAndEvilTwinSettingsReachTheDatabase) {
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    ASSERT_EQ(vob_ob_set_vob_owner_db(vobh_, owner), TBS_ST_OK);
    credutl_sid_credentials_t stored{};
    ASSERT_EQ(ob_get_vob_owner_db(vobh_, &stored), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&stored.user, &owner->user));

    // Arguments 2 and 1 are read back below as enforcement and case_sensitive.
    ASSERT_EQ(vob_ob_evil_twin_set_info(vobh_, 2, 1), TBS_ST_OK);
    vob_evil_twin_info_t settings{};
    ASSERT_EQ(ob_evil_twin_get_info(vobh_, &settings), TBS_ST_OK);
    EXPECT_EQ(settings.enforcement, 2u);
    EXPECT_EQ(settings.case_sensitive, 1);
}

// Replay and repair are each switched on naming exporter 7. Clearing repair while naming exporter
// 8 must fail and leave repair on, so repair can only be cleared under the exporter that set it.
TEST_F(ObFlags, ReplayModeAndRepairModeFollowTheExporter) {
    tbs_oid_t exporter{};
    exporter.bytes[0] = 7;
    ASSERT_EQ(vob_ob_set_replay(vobh_, 1, &exporter), TBS_ST_OK);
    EXPECT_EQ(map_is_replaying(vobh_), 1);
    ASSERT_EQ(vob_ob_set_repair(vobh_, 1, &exporter), TBS_ST_OK);
    EXPECT_EQ(map_is_repairing(vobh_), 1);
    tbs_oid_t other{};
    other.bytes[0] = 8;
    // Messages captures the error output, so the refused call below does not pollute the test log.
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_set_repair(vobh_, 0, &other), TBS_ST_FAILED);
    EXPECT_EQ(map_is_repairing(vobh_), 1);
    // Replay is switched off again so the VOB is not left in replay mode for the fixture's
    // teardown.
    ASSERT_EQ(vob_ob_set_replay(vobh_, 0, nullptr), TBS_ST_OK);
}

// The same privileged local VOB, created at feature level 6.
class ObFlagsLowLevel : public ObFlags {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObFlags::vob_options();
        options.feature_level = 6;
        return options;
    }
};

// At level 6 both the owner write and the evil-twin write are refused with
// TBS_ST_FEATURE_LEVEL_LOW. Each one prints its own operation name and the required level 7.
TEST_F(ObFlagsLowLevel, OwnerAndEvilTwinNeedFeatureLevelSeven) {
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_set_vob_owner_db(vobh_, owner), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(vob_ob_evil_twin_set_info(vobh_, 1, 0), TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_NE(messages.err.find("Operation \"protectvob\" not valid while VOB feature level is less than 7."),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("Operation \"change evil twin detection\" not valid"), std::string::npos)
        << messages.err;
}

// Reads the VOB's current feature level from the map, recording a failure and returning 0 if the
// read fails.
int feature_level(vob_vob_h_t vobh) {
    int level = 0;
    EXPECT_EQ(map_get_feature_level(vobh, &level), TBS_ST_OK);
    return level;
}

using ObFeatureLevel = ObFlags;

TEST_F(ObFeatureLevel, RaisesThatCannotBeAreRefusedWithTheirMessage) {
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    struct Case {
        const char *name;
        int level;
        int skip_family_check;
        const char *message;
    };
    for (const Case &test :
         {Case{"the current level", 9, 1,
               "The new VOB family feature level must be greater than the\ncurrent feature level (9)."},
          Case{"above the highest", 10, 1, "The new VOB family feature level must be no greater than 9."},
          Case{"a replica without a level", 0x7fffffff, 0, "The feature level of at least one replica is unknown"}}) {
        // A fresh capture for each case, so each case's message is looked for only in its own
        // output.
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_raise_feature_level(vobh_, test.level, test.skip_family_check, nullptr), TBS_ST_FAILED)
            << test.name;
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << test.name << ": " << messages.err;
    }
    // None of the refused raises may change the level.
    EXPECT_EQ(feature_level(vobh_), 9);
}

TEST_F(ObFeatureLevel, MinimumClientLevelRangeFollowsTheFeatureLevel) {
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_set_min_client_flevel(vobh_, 4), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Minimum client feature level must be in the range of \"5\" to \"9\"."),
              std::string::npos)
        << messages.err;
    ASSERT_EQ(vob_ob_set_min_client_flevel(vobh_, 6), TBS_ST_OK);
    int level = 0;
    ASSERT_EQ(ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 6);
    // ACLs enforced need clients of level 8; disabled they leave the minimum alone.
    ASSERT_EQ(ob_set_acl_enforcement(vobh_, 1, 0), TBS_ST_OK);
    ASSERT_EQ(ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 6);
    // Enforcement 2 raises the client minimum from 6 to 8, while enforcement 1 left it at 6.
    // Enforcement 4 is refused and the stored value stays 2.
    ASSERT_EQ(ob_set_acl_enforcement(vobh_, 2, 0), TBS_ST_OK);
    ASSERT_EQ(ob_get_min_client_flevel(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(level, 8);
    int acl = 0;
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &acl), TBS_ST_OK);
    EXPECT_EQ(acl, 2);
    EXPECT_EQ(ob_set_acl_enforcement(vobh_, 4, 0), TBS_ST_FAILED);
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &acl), TBS_ST_OK);
    EXPECT_EQ(acl, 2);
}

// The same privileged local VOB, created at feature level 7.
class ObFeatureLevelSeven : public ObFlags {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObFlags::vob_options();
        options.feature_level = 7;
        return options;
    }
};

// The family raise is bounded by the lowest replica level. With the local replica at 7, a raise to
// 8 is refused and reports "the smallest is 7". Once the replica is raised to 8, the same family
// raise succeeds.
TEST_F(ObFeatureLevelSeven, AReplicaBelowTheLevelHoldsTheFamilyBack) {
    ASSERT_EQ(vob_ob_set_min_client_flevel(vobh_, 4), TBS_ST_OK) << "3..9 at level 7";
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // Both replica raises pass 0 and null for their last three arguments, so the replica is raised
    // without extra options.
    ASSERT_EQ(replica_raise_feature_level(vobh_, local, 7, 0, nullptr, nullptr), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_raise_feature_level(vobh_, 8, 0, nullptr), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("(the smallest is 7)."), std::string::npos) << messages.err;
        EXPECT_EQ(feature_level(vobh_), 7);
    }
    ASSERT_EQ(replica_raise_feature_level(vobh_, local, 8, 0, nullptr, nullptr), TBS_ST_OK);
    ASSERT_EQ(vob_ob_raise_feature_level(vobh_, 8, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(feature_level(vobh_), 8);
    int acl = 0;
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &acl), TBS_ST_OK);
    // Raising the family to 8 must not enforce ACLs; enforcement stays at 1.
    EXPECT_EQ(acl, 1) << "a raise to 8 leaves ACLs disabled";
}

// A VOB on schema version 54 at level 6, the highest level that schema allows.
class ObFeatureLevelSchema54 : public ObFlags {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObFlags::vob_options();
        options.schema_version = 54;
        options.feature_level = 6;
        return options;
    }
};

// Even with the family check skipped, level 7 is refused on schema 54. The output names both the
// unsupported schema/level pair and the ceiling of 6.
TEST_F(ObFeatureLevelSchema54, NoLevelAboveSixOnAnOldSchema) {
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_raise_feature_level(vobh_, 7, 1, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Feature level (7) is not supported with VOB schema version (54)."),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.err.find("must be no greater than 6."), std::string::npos) << messages.err;
    EXPECT_EQ(feature_level(vobh_), 6);
}

// A VOB of feature level 1 without the predefined objects of later levels.
class ObFeatureLevelOne : public ObFlags {
protected:
    // Predefined types, the default policy and the predefined states are all left out, so the
    // raise under test has to create what later levels expect.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObFlags::vob_options();
        options.predefined_types = false;
        options.default_policy = false;
        options.predefined_states = false;
        return options;
    }
    // The database switch seeds the VOB at feature level 1.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "1"}}; }
    void SetUp() override {
        ObFlags::SetUp();
        // Stops SetUp if the base SetUp already failed fatally, since vobh_ may then be unusable.
        if (HasFatalFailure()) return;
        // The types a VOB made at level 1 holds.
        vob_event_info_t event{};
        // The current event is fetched from the heap area and passed to the four default-type
        // definitions. It is freed once after all four have used it.
        ASSERT_EQ(event_info_get_curr(vobh_, STG_AREA_HEAP, &event), TBS_ST_OK);
        EXPECT_EQ(eltype_define_default(vobh_, -1, 1, &event), TBS_ST_OK);
        EXPECT_EQ(lbtype_define_default(vobh_, -1, 1, &event), TBS_ST_OK);
        EXPECT_EQ(attype_define_default(vobh_, -1, 1, &event), TBS_ST_OK);
        EXPECT_EQ(hltype_define_default(vobh_, -1, 1, &event), TBS_ST_OK);
        event_info_free(vobh_, &event);
    }
};

// A raise from 1 to 0x7fffffff, skipping the family check, must land at 9. It must also fill the
// listed well-known slots, write the VOB owner to the database (which needs level 7, as
// ObFlagsLowLevel shows), leave ACL enforcement at 1 and set the unrestricted flag.
TEST_F(ObFeatureLevelOne, RaisingToNineMakesTheDefaultsStoresTheOwnerAndDisablesAcls) {
    ASSERT_EQ(feature_level(vobh_), 1);
    ASSERT_EQ(vob_ob_raise_feature_level(vobh_, 0x7fffffff, 1, nullptr), TBS_ST_OK);
    EXPECT_EQ(feature_level(vobh_), 9);
    for (const int index : {80, 81, 9, 10}) {
        tbs_dbid_t holder = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, index, &holder), TBS_ST_OK);
        EXPECT_NE(holder, 0u) << "well-known " << index;
    }
    const credutl_sid_credentials_t *owner = nullptr;
    ASSERT_EQ(map_get_vob_owner(vobh_, &owner), TBS_ST_OK);
    credutl_sid_credentials_t stored{};
    ASSERT_EQ(ob_get_vob_owner_db(vobh_, &stored), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&stored.user, &owner->user));
    int acl = 0;
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &acl), TBS_ST_OK);
    EXPECT_EQ(acl, 1);
    EXPECT_NE(vob_flags(vobh_) & OBJ_FLAG_UNRESTRICTED, 0u);
}

// VOB creation on the stand-ins, from this host, into the stand-ins' home.
class ObCreate : public ObFlags {
protected:
    // Each created VOB's storage lives under the home directory's vobs folder, named by leaf.
    std::string storage(const char *leaf) { return standins().home() + "/vobs/" + leaf; }
    // A replica uuid whose VOB server the location broker knows at stg (the stand-in's broker
    // starts none on demand).
    tbs_uuid_t served_replica(const std::string &stg) {
        // A fresh uuid is registered as a VOB server at stg with the control, so creation can
        // reach a server for the new replica.
        tbs_uuid_t uuid{};
        tbs_uuid_gen(&uuid);
        control().register_server(VOBSVR_PROGRAM, uuid, stg, "vob_server");
        return uuid;
    }
    tbs_status_t create(const std::string &stg, int level = 0x7fffffff, long schema = 0x7fffffff,
                        vob_vob_h_t *out = nullptr) {
        vob_vob_h_t &made = keep();
        const tbs_uuid_t uuid = served_replica(stg);
        const tbs_status_t status = vob_ob_create_fl_schema(stg.c_str(), host_.c_str(), stg.c_str(), nullptr, &uuid, 0,
                                                            0, 0, level, schema, "made by the test", &made);
        if (out != nullptr) *out = made;
        return status;
    }
    // Reads the VOB's replica uuid and checks the registry for it through the uuid overload.
    static bool registered(vob_vob_h_t vobh) {
        tbs_uuid_t uuid{};
        EXPECT_EQ(map_get_replica_uuid(vobh, &uuid), TBS_ST_OK);
        return registered(uuid);
    }
    // True only when the registry lookup in the VOB-object class succeeds. The host name written
    // into the 64-byte buffer is not used.
    static bool registered(const tbs_uuid_t &uuid) {
        char host[64];
        return map_rgy_lookup_replica(&uuid, host, sizeof host, nullptr, 0, nullptr, 0, 1, 0, RGY_CLASS_VOB_OBJECT,
                                      nullptr, 1) == TBS_ST_OK;
    }
};

TEST_F(ObCreate, TheDefaultsMakeALevelNineVobWithAclsEnforced) {
    namespace fs = std::filesystem;
    const std::string stg = storage("made.vbs");
    vob_vob_h_t made = nullptr;
    ASSERT_EQ(create(stg, 0x7fffffff, 80, &made), TBS_ST_OK);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(feature_level(made), 9);
    int acl = 0;
    ASSERT_EQ(map_get_acl_enforcement(made, &acl), TBS_ST_OK);
    EXPECT_EQ(acl, 2);
    int min_client = 0;
    ASSERT_EQ(ob_get_min_client_flevel(made, &min_client), TBS_ST_OK);
    EXPECT_EQ(min_client, 8);
    EXPECT_TRUE(registered(made));
    EXPECT_NE(vob_flags(made) & OBJ_FLAG_PC_LINE_COUNT, 0u);
    // Each listed leaf must exist under the storage directory after a successful creation.
    for (const char *leaf : {"s/sdft", "d/ddft", "c/cdft", "admin", "vob_oid", "replica_uuid", "identity.sd"}) {
        EXPECT_TRUE(fs::exists(stg + "/" + leaf)) << leaf;
    }
    const fs::perms logs = fs::status(stg + "/db/logs").permissions();
    // Only the permission bits are compared, so special bits such as setgid on the logs directory
    // do not affect the result.
    EXPECT_EQ(logs & fs::perms::all, fs::perms(0755));
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    ASSERT_EQ(map_get_wk_obj(made, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(made, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // The new VOB object is mastered by the new VOB's own local replica.
    ASSERT_EQ(obj_get_master(made, vob_object, 1, &master), TBS_ST_OK);
    EXPECT_EQ(master, local);
    // Every listed well-known slot must hold an object after creation.
    for (const int index : {14, 15, 16, 17, 20, 80, 81}) {
        tbs_dbid_t holder = 0;
        ASSERT_EQ(map_get_wk_obj(made, index, &holder), TBS_ST_OK);
        EXPECT_NE(holder, 0u) << "well-known " << index;
    }
    // The new VOB takes the flag writes like any other.
    ASSERT_EQ(vob_ob_set_pc_line_count(made, 0), TBS_ST_OK);
    EXPECT_EQ(vob_flags(made) & OBJ_FLAG_PC_LINE_COUNT, 0u);
    // Its registry entry is rewritten with the replication attribute, and without it again.
    tbs_uuid_t uuid{};
    ASSERT_EQ(map_get_replica_uuid(made, &uuid), TBS_ST_OK);
    // The attribute is written first with replication on, then off. The registry string reads
    // "replicated" only on the first pass, and the replica stays registered after both rewrites.
    for (const int replicated : {1, 0}) {
        ASSERT_EQ(vob_ob_update_vob_rgy_replicated_attr(made, nullptr, replicated, 0), TBS_ST_OK);
        char attributes[256] = "";
        const tbs_status_t read = rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, RGY_ITEM_REPLICA_UUID, &uuid,
                                                        RGY_ITEM_ATTRIBUTES, sizeof attributes, attributes);
        EXPECT_EQ(read == TBS_ST_OK && std::string(attributes) == "replicated", replicated == 1) << attributes;
        EXPECT_TRUE(registered(made));
    }
}

// Every case fails inside vob_ob_create_fl_schema_int before anything is made: the handle stays
// null, the storage directory is absent and the database program sees no 374 call. A null replica
// uuid is passed because no case gets far enough to need one.
TEST_F(ObCreate, RefusedCreationsLeaveNothingBehind) {
    namespace fs = std::filesystem;
    struct Case {
        const char *name;
        int micro;
        int level;
        long schema;
        const char *message;
    };
    for (const Case &test :
         {Case{"micro replica", 1, 0x7fffffff, 0x7fffffff, "Micro mkreplica not supported on WINDOWS"},
          Case{"level too low", 0, 4, 0x7fffffff, "The specified creation feature level (4) is invalid"},
          Case{"level too high", 0, 10, 0x7fffffff, "(it must be\nbetween 5 and 9)."},
          Case{"level 7 on schema 54", 0, 7, 54,
               "Unable to create VOB. Feature level (7) is not supported with VOB schema version (54)."},
          Case{"an unknown schema", 0, 0x7fffffff, 81, "Specifed VOB schema version (81) is not supported on host"}}) {
        // The same storage name is reused by every case, which works only because no case creates
        // it.
        const std::string stg = storage("refused.vbs");
        hvtest::Messages messages;
        vob_vob_h_t &made = keep();
        // Call counts are reset for each case, so the zero check below belongs to this case alone.
        control().reset_calls();
        EXPECT_EQ(vob_ob_create_fl_schema_int(stg.c_str(), host_.c_str(), stg.c_str(), nullptr, nullptr, 0, test.micro,
                                              0, 0, test.level, test.schema, nullptr, &made),
                  TBS_ST_FAILED)
            << test.name;
        EXPECT_EQ(made, nullptr) << test.name;
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << test.name << ": " << messages.err;
        EXPECT_FALSE(fs::exists(stg)) << test.name;
        EXPECT_EQ(control().calls(DB_PROGRAM, 374), 0u) << test.name;
    }
}

// The test VOB seeded as a VOB of the parameter's type.
class ObCreateSeeded : public ObCreate, public ::testing::WithParamInterface<int> {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ObCreate::vob_options();
        options.vob_type = GetParam();
        return options;
    }
};

// A seeded VOB starts as a created VOB of its type: the VOB object predefined, the process-VOB
// flags of the type, the same VOB type read back. (Creation marks a process VOB with
// ob_set_pvob_type once its objects are made; the predefined objects of a process VOB need
// type managers that the stand-ins lack, so the created VOB is ordinary and marked here.)
TEST_P(ObCreateSeeded, TheVobObjectIsFlaggedAsCreationFlagsIt) {
    vob_vob_h_t made = nullptr;
    ASSERT_EQ(create(storage("typed.vbs"), 0x7fffffff, 0x7fffffff, &made), TBS_ST_OK);
    // Type 0 is an ordinary VOB and needs no marking; types 1 and 2 are marked on the created VOB
    // here.
    if (GetParam() != 0) ASSERT_EQ(ob_set_pvob_type(GetParam(), made), TBS_ST_OK);
    constexpr vob_object_flags_t kCreationFlags = OBJ_FLAG_PREDEFINED | OBJ_FLAG_PROCESS_VOB | OBJ_FLAG_SUM;
    EXPECT_NE(vob_flags(made) & OBJ_FLAG_PREDEFINED, 0u);
    // Only the predefined, process-VOB and sum bits are compared, since other flags may differ
    // between a seeded and a created VOB.
    EXPECT_EQ(vob_flags(vobh_) & kCreationFlags, vob_flags(made) & kCreationFlags);
    int seeded_type = -1;
    int created_type = -1;
    ASSERT_EQ(map_get_vob_type(vobh_, &seeded_type), TBS_ST_OK);
    ASSERT_EQ(map_get_vob_type(made, &created_type), TBS_ST_OK);
    EXPECT_EQ(created_type, GetParam());
    EXPECT_EQ(seeded_type, created_type);
}

// Runs the seeded test once for each VOB type 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(VobTypes, ObCreateSeeded, ::testing::Values(0, 1, 2));

// A storage pathname inside a mounted VOB.
class ObCreateInVob : public vobtest::ResolvePaths {};

// The path check runs first: the handle stays null, the directory is never created and the
// database program records no 374 call, the call the undo test reads as the database being made.
TEST_F(ObCreateInVob, AStorageInsideAVobIsRefusedBeforeAnythingIsMade) {
    const std::string stg = root_ + "/inner.vbs";
    vob_vob_h_t &made = keep();
    control().reset_calls();
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_create_fl(stg.c_str(), host_.c_str(), stg.c_str(), nullptr, nullptr, 0, 0, 0, 0x7fffffff, nullptr,
                               &made),
              TBS_ST_FAILED);
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(messages.err.find("Can't create versioned object base in another VOB: \"" + stg + "\"."),
              std::string::npos)
        << messages.err;
    EXPECT_FALSE(std::filesystem::exists(stg));
    EXPECT_EQ(control().calls(DB_PROGRAM, 374), 0u);
}

// A failure after the database was made: the caller neither privileged nor the VOB owner,
// so setting the new VOB's ACL enforcement is refused.
class ObCreateUndo : public ObCreate {
protected:
    // The VOB server's owner is set to a different user than the caller, so once privilege is
    // dropped the caller is not the owner.
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.owner", "54321"}}; }
};

TEST_F(ObCreateUndo, AFailureAfterTheDatabaseUndoesEverything) {
    namespace fs = std::filesystem;
    // Privilege is removed so the ACL-enforcement step on the new VOB is refused after its
    // database exists, which drives the undo path.
    credutl_set_privileged_override(0);
    // The files under a directory (none when it is missing).
    const auto files_under = [](const std::string &dir) {
        int files = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file()) ++files;
        }
        return files;
    };
    struct Case {
        const char *name;
        std::string stg;
        std::string host_path;  // the storage as the database server's host names it
    };
    // The host's pathname elsewhere: the database and the server-made directories are there,
    // so that the protection of the logs directory through the storage pathname fails after
    // the database was made, and only a deletion under the host's pathname reaches it.
    for (const Case &test : {Case{"host pathname the storage's", storage("undone.vbs"), storage("undone.vbs")},
                             Case{"host pathname elsewhere", storage("local.vbs"), storage("host/local.vbs")}}) {
        // The VOB server serves the storage under the host's pathname.
        if (test.host_path != test.stg) fs::create_directories(test.host_path);
        const tbs_uuid_t replica_uuid = served_replica(test.host_path);
        vob_vob_h_t &made = keep();
        control().reset_calls();
        {
            hvtest::Messages messages;
            // The public call takes the host's pathname as this process's on the server's own
            // host: only the inner call keeps them apart.
            EXPECT_NE(ob_create(test.stg.c_str(), host_.c_str(), test.host_path.c_str(), nullptr, &replica_uuid, 0, 0,
                                0, 0, 0x7fffffff, 0x7fffffff, nullptr, &made),
                      TBS_ST_OK)
                << test.name;
            EXPECT_EQ(messages.err.find("Unable to delete versioned object base database"), std::string::npos)
                << test.name << ": " << messages.err;
        }
        EXPECT_EQ(made, nullptr) << test.name;
        // One 374 call and one call 2 together show the database was made and then deleted exactly
        // once, not retried.
        EXPECT_EQ(control().calls(DB_PROGRAM, 374), 1u) << test.name << ": the database was made";
        EXPECT_EQ(control().calls(DB_PROGRAM, 2), 1u) << test.name << ": and deleted once";
        // After the undo nothing may remain: no storage directory, no files under the host's db
        // directory, no registry entry and no cached vobinfo for the replica uuid.
        EXPECT_FALSE(fs::exists(test.stg)) << test.name;
        EXPECT_EQ(files_under(test.host_path + "/db"), 0) << test.name;
        EXPECT_FALSE(registered(replica_uuid)) << test.name;
        EXPECT_EQ(map_find_vobinfo_by_replica(&replica_uuid), nullptr) << test.name;
    }
}

// A database server too old to tell its schema versions.
class ObCreateOldServer : public ObCreate {
protected:
    // The database switch makes the server behave as one that cannot report its schema versions.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

// With such a server the default schema, shown in the message as 80, and an explicit 80 are
// refused before the storage is made. Schema 54 is accepted, and the VOB comes out at level 5 even
// though 9 was asked.
TEST_F(ObCreateOldServer, OnlySchema54AtLevelFive) {
    struct Case {
        const char *name;
        int level;
        long schema;
        const char *message;
    };
    for (const Case &test :
         {Case{"the default schema", 0x7fffffff, 0x7fffffff, "Specifed VOB schema version (80) is not supported on host"},
          Case{"schema 80", 7, 80, "Specifed VOB schema version (80) is not supported on host"}}) {
        hvtest::Messages messages;
        EXPECT_EQ(create(storage("old.vbs"), test.level, test.schema), TBS_ST_FAILED) << test.name;
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << test.name << ": " << messages.err;
        EXPECT_FALSE(std::filesystem::exists(storage("old.vbs"))) << test.name;
    }
    // Schema 54 it makes, at level 5 whatever level was asked.
    vob_vob_h_t made = nullptr;
    {
        hvtest::Messages messages;
        ASSERT_EQ(create(storage("old.vbs"), 9, 54, &made), TBS_ST_OK);
    }
    EXPECT_EQ(feature_level(made), 5);
    long schema = 0;
    long second = 0;
    // The second schema value is read but not checked; only the primary version must be 54.
    ASSERT_EQ(ob_get_schema_version(made, &schema, &second), TBS_ST_OK);
    EXPECT_EQ(schema, 54);
}

// The two replicas of a replicated VOB: the original writes, the second replays.
class ObFlagsReplicated : public oplogtest::TwoReplicaTest {
protected:
    // The two-replica fixture, with the VOB served from this host.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = oplogtest::TwoReplicaTest::vob_options();
        options.local = true;
        return options;
    }
    void SetUp() override {
        oplogtest::TwoReplicaTest::SetUp();
        if (HasFatalFailure()) return;
        // origin_ is the original replica's dbid as known inside the second replica's database,
        // found through the original's replica oid.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &second_local_), TBS_ST_OK);
        ASSERT_NO_FATAL_FAILURE(master_vob_object(original_, original_local_));
        // The second replica's VOB object is mastered by the original, so the second does not
        // master it, which the mod-master test relies on.
        ASSERT_NO_FATAL_FAILURE(master_vob_object(second_, origin_));
    }

    // The last entry of the original replica's log.
    void last_entry(oplogtest::ReceivedEntry *out) {
        // Reads the original's whole log and keeps its final entry, the one the last write
        // produced.
        std::vector<oplogtest::ReceivedEntry> log;
        ASSERT_NO_FATAL_FAILURE(oplogtest::read_log(host_, replica(0), &log));
        ASSERT_FALSE(log.empty());
        *out = log.back();
    }
    // The second replica replays what the original exports, having applied its entries up
    // to id.
    void applied_up_to(vob_oplog_id_t id) {
        // Turns on replay at the second replica naming the original as exporter. It then records
        // id as the last entry applied from origin_, so id + 1 is the next entry the second
        // accepts.
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
        const vob_epoch_row_entry_t entry{origin_, id};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, second_local_, &entry, 0), TBS_ST_OK);
    }
    std::size_t second_log_size() {
        std::vector<oplogtest::ReceivedEntry> log;
        // The read's status is not checked; a failed read returns the size of whatever entries
        // were collected.
        oplogtest::read_log(host_, replica(1), &log);
        return log.size();
    }

    // A received entry whose id was applied already answers 1027; one beyond the next id is
    // a gap: message 65 and 1001. Neither is appended.
    void expect_sequence_refused(oplogtest::ReceivedEntry sent,
                                 const std::function<tbs_status_t(const vob_oplog_entry_t *)> &replay) {
        // sent is taken by value, so changing its oplog_id does not alter the caller's entry. Each
        // case first resets the applied id to id, so both cases start from the same state.
        const vob_oplog_id_t id = sent.oplog_id;
        const std::size_t before = second_log_size();
        struct Case {
            const char *name;
            vob_oplog_id_t entry_id;
            tbs_status_t status;
            const char *message;
        };
        // An empty expected message matches any output, so for the repeated id only the status is
        // checked.
        for (const Case &test : {Case{"the last id again", id, TBS_ST_OPLOG_APPLIED, ""},
                                 Case{"a gap", id + 2, TBS_ST_FAILED, "Nonsequential oplog ids detected"}}) {
            ASSERT_NO_FATAL_FAILURE(applied_up_to(id));
            sent.oplog_id = test.entry_id;
            hvtest::Messages messages;
            EXPECT_EQ(replay(sent.entry()), test.status) << test.name;
            EXPECT_NE(messages.err.find(test.message), std::string::npos) << test.name << ": " << messages.err;
        }
        // Neither refused entry may be appended to the second replica's log.
        EXPECT_EQ(second_log_size(), before);
    }

    void TearDown() override {
        // Replay mode is turned off before the base teardown, so a test that failed while
        // replaying does not leave the second replica in replay mode.
        if (second_ != nullptr) map_set_replay(second_, 0, nullptr);
        oplogtest::TwoReplicaTest::TearDown();
    }

    tbs_dbid_t origin_ = 0;
    tbs_dbid_t second_local_ = 0;
};

// Replication is already on for the replicated pair. Turning it off is refused while the second
// replica exists, and the flag stays set.
TEST_F(ObFlagsReplicated, ReplicationStaysOnWhileASiblingLives) {
    ASSERT_EQ(vob_ob_set_replication(original_, 1), TBS_ST_OK) << "already on";
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_set_replication(original_, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Can't turn off replication -- other replicas still exist."), std::string::npos)
        << messages.err;
    EXPECT_NE(vob_flags(original_) & OBJ_FLAG_REPLICATED, 0u);
}

// The second replica's VOB object is mastered by the original. Outside replay, setting mod-master
// there is refused and the bit stays clear. In replay, as an applied entry from the master would
// be, the same call succeeds and the bit stays set after replay ends.
TEST_F(ObFlagsReplicated, ModMasterOnlyWhereTheVobObjectIsMasteredOrInReplay) {
    tbs_dbid_t vob_object = 0;
    ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
    tbs_dbid_t master = 0;
    ASSERT_EQ(obj_get_master(second_, vob_object, 0, &master), TBS_ST_OK);
    ASSERT_NE(master, second_local_) << "the fixture's second replica does not master the VOB object";
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_set_mod_master(second_), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Must enable modmaster property at the replica which masters the VOB object."),
                  std::string::npos)
            << messages.err;
        EXPECT_EQ(vob_flags(second_) & OBJ_FLAG_MOD_MASTER, 0u);
    }
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    EXPECT_EQ(vob_ob_set_mod_master(second_), TBS_ST_OK);
    ASSERT_EQ(map_set_replay(second_, 0, nullptr), TBS_ST_OK);
    EXPECT_NE(vob_flags(second_) & OBJ_FLAG_MOD_MASTER, 0u);
}

// The evil-twin write is logged at the original as a PROTECTVOB entry. Setting the applied id to
// one less makes that entry the next one the second expects, so replaying it applies the settings
// and appends exactly one entry to the second's log.
TEST_F(ObFlagsReplicated, EvilTwinSettingsAreLoggedAndReplayedOnceInSequence) {
    ASSERT_EQ(vob_ob_evil_twin_set_info(original_, 2, 1), TBS_ST_OK);
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(last_entry(&sent));
    ASSERT_EQ(sent.op, VOB_OPLOG_OP_PROTECTVOB);
    ASSERT_NO_FATAL_FAILURE(applied_up_to(sent.oplog_id - 1));
    const std::size_t before = second_log_size();
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(sent.entry()), nullptr, nullptr),
              TBS_ST_OK);
    vob_evil_twin_info_t settings{};
    ASSERT_EQ(ob_evil_twin_get_info(second_, &settings), TBS_ST_OK);
    EXPECT_EQ(settings.enforcement, 2u);
    EXPECT_EQ(settings.case_sensitive, 1);
    EXPECT_EQ(second_log_size(), before + 1);

    // The direct call passes the received entry, so the same sequence checks apply. Its 0, 0
    // values do not matter for the refused cases.
    ASSERT_NO_FATAL_FAILURE(expect_sequence_refused(sent, [&](const vob_oplog_entry_t *entry) {
        return ob_evil_twin_set_info(second_, 0, 0, entry);
    }));
    EXPECT_EQ(second_log_size(), before + 1);
}

TEST_F(ObFlagsReplicated, AFamilyRaiseIsLoggedAndReplayedOnceInSequence) {
    // Both replicas stand at level 8 here; the stand-in's default is 9.
    for (vob_vob_h_t vobh : {original_, second_}) {
        // Both replicas are lowered to level 8, in the database and in the map, so a family raise
        // to 9 has something to do and passes the lowest-replica check.
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_ob_raise_feature_level(token, 8), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        map_raise_feature_level(vobh, 8);
    }
    // The family raise is logged with an event. Replaying it at the second, after marking its
    // predecessor applied, brings the second to level 9.
    ASSERT_EQ(vob_ob_raise_feature_level(original_, 9, 1, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(last_entry(&sent));
    ASSERT_EQ(sent.op, VOB_OPLOG_OP_RAISE_FAMILY_FEATURE_LEVEL);
    EXPECT_TRUE(sent.has_event);
    ASSERT_NO_FATAL_FAILURE(applied_up_to(sent.oplog_id - 1));
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(sent.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(feature_level(second_), 9);
    ASSERT_NO_FATAL_FAILURE(expect_sequence_refused(sent, [&](const vob_oplog_entry_t *entry) {
        // The direct raise passes the received entry, so the replayed-id and gap cases go through
        // the same sequence checks.
        return ob_raise_feature_level(second_, 0, 0, nullptr, entry);
    }));
}

TEST_F(ObFlagsReplicated, AReplayedEntryOfAnotherFamilyOrCodeChangesNothing) {
    ASSERT_EQ(vob_ob_evil_twin_set_info(original_, 2, 1), TBS_ST_OK);
    oplogtest::ReceivedEntry sent;
    ASSERT_NO_FATAL_FAILURE(last_entry(&sent));
    const std::size_t before = second_log_size();

    // Another VOB family: skipped with 0, not appended.
    vob_oplog_data_t body{};
    // A PROTECTVOB body naming a different VOB oid, with enforcement 3 that would be visible if
    // applied. Encoding it into a copy of the logged entry keeps the entry's id and other fields.
    body.op = VOB_OPLOG_OP_PROTECTVOB;
    body.body.protectvob.vob_oid.bytes[0] = 0x5a;
    body.body.protectvob.evil_twin_enforcement_level = 3;
    oplogtest::ReceivedEntry foreign = sent;
    ASSERT_NO_FATAL_FAILURE(encode(body, &foreign.body));
    ASSERT_NO_FATAL_FAILURE(applied_up_to(sent.oplog_id - 1));
    // An entry for another family returns OK but is skipped: the log does not grow and, as the
    // last check shows, enforcement 3 is never stored.
    EXPECT_EQ(ob_evil_twin_set_info(second_, 0, 0, foreign.entry()), TBS_ST_OK);
    EXPECT_EQ(second_log_size(), before);

    // A body of another code under this write: refused.
    vob_oplog_data_t other{};
    // An RMDOMAIN body under the evil-twin entry is rejected with TBS_ST_INVALID_ARG and is not
    // appended.
    other.op = VOB_OPLOG_OP_RMDOMAIN;
    oplogtest::ReceivedEntry miscoded = sent;
    ASSERT_NO_FATAL_FAILURE(encode(other, &miscoded.body));
    hvtest::Messages messages;
    EXPECT_EQ(ob_evil_twin_set_info(second_, 0, 0, miscoded.entry()), TBS_ST_INVALID_ARG);
    EXPECT_EQ(second_log_size(), before);
    vob_evil_twin_info_t settings{};
    ASSERT_EQ(ob_evil_twin_get_info(second_, &settings), TBS_ST_OK);
    // Neither entry applied its values, so the enforcement stored at the second is not the foreign
    // entry's 3.
    EXPECT_NE(settings.enforcement, 3u);
}

}  // namespace
