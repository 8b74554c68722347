// The choice of a checkout's branch and version on the version tree of VersionTree, through the
// view doubles of the test program: rule states that forbid the checkout, the snapshot view's
// refusals and automatic load, the reservation decided by the selection, mastership in
// transit and its synchronous request, and the candidates handed to the choice callback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "elem/co_selection.h"
#include "hvtest/messages.h"
#include "xdrlib/rgy.h"
#include "resolve/resolve_fixture.h"
#include "obj/snapshot_fixture.h"
#include "viewclilib/view_obj.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_utl_check.h"

namespace {

// Index of a well-known object read with map_get_wk_obj in SetUp; the element is given that object
// as its type.
constexpr int kWkTextFile = 8;

// What the choice callback saw and answers.
struct Chooser {
    // answer is returned to the code under test and keep written to its keep_hijacked flag; calls,
    // count, snapshot and hijacked record the latest call, and the vectors gather every candidate.
    int answer = 0;
    int keep = 0;
    int calls = 0;
    int count = 0;
    int snapshot = -1;
    int hijacked = -1;
    std::vector<vob_utl_co_candidate_t> records;
    std::vector<std::string> labels;
    std::vector<std::string> reserved_by;
    std::vector<std::string> creators;
    std::vector<std::string> masters;
    std::vector<std::string> branches;

    // The context pointer carries the Chooser, so the plain function pointer handed to co_select
    // can reach the test's state.
    static int choose(const char *, void *context, int count, vob_utl_co_candidate_t *candidates, int snapshot,
                      int hijacked, int *keep_hijacked) {
        auto *self = static_cast<Chooser *>(context);
        ++self->calls;
        self->count = count;
        self->snapshot = snapshot;
        self->hijacked = hijacked;
        // Candidate strings are copied into std::string during the call, so the test reads its own
        // copies after select returns.
        for (int i = 0; i < count; ++i) {
            self->records.push_back(candidates[i]);
            self->labels.emplace_back(candidates[i].label);
            self->reserved_by.emplace_back(candidates[i].reserved_by);
            self->creators.emplace_back(candidates[i].creator);
            self->masters.emplace_back(candidates[i].master_replica);
            self->branches.emplace_back(candidates[i].branch_pname);
        }
        *keep_hijacked = self->keep;
        return self->answer;
    }
};

// The mastership requests made.
struct Requests {
    // Static members let a plain function pointer record the request; SetUp resets only calls, so
    // version and master are meaningful only once calls is above 0.
    static inline int calls = 0;
    static inline tbs_dbid_t version = 0;
    static inline tbs_dbid_t master = 0;
    // requested is stored as the version and from as the master; the call always answers
    // TBS_ST_OK.
    static tbs_status_t request(vob_vob_h_t, const char *, tbs_dbid_t requested, tbs_dbid_t from, tbs_dbid_t) {
        ++calls;
        version = requested;
        master = from;
        return TBS_ST_OK;
    }
};

using Selection = vobtest::CoSelection;

class CheckoutSelect : public vobtest::ResolvePaths {
protected:
    // The element's type is set to the well-known object kWkTextFile and the object-type cache
    // flushed, so the handle sees the new type.
    void SetUp() override {
        ResolvePaths::SetUp();
        hello_ = root_ + "/hello.c";
        tbs_dbid_t text_file = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, kWkTextFile, &text_file), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element_, text_file); });
        ASSERT_EQ(map_objtype_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // Requests::calls is static and outlives each test, so it is zeroed here.
        Requests::calls = 0;
    }

    // EXPECT rather than ASSERT is used so the helper can return a value; on failure it returns a
    // zeroed oid.
    tbs_oid_t oid(tbs_dbid_t object) {
        tbs_oid_t found{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &found), TBS_ST_OK);
        return found;
    }
    // The dynamic view selects version (on branch) for hello.c with the rule state.
    void view_selects(tbs_dbid_t version, tbs_dbid_t branch, unsigned int state = 0, int rule = 1) {
        vobtest::ViewSelection selection;
        selection.version = oid(version);
        selection.branch = oid(branch);
        selection.state = state;
        selection.rule = rule;
        vobtest::resolve_view.selections["hello.c"] = selection;
    }
    // A snapshot view at /snap with hello.c loaded at version (frozen) and selected now.
    void snapshot_selects(tbs_dbid_t loaded, tbs_dbid_t now, unsigned int state) {
        vobtest::SnapshotDouble &snap = vobtest::snapshot_view;
        snap.is_snapshot = true;
        snap.roots = {"/snap"};
        snap.frozen["hello.c"] = loaded != 0 ? vobtest::SelectedName{oid(loaded), VOB_MTYPE_VERSION, state, 1}
                                             : vobtest::SelectedName{tbs_oid_t{}, VOB_MTYPE_NONE, state, 1};
        snap.unfrozen["hello.c"] = vobtest::SelectedName{oid(now), VOB_MTYPE_VERSION, state, 1};
    }
    // The tag is added in the default region, the one rgy_get_default_region reports.
    void register_tag(const char *tag, const tbs_uuid_t &uuid) {
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_TAG, &entry), 0);
        ASSERT_EQ(rgy_setstring_in_entry(entry, RGY_ITEM_TAG, tag), 0);
        ASSERT_EQ(rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &uuid), 0);
        char region[RGY_REGION_LEN];
        ASSERT_EQ(rgy_get_default_region(sizeof region, region), 0);
        ASSERT_EQ(rgy_add_entry(entry, region), 0);
        rgy_delete_entry(entry);
    }
    // fix is mastered by another replica, "far", of a replicated VOB.
    tbs_dbid_t master_fix_elsewhere(bool in_transit) {
        EXPECT_EQ(ob_set_replication(vobh_, 1), TBS_ST_OK);
        const tbs_dbid_t far = create(VOB_MTYPE_REPLICA, "far");
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, fix_, far); });
        EXPECT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // The flag is set or cleared explicitly, so a test can also start from a cleared flag.
        EXPECT_EQ(obj_set_flag(vobh_, fix_, OBJ_FLAG_PENDING_RESERVED_CKOUT, in_transit ? 1 : 0), TBS_ST_OK);
        return far;
    }
    bool in_transit(tbs_dbid_t branch) {
        int flag = 0;
        EXPECT_EQ(obj_get_flag(vobh_, branch, OBJ_FLAG_PENDING_RESERVED_CKOUT, &flag), TBS_ST_OK);
        return flag != 0;
    }

    // pname defaults to hello.c in the dynamic view and mtype to a file element; the callback is
    // passed only when a chooser is given.
    Selection select(tbs_dbid_t branch, tbs_dbid_t version, uint32_t options, Chooser *chooser = nullptr,
                     const char *pname = nullptr, vob_utl_co_reqmaster_proc_t request = nullptr,
                     vob_mtype_t mtype = VOB_MTYPE_FILE_ELEM) {
        return vobtest::co_select(view_handle(), "mine", vobh_, pname != nullptr ? pname : hello_.c_str(), element_,
                                  branch, version, options, chooser != nullptr ? &Chooser::choose : nullptr, chooser,
                                  request, mtype);
    }
    std::string hello_;  // hello.c in the dynamic view

    // The address of a function-local static int gives the same non-null pointer on every call,
    // passed as the view handle.
    static struct view_handle *view_handle() {
        static int record;
        return reinterpret_cast<struct view_handle *>(&record);
    }
};

