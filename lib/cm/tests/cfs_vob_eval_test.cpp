// Rule evaluation against elements of the test VOB: version lookups under rule and caller
// times, checkouts in the spec's view, element types and the versions of -config rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cm/cfs.h"
#include "cm/cfs_build.h"
#include "cm/cfs_eval.h"
#include "cm_test_util.h"
#include "cr_record_builder.h"
#include "driver_mounts.h"
#include "do/cr_view_fixture.h"
#include "hvtest/id_text.h"
#include "kssvclib/date.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/version_tree.h"
#include "vobstorlib/map_obj.h"
#include "vvfsclilib/vvfs_standin.h"
#include "xdrlib/rgy.h"

namespace {

using cm_test::MessageCapture;
namespace fs = std::filesystem;

// One evaluation's outcome: the call's status, whether the rule applied, and the result it filled
// in.
struct Eval {
    tbs_status_t status = TBS_ST_OK;
    bool applied = false;
    cfs_eval_result_t result{};
};

// The test VOB, open, its tag renamed "/cmtest" (anchors name a VOB by the first component of a
// path), and view_uuid_ registered as a dynamic view.
class CfsVobEval : public vobtest::VersionTree {
protected:
    void SetUp() override {
        vobtest::VersionTree::SetUp();
        // The VOB's original tag must be removed before the new one is added; the new entry reuses
        // the replica's host, storage path and uuid.
        ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_VOB_TAG, 0, nullptr, RGY_ITEM_TAG, replica().tag.c_str()), TBS_ST_OK);
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, &entry), TBS_ST_OK);
        rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "/cmtest");
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, host_.c_str());
        rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, replica().stg.c_str());
        rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &replica().uuid);
        tbs_status_t added = rgy_add_entry(entry, nullptr);
        rgy_delete_entry(entry);
        ASSERT_EQ(added, TBS_ST_OK);
        // The host and global paths stored with the view are the same constants the
        // CfsConfigSelector fixture registers the view tag with.
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_OBJECT, &entry), TBS_ST_OK);
        rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &view_uuid_);
        rgy_setstring_in_entry(entry, RGY_ITEM_ATTRIBUTES, "");
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1");
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, kViewHostPath);
        rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, kViewGlobalPath);
        added = rgy_add_entry(entry, nullptr);
        rgy_delete_entry(entry);
        ASSERT_EQ(added, TBS_ST_OK);
    }
    void TearDown() override {
        cfs_free(&spec_);
        vobtest::VersionTree::TearDown();
    }

    // Parses text for the view view_uuid_ into spec_.
    void parse(const std::string &text) {
        cfs_free(&spec_);
        const std::string path = standins().home() + "/spec";
        std::ofstream(path) << text;
        MessageCapture messages;
        // parse asserts success and no output, so it suits only specs that parse cleanly.
        ASSERT_EQ(cfs_parse(path.c_str(), &view_uuid_, &spec_), TBS_ST_OK) << messages.all();
        EXPECT_EQ(messages.all(), "");
    }

    Eval eval(unsigned int rule, tbs_dbid_t element, vob_mtype_t mtype, const char *pname = "x", int64_t time = 0,
              int checked_out = 0, bool frozen = false, const tbs_oid_t *vob = nullptr) {
        Eval out;
        int applied = -1;
        // The frozen flag picks cfs_frz_eval_rule over cfs_eval_rule, which take the same
        // arguments. The VOB defaults to the test VOB's oid.
        out.status = (frozen ? cfs_frz_eval_rule : cfs_eval_rule)(spec_, rule, vobh_, vob != nullptr ? vob : &vob_oid_,
                                                                  pname, element, mtype, 0, checked_out, time,
                                                                  &applied, &out.result);
        out.applied = applied != 0;
        return out;
    }

    static int64_t time_of(const char *text) {
        int64_t time = 0;
        EXPECT_EQ(date_str_to_time(text, &time), 0) << text;
        return time;
    }

    // Maps a database id of the test VOB to its oid; version and derived-object ids go through it
    // before they are put in records or config objects.
    tbs_oid_t oid_of(tbs_dbid_t object) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, object, &oid), TBS_ST_OK);
        return oid;
    }

    // The paths the spec's view is registered under.
    static constexpr const char *kViewGlobalPath = "/net/hvhost1/views/spec.vws";
    static constexpr const char *kViewHostPath = "/views/spec.vws";
    cfs_t *spec_ = nullptr;
};

