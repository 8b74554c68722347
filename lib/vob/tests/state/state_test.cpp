// States and state types: the kind of a state, the reads over the states of a type, the
// creations made live and replayed at another replica, the predefined objects of a new VOB,
// and the type writes they stand on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "event_comments.h"
#include "live_write_test.h"
#include "vob_standin_test.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/state.h"
#include "vobstorlib/sttype.h"
#include "vobstorlib/type.h"

namespace {

// Procedure on DB_PROGRAM whose calls are counted to check how many entries a replay appends.
constexpr u_int kAppend = 230;
// Procedure into which a fault is injected to make a state removal fail part-way through a type's
// deletion.
constexpr u_int kObjDelete = 47;

using vobtest::error_output;
using vobtest::event_comments;

// Helpers shared by the state fixtures: each takes the VOB handle to use, so the replicated tests
// can write at one replica and read at the other.
class StateBase : public vobtest::LiveWriteTest {
protected:
    tbs_dbid_t wk(vob_vob_h_t vobh, int index) {
        tbs_dbid_t dbid = 0;
        // A failed lookup is reported with the index that was asked for, and 0 is returned.
        EXPECT_EQ(map_get_wk_obj(vobh, index, &dbid), TBS_ST_OK) << index;
        return dbid;
    }
    // Makes a non-root type (the third argument is 0) with unshared mastership under the given
    // supertype.
    tbs_dbid_t make_sttype(vob_vob_h_t vobh, const char *name, tbs_dbid_t supertype) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(sttype_create(vobh, name, 0, supertype, TYPE_MASTER_UNSHARED, &event_, nullptr, &made), TBS_ST_OK)
            << name;
        return made;
    }
    tbs_dbid_t make_state(vob_vob_h_t vobh, const char *name, tbs_dbid_t sttype) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(state_create(vobh, name, sttype, &event_, nullptr, &made), TBS_ST_OK) << name;
        return made;
    }
    std::string name_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
        char name[256] = "";
        EXPECT_EQ(map_obj_get_name(vobh, dbid, sizeof name, name), TBS_ST_OK);
        return name;
    }
    // Existence is read as the object still having an oid; error output is captured so the lookup
    // of a deleted object prints nothing.
    bool exists(vob_vob_h_t vobh, tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        hvtest::Messages quiet;
        return map_obj_get_oid(vobh, dbid, &oid) == TBS_ST_OK;
    }
    // True when any event comment of the object contains text as a substring.
    bool has_comment(vob_vob_h_t vobh, tbs_dbid_t object, const std::string &text) {
        for (const std::string &comment : event_comments(vobh, object)) {
            if (comment.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }
    // Objects created so far, by either creation procedure.
    std::uint32_t creations() { return db_calls(334) + db_calls(367); }
};

// A process VOB, not replicated.
class State : public StateBase {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 1;
        return options;
    }
    void SetUp() override {
        StateBase::SetUp();
        vobh_ = open("/vobs/test");
    }
    vob_vob_h_t vobh_ = nullptr;
};

