// The relocation writes forwarded to the target VOB: what each invalidates in the view's
// caches, the relocation mark, and the type copy with its lookup and trigger session.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "obj/snapshot_fixture.h"
#include "trig/trig_recorder.h"
#include "vob_standin_test.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hltype.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/type.h"
#include "vobstorlib/type_w.h"
#include "vobstorlib/vob_dup_w.h"

namespace {

using vobtest::snapshot_view;

// Tests the vob_dup_* writes forwarded to a VOB, on the VobStandinTest fixture with two VOBs: each
// call's status, the cache invalidations it leaves in the snapshot view double, the relocation
// flag of an element, and vob_dup_copy_type's name lookup and trigger runs. VobDupTest opens both
// VOBs, fixes an event and clears the double in SetUp, and resets the double and the privilege
// override in TearDown. Each entry in the double is a string built by object_entry or name_entry
// from oids, so expectations compare exact lists. VobDupCopyType adds type-creation triggers on
// the test VOB, whose recorders show whether each ran.
constexpr int kWkVob = 1;
constexpr int kWkRootDirectory = 2;
// Object flag bit read by relocating(); vob_dup_start_elem sets it and vob_dup_complete_elem
// clears it.
constexpr vob_object_flags_t kRelocating = 0x80000;
// View name passed to every forwarded write.
constexpr const char *kView = "relocating";
constexpr tbs_dbid_t kMissing = 999999;  // no object of either VOB
// Status expected from a hyperlink whose other end is kMissing.
constexpr tbs_status_t kMissingStatus = TBS_ST_FAILED;

// The test VOB "/vobs/test" and "/vobs/other", each with its root directory's main branch and
// version 0, as the caller privileged.
class VobDupTest : public vobtest::VobStandinTest {
protected:
    // Fresh options rather than the base's, with the second VOB and root versions.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.other_vob = true;
        options.root_version = true;
        return options;
    }
    void SetUp() override {
        VobStandinTest::SetUp();
        // The caller is privileged by default; as_stranger drops privilege only around a single
        // call.
        credutl_set_privileged_override(1);
        vob_vob_h_t &test = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test", 0, &test), TBS_ST_OK);
        test_ = test;
        other_ = open_other_vob();
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 5000;
        event_.login_name = const_cast<char *>("alice");
        event_.group_name = const_cast<char *>("staff");
        event_.comment = const_cast<char *>("");
        // The view double is shared state, so each test starts with no invalidations and a
        // succeeding invalidation status.
        snapshot_view.invalidations.clear();
        snapshot_view.inval_status = TBS_ST_OK;
    }
    void TearDown() override {
        // Replaces the double with a default one so that nothing carries into the next test.
        snapshot_view = vobtest::SnapshotDouble{};
        credutl_set_privileged_override(-1);
        VobStandinTest::TearDown();
    }

    tbs_dbid_t wk(vob_vob_h_t vobh, int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    tbs_dbid_t main_branch(vob_vob_h_t vobh) {
        tbs_dbid_t branch = 0;
        EXPECT_EQ(elem_get_main_branch(vobh, wk(vobh, kWkRootDirectory), &branch), TBS_ST_OK);
        return branch;
    }
    tbs_dbid_t root_version(vob_vob_h_t vobh) {
        tbs_dbid_t version = 0;
        EXPECT_EQ(branch_get_ver(vobh, main_branch(vobh), 0, &version), TBS_ST_OK);
        return version;
    }
    // Formats the object's oid as text, in the form invalidation entries use.
    std::string oid_text(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &oid), TBS_ST_OK);
        char text[TBS_ID_STR_SIZE];
        return tbs_oid_to_str(&oid, text);
    }
    // What a write invalidating object of vobh after operation op leaves in the view double.
    std::string object_entry(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
        return "obj " + oid_text(vobh, object) + " " + std::to_string(op);
    }
    // directory is passed as a version of the directory; the tests use the root directory's
    // version 0.
    std::string name_entry(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name) {
        return "name " + oid_text(vobh, directory) + " " + name;
    }
    // Runs call (given a database token) in a write transaction of vobh.
    void write(vob_vob_h_t vobh, const std::function<db_status_t(db_db_h_t)> &call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    bool relocating(tbs_dbid_t element) {
        int flag = -1;
        EXPECT_EQ(obj_get_flag(test_, element, kRelocating, &flag), TBS_ST_OK);
        return flag != 0;
    }

    vob_vob_h_t test_ = nullptr;
    vob_vob_h_t other_ = nullptr;
    vob_event_info_t event_{};
};