// Each listed state makes the checkout fail with its own message, and none of them mentions an
// update, since this is a dynamic view.
TEST_F(CheckoutSelect, RuleStatesThatForbidTheCheckout) {
    struct Case {
        unsigned int state;
        int rule;
        const char *text;
    };
    const Case cases[] = {
        {0x40, 1, "Config spec indicates that checkouts are not allowed for element \""},
        {0x40 | 0x80000, 1, "Config spec indicates that checkouts are not allowed"},
        {0x40, -2, "Its config spec rule information is currently unavailable"},
        {0x40 | 0x40000, 1, "The selected version for a hijacked element has changed."},
    };
    for (const Case &c : cases) {
        view_selects(v1_, main_, c.state, c.rule);
        hvtest::Messages messages;
        const Selection out = select(main_, v1_, 0);
        EXPECT_EQ(out.status, TBS_ST_FAILED) << c.text;
        EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
        EXPECT_EQ(messages.err.find("An update appears"), std::string::npos) << messages.err;
    }
    // A rule of the process layer on an element of a component.
    tbs_dbid_t local = 0;
    // The element must be mastered by the local replica for the component case; the master cache
    // is flushed after the write.
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element_, local); });
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    // After elem_set_crde links element_ and root_element_, the same rule state fails with a
    // message about the component instead.
    ASSERT_EQ(elem_set_crde(vobh_, element_, root_element_, 1, nullptr), TBS_ST_OK);
    view_selects(v1_, main_, 0x40 | 0x80000);
    hvtest::Messages messages;
    EXPECT_EQ(select(main_, v1_, 0).status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Checkout disallowed for element \"" + hello_ + "\": the component"),
              std::string::npos)
        << messages.err;
}