TEST_F(CfsVobEval, VersionLookupUnderTheRuleOrTheCallersTime) {
    tbs_dbid_t element = 0;
    const tbs_dbid_t main = file_element("timed.c", &element);
    // Versions 0, 1 and 2 on main are dated 2019, 2021 and 2031, so each time used below falls
    // between two of them.
    const tbs_dbid_t v2019 = add_version(main, 0, VOB_MTYPE_VERSION, time_of("01-Jul-2019"));
    const tbs_dbid_t v2021 = add_version(main, 1, VOB_MTYPE_VERSION, time_of("01-Jul-2021"));
    const tbs_dbid_t v2031 = add_version(main, 2, VOB_MTYPE_VERSION, time_of("01-Jul-2031"));
    // Each line is a rule: 1 carries its own -time, 2 has none, 3 opens the time block holding
    // rule 4, 5 ends it, and 6 names version 9, which does not exist.
    parse("element * /main/LATEST -time 01-Jan-2020\n"
          "element * /main/LATEST\n"
          "time 01-Jan-2030\nelement * /main/LATEST\nend time\n"
          "element * /main/9\n");
    const struct {
        unsigned int rule;
        int64_t time;
        tbs_dbid_t version;  // 0: the rule does not apply
        int time_limited;
    } cases[] = {
        {1, 0, v2019, 0},
        {1, time_of("01-Jan-2022"), v2019, 0},  // its own time wins over the caller's
        {2, 0, v2031, 0},
        {2, -5, v2031, 0},
        {2, time_of("01-Jan-2020"), v2019, 1},
        {2, time_of("01-Jan-2022"), v2021, 1},
        {4, 0, v2021, 0},  // under the time block's time
        {4, time_of("01-Jan-2020"), v2021, 0},
        {6, 0, 0, 0},  // no such version
    };
    // A negative caller time such as -5 acts like 0, and a rule's own or block time beats the
    // caller's. time_limited is set only when the caller's time chose the version; for example,
    // rule 2 at 2020 picks the 2019 version instead of the 2031 LATEST.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " time " << c.time);
        const Eval e = eval(c.rule, element, VOB_MTYPE_FILE_ELEM, "timed.c", c.time);
        EXPECT_EQ(e.status, TBS_ST_OK);
        EXPECT_EQ(e.applied, c.version != 0);
        EXPECT_EQ(e.result.kind, c.version != 0 ? CFS_EVAL_VERSION : CFS_EVAL_NOTHING);
        EXPECT_EQ(e.result.version, c.version);
        EXPECT_EQ(e.result.time_limited, c.time_limited);
        EXPECT_EQ(e.result.checked_out, 0);
    }

    // A rule time whose low 32 bits fall between the 2019 and 2021 versions must not select
    // the first: the whole time goes to the VOB, whose database takes 32-bit seconds only and
    // so refuses it.
    spec_->rules[1]->u.element.time = (int64_t{1} << 32) + time_of("01-Jan-2020");
    {
        MessageCapture messages;
        const Eval e = eval(1, element, VOB_MTYPE_FILE_ELEM, "timed.c");
        // The refused time shows up as TBS_ST_CSPEC_PARSE with no version, not as a silent choice
        // of the 2019 version.
        EXPECT_EQ(e.status, TBS_ST_CSPEC_PARSE);
        EXPECT_FALSE(e.applied);
        EXPECT_EQ(e.result.version, 0u);
    }

    // A lookup that fails for another reason than a missing version fails the evaluation.
    parse("element * 3\n");
    MessageCapture messages;
    const Eval e = eval(1, element, VOB_MTYPE_FILE_ELEM, "timed.c");
    EXPECT_EQ(e.status, TBS_ST_CSPEC_PARSE);
    EXPECT_FALSE(e.applied);
    // "3" alone is ambiguous as a version id; the message names it, and the evaluation fails
    // instead of the rule simply not applying.
    EXPECT_NE(messages.all().find("Ambiguous version id: \"3\""), std::string::npos) << messages.all();
}