using VobDupForward = VobDupTest;

TEST_F(VobDupForward, EachWriteInvalidatesWhatItChangedWithItsOperation) {
    const tbs_dbid_t element = wk(test_, kWkRootDirectory);
    const tbs_dbid_t branch = main_branch(test_);
    const tbs_dbid_t version = root_version(test_);
    const tbs_dbid_t other_element = wk(other_, kWkRootDirectory);
    const tbs_dbid_t other_version = root_version(other_);
    // The trigger type the trigger cases attach to the root element.
    const trigtest::TriggerType watch{"watch", 1, 2, {}, {}, "true"};
    const tbs_dbid_t trtype = trigtest::make_trigger_type([&](auto call) { write(test_, call); }, watch, 0);
    tbs_dbid_t attr_type = 0;
    vob_attype_vinfo_t vinfo{};
    vinfo.vtype = VOB_VTYPE_INTEGER;
    ASSERT_EQ(attype_create(test_, "moved_from", 0, 0, 0, TYPE_MASTER_UNSHARED, &vinfo, &event_, nullptr, 1,
                            &attr_type),
              TBS_ST_OK);
    tbs_dbid_t label_type = 0;
    ASSERT_EQ(lbtype_create(test_, "MOVED", 2, 0, 0, TYPE_MASTER_UNSHARED, &event_, nullptr, &label_type), TBS_ST_OK);
    tbs_dbid_t hltype = 0;
    tbs_dbid_t other_hltype = 0;
    // A hyperlink type of the same name in each VOB, since each end of the hyperlink is given a
    // type in its own VOB.
    ASSERT_EQ(hltype_create(test_, "Moved", 0, 0, 0, 0, TYPE_MASTER_UNSHARED, nullptr, 0, &event_, nullptr, &hltype),
              TBS_ST_OK);
    ASSERT_EQ(hltype_create(other_, "Moved", 0, 0, 0, 0, TYPE_MASTER_UNSHARED, nullptr, 0, &event_, nullptr,
                            &other_hltype),
              TBS_ST_OK);
    vob_value_t value{};
    value.vtype = VOB_VTYPE_INTEGER;
    value.value.integer = 7;

    tbs_dbid_t link = 0;
    tbs_dbid_t removed = 0;
    tbs_dbid_t hlink = 0;
    // Starts nonzero so that the failing hyperlink case can be seen to reset it to 0.
    tbs_dbid_t missing_end = 99;
    // Cases run in order and share state: the second name catalogs link, its removal reports link,
    // and the repeated trigger depends on the first.
    const struct Case {
        const char *name;
        std::function<tbs_status_t()> call;
        tbs_status_t status;
        std::function<std::vector<std::string>()> invalidated;
    } cases[] = {
        {"a symbolic link: the name, mkslink",
         [&] { return vob_dup_slink_create_cat(test_, version, "link", "target", 0, kView, &event_, &link); },
         TBS_ST_OK, [&] { return std::vector<std::string>{name_entry(test_, version, "link")}; }},
        {"a second name: the name, lnname",
         [&] { return vob_dup_nsdir_catalog_obj(test_, version, "again", link, 0, kView, 0, &event_); }, TBS_ST_OK,
         [&] { return std::vector<std::string>{name_entry(test_, version, "again")}; }},
        {"the second name removed: the name, rmname",
         [&] { return vob_dup_nsdir_uncatalog_obj(test_, version, "again", kView, 0, &event_, &removed); },
         TBS_ST_OK, [&] { return std::vector<std::string>{name_entry(test_, version, "again")}; }},
        {"an unknown name removed: nothing",
         [&] { return vob_dup_nsdir_uncatalog_obj(test_, version, "never", kView, 0, &event_, nullptr); },
         TBS_ST_FAILED, [] { return std::vector<std::string>{}; }},
        {"a trigger type: the object, mktrigger",
         [&] {
             return vob_dup_obj_add_trigger(test_, element, trtype, OBJ_TRIGGERS_ATTACHED, 0, kView, &event_);
         },
         TBS_ST_OK, [&] { return std::vector<std::string>{object_entry(test_, element, 22)}; }},
        {"the same trigger type again: nothing",
         [&] {
             return vob_dup_obj_add_trigger(test_, element, trtype, OBJ_TRIGGERS_ATTACHED, 0, kView, &event_);
         },
         TBS_ST_FAILED, [] { return std::vector<std::string>{}; }},
        {"an attribute of a version: its element, mkattr",
         [&] { return vob_dup_obj_add_attr(test_, version, attr_type, &value, 0, kView, &event_); }, TBS_ST_OK,
         [&] { return std::vector<std::string>{object_entry(test_, element, 20)}; }},
        {"an attribute of a branch: the branch itself",
         [&] { return vob_dup_obj_add_attr(test_, branch, attr_type, &value, 0, kView, &event_); }, TBS_ST_OK,
         [&] { return std::vector<std::string>{object_entry(test_, branch, 20)}; }},
        {"a label: the version's element, mklabel",
         [&] { return vob_dup_ver_add_label(test_, version, label_type, 0, kView, &event_, nullptr); }, TBS_ST_OK,
         [&] { return std::vector<std::string>{object_entry(test_, element, 19)}; }},
        {"a hyperlink from a branch to a version: each end's element in its VOB, mkhlink",
         [&] {
             return vob_dup_hlink_create(test_, branch, hltype, nullptr, other_, other_version, other_hltype, nullptr,
                                         0, 0, kView, &event_, &hlink);
         },
         TBS_ST_OK,
         [&] {
             return std::vector<std::string>{object_entry(test_, element, 21), object_entry(other_, other_element, 21)};
         }},
        {"a hyperlink to a missing end: nothing",
         [&] {
             return vob_dup_hlink_create(test_, branch, hltype, nullptr, other_, kMissing, other_hltype, nullptr, 0, 0,
                                         kView, &event_, &missing_end);
         },
         kMissingStatus, [] { return std::vector<std::string>{}; }},
        {"the relocation mark set: nothing", [&] { return vob_dup_start_elem(test_, element); }, TBS_ST_OK,
         [] { return std::vector<std::string>{}; }},
    };
    // Each case starts with an empty double and must leave no transaction open in either VOB,
    // whether it succeeds or fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_view.invalidations.clear();
        {
            hvtest::Messages messages;
            EXPECT_EQ(c.call(), c.status);
        }
        EXPECT_EQ(snapshot_view.invalidations, c.invalidated());
        EXPECT_FALSE(map_db_trans_in_progress(test_));
        EXPECT_FALSE(map_db_trans_in_progress(other_));
    }
    EXPECT_NE(link, 0u);
    // The removed name was the link cataloged by the second case.
    EXPECT_EQ(removed, link);
    EXPECT_NE(hlink, 0u);
    EXPECT_EQ(missing_end, 0u);
    // The mark set by the last case stays until vob_dup_complete_elem clears it.
    EXPECT_TRUE(relocating(element));
    ASSERT_EQ(vob_dup_complete_elem(test_, element), TBS_ST_OK);
    EXPECT_FALSE(relocating(element));
}