// Here the view's rule selects v1 on main and nothing calls for a choice, so the callback is never
// called.
TEST_F(CheckoutSelect, DynamicViewSelectionWithoutAnythingToDecide) {
    view_selects(v1_, main_);
    Chooser chooser;
    const Selection out = select(main_, v1_, 0, &chooser);
    ASSERT_EQ(out.status, TBS_ST_OK);
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(out.selected, v1_);
    EXPECT_EQ(out.ckout_version, 0u);  // the latest on the branch
    EXPECT_EQ(out.ckout_branch, main_);
    EXPECT_EQ(out.by_rule, 1);
    EXPECT_EQ(out.snapshot, 0);
    EXPECT_EQ(out.options, 0u);
    // One name lookup in the view double is expected for the whole selection.
    EXPECT_EQ(vobtest::resolve_view.name_lookups, 1);

    // Another branch than the view's: the latest on the given branch, not selected by the rule.
    const Selection other = select(dev_, 0, 0);
    ASSERT_EQ(other.status, TBS_ST_OK);
    EXPECT_EQ(other.options & 0x20u, 0x20u);
    EXPECT_EQ(other.ckout_branch, dev_);
    EXPECT_EQ(other.by_rule, 0);
}

TEST_F(CheckoutSelect, ReservationDecidedHereFollowsTheOtherViewsCheckout) {
    // The other view's tag is registered so its name, "v2", can be shown as the holder of the
    // reservation.
    register_tag("v2", view2_uuid_);
    // fix is held reserved by the view "v2": without a callback the checkout becomes unreserved.
    view_selects(fix0_, fix_);
    // Asked with 0x2 while fix is held reserved elsewhere, the result comes back with 0x1 set.
    const Selection held = select(fix_, fix0_, 0x2);
    ASSERT_EQ(held.status, TBS_ST_OK);
    EXPECT_EQ(held.options & 0x1u, 0x1u);

    Chooser chooser;
    // With a callback, the first candidate reports the reservation and names the view holding it.
    const Selection asked = select(fix_, fix0_, 0x2, &chooser);
    ASSERT_EQ(asked.status, TBS_ST_OK);
    ASSERT_EQ(chooser.calls, 1);
    ASSERT_GE(chooser.records.size(), 1u);
    EXPECT_EQ(chooser.records[0].reserved_elsewhere, 1);
    EXPECT_EQ(chooser.reserved_by[0], "v2");
    EXPECT_EQ(chooser.labels[0], "Selected version");
    EXPECT_EQ(asked.options & 0x1u, 0x1u);

    // main is free: a reserved checkout, 0x1 cleared.
    view_selects(v1_, main_);
    // On main, held by nobody, the 0x1 passed in comes back cleared.
    const Selection free_branch = select(main_, v1_, 0x2 | 0x1);
    ASSERT_EQ(free_branch.status, TBS_ST_OK);
    EXPECT_EQ(free_branch.options & 0x1u, 0u);
}

// Once v2 exists, the selected v1 is no longer the latest, so the callback is offered two
// candidates: the selected version and the latest.
TEST_F(CheckoutSelect, OlderVersionOffersTheLatestAndTheChoiceDecides) {
    const tbs_dbid_t v2 = add_version(main_, 2);
    view_selects(v1_, main_);
    struct Case {
        int answer;
        tbs_status_t status;
        tbs_dbid_t ckout_version;
        const char *text;
    };
    // Answers 0 and 1 pick the first or second candidate, -2 leaves ckout_version 0, -1 fails
    // silently, and 2 is out of range and fails with a message.
    const Case cases[] = {
        {0, TBS_ST_OK, v1_, ""},
        {1, TBS_ST_OK, v2, ""},
        {-2, TBS_ST_OK, 0, ""},
        {-1, TBS_ST_FAILED, 0, ""},
        {2, TBS_ST_FAILED, 0, "invalid checkout version selected: 2"},
    };
    for (const Case &c : cases) {
        Chooser chooser;
        chooser.answer = c.answer;
        hvtest::Messages messages;
        const Selection out = select(main_, v1_, 0, &chooser);
        EXPECT_EQ(out.status, c.status) << c.answer;
        ASSERT_EQ(chooser.calls, 1);
        ASSERT_EQ(chooser.count, 2);
        EXPECT_EQ(chooser.labels[1], "Latest version");
        EXPECT_EQ(chooser.records[0].not_latest, 1);
        EXPECT_EQ(chooser.records[1].changes_loaded, 0);  // a dynamic view
        EXPECT_FALSE(chooser.creators[0].empty());
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(out.ckout_version, c.ckout_version) << c.answer;
        }
        // An empty text is found at position 0, so this check passes for the cases that expect no
        // message.
        EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
    }
}