TEST_F(CfsVobEval, CheckoutsInTheSpecsView) {
    // A directory checked out in this view, one checked out in another view, one not at all.
    tbs_dbid_t local = 0;
    // The local replica and the main branch type are well-known objects, needed to build a main
    // branch mastered here for each directory.
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    tbs_dbid_t main_type = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkMainBranchType, &main_type), TBS_ST_OK);
    tbs_dbid_t dirs[3] = {};
    tbs_dbid_t checkouts[2] = {};
    // Each directory gets a main branch with version 0. The first two also get a checkout version:
    // the first is checked out in view_, the second in view2_.
    for (int i = 0; i < 3; ++i) {
        dirs[i] = create(VOB_MTYPE_DIR_ELEM);
        const tbs_dbid_t main = create(VOB_MTYPE_BRANCH, "", main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, dirs[i], main); });
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, main, local); });
        add_version(main, 0, VOB_MTYPE_DIR_VERSION);
        if (i < 2) {
            checkouts[i] = add_version(main, VER_NUM_CHECKEDOUT, VOB_MTYPE_DIR_VERSION);
            check_out(checkouts[i], main, i == 0 ? view_ : view2_);
        }
    }
    parse("element * CHECKEDOUT\n");

    // Only the checkout made in view_ is selected, with checked_out set. dirs[1], checked out in
    // the other view, and dirs[2], never checked out, do not match.
    Eval e = eval(1, dirs[0], VOB_MTYPE_DIR_ELEM);
    EXPECT_EQ(e.status, TBS_ST_OK);
    EXPECT_TRUE(e.applied);
    EXPECT_EQ(e.result.kind, CFS_EVAL_VERSION);
    EXPECT_EQ(e.result.version, checkouts[0]);
    EXPECT_EQ(e.result.checked_out, 1);
    for (const tbs_dbid_t dir : {dirs[1], dirs[2]}) {
        e = eval(1, dir, VOB_MTYPE_DIR_ELEM);
        EXPECT_EQ(e.status, TBS_ST_OK);
        EXPECT_FALSE(e.applied) << dir;
    }
    // The same element and rule evaluated frozen does not apply, even with the caller's checkout
    // flag set.
    e = eval(1, dirs[0], VOB_MTYPE_DIR_ELEM, "x", 0, 1, true);
    EXPECT_EQ(e.status, TBS_ST_OK);
    EXPECT_FALSE(e.applied) << "never in a frozen view";

    // The answer of a rule matched earlier in a frozen view follows the checkout in this view.
    const struct {
        tbs_dbid_t element;
        vob_mtype_t mtype;
        int checked_out_here;
        int kind;
        tbs_dbid_t version;
        int index;
    } cases[] = {
        {dirs[0], VOB_MTYPE_DIR_ELEM, 0, CFS_EVAL_VERSION, checkouts[0], CFS_RULE_INDEX_CHECKOUT},
        {dirs[1], VOB_MTYPE_DIR_ELEM, 0, CFS_EVAL_VERSION, 77, 1},
        {element_, VOB_MTYPE_FILE_ELEM, 1, CFS_EVAL_CHECKED_OUT, 77, CFS_RULE_INDEX_CHECKOUT},
        {element_, VOB_MTYPE_FILE_ELEM, 0, CFS_EVAL_VERSION, 77, 1},
    };
    // With 77 as the recorded version, a directory's answer comes from the VOB: dirs[0] gives its
    // checkout in this view, and dirs[1] keeps 77. For the file element, the checked_out_here flag
    // alone decides between CHECKED_OUT and VERSION 77. The index is CFS_RULE_INDEX_CHECKOUT for a
    // checkout and rule number 1 otherwise.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        cfs_eval_result_t result;
        int index = 0;
        ASSERT_EQ(cfs_frz_matched_rule_ref_info(spec_, 1, vobh_, c.element, c.mtype, 77, 0, c.checked_out_here, &index,
                                                &result),
                  TBS_ST_OK);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.version, c.version);
        // checked_out is 1 exactly when the index is the checkout marker.
        EXPECT_EQ(result.checked_out, c.index == CFS_RULE_INDEX_CHECKOUT ? 1 : 0);
        EXPECT_EQ(index, c.index);
    }
}