// A caller neither privileged nor the VOB's owner (4242 owns it meanwhile) runs call.
tbs_status_t as_stranger(vob_vob_h_t vobh, standin::ControlClient &control, const std::function<tbs_status_t()> &call) {
    credutl_set_privileged_override(0);
    control.set_personality("vobsvr.owner", "4242");
    map_clear_vob_owner(vobh);
    // Set inside the block so that the messages scope ends before the state is restored.
    tbs_status_t status;
    {
        hvtest::Messages messages;
        status = call();
    }
    // Owner and privilege are restored whatever call returned, so later calls run as the
    // privileged caller.
    control.set_personality("vobsvr.owner", "");
    map_clear_vob_owner(vobh);
    credutl_set_privileged_override(1);
    return status;
}

TEST_F(VobDupForward, OnlyTheOwnerOrAPrivilegedUserMarksAnElement) {
    const tbs_dbid_t element = wk(test_, kWkRootDirectory);
    // A stranger's start is refused and leaves the flag clear.
    EXPECT_EQ(as_stranger(test_, control(), [&] { return vob_dup_start_elem(test_, element); }),
              TBS_ST_NOT_PRIVILEGED);
    EXPECT_FALSE(relocating(element));
    ASSERT_EQ(vob_dup_start_elem(test_, element), TBS_ST_OK);
    // A stranger's complete is refused and the mark stays.
    EXPECT_EQ(as_stranger(test_, control(), [&] { return vob_dup_complete_elem(test_, element); }),
              TBS_ST_NOT_PRIVILEGED);
    EXPECT_TRUE(relocating(element));
}