TEST_F(State, CreationsRefuseMissingArgumentsAndTakenNames) {
    // Preset to 7 so each refusal below is seen to clear the output to 0.
    tbs_dbid_t made = 7;
    {
        hvtest::Messages messages;
        // Only a root may lack a supertype.
        EXPECT_EQ(sttype_create(vobh_, "loose", 0, 0, TYPE_MASTER_SHARED, &event_, nullptr, &made),
                  TBS_ST_INVALID_ARG);
        EXPECT_EQ(made, 0u);
        EXPECT_EQ(state_create(vobh_, "s", 0, &event_, nullptr, &made), TBS_ST_INVALID_ARG);
    }
    const std::uint32_t made_before = creations();
    hvtest::Messages messages;
    made = 7;
    // "Ready" is already taken by a predefined state, so this creation fails.
    EXPECT_EQ(state_create(vobh_, "Ready", wk(vobh_, STATE_KIND_READY), &event_, nullptr, &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    // "ready" is already a predefined state type name.
    EXPECT_EQ(sttype_create(vobh_, "ready", 0, wk(vobh_, STATE_KIND_WAITING), TYPE_MASTER_SHARED, &event_, nullptr,
                            &made),
              TBS_ST_FAILED);
    // A name with a space is refused even for a root type.
    EXPECT_EQ(sttype_create(vobh_, "bad name", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &made), TBS_ST_FAILED);
    // Neither creation procedure was called by any of the refused creations.
    EXPECT_EQ(creations(), made_before) << "nothing created";
    EXPECT_FALSE(messages.err.empty());
}

TEST_F(State, StatesOfATypeInBatchesAndTheExistenceTest) {
    const tbs_dbid_t sttype = make_sttype(vobh_, "queued", wk(vobh_, STATE_KIND_READY));
    // Preset to 1 so the first read proves it sets 0 for a type with no states.
    int exist = 1;
    ASSERT_EQ(sttype_states_exist(vobh_, sttype, &exist), TBS_ST_OK);
    EXPECT_EQ(exist, 0);
    std::vector<tbs_dbid_t> made;
    for (int i = 0; i < 5; ++i) made.push_back(make_state(vobh_, ("q" + std::to_string(i)).c_str(), sttype));
    ASSERT_EQ(sttype_states_exist(vobh_, sttype, &exist), TBS_ST_OK);
    EXPECT_EQ(exist, 1);

    ob_cursor_t *cursor = nullptr;
    std::vector<tbs_dbid_t> seen;
    std::vector<int> batches;
    // Batches of at most 2 over 5 states give 2, 2, 1, and then a last call that returns 0 and
    // clears the cursor, which is what ends the loop.
    do {
        tbs_dbid_t states[2] = {};
        int count = -1;
        ASSERT_EQ(sttype_next_objs(vobh_, sttype, &cursor, 2, states, &count), TBS_ST_OK);
        batches.push_back(count);
        seen.insert(seen.end(), states, states + count);
    } while (cursor != nullptr);
    EXPECT_EQ(batches, (std::vector<int>{2, 2, 1, 0}));
    // Only seen is sorted, so the comparison also holds made to be in increasing dbid order, the
    // order the states were created in.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, made);
}

TEST_F(State, TypeWritesKeepTheChainAndMastershipSound) {
    const tbs_dbid_t upper = make_sttype(vobh_, "upper", wk(vobh_, STATE_KIND_ACTIVE));
    const tbs_dbid_t lower = make_sttype(vobh_, "lower", upper);
    tbs_dbid_t root = 0;
    ASSERT_EQ(type_get_root_type(vobh_, lower, &root), TBS_ST_OK);
    EXPECT_EQ(root, wk(vobh_, STATE_KIND_ACTIVE));
    ASSERT_EQ(type_get_root_type(vobh_, root, &root), TBS_ST_OK);
    EXPECT_EQ(root, wk(vobh_, STATE_KIND_ACTIVE)) << "a root is its own root";
    {
        hvtest::Messages messages;
        // upper above lower: making lower the supertype of upper would close a loop, as would
        // making upper its own supertype.
        EXPECT_EQ(type_set_supertype(vobh_, upper, lower), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Type definition would result in circular supertypes.\n"));
        EXPECT_EQ(type_set_supertype(vobh_, upper, upper), TBS_ST_FAILED);
    }
    tbs_dbid_t super = 0;
    ASSERT_EQ(type_get_supertype(vobh_, upper, &super), TBS_ST_OK);
    EXPECT_EQ(super, wk(vobh_, STATE_KIND_ACTIVE)) << "the refused change left the chain";

    int kind = 0;
    ASSERT_EQ(type_get_master_kind(vobh_, lower, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);
    // 3 is outside the master kinds and is refused as an argument.
    EXPECT_EQ(type_set_master_kind(vobh_, lower, 3), TBS_ST_INVALID_ARG);
    ASSERT_EQ(type_set_master_kind(vobh_, lower, TYPE_MASTER_SHARED), TBS_ST_OK);
    vob_object_flags_t flags = 0;
    ASSERT_EQ(map_obj_get_flags(vobh_, lower, &flags), TBS_ST_OK);
    // After the change to shared, bit 0x80 of the object's flags is set.
    EXPECT_NE(flags & 0x80u, 0u);
    hvtest::Messages messages;
    // The change back to unshared is refused, and the kind stays shared.
    EXPECT_EQ(type_set_master_kind(vobh_, lower, TYPE_MASTER_UNSHARED), TBS_ST_FAILED);
    EXPECT_EQ(messages.err, error_output("Type cannot be changed from shared to unshared mastership.\n"));
    ASSERT_EQ(type_get_master_kind(vobh_, lower, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_SHARED);
}

TEST_F(State, RedefinitionMovesTheTypeOrChangesNothing) {
    const tbs_dbid_t moving = make_sttype(vobh_, "moving", wk(vobh_, STATE_KIND_ACTIVE));
    const tbs_dbid_t below = make_sttype(vobh_, "below", moving);
    // Moving "moving" under the ready root also moves "below", whose root follows its supertype.
    ASSERT_EQ(sttype_redefine(vobh_, moving, wk(vobh_, STATE_KIND_READY), TYPE_MASTER_SHARED, &event_, nullptr),
              TBS_ST_OK);
    tbs_dbid_t root = 0;
    ASSERT_EQ(type_get_root_type(vobh_, below, &root), TBS_ST_OK);
    EXPECT_EQ(root, wk(vobh_, STATE_KIND_READY));
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(vobh_, moving, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_SHARED);
    EXPECT_TRUE(has_comment(vobh_, moving, "Changed definition of type."));

    // The kind is set before the supertype: a refused supertype must take the kind back too.
    const tbs_dbid_t kept = make_sttype(vobh_, "kept", wk(vobh_, STATE_KIND_ACTIVE));
    const tbs_dbid_t under_kept = make_sttype(vobh_, "under_kept", kept);
    {
        hvtest::Messages messages;
        // "under_kept" is below "kept", so it cannot become its supertype; a supertype of 0 is
        // refused as an argument.
        EXPECT_EQ(sttype_redefine(vobh_, kept, under_kept, TYPE_MASTER_SHARED, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Type definition would result in circular supertypes.\n"));
        EXPECT_EQ(sttype_redefine(vobh_, kept, 0, TYPE_MASTER_SHARED, &event_, nullptr), TBS_ST_INVALID_ARG);
    }
    // Both refused redefinitions left the unshared kind and the old supertype in place.
    ASSERT_EQ(type_get_master_kind(vobh_, kept, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);
    tbs_dbid_t super = 0;
    ASSERT_EQ(type_get_supertype(vobh_, kept, &super), TBS_ST_OK);
    EXPECT_EQ(super, wk(vobh_, STATE_KIND_ACTIVE));
}

TEST_F(State, DeletionNeedsTheTypeClearOfStates) {
    const tbs_dbid_t doomed = make_sttype(vobh_, "doomed", wk(vobh_, STATE_KIND_READY));
    const tbs_dbid_t states[] = {make_state(vobh_, "d1", doomed), make_state(vobh_, "d2", doomed)};
    {
        hvtest::Messages messages;
        // Flag 0 refuses while the type has states; flag 1 removes the type together with both of
        // them.
        EXPECT_EQ(sttype_delete(vobh_, doomed, 0, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("There are states of type \"doomed\".\n"));
    }
    EXPECT_TRUE(exists(vobh_, doomed));
    ASSERT_EQ(sttype_delete(vobh_, doomed, 1, &event_, nullptr), TBS_ST_OK);
    EXPECT_FALSE(exists(vobh_, doomed));
    for (const tbs_dbid_t state : states) EXPECT_FALSE(exists(vobh_, state));
    // The destruction comments land on the VOB object, one for the states and one for the type.
    const tbs_dbid_t vob_object = wk(vobh_, MAP_WKOBJ_VOB);
    EXPECT_TRUE(has_comment(vobh_, vob_object, "Destroyed state \""));
    EXPECT_TRUE(has_comment(vobh_, vob_object, "Destroyed state type \"doomed\"."));

    // A trigger type restricted to the type keeps it.
    const tbs_dbid_t guarded = make_sttype(vobh_, "guarded", wk(vobh_, STATE_KIND_READY));
    db_db_h_t token = nullptr;
    // The trigger type is made straight in the database inside a transaction, with both the
    // current and the legacy info restricted to "guarded".
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t trtype = 0;
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_TRIGGER_TYPE, "GUARD", 0, 0, nullptr, &trtype), DB_OK);
    // The restriction lives on the stack; the info structures only point at it during the two set
    // calls.
    vob_trtype_restriction_t restriction{VOB_MTYPE_STATE_TYPE, guarded};
    vob_trtype_info_t restricted{};
    restricted.kind = 1;
    restricted.trclass = 1;
    restricted.restriction_count = 1;
    restricted.restrictions = &restriction;
    vob_trtype_legacy_info_t legacy{};
    legacy.kind = 1;
    legacy.trclass = 1;
    legacy.restriction_count = 1;
    legacy.restrictions = &restriction;
    EXPECT_EQ(db_trtype_set_info(token, trtype, &restricted), DB_OK);
    EXPECT_EQ(db_trtype_legacy_set_info(token, trtype, &legacy), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // Even with the state flag set, the reference in the restriction lists keeps the type.
        EXPECT_EQ(sttype_delete(vobh_, guarded, 1, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("Can't delete state type \"guarded\" because of references to it in "
                                             "trigger type restriction lists.\n"));
    }
    EXPECT_TRUE(exists(vobh_, guarded));

    // Without states the flag is not needed on a VOB that is not replicated.
    const tbs_dbid_t empty = make_sttype(vobh_, "empty", wk(vobh_, STATE_KIND_READY));
    ASSERT_EQ(sttype_delete(vobh_, empty, 0, &event_, nullptr), TBS_ST_OK);
    EXPECT_FALSE(exists(vobh_, empty));
    // A type of 0 is refused as an argument.
    EXPECT_EQ(sttype_delete_states(vobh_, 0, &event_), TBS_ST_INVALID_ARG);
}

// A VOB being created: none of the predefined state types and states yet.
class StateDefaults : public StateBase {
protected:
    // The VOB is opened with no predefined state types or states, so the tests can create them.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.vob_type = 1;
        options.predefined_states = false;
        return options;
    }
    void SetUp() override {
        StateBase::SetUp();
        vobh_ = open("/vobs/test");
    }
    // The comment of the object's creation event.
    std::string creation_comment(tbs_dbid_t object) {
        const std::vector<std::string> comments = event_comments(vobh_, object);
        return comments.empty() ? std::string() : comments.front();
    }
    vob_vob_h_t vobh_ = nullptr;
};

TEST_F(StateDefaults, ANewVobGetsTheFiveTypesAndStatesOnce) {
    // Levels -1 to 1 stand for a VOB being created; both calls are needed, the types first, since
    // each state names one of them.
    ASSERT_EQ(sttype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    ASSERT_EQ(state_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    struct Expected {
        int wkobj;
        const char *name;
        vob_mtype_t mtype;
        const char *comment;
        int kind;
    };
    // For each state the kind is the well-known index of its type, for example "Ready" at 47 has
    // kind 45, the index of "ready"; the kind field of the types is not read.
    const Expected expected[] = {
        {37, "waiting", VOB_MTYPE_STATE_TYPE,
         "Predefined state type to represent work that is not yet started\nand is waiting for dependencies to be "
         "satisfied.",
         0},
        {45, "ready", VOB_MTYPE_STATE_TYPE,
         "Predefined state type to represent work that is not yet started\nfor which all dependencies have been "
         "satisfied.",
         0},
        {38, "active", VOB_MTYPE_STATE_TYPE, "Predefined state type to represent activities that are in progress.", 0},
        {39, "complete", VOB_MTYPE_STATE_TYPE, "Predefined state type to represent activities that are finished.", 0},
        {40, "abandoned", VOB_MTYPE_STATE_TYPE, "Predefined state type to represent activities that have been dropped.",
         0},
        {46, "Waiting", VOB_MTYPE_STATE, "Predefined state of type \"waiting\".", 37},
        {47, "Ready", VOB_MTYPE_STATE, "Predefined state of type \"ready\".", 45},
        {48, "Active", VOB_MTYPE_STATE, "Predefined state of type \"active\".", 38},
        {49, "Complete", VOB_MTYPE_STATE, "Predefined state of type \"complete\".", 39},
        {50, "Abandoned", VOB_MTYPE_STATE, "Predefined state of type \"abandoned\".", 40},
    };
    for (const Expected &e : expected) {
        const tbs_dbid_t object = wk(vobh_, e.wkobj);
        ASSERT_NE(object, 0u) << e.wkobj;
        EXPECT_EQ(name_of(vobh_, object), e.name);
        vob_mtype_t mtype = 0;
        ASSERT_EQ(map_obj_get_mtype(vobh_, object, &mtype), TBS_ST_OK);
        EXPECT_EQ(mtype, e.mtype) << e.name;
        EXPECT_NE(creation_comment(object).find(e.comment), std::string::npos) << e.name;
        if (e.mtype == VOB_MTYPE_STATE) {
            int kind = 0;
            ASSERT_EQ(state_get_sttype_wkobj(vobh_, object, &kind), TBS_ST_OK);
            EXPECT_EQ(kind, e.kind) << e.name;
        } else {
            int kind = 0;
            ASSERT_EQ(type_get_master_kind(vobh_, object, &kind), TBS_ST_OK);
            // Every predefined type has shared mastership.
            EXPECT_EQ(kind, TYPE_MASTER_SHARED) << e.name;
        }
    }

    // Once the VOB exists: nothing more.
    const std::uint32_t made_before = creations();
    // Going from level 1 to 2 is an existing VOB, so neither call creates anything.
    EXPECT_EQ(sttype_define_default(vobh_, 1, 2, &event_), TBS_ST_OK);
    EXPECT_EQ(state_define_default(vobh_, 1, 2, &event_), TBS_ST_OK);
    EXPECT_EQ(creations(), made_before);
}

TEST_F(StateDefaults, KindIsThePredefinedRootOfTheTypeChain) {
    ASSERT_EQ(sttype_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    ASSERT_EQ(state_define_default(vobh_, -1, 1, &event_), TBS_ST_OK);
    const tbs_dbid_t level1 = make_sttype(vobh_, "queued", wk(vobh_, STATE_KIND_READY));
    const tbs_dbid_t level2 = make_sttype(vobh_, "queued_local", level1);
    const tbs_dbid_t level3 = make_sttype(vobh_, "queued_local_urgent", level2);
    tbs_dbid_t own_root = 0;
    // A root of its own (third argument 1, no supertype); states under it or its subtype have no
    // predefined kind.
    ASSERT_EQ(sttype_create(vobh_, "private", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &own_root), TBS_ST_OK);
    const tbs_dbid_t below_own = make_sttype(vobh_, "private_sub", own_root);
    struct Case {
        tbs_dbid_t sttype;
        int kind;
    };
    // A type three levels below ready still gives ready, and a predefined type gives itself.
    const Case cases[] = {
        {level3, STATE_KIND_READY},        {wk(vobh_, STATE_KIND_WAITING), STATE_KIND_WAITING},
        {level1, STATE_KIND_READY},        {wk(vobh_, STATE_KIND_ABANDONED), STATE_KIND_ABANDONED},
        {own_root, STATE_KIND_NONE},       {below_own, STATE_KIND_NONE},
    };
    int n = 0;
    for (const Case &c : cases) {
        const tbs_dbid_t state = make_state(vobh_, ("s" + std::to_string(n++)).c_str(), c.sttype);
        int kind = -1;
        ASSERT_EQ(state_get_sttype_wkobj(vobh_, state, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, c.kind) << name_of(vobh_, c.sttype);
    }
    int kind = 0;
    // A state of 0 and a null output are both refused as arguments.
    EXPECT_EQ(state_get_sttype_wkobj(vobh_, 0, &kind), TBS_ST_INVALID_ARG);
    EXPECT_EQ(state_get_sttype_wkobj(vobh_, wk(vobh_, 46), nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(StateDefaults, OnlyAVobBeingCreatedGetsThem) {
    // Level 0 to 1 is an existing VOB: refused as an internal error, nothing made.
    const std::uint32_t made_before = creations();
    {
        hvtest::Messages messages;
        EXPECT_EQ(sttype_define_default(vobh_, 0, 1, &event_), TBS_ST_FAILED);
        EXPECT_EQ(state_define_default(vobh_, 0, 1, &event_), TBS_ST_FAILED);
        EXPECT_FALSE(messages.err.empty());
    }
    // From -1 to 0 reaches no new level, so the call succeeds and creates nothing.
    EXPECT_EQ(sttype_define_default(vobh_, -1, 0, &event_), TBS_ST_OK) << "no new level: nothing";
    EXPECT_EQ(creations(), made_before);
    tbs_dbid_t none = 0;
    // The status is not checked; only that no waiting type was made.
    map_get_wk_obj(vobh_, STATE_KIND_WAITING, &none);
    EXPECT_EQ(none, 0u);
}

// The original replica writes; the second replays what it logged.
class StateReplicated : public StateBase {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.replicated = true;
        options.two_replicas = true;
        options.vob_type = 1;
        return options;
    }
    // The relay hands over what the original logs; the second replica is set to replay entries
    // from replica 0, and the counters are reset after setup.
    void SetUp() override {
        StateBase::SetUp();
        original_ = open("/vobs/test");
        second_ = open("/vobs/test2");
        relay_.emplace(host_, replica(0));
        ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
        control().reset_calls();
    }
    // Expects exactly one new entry and returns it; an empty default comes back when none arrived,
    // so back() is never called on an empty vector.
    oplogtest::ReceivedEntry sent_one() {
        std::vector<oplogtest::ReceivedEntry> sent;
        relay_->next(&sent);
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? oplogtest::ReceivedEntry{} : sent.back();
    }
    // Finds the object at the second replica through the oid it has at the original.
    tbs_dbid_t at_second(vob_vob_h_t from, tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(from, dbid, &oid), TBS_ST_OK);
        tbs_dbid_t there = 0;
        EXPECT_EQ(map_obj_oid_to_dbid(second_, &oid, &there), TBS_ST_OK);
        return there;
    }

    vob_vob_h_t original_ = nullptr;
    vob_vob_h_t second_ = nullptr;
    std::optional<oplogtest::Relay> relay_;
};

TEST_F(StateReplicated, CreationsAndRemovalReplayAsLogged) {
    // A root of our own: the fixture's predefined types differ between the replicas.
    tbs_dbid_t base = 0;
    ASSERT_EQ(sttype_create(original_, "base", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &base), TBS_ST_OK);
    oplogtest::ReceivedEntry base_entry = sent_one();
    tbs_dbid_t base_copy = 0;
    // A replay passes only the received entry; all other arguments are empty or zero.
    ASSERT_EQ(sttype_create(second_, nullptr, 0, 0, 0, nullptr, base_entry.entry(), &base_copy), TBS_ST_OK);
    const tbs_dbid_t sttype = make_sttype(original_, "queued", base);
    oplogtest::ReceivedEntry type_entry = sent_one();
    EXPECT_EQ(type_entry.op, VOB_OPLOG_OP_MKSTTYPE);
    tbs_dbid_t type_copy = 0;
    ASSERT_EQ(sttype_create(second_, nullptr, 0, 0, 0, nullptr, type_entry.entry(), &type_copy), TBS_ST_OK);
    // The replayed type has the same oid, name, supertype copy and unshared mastership as at the
    // original.
    EXPECT_EQ(type_copy, at_second(original_, sttype));
    EXPECT_EQ(name_of(second_, type_copy), "queued");
    tbs_dbid_t super = 0;
    ASSERT_EQ(type_get_supertype(second_, type_copy, &super), TBS_ST_OK);
    EXPECT_EQ(super, base_copy);
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(second_, type_copy, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_UNSHARED);

    const tbs_dbid_t state = make_state(original_, "q1", sttype);
    oplogtest::ReceivedEntry state_entry = sent_one();
    EXPECT_EQ(state_entry.op, VOB_OPLOG_OP_MKSTATE);
    tbs_dbid_t state_copy = 0;
    ASSERT_EQ(state_create(second_, nullptr, 0, nullptr, state_entry.entry(), &state_copy), TBS_ST_OK);
    EXPECT_EQ(state_copy, at_second(original_, state));
    int state_kind = 0;
    ASSERT_EQ(state_get_sttype_wkobj(second_, state_copy, &state_kind), TBS_ST_OK);
    // The type chain ends at "base", a root of its own, so the state has no predefined kind.
    EXPECT_EQ(state_kind, STATE_KIND_NONE);

    ASSERT_EQ(state_delete(original_, state, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry removed = sent_one();
    EXPECT_EQ(removed.op, VOB_OPLOG_OP_RMSTATE);
    EXPECT_EQ(removed.event_kind, VOB_EVKIND_DESTROY_SUBOBJ);
    EXPECT_NE(removed.comment.find("Destroyed state \""), std::string::npos) << removed.comment;
    // The removal is replayed through the general replay entry point rather than state_delete.
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(removed.entry()), nullptr, nullptr),
              TBS_ST_OK);
    tbs_oid_t oid{};
    ASSERT_EQ(map_obj_get_oid(original_, sttype, &oid), TBS_ST_OK);
    int exist = 1;
    ASSERT_EQ(sttype_states_exist(second_, type_copy, &exist), TBS_ST_OK);
    EXPECT_EQ(exist, 0);
}

TEST_F(StateReplicated, TypeRemovalTakesItsStatesInOneTransaction) {
    tbs_dbid_t base = 0;
    ASSERT_EQ(sttype_create(original_, "base", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &base), TBS_ST_OK);
    const tbs_dbid_t sttype = make_sttype(original_, "queued", base);
    std::vector<tbs_dbid_t> states;
    for (int i = 0; i < 4; ++i) states.push_back(make_state(original_, ("q" + std::to_string(i)).c_str(), sttype));
    // The relay's entries are replayed in order, and the op picks whether a state or a type is
    // created.
    ASSERT_EQ(relay_->replay([&](const vob_oplog_entry_t *entry) {
        tbs_dbid_t made = 0;
        return entry->op == VOB_OPLOG_OP_MKSTATE ? state_create(second_, nullptr, 0, nullptr, entry, &made)
                                                 : sttype_create(second_, nullptr, 0, 0, 0, nullptr, entry, &made);
    }),
              TBS_ST_OK);
    const tbs_dbid_t type_copy = at_second(original_, sttype);
    std::vector<tbs_dbid_t> copies;
    for (const tbs_dbid_t state : states) copies.push_back(at_second(original_, state));
    std::vector<oplogtest::ReceivedEntry> sent;
    // Checks that a refused deletion left the type and all four states at the original and sent no
    // entry.
    const auto unchanged = [&](const char *what) {
        EXPECT_TRUE(exists(original_, sttype)) << what;
        for (const tbs_dbid_t state : states) EXPECT_TRUE(exists(original_, state)) << what;
        relay_->next(&sent);
        EXPECT_TRUE(sent.empty()) << what;
    };
    {
        hvtest::Messages messages;
        EXPECT_EQ(sttype_delete(original_, sttype, 0, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_EQ(messages.err, error_output("When removing a type from a replicated VOB, must remove all states of "
                                             "that type .\n"));
    }
    unchanged("without the flag");
    // The injected fault makes the third object removal fail; the type and the two states removed
    // before it must all still be there afterwards.
    control().inject(standin::Fault::status(DB_PROGRAM, kObjDelete, DB_ERROR, 3));
    {
        hvtest::Messages messages;
        EXPECT_EQ(sttype_delete(original_, sttype, 1, &event_, nullptr), TBS_ST_FAILED);
    }
    control().clear_faults();
    unchanged("the third removal failed");

    ASSERT_EQ(sttype_delete(original_, sttype, 1, &event_, nullptr), TBS_ST_OK);
    relay_->next(&sent);
    std::vector<vob_oplog_op_t> codes;
    for (const oplogtest::ReceivedEntry &entry : sent) codes.push_back(entry.op);
    // One removal entry per state, then the type's, all from a single successful delete.
    EXPECT_EQ(codes, (std::vector<vob_oplog_op_t>{VOB_OPLOG_OP_RMSTATE, VOB_OPLOG_OP_RMSTATE, VOB_OPLOG_OP_RMSTATE,
                                                  VOB_OPLOG_OP_RMSTATE, VOB_OPLOG_OP_RMSTTYPE}));
    ASSERT_FALSE(sent.empty());

    // The second replica replays the first state's removal, then the type's: the states
    // still there go with the type inside its one write, without entries of their own.
    ASSERT_EQ(state_delete(second_, 0, nullptr, sent.front().entry()), TBS_ST_OK);
    EXPECT_FALSE(exists(second_, copies.front()));
    // The type's entry comes outside the sequence (id 0), as the other removals were not replayed.
    vob_oplog_entry_t type_entry = *sent.back().entry();
    // The copy's oplog_id is set to 0 before the type's removal is replayed.
    type_entry.oplog_id = 0;
    const std::uint32_t appended = db_calls(kAppend);
    ASSERT_EQ(sttype_delete(second_, 0, 0, nullptr, &type_entry), TBS_ST_OK);
    // The replay appends only the received type entry: the three remaining state copies are
    // removed without entries of their own.
    EXPECT_EQ(db_calls(kAppend), appended + 1) << "only the received entry";
    EXPECT_FALSE(exists(second_, type_copy));
    for (const tbs_dbid_t copy : copies) EXPECT_FALSE(exists(second_, copy));
}

TEST_F(StateReplicated, RedefinitionReplaysAsLogged) {
    tbs_dbid_t base = 0;
    ASSERT_EQ(sttype_create(original_, "base", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &base), TBS_ST_OK);
    const tbs_dbid_t first = make_sttype(original_, "first", base);
    const tbs_dbid_t second = make_sttype(original_, "second", base);
    const tbs_dbid_t moving = make_sttype(original_, "moving", first);
    ASSERT_EQ(relay_->replay([&](const vob_oplog_entry_t *entry) {
        tbs_dbid_t made = 0;
        return sttype_create(second_, nullptr, 0, 0, 0, nullptr, entry, &made);
    }),
              TBS_ST_OK);
    // "moving" goes from under "first" to under "second", and from unshared to shared, in one
    // modify entry.
    ASSERT_EQ(sttype_redefine(original_, moving, second, TYPE_MASTER_SHARED, &event_, nullptr), TBS_ST_OK);
    oplogtest::ReceivedEntry entry = sent_one();
    EXPECT_EQ(entry.op, VOB_OPLOG_OP_MODSTTYPE);
    EXPECT_EQ(entry.event_kind, VOB_EVKIND_MODIFY);
    ASSERT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(entry.entry()), nullptr, nullptr),
              TBS_ST_OK);
    const tbs_dbid_t copy = at_second(original_, moving);
    tbs_dbid_t super = 0;
    ASSERT_EQ(type_get_supertype(second_, copy, &super), TBS_ST_OK);
    // The new supertype at the second replica is the copy of "second", found by oid.
    EXPECT_EQ(super, at_second(original_, second));
    int kind = 0;
    ASSERT_EQ(type_get_master_kind(second_, copy, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, TYPE_MASTER_SHARED);
}

TEST_F(StateReplicated, AStateTypeEntryWithoutOriginCreatesNothing) {
    tbs_dbid_t base = 0;
    ASSERT_EQ(sttype_create(original_, "base", 1, 0, TYPE_MASTER_SHARED, &event_, nullptr, &base), TBS_ST_OK);
    oplogtest::ReceivedEntry entry = sent_one();
    vob_oplog_entry_t orphan = *entry.entry();
    // The copy names no replica and has oplog_id 0.
    orphan.replica_oid = TBS_OID_NULL;
    orphan.oplog_id = 0;
    const std::uint32_t made_before = creations();
    const std::uint32_t appended = db_calls(kAppend);
    hvtest::Messages messages;
    // Preset to 7 so the refusal is seen to clear the output to 0.
    tbs_dbid_t made = 7;
    EXPECT_EQ(sttype_create(second_, nullptr, 0, 0, 0, nullptr, &orphan, &made), TBS_ST_FAILED);
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(creations(), made_before);
    // Nothing created and nothing appended: the refused entry leaves no trace at the second
    // replica.
    EXPECT_EQ(db_calls(kAppend), appended);
}

}  // namespace