TEST_F(CfsVobEval, ElementTypes) {
    tbs_dbid_t text_file = 0, file = 0, directory = 0;
    // The element types come from well-known objects of the VOB; the variable names say which type
    // each one is.
    ASSERT_EQ(map_get_wk_obj(vobh_, 8, &text_file), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, 7, &file), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, 5, &directory), TBS_ST_OK);
    const tbs_dbid_t text = create(VOB_MTYPE_FILE_ELEM, "a.txt", text_file);
    const tbs_dbid_t binary = create(VOB_MTYPE_FILE_ELEM, "a.bin", file);
    const tbs_dbid_t dir = create(VOB_MTYPE_DIR_ELEM, "d", directory);
    parse("element -eltype text_file * -none\nelement -eltype directory * -error\n");
    const struct {
        unsigned int rule;
        tbs_dbid_t element;
        vob_mtype_t mtype;
        bool applies;
    } cases[] = {
        {1, text, VOB_MTYPE_FILE_ELEM, true},
        {1, binary, VOB_MTYPE_FILE_ELEM, false},
        {1, dir, VOB_MTYPE_DIR_ELEM, false},
        {2, dir, VOB_MTYPE_DIR_ELEM, true},
        {2, text, VOB_MTYPE_FILE_ELEM, false},
    };
    // -eltype matches the element's own type: rule 1 refuses both a file element of another type
    // and a directory, and rule 2 refuses the text file.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " element " << c.element);
        const Eval e = eval(c.rule, c.element, c.mtype);
        EXPECT_EQ(e.status, TBS_ST_OK);
        EXPECT_EQ(e.applied, c.applies);
    }
}

// An anchor by tag names this VOB; "*" in it passes every element but its root.
TEST_F(CfsVobEval, AnchoredByTag) {
    parse("element /cmtest/* -none\nelement \\cmtest\\src\\hello.c -none\n");
    EXPECT_TRUE(tbs_oid_eq(&spec_->rules[1]->vob_anchor, &vob_oid_));
    // The oid of a second VOB, used to show that an anchor refuses elements of other VOBs.
    const tbs_oid_t other{{1}};
    const struct {
        unsigned int rule;
        const char *pname;
        const tbs_oid_t *vob;
        bool applies;
    } cases[] = {
        {1, "src", nullptr, true},         {1, "", nullptr, false},
        {1, "src", &other, false},         {2, "src/hello.c", nullptr, true},
        {2, "x/src/hello.c", nullptr, false}, {2, "src/hello.c", &other, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " " << c.pname);
        const Eval e = eval(c.rule, element_, VOB_MTYPE_FILE_ELEM, c.pname, 0, 0, false, c.vob);
        EXPECT_EQ(e.status, TBS_ST_OK);
        EXPECT_EQ(e.applied, c.applies);
    }
}