// Each case changes the snapshot double's load state, so the refusals are checked one by one.
TEST_F(CheckoutSelect, SnapshotViewRefusals) {
    snapshot_selects(v1_, v1_, 0x200);
    struct Case {
        const char *pname;
        uint32_t options;
        int load_state;
        bool automatic;
        tbs_status_t status;
        const char *text;
    };
    // 0x2000 is refused in a snapshot view; load state 3 is refused unless the load is automatic;
    // a version-extended pathname is refused.
    const Case cases[] = {
        {"/snap/hello.c", 0x2000, 0, false, TBS_ST_FAILED, "Checkout -srfm is not allowed in a snapshot view."},
        {"/snap/hello.c", 0, 3, false, TBS_ST_FAILED,
         "Checkouts are not permitted in a snapshot view while an update is in progress."},
        {"/snap/hello.c", 0, 3, true, TBS_ST_OK, ""},
        {"/snap/hello.c@@\\main\\1", 0, 0, false, TBS_ST_FAILED,
         "Cannot checkout using version-extended directory names."},
    };
    for (const Case &c : cases) {
        vobtest::snapshot_view.load_state = c.load_state;
        vobtest::snapshot_view.load_user = "bob";
        vobtest::snapshot_view.load_process = "4711";
        vobtest::snapshot_view.automatic = c.automatic;
        hvtest::Messages messages;
        const Selection out = select(main_, v1_, c.options, nullptr, c.pname);
        EXPECT_EQ(out.status, c.status) << c.text;
        EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
        // When the update is not automatic, the output names its user and process.
        if (c.load_state == 3 && !c.automatic) {
            EXPECT_NE(messages.out.find("by bob (process 4711)"), std::string::npos) << messages.out;
        }
        // Every case, failed or not, must close each snapshot handle it opened.
        EXPECT_EQ(vobtest::snapshot_view.open_handles, 0) << c.text;
    }
}

TEST_F(CheckoutSelect, RuleUnavailableWithoutSnapshotNamesOnlyTheMissingRuleInformation) {
    hvtest::Messages messages;
    // With a null first argument only the missing rule information is reported, without any line
    // about an update.
    vob_utl_report_rule_unavailable(nullptr, "/vobs/test/a.c");
    EXPECT_NE(messages.err.find("element \"/vobs/test/a.c\". \nIts config spec rule information"), std::string::npos)
        << messages.err;
    EXPECT_EQ(messages.err.find("An update appears"), std::string::npos) << messages.err;
}

TEST_F(CheckoutSelect, SnapshotRuleInformationUnavailableTellsWhetherAnUpdateRuns) {
    snapshot_selects(v1_, v1_, 0x200 | 0x40);
    // Rule -2 on the loaded name is the unavailable-rule case; ok_to_load then decides which
    // update line is printed.
    vobtest::snapshot_view.frozen["hello.c"].rule = -2;
    vobtest::snapshot_view.ok_to_load_status = TBS_ST_OK;
    for (const bool running : {true, false}) {
        // ok_to_load true gives the "in progress" line; false gives the "aborted" line.
        vobtest::snapshot_view.ok_to_load = running;
        hvtest::Messages messages;
        EXPECT_EQ(select(main_, v1_, 0, nullptr, "/snap/hello.c").status, TBS_ST_FAILED);
        EXPECT_EQ(messages.err.find("An update appears to be in progress") != std::string::npos, running)
            << messages.err;
        EXPECT_EQ(messages.err.find("An update appears to have been aborted") != std::string::npos, !running)
            << messages.err;
        EXPECT_NE(messages.err.find("Its config spec rule information"), std::string::npos);
        EXPECT_EQ(vobtest::snapshot_view.open_handles, 0);
    }
}