// Types of "/vobs/other" copied into the test VOB, whose VOB object carries type-creation
// triggers: "pre" and "post" for label types, "veto" (exiting 1) for attribute types.
class VobDupCopyType : public VobDupTest {
protected:
    // Operation given to the triggers and expected in the invalidation a type copy leaves.
    static constexpr vob_op_t kOpMktype = 5;
    static constexpr uint32_t kPre = 1;
    static constexpr uint32_t kPost = 2;
    static constexpr uint32_t kTypeClass = 1;

    void SetUp() override {
        VobDupTest::SetUp();
        // Recorder programs live under the standins' home bin directory.
        recorders_.open(standins().home() + "/bin");
        const tbs_dbid_t vob_object = wk(test_, kWkVob);
        const auto into_test = [&](auto call) { write(test_, call); };
        const std::vector<trigtest::TriggerType> triggers{
            {"pre", kPre, kTypeClass, {kOpMktype}, {{VOB_MTYPE_LABEL_TYPE, 0}}, recorders_.recorder("pre")},
            {"post", kPost, kTypeClass, {kOpMktype}, {{VOB_MTYPE_LABEL_TYPE, 0}}, recorders_.recorder("post")},
            {"veto", kPre, kTypeClass, {kOpMktype}, {{VOB_MTYPE_ATTR_TYPE, 0}}, recorders_.recorder("veto", 1)},
        };
        // Each trigger type is attached to the test VOB object, so type creation in the test VOB
        // runs it.
        for (const trigtest::TriggerType &trigger : triggers) trigtest::make_trigger_type(into_test, trigger, vob_object);
        // Source types in the other VOB; QUIET is a separate name so that the no-trigger case
        // creates a new type.
        ASSERT_EQ(lbtype_create(other_, "MOVED", 2, 0, 0, TYPE_MASTER_UNSHARED, &event_, nullptr, &label_), TBS_ST_OK);
        ASSERT_EQ(lbtype_create(other_, "QUIET", 2, 0, 0, TYPE_MASTER_UNSHARED, &event_, nullptr, &quiet_), TBS_ST_OK);
        vob_attype_vinfo_t vinfo{};
        vinfo.vtype = VOB_VTYPE_INTEGER;
        ASSERT_EQ(attype_create(other_, "moved_from", 0, 0, 0, TYPE_MASTER_UNSHARED, &vinfo, &event_, nullptr, 1,
                                &attr_),
                  TBS_ST_OK);
    }
    bool ran(const char *recorder) { return recorders_.recording(recorder).ran; }