// A -config rule of a loaded spec selects the recorded version of a recorded path of this VOB.
TEST_F(CfsVobEval, ConfigRuleOfALoadedSpec) {
    {
        // NoConfigObjects is in scope for the parse only; the rule's config objects are added by
        // hand below.
        cm_test::NoConfigObjects no_config;
        parse("element * -config /vobs/test/out.o\n");
    }
    const tbs_oid_t other_vob{{1}};
    tbs_oid_t unknown{};
    tbs_uuid_t fresh;
    tbs_uuid_gen(&fresh);
    tbs_uuid_to_oid(&fresh, &unknown);
    const tbs_oid_t v1 = oid_of(v1_), dev0 = oid_of(dev0_);
    // Building is pointed at the spec's area while the three objects are added, and reset to null
    // areas afterwards.
    cfs_build_init(spec_->area, STG_AREA_NULL);
    // Three entries: hello.c at v1 in this VOB, other.c at dev0 in a second VOB, and gone.c at an
    // oid from a fresh uuid that the VOB has no object for.
    ASSERT_EQ(cfs_build_config_obj(spec_->rules[1], "src/hello.c", &vob_oid_, &v1), TBS_ST_OK);
    ASSERT_EQ(cfs_build_config_obj(spec_->rules[1], "src/other.c", &other_vob, &dev0), TBS_ST_OK);
    ASSERT_EQ(cfs_build_config_obj(spec_->rules[1], "src/gone.c", &vob_oid_, &unknown), TBS_ST_OK);
    cfs_build_init(STG_AREA_NULL, STG_AREA_NULL);
    const std::string path = standins().home() + "/compiled";
    // The spec goes through a save and a load, so the checks below read the config objects back
    // from the compiled file.
    ASSERT_EQ(cfs_save_compiled(spec_, path.c_str()), TBS_ST_OK);
    cfs_free(&spec_);
    ASSERT_EQ(cfs_load_compiled(path.c_str(), &spec_), TBS_ST_OK);

    Eval e = eval(1, element_, VOB_MTYPE_FILE_ELEM, "src/hello.c");
    EXPECT_EQ(e.status, TBS_ST_OK);
    EXPECT_TRUE(e.applied);
    EXPECT_EQ(e.result.kind, CFS_EVAL_VERSION);
    EXPECT_EQ(e.result.version, v1_);
    // other.c is recorded for another VOB, none.c is not recorded at all, and SRC/hello.c differs
    // only in case, so path matching is case-sensitive. None of them may apply.
    for (const char *pname : {"src/other.c", "src/none.c", "SRC/hello.c"}) {
        e = eval(1, element_, VOB_MTYPE_FILE_ELEM, pname);
        EXPECT_EQ(e.status, TBS_ST_OK);
        EXPECT_FALSE(e.applied) << pname;
    }
    // With the other VOB's oid passed, other.c selects dev0_, the object recorded for it.
    e = eval(1, element_, VOB_MTYPE_FILE_ELEM, "src/other.c", 0, 0, false, &other_vob);
    EXPECT_EQ(e.status, TBS_ST_OK);
    EXPECT_TRUE(e.applied) << "the object of the other VOB";
    EXPECT_EQ(e.result.version, dev0_);
    MessageCapture messages;
    // gone.c's oid is unknown to the VOB, so the evaluation fails instead of simply not applying.
    e = eval(1, element_, VOB_MTYPE_FILE_ELEM, "src/gone.c");
    EXPECT_NE(e.status, TBS_ST_OK) << "a version the VOB does not know";
    EXPECT_FALSE(e.applied);
}