TEST_F(CheckoutSelect, ElementNotLoadedInTheSnapshotView) {
    // The element is not loaded, so a plain checkout is refused and adds no load rule.
    snapshot_selects(0, v1_, 0);
    {
        hvtest::Messages messages;
        EXPECT_EQ(select(main_, v1_, 0, nullptr, "/snap/hello.c").status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Checkouts of non-loaded elements are not permitted in snapshot views."),
                  std::string::npos)
            << messages.err;
        EXPECT_TRUE(vobtest::snapshot_view.load_rules.empty());
    }
    // Option 0x100 lets the checkout proceed with the element still not loaded.
    const Selection anyway = select(main_, v1_, 0x100, nullptr, "/snap/hello.c");
    EXPECT_EQ(anyway.status, TBS_ST_OK);
    EXPECT_EQ(anyway.loaded, 0);
    EXPECT_TRUE(vobtest::snapshot_view.load_rules.empty());

    vobtest::snapshot_view.opened_root = "/snap";
    // With 0x1000 and an opened root, a load rule "\hello.c" is added relative to the view root
    // and the element counts as loaded.
    const Selection loaded = select(main_, v1_, 0x1000, nullptr, "/snap/hello.c");
    EXPECT_EQ(loaded.status, TBS_ST_OK);
    EXPECT_EQ(loaded.loaded, 1);
    EXPECT_EQ(loaded.snapshot, 1);
    EXPECT_EQ(vobtest::snapshot_view.load_rules, std::vector<std::string>{"\\hello.c"});

    // When adding the scope fails, the checkout fails with a message and still closes its handles.
    vobtest::snapshot_view.add_scopes_status = TBS_ST_FAILED;
    hvtest::Messages messages;
    EXPECT_EQ(select(main_, v1_, 0x1000, nullptr, "/snap/hello.c").status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to add load rule for element \"/snap/hello.c\"."), std::string::npos)
        << messages.err;
    EXPECT_EQ(vobtest::snapshot_view.open_handles, 0);
}

TEST_F(CheckoutSelect, MastershipInTransit) {
    view_selects(fix0_, fix_);
    master_fix_elsewhere(true);
    {
        hvtest::Messages messages;
        // While the pending flag is set, a checkout with 0x1 is refused.
        const Selection refused = select(fix_, fix0_, 0x1);
        EXPECT_EQ(refused.status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Mastership is in transit to this replica."), std::string::npos)
            << messages.err;
    }
    // A pending reserved checkout, or an unreserved nonmastered one, goes on.
    EXPECT_EQ(select(fix_, fix0_, 0x2000).status, TBS_ST_OK);
    EXPECT_EQ(select(fix_, fix0_, 0x1 | 0x200).status, TBS_ST_OK);
}

TEST_F(CheckoutSelect, SynchronousMastershipRequest) {
    view_selects(fix0_, fix_);
    const tbs_dbid_t far = master_fix_elsewhere(false);
    // Option 0x2000 with a request proc makes one synchronous request to the far master.
    const Selection out = select(fix_, fix0_, 0x2000, nullptr, nullptr, &Requests::request);
    ASSERT_EQ(out.status, TBS_ST_OK);
    EXPECT_EQ(Requests::calls, 1);
    EXPECT_EQ(Requests::master, far);
    tbs_dbid_t local = 0;
    tbs_dbid_t master = 0;
    tbs_dbid_t latest = 0;
    // The requested version must be the latest one reported by
    // replica_get_rep_and_latest_ver_info, and afterwards the branch carries the pending flag.
    ASSERT_EQ(replica_get_rep_and_latest_ver_info(vobh_, 1, fix_, &local, &master, &latest), TBS_ST_OK);
    EXPECT_EQ(Requests::version, latest);
    EXPECT_TRUE(in_transit(fix_));

    // Mastered elsewhere without a request: the first candidate tells by whom.
    EXPECT_EQ(obj_set_flag(vobh_, fix_, OBJ_FLAG_PENDING_RESERVED_CKOUT, 0), TBS_ST_OK);
    Chooser chooser;
    const Selection asked = select(fix_, fix0_, 0x1, &chooser);
    ASSERT_EQ(asked.status, TBS_ST_OK);
    ASSERT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.records[0].mastered_elsewhere, 1);
    EXPECT_EQ(chooser.masters[0], "far");
    // The result has both 0x200 and 0x1 set.
    EXPECT_EQ(asked.options & 0x201u, 0x201u);
}