    trigtest::Recorders recorders_;
    tbs_dbid_t label_ = 0;
    tbs_dbid_t quiet_ = 0;
    tbs_dbid_t attr_ = 0;
};

TEST_F(VobDupCopyType, TheNameIsLookedUpAndTheTriggersRunUnlessTold) {
    // Cases run in order: the first creates MOVED, the second finds the name taken, the third
    // accepts the same definition with created 0 yet runs the triggers, and the fourth creates
    // QUIET without lookup or triggers.
    const struct Case {
        const char *name;
        tbs_dbid_t source;
        const char *type_name;
        int flags;
        tbs_status_t status;
        int created;
        bool triggered;  // "pre" and "post" ran
    } cases[] = {
        {"a new label type", label_, "MOVED", 0, TBS_ST_OK, 1, true},
        {"its name again", label_, "MOVED", 0, TBS_ST_EXISTS, 0, false},
        {"its name again, the same definition allowed", label_, "MOVED", TYPE_COPY_SAME_OK, TBS_ST_OK, 0, true},
        {"without lookup and triggers", quiet_, "QUIET", VOB_DUP_COPY_NO_TRIGGERS, TBS_ST_OK, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Recorders are reset before each case so that ran() reflects only this call.
        for (const char *recorder : {"pre", "post"}) recorders_.forget(recorder);
        snapshot_view.invalidations.clear();
        int created = -1;
        tbs_dbid_t made = 0;
        {
            hvtest::Messages messages;
            EXPECT_EQ(vob_dup_copy_type(test_, other_, c.source, c.type_name, c.flags, kView, &event_, 0, &created,
                                        &made),
                      c.status);
        }
        EXPECT_EQ(ran("pre"), c.triggered);
        EXPECT_EQ(ran("post"), c.triggered);
        EXPECT_FALSE(map_db_trans_in_progress(test_));
        // A refused copy leaves no invalidation, and its created and made values are not checked.
        if (c.status != TBS_ST_OK) {
            EXPECT_TRUE(snapshot_view.invalidations.empty());
            continue;
        }
        EXPECT_EQ(created, c.created);
        tbs_dbid_t found = 0;
        // The made type must be the one found by name in the test VOB.
        ASSERT_EQ(type_lookup(test_, VOB_MTYPE_LABEL_TYPE, c.type_name, 0, &found), TBS_ST_OK);
        EXPECT_EQ(made, found);
        // One mktype invalidation on the type, even when created is 0.
        EXPECT_EQ(snapshot_view.invalidations, std::vector<std::string>{object_entry(test_, made, kOpMktype)});
    }
}

TEST_F(VobDupCopyType, AVetoCopiesNothing) {
    int created = -1;
    // Starts nonzero so that the veto can be seen to reset it to 0.
    tbs_dbid_t made = 99;
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_dup_copy_type(test_, other_, attr_, "moved_from", 0, kView, &event_, 0, &created, &made),
                  TBS_ST_FAILED);
    }
    EXPECT_TRUE(ran("veto"));
    EXPECT_EQ(made, 0u);
    tbs_dbid_t found = 0;
    // Neither a type of the name nor any invalidation is left behind.
    EXPECT_EQ(type_lookup(test_, VOB_MTYPE_ATTR_TYPE, "moved_from", 0, &found), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(snapshot_view.invalidations.empty());
    EXPECT_FALSE(map_db_trans_in_progress(test_));

    // The session ended with the call: the next copy runs its own.
    ASSERT_EQ(vob_dup_copy_type(test_, other_, label_, "MOVED", 0, kView, &event_, 0, &created, &made), TBS_ST_OK);
    // The next copy, MOVED, runs "pre" again because a new session is started for it.
    EXPECT_TRUE(ran("pre"));
}

}  // namespace