// -config rules resolved against the test VOB, mounted at /vobs/src and shown by the view
// "mine" of the stand-in driver, whose name space holds the derived objects out.o (built from
// hello.c \main\1, util.c \main\1 and the sub-DO sub.o, built from util.c \main\2 and lib.h
// \main\0) and gone.o (whose record is gone); the spec's view is served (it holds no records).
class CfsConfigSelector : public CfsVobEval {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = CfsVobEval::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void SetUp() override {
        CfsVobEval::SetUp();
        credutl_set_privileged_override(1);
        ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_TAG, view_uuid_, kViewGlobalPath, kViewHostPath));
        control().register_server(VIEW_PROGRAM, view_uuid_, kViewHostPath, "view_server");

        // The test VOB is mounted at /vobs/src, and the view table lists "mine" with view_uuid_,
        // so paths under root_ belong to the spec's view.
        const std::string home = cm_test::mount_in_driver(
            {{"/vobs/src", vobh_}}, "mine\t/views/mine.vws\tviewhost\t/stg/mine.vws\t" + hvtest::text(view_uuid_) + "\n");
        vvfs_standin_reset();
        root_ = home + "/vvfs/view/mine/vobs/src";
        fs::create_directories(root_);
        // Each line of the objects file gives a path in the view, the fixed value 9 and the
        // derived object's oid twice. The file is closed before the records are built.
        std::ofstream objects(home + "/vvfs/objects");
        for (const char *name : {"out.o", "gone.o"}) {
            std::ofstream(root_ + "/" + name) << "made";
            // Both out.o and gone.o become derived objects in the VOB, but only out.o gets a
            // record below.
            dos_[name] = oid_of(create(VOB_MTYPE_DERIVED_OBJECT));
            const std::string oid = hvtest::text(dos_[name]);
            objects << root_ << "/" << name << "\t9\t" << oid << "\t" << oid << "\n";
        }
        objects.close();

        // util.c gets versions 1 and 2 and lib.h gets version 0, so the two records read util.c at
        // different versions.
        const tbs_dbid_t util_main = file_element("util.c", &util_);
        util1_ = add_version(util_main, 1);
        util2_ = add_version(util_main, 2);
        lib0_ = add_version(file_element("lib.h", &lib_), 0);
        const tbs_oid_t out = dos_["out.o"];
        // sub.o's oid is fresh and no VOB object is created for it; it is known only through the
        // two records.
        const tbs_oid_t sub = crtest::fresh_oid();
        // Each read names the version's oid and its element's oid. out.o's record reads hello.c at
        // v1 and util.c at 1 and references sub.o; sub.o's own record reads util.c at 2 and lib.h
        // at 0.
        cm_test::RecordBuilder top("out.o");
        top.vob("/vobs/src", vob_oid_)
            .add("out.o", out, CR_OBJ_NEW_DO, VOB_MTYPE_DERIVED_OBJECT)
            .add("hello.c", oid_of(v1_), CR_OBJ_READ, VOB_MTYPE_VERSION, oid_of(element_))
            .add("util.c", oid_of(util1_), CR_OBJ_READ, VOB_MTYPE_VERSION, oid_of(util_))
            .add("sub.o", sub, CR_OBJ_REFERENCED_DO, VOB_MTYPE_DERIVED_OBJECT);
        ASSERT_NO_FATAL_FAILURE(top.store(vobh_, out));
        cm_test::RecordBuilder below("sub.o");
        below.vob("/vobs/src", vob_oid_)
            .add("sub.o", sub, CR_OBJ_NEW_DO, VOB_MTYPE_DERIVED_OBJECT)
            .add("util.c", oid_of(util2_), CR_OBJ_READ, VOB_MTYPE_VERSION, oid_of(util_))
            .add("lib.h", oid_of(lib0_), CR_OBJ_READ, VOB_MTYPE_VERSION, oid_of(lib_));
        ASSERT_NO_FATAL_FAILURE(below.store(vobh_, sub));
    }
    void TearDown() override {
        view_free_cached_handles();
        vvfs_standin_reset();
        CfsVobEval::TearDown();
    }

    // Parses the spec text; its status.
    tbs_status_t parse_config(const std::string &text) {
        cfs_free(&spec_);
        const std::string path = standins().home() + "/spec";
        std::ofstream(path) << text;
        return cfs_parse(path.c_str(), &view_uuid_, &spec_);
    }
    // The version rule 1 selects for the element at pname; 0 when it does not apply.
    tbs_dbid_t selected(tbs_dbid_t element, const char *pname) {
        const Eval e = eval(1, element, VOB_MTYPE_FILE_ELEM, pname);
        EXPECT_EQ(e.status, TBS_ST_OK) << pname;
        return e.applied ? e.result.version : 0;
    }

    std::string root_;
    std::map<std::string, tbs_oid_t> dos_;
    tbs_dbid_t util_ = 0;
    tbs_dbid_t lib_ = 0;
    tbs_dbid_t util1_ = 0;
    tbs_dbid_t util2_ = 0;
    tbs_dbid_t lib0_ = 0;
};