TEST_F(CheckoutSelect, RulesSelectingAnEquivalentVersionMoveTheViewWithoutAsking) {
    // dev0 (number 0 on dev) holds v1's data: the view moves to it instead of asking.
    snapshot_selects(v1_, dev0_, 0x200);
    vobtest::snapshot_view.opened_root = "/snap";
    Chooser chooser;
    const Selection out = select(main_, v1_, 0, &chooser, "/snap/hello.c");
    ASSERT_EQ(out.status, TBS_ST_OK);
    EXPECT_EQ(chooser.calls, 0);
    EXPECT_EQ(out.loaded_version, dev0_);
    EXPECT_EQ(out.selected, dev0_);
    EXPECT_EQ(out.by_rule, 0);
    EXPECT_EQ(out.loaded, 1);
    // The update is recorded in the double, and every handle is closed again.
    EXPECT_FALSE(vobtest::snapshot_view.updates.empty());
    EXPECT_EQ(vobtest::snapshot_view.open_handles, 0);
}

TEST_F(CheckoutSelect, DirectoryMustBeLoadedAsTheVersionCheckedOut) {
    // A real directory tree under HELVANE_HOME/snap is used because existence on disk is one of
    // the cases.
    const std::string snap = std::string(std::getenv("HELVANE_HOME")) + "/snap";
    std::filesystem::create_directories(snap + "/sub");
    tbs_dbid_t dir_branch = 0;
    // Directory checkouts use the root directory version's branch.
    ASSERT_EQ(ver_get_branch(vobh_, root_version_, &dir_branch), TBS_ST_OK);
    vobtest::SnapshotDouble &view = vobtest::snapshot_view;
    view.is_snapshot = true;
    view.roots = {snap};
    struct Case {
        const char *leaf;
        vobtest::SelectedName loaded;
        tbs_dbid_t version;
        const char *text;
    };
    const vobtest::SelectedName dir_loaded{oid(root_version_), VOB_MTYPE_DIR_VERSION, 0x200, 1};
    // The cases cover a loaded and existing directory, a missing directory, a directory that is
    // not visible, a file version in the directory's place and a different version requested.
    const Case cases[] = {
        {"sub", dir_loaded, root_version_, nullptr},
        {"gone", dir_loaded, root_version_, "Cannot checkout a directory when directory doesn't exist"},
        {"sub", {tbs_oid_t{}, VOB_MTYPE_NONE, 0, 1}, root_version_, "Cannot checkout directories that are not visible"},
        {"sub", {oid(v1_), VOB_MTYPE_VERSION, 0x200, 1}, v1_, "on top of a view-private directory"},
        {"sub", dir_loaded, v1_, "Version of directory selected for checkout does not match"},
    };
    for (const Case &c : cases) {
        // Both maps are cleared so each case sees only its own leaf.
        view.frozen.clear();
        view.unfrozen.clear();
        view.frozen[c.leaf] = c.loaded;
        view.unfrozen[c.leaf] = c.loaded;
        hvtest::Messages messages;
        const std::string pname = snap + "/" + c.leaf;
        // Option 0x40 is passed only with the v1 cases.
        const Selection out = select(dir_branch, c.version, c.version == v1_ ? 0x40 : 0, nullptr, pname.c_str(),
                                     nullptr, VOB_MTYPE_DIR_ELEM);
        if (c.text == nullptr) {
            EXPECT_EQ(out.status, TBS_ST_OK) << messages.err;
        } else {
            EXPECT_EQ(out.status, TBS_ST_FAILED) << c.text;
            EXPECT_NE(messages.err.find(c.text), std::string::npos) << messages.err;
        }
    }
}

TEST_F(CheckoutSelect, HijackedDataKeptOnTheChosenVersionNeedsAMerge) {
    const std::string snap = std::string(std::getenv("HELVANE_HOME")) + "/snap";
    std::filesystem::create_directories(snap);
    // The file on disk is changed and the double marked as modified, so the element is treated as
    // hijacked.
    std::ofstream(snap + "/hello.c") << "changed by hand";
    const tbs_dbid_t v2 = add_version(main_, 2);
    vobtest::SnapshotDouble &view = vobtest::snapshot_view;
    view.is_snapshot = true;
    view.roots = {snap};
    view.modified = true;
    view.frozen["hello.c"] = vobtest::SelectedName{oid(v1_), VOB_MTYPE_VERSION, 0x200, 1};
    view.unfrozen["hello.c"] = view.frozen["hello.c"];
    const std::string pname = snap + "/hello.c";
    struct Case {
        int answer;
        int keep;
        uint32_t keep_option;
        int differs;
        tbs_dbid_t merge_base;
    };
    // Answer 0 keeps the data on the loaded v1, needing no merge; answer 1 keeps it on v2, so a
    // merge from v1 is needed; keep 0 drops the data and clears 0x80.
    const Case cases[] = {
        {0, 1, 0x80, 0, 0},     // the loaded version: its data is the hijacked file's base
        {1, 1, 0x80, 1, v1_},  // the latest: merge from the loaded version
        {1, 0, 0, 0, 0},       // data not kept
    };
    for (const Case &c : cases) {
        Chooser chooser;
        chooser.answer = c.answer;
        chooser.keep = c.keep;
        const Selection out = select(main_, v1_, 0, &chooser, pname.c_str());
        ASSERT_EQ(out.status, TBS_ST_OK) << c.answer;
        ASSERT_EQ(chooser.calls, 1);
        EXPECT_EQ(chooser.hijacked, 1);
        EXPECT_EQ(chooser.snapshot, 1);
        EXPECT_EQ(chooser.labels[0], "Loaded version");
        EXPECT_EQ(chooser.records[1].not_hijack_base, 1);
        EXPECT_EQ(chooser.records[1].changes_loaded, 1);
        EXPECT_EQ(out.hijacked, 1);
        EXPECT_EQ(out.options & 0x80u, c.keep_option) << c.answer;
        EXPECT_EQ(out.differs, c.differs) << c.answer;
        EXPECT_EQ(out.merge_base, c.merge_base) << c.answer;
        // Answer 0 checks out v1 and answer 1 checks out v2.
        EXPECT_EQ(out.ckout_version, c.answer == 0 ? v1_ : v2) << c.answer;
    }
}