TEST_F(CfsConfigSelector, EachElementOfTheHierarchySelectsItsLastRecordedVersion) {
    const struct {
        std::string rule;
        unsigned int objects;
        tbs_dbid_t hello, util, lib;
        bool two_versions_met;  // of util.c
    } cases[] = {
        {"element * -config " + root_ + "/out.o\n", 3, v1_, util2_, lib0_, true},
        {"element * -config " + root_ + "/out.o -select sub.o\n", 2, 0, util2_, lib0_, false},
        {"element util.c -config " + root_ + "/out.o\n", 1, 0, util2_, 0, true},
    };
    // The whole hierarchy of out.o keeps three elements, with util.c at version 2 from sub.o
    // taking precedence over version 1 from out.o, plus a warning for the two versions. -select
    // sub.o keeps only sub.o's record, so hello.c is not selected and util.c is met once. A util.c
    // pattern keeps one object.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        MessageCapture messages;
        ASSERT_EQ(parse_config(c.rule), TBS_ST_OK) << messages.all();
        // config_obj_count counts elements kept, not versions read: out.o's hierarchy reads four
        // versions but keeps three.
        EXPECT_EQ(spec_->rules[1]->config_obj_count, c.objects);
        EXPECT_TRUE(messages.errors().empty()) << messages.all();
        EXPECT_EQ(messages.of_kind(IMSG_WARNING),
                  c.two_versions_met ? std::vector<std::string>{"Object has multiple versions:\n"}
                                     : std::vector<std::string>{});
        const std::string path = standins().home() + "/compiled";
        // Selection is checked after a save and a load, so the compiled form must keep every
        // config object.
        ASSERT_EQ(cfs_save_compiled(spec_, path.c_str()), TBS_ST_OK);
        cfs_free(&spec_);
        ASSERT_EQ(cfs_load_compiled(path.c_str(), &spec_), TBS_ST_OK);
        EXPECT_EQ(selected(element_, "hello.c"), c.hello);
        EXPECT_EQ(selected(util_, "util.c"), c.util);
        EXPECT_EQ(selected(lib_, "lib.h"), c.lib);
    }
}

TEST_F(CfsConfigSelector, ADerivedObjectThatCannotBeFoundOrHasNoRecordFailsTheParse) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"/vobs/test/none.o", ""},
        {root_ + "/gone.o", "Config record data is no longer available for \"" + root_ + "/gone.o\"\n"},
    };
    // The first path is outside root_ and cannot be found, so only the closing message is checked.
    // gone.o exists as an object but has no record, and that case gets its own message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        MessageCapture messages;
        EXPECT_EQ(parse_config("element * -config " + c.path + "\n"), TBS_ST_CSPEC_PARSE);
        // A failed parse leaves spec_ null.
        EXPECT_EQ(spec_, nullptr);
        const std::vector<std::string> errors = messages.errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "Config spec semantic processing failed.\n");
        if (!c.error.empty()) {
            EXPECT_NE(std::find(errors.begin(), errors.end(), c.error), errors.end()) << messages.all();
        }
    }
}

}  // namespace