TEST_F(CheckoutSelect, MkbranchRuleWhoseBranchExistsOffersThatBranch) {
    // The rule would make a dev branch at v1, where one exists already.
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    // The element and dev's type are mastered locally, so the mkbranch prediction fails only
    // because the branch already exists.
    for (const tbs_dbid_t object : {element_, dev_type_}) {
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    view_selects(v1_, main_, 0x80);
    // With state 0x80 and the mkbranch name "dev", the rule asks for a dev branch at v1.
    vobtest::resolve_view.selections["hello.c"].mkbranch = "dev";
    tbs_dbid_t dev_latest = 0;
    ASSERT_EQ(branch_get_latest_ver(vobh_, dev_, &dev_latest), TBS_ST_OK);
    struct Case {
        int answer;
        tbs_status_t status;
    };
    // Answer 0 keeps the failing prediction and fails; answer 1 takes the dev branch's latest
    // version.
    for (const Case &c : {Case{0, TBS_ST_FAILED}, Case{1, TBS_ST_OK}}) {
        Chooser chooser;
        chooser.answer = c.answer;
        hvtest::Messages messages;
        const Selection out = select(main_, v1_, 0, &chooser);
        EXPECT_EQ(out.status, c.status) << c.answer;
        ASSERT_EQ(chooser.calls, 1);
        ASSERT_EQ(chooser.count, 2);
        EXPECT_EQ(chooser.records[0].mkbranch_fails, 1);
        EXPECT_EQ(chooser.branches[0], "dev");
        EXPECT_EQ(chooser.labels[1], "Auto-branch version");
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(out.ckout_version, dev_latest);
            EXPECT_EQ(out.ckout_branch, dev_);
            // Taking the existing branch clears state 0x80 and empties mkbranch.
            EXPECT_EQ(out.state & 0x80u, 0u);
            EXPECT_STREQ(out.mkbranch, "");
        } else {
            EXPECT_NE(messages.err.find("selected version cannot be checked out"), std::string::npos)
                << messages.err;
        }
    }
}

TEST_F(CheckoutSelect, HijackedElementWhoseSelectionChangedForcesTheChoice) {
    // The hijacked-element state with a changed selection makes the callback run even with a
    // single candidate.
    view_selects(v1_, main_, 0x40 | 0x40000);
    Chooser chooser;
    const Selection chosen = select(main_, v1_, 0, &chooser);
    ASSERT_EQ(chosen.status, TBS_ST_OK);
    ASSERT_EQ(chooser.calls, 1);
    ASSERT_EQ(chooser.count, 1);
    EXPECT_EQ(chooser.records[0].not_hijack_base, 1);
    EXPECT_EQ(chosen.ckout_version, v1_);

    // No choice made: refused as without a callback.
    Chooser declines;
    // Declining with -2 fails in the same way as having no callback at all.
    declines.answer = -2;
    hvtest::Messages messages;
    EXPECT_EQ(select(main_, v1_, 0, &declines).status, TBS_ST_FAILED);
    EXPECT_EQ(declines.calls, 1);
    EXPECT_NE(messages.err.find("The selected version for a hijacked element has changed."), std::string::npos)
        << messages.err;
}

TEST_F(CheckoutSelect, VersionZeroOfTheNewBranchHoldingTheLoadedDataBecomesTheLoadedVersion) {
    // The rules now select dev1; dev0, number 0 on dev, holds v1's data.
    const tbs_dbid_t dev1 = add_version(dev_, 1);
    snapshot_selects(v1_, dev1, 0x200);
    vobtest::snapshot_view.opened_root = "/snap";
    Chooser chooser;
    const Selection out = select(main_, v1_, 0, &chooser, "/snap/hello.c");
    ASSERT_EQ(out.status, TBS_ST_OK);
    // dev0 becomes the loaded version through one update, and the callback offers v1 beside the
    // version after the update.
    EXPECT_EQ(out.loaded_version, dev0_);
    EXPECT_EQ(vobtest::snapshot_view.updates.size(), 1u);
    ASSERT_EQ(chooser.calls, 1);
    ASSERT_EQ(chooser.count, 2);
    EXPECT_EQ(chooser.labels[1], "Version after update");
    EXPECT_EQ(chooser.records[0].not_selected_now, 1);
    EXPECT_EQ(chooser.records[1].changes_loaded, 1);
    EXPECT_EQ(out.ckout_version, v1_);
    EXPECT_EQ(out.ckout_branch, main_);
    EXPECT_EQ(vobtest::snapshot_view.open_handles, 0);
}

TEST_F(CheckoutSelect, AFailedMkbranchPredictionIsReturnedAfterTheChoice) {
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    for (const tbs_dbid_t object : {element_, dev_type_}) {
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
    }
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    // A lock with no exclusions on dev's type makes the mkbranch prediction fail with
    // TBS_ST_OBJ_LOCKED.
    vob_lock_info_t lock{0, nullptr, 0};
    write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, dev_type_, &lock, 0); });
    view_selects(v1_, main_, 0x80);
    vobtest::resolve_view.selections["hello.c"].mkbranch = "dev";

    hvtest::Messages messages;
    // Without a callback the locked status is returned at once; with one, the callback sees the
    // single failing candidate and the same status comes back after the choice.
    EXPECT_EQ(select(main_, v1_, 0).status, TBS_ST_OBJ_LOCKED);
    Chooser chooser;
    chooser.answer = -2;
    EXPECT_EQ(select(main_, v1_, 0, &chooser).status, TBS_ST_OBJ_LOCKED);
    ASSERT_EQ(chooser.calls, 1);
    ASSERT_EQ(chooser.count, 1);
    EXPECT_EQ(chooser.records[0].mkbranch_fails, 1);
}

TEST_F(CheckoutSelect, TheNonmasteredTriggerVariableSkipsThePredictionsMastershipTest) {
    // dev's type is mastered by another replica: the prediction fails unless the variable,
    // a number other than 0, skips the mastership test.
    ASSERT_EQ(ob_set_replication(vobh_, 1), TBS_ST_OK);
    const tbs_dbid_t far = create(VOB_MTYPE_REPLICA, "far");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element_, local); });
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, dev_type_, far); });
    ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    view_selects(v1_, main_, 0x80);
    vobtest::resolve_view.selections["hello.c"].mkbranch = "dev";
    struct Case {
        const char *value;
        bool skips;
    };
    // An unset variable, "0" and "x1" keep the mastership test; "1" and "12" skip it.
    for (const Case &c : {Case{nullptr, false}, Case{"1", true}, Case{"12", true}, Case{"0", false},
                          Case{"x1", false}}) {
        if (c.value != nullptr) setenv("HVANE_NMASTER_TRIG", c.value, 1);
        Chooser chooser;
        chooser.answer = -2;
        hvtest::Messages messages;
        const Selection out = select(main_, v1_, 0, &chooser);
        // The variable is removed right after each select, so no value carries over to the next
        // case or test.
        unsetenv("HVANE_NMASTER_TRIG");
        const std::string value = c.value != nullptr ? c.value : "(unset)";
        ASSERT_EQ(chooser.calls, 1) << value;
        if (c.skips) {
            EXPECT_EQ(out.status, TBS_ST_OK) << value << messages.err;
            ASSERT_EQ(chooser.count, 2) << value;
            EXPECT_EQ(chooser.labels[1], "Auto-branch version");
        } else {
            EXPECT_NE(out.status, TBS_ST_OK) << value;
            EXPECT_EQ(chooser.count, 1) << value;
        }
        EXPECT_EQ(chooser.records[0].mkbranch_fails, 1) << value;
    }
}

}  // namespace
