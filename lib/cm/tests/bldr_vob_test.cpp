// Writing config records after a build: derived-object descriptors, the VOB index list, and a
// record copied into a VOB that may be locked; records created or the existing one used.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cm/bldr_vob.h"
#include "cm/cm_cr.h"
#include "cm/cr_utl.h"
#include "cm_test_util.h"
#include "cr_record_builder.h"
#include "bldr_vob_internal.h"
#include "do/cr_fixture.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "do/cr_view_fixture.h"
#include "driver_mounts.h"
#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "kssvclib/clock.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/rt.h"
#include "map/vob_session_fixture.h"
#include "tbssvclib/tbs_pname.h"
#include "viewclilib/view_mfs.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_obj_w.h"
#include "vobstorlib/vob_ver.h"
#include "vvfsclilib/vvfs_ctl.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

// The one clock made fake for a scope (when it is not already), and its seconds.
class FakeClock {
public:
    FakeClock() : was_fake_(ks_clock_is_fake() != 0) {
        if (!was_fake_) ks_clock_use_fake(1000000);
    }
    ~FakeClock() {
        if (!was_fake_) ks_clock_use_real();
    }
    static time_t seconds() {
        timeval now{};
        ks_clock_now(&now);
        return now.tv_sec;
    }

private:
    bool was_fake_;
};

TEST(BldrVob, TheVobIndexListGrowsByIndexesNotYetListed) {
    int list[8] = {-1};
    const struct {
        int index;
        int position;
        std::vector<int> after;
    } cases[] = {
        {2, 0, {2, -1}},
        {0, 1, {2, 0, -1}},
        {2, 1, {2, 0, -1}},  // listed: the position after it
        {0, 2, {2, 0, -1}},
        {5, 2, {2, 0, 5, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(bldr_vob_require_vob_index_in_array(list, c.index), c.position);
        EXPECT_EQ(std::vector<int>(list, list + c.after.size()), c.after);
    }
}

TEST(BldrVob, ADescriptorKeepsACopyOfThePathname) {
    stg_area_t area = stg_create_area(256);
    ASSERT_NE(area, nullptr);
    cr_obj_t obj{};
    std::string pname = "/vobs/src/obj/a.o";
    bldr_vob_do_desc_t *desc = bldr_vob_new_do_desc(area, &obj, pname.c_str(), 1);
    ASSERT_NE(desc, nullptr);
    pname[1] = 'x';
    EXPECT_STREQ(desc->pname, "/vobs/src/obj/a.o");
    EXPECT_EQ(desc->obj, &obj);
    EXPECT_EQ(desc->flag, 1);
    stg_delete_area(area);
}

// Names of one derived object share a group, in the order first met; level-2 tracing names both.
TEST(BldrVob, NamesOfOneDerivedObjectShareAGroup) {
    stg_area_t area = stg_create_area(512);
    ASSERT_NE(area, nullptr);
    cr_obj_t a{}, b{};
    a.ver_oid = crtest::fresh_oid();
    b.ver_oid = crtest::fresh_oid();
    list_t *descs = list_create(LIST_KIND_POINTER, 0);
    ASSERT_NE(descs, nullptr);
    for (auto [obj, name] : {std::pair{&a, "/v/a.o"}, {&b, "/v/b.o"}, {&a, "/v/alias.o"}}) {
        ASSERT_EQ(list_append(descs, bldr_vob_new_do_desc(area, obj, name, 1)), TBS_ST_OK);
    }
    imsg_set_trace("bldr_vob", 2);
    testing::internal::CaptureStderr();
    list_t *groups = nullptr;
    int count = 0;
    const tbs_status_t status = bldr_vob_get_do_group_list(area, descs, 3, &groups, &count);
    const std::string err = testing::internal::GetCapturedStderr();
    imsg_set_trace("bldr_vob", 0);
    ASSERT_EQ(status, TBS_ST_OK);
    EXPECT_EQ(count, 2);
    std::vector<std::vector<std::string>> names;
    list_cursor_t at = 0;
    while (auto *group = static_cast<list_t *>(list_next(groups, &at))) {
        names.emplace_back();
        list_cursor_t in = 0;
        while (auto *desc = static_cast<bldr_vob_do_desc_t *>(list_next(group, &in))) names.back().push_back(desc->pname);
    }
    EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"/v/a.o", "/v/alias.o"}, {"/v/b.o"}}));
    EXPECT_EQ(err, "Derived object \"/v/alias.o\" is same object as \"/v/a.o\"\n");
    bldr_vob_free_do_group_list(groups);
    list_destroy(descs);
    stg_delete_area(area);
}

// The view's tag comes from its tag entry in the registry; no entry or no view is 1008.
class BldrVobViewTag : public FreshHome {};

TEST_F(BldrVobViewTag, TheTagEntryOfTheViewNamesIt) {
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    char tag[64] = "old";
    EXPECT_EQ(bldr_vob::view_tag(&view, sizeof tag, tag), 1008);
    EXPECT_STREQ(tag, "");
    EXPECT_EQ(bldr_vob::view_tag(nullptr, sizeof tag, tag), 1008);
    ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_OBJECT, view, "/net/h/v.vws", "/v.vws"));
    EXPECT_EQ(bldr_vob::view_tag(&view, sizeof tag, tag), 1008);  // an object entry names no tag
    ASSERT_NO_FATAL_FAILURE(crtest::register_view_entry(RGY_CLASS_VIEW_TAG, view, "/net/h/v.vws", "/v.vws"));
    EXPECT_EQ(bldr_vob::view_tag(&view, sizeof tag, tag), TBS_ST_OK);
    EXPECT_STREQ(tag, "built");
    char small[5];
    EXPECT_EQ(bldr_vob::view_tag(&view, sizeof small, small), TBS_ST_NAME_TOO_LONG);
}

// A record of the test VOB and its administrative VOB "/vobs/other" to copy it into.
class BldrVobCopy : public vobtest::AdminVobSessionTest {
protected:
    void SetUp() override {
        AdminVobSessionTest::SetUp();
        credutl_set_privileged_override(1);
        record_.vob("/vobs/test", vob_oid_).add("made.o", made_, CR_OBJ_NEW_DO, 9).add("made.c", pdep_,
                                                                                        CR_OBJ_PRIMARY_DEP, 1);
        ASSERT_NO_FATAL_FAILURE(record_.store(vobh_, made_));
        ASSERT_EQ(vob_do_oid_get_crh(vobh_, &made_, &cr_), TBS_ST_OK);
    }
    void TearDown() override {
        unsetenv("HVANE_BLD_NOWAIT");
        AdminVobSessionTest::TearDown();
    }

    cm_test::RecordBuilder record_{"made.o"};
    tbs_oid_t made_ = crtest::fresh_oid();
    tbs_oid_t pdep_ = crtest::fresh_oid();
    tbs_dbid_t cr_ = 0;
};

TEST_F(BldrVobCopy, ALockedVobIsNotWaitedForWhenTheBuildSaysSo) {
    ASSERT_NO_FATAL_FAILURE(crtest::lock_database(host_, replicas_.back()));
    setenv("HVANE_BLD_NOWAIT", "", 1);
    cm_test::MessageCapture messages;
    tbs_dbid_t copied = 0;
    EXPECT_EQ(bldr_vob_cr_copy_cr_checklock(vobh_, cr_, admin_, &copied), TBS_ST_DB_WRITE_LOCKED);
    ASSERT_FALSE(messages.errors().empty());
    EXPECT_EQ(messages.errors()[0], "Lock on VOB database \"/vobs/other\" prevents all write operations.\n");
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_do_oid_get_crh(admin_, &made_, &found), TBS_ST_NOT_FOUND);

    // A new record likewise.
    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    const bldr_vob::NewRecord record{"hvhost1", "/views/built.vws", &view, &made_, 1, "/v/made.o", nullptr, 0,
                                     0, 0, nullptr, 0};
    bool used = false;
    EXPECT_EQ(bldr_vob::create_record(admin_, record, &found, &used), TBS_ST_DB_WRITE_LOCKED);
    EXPECT_FALSE(used);
    EXPECT_EQ(vob_do_oid_get_crh(admin_, &made_, &found), TBS_ST_NOT_FOUND);
}

TEST_F(BldrVobCopy, AnUnlockedVobTakesTheCopy) {
    tbs_dbid_t copied = 0;
    ASSERT_EQ(bldr_vob_cr_copy_cr_checklock(vobh_, cr_, admin_, &copied), TBS_ST_OK);
    tbs_dbid_t found = 0;
    ASSERT_EQ(vob_do_oid_get_crh(admin_, &made_, &found), TBS_ST_OK);
    EXPECT_EQ(found, copied);
}

}  // namespace

namespace {

// A new record is created; the VOB's record for the same objects is used when its primary
// dependency, dependency hashes and build-script hash all match, and refused (text 30, or 31
// without a name) when one differs.
TEST_F(BldrVobCopy, AnExistingRecordIsUsedOnlyWhenItIsTheSameRecord) {
    uint32_t dep_count = 0;
    tbs_cr_dep_hash_t *deps = nullptr;
    cr_utl_dep_hash_array_t *deps_h = nullptr;
    ASSERT_EQ(cm_cr_get_dep_hashes(record_.get(), STG_AREA_HEAP, &dep_count, &deps, &deps_h), TBS_ST_OK);
    std::vector<tbs_cr_dep_hash_t> same_deps(deps, deps + dep_count);
    cr_utl_destroy_dep_hash_array(deps_h);
    list_t *scripts = nullptr;
    ASSERT_EQ(cr_utl_get_bs_list_from_bs_array(0, nullptr, &scripts), TBS_ST_OK);
    uint32_t script_hash = 0;
    ASSERT_EQ(cr_utl_build_scripts_hash(scripts, &script_hash), TBS_ST_OK);
    cr_utl_destroy_bs_list(scripts);
    std::vector<tbs_cr_dep_hash_t> other_deps = same_deps;
    other_deps.push_back({1, 2});

    tbs_uuid_t view{};
    tbs_uuid_gen(&view);
    const tbs_oid_t fresh = crtest::fresh_oid();
    const struct {
        const char *what;
        const tbs_oid_t *object;
        const char *name;
        uint32_t pdep_hash, script_hash;
        const std::vector<tbs_cr_dep_hash_t> *deps;
        tbs_status_t status;
        bool used;
        const char *message;
    } cases[] = {
        {"new", &fresh, "/v/new.o", tbs_oid_to_hash32(&pdep_), script_hash, &same_deps, TBS_ST_OK, false, ""},
        {"same", &made_, "/v/made.o", tbs_oid_to_hash32(&pdep_), script_hash, &same_deps, TBS_ST_OK, true, ""},
        {"script", &made_, "/v/made.o", tbs_oid_to_hash32(&pdep_), script_hash + 1, &same_deps, TBS_ST_FAILED,
         false, "Warning: An attempt to create a config record for \"/v/made.o\" in VOB failed.\n"},
        {"pdep", &made_, "/v/made.o", tbs_oid_to_hash32(&pdep_) + 1, script_hash, &same_deps, TBS_ST_FAILED, false,
         "for \"/v/made.o\" in VOB failed"},
        {"deps", &made_, nullptr, tbs_oid_to_hash32(&pdep_), script_hash, &other_deps, TBS_ST_FAILED, false,
         "Warning: An attempt to create a config record in VOB failed.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bldr_vob::NewRecord record{"hvhost1", "/views/built.vws", &view, c.object, 1, c.name, nullptr, 0,
                                         c.pdep_hash, c.script_hash, c.deps->data(),
                                         static_cast<int>(c.deps->size())};
        testing::internal::CaptureStderr();
        tbs_dbid_t crh = 0;
        bool used = false;
        const tbs_status_t status = bldr_vob::create_record(vobh_, record, &crh, &used);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(used, c.used);
        if (c.used) {
            EXPECT_EQ(crh, cr_);
        } else if (status == TBS_ST_OK) {
            EXPECT_NE(crh, cr_);
        }
        if (*c.message == '\0') {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        }
    }

    // The sleepy wait: objects of the VOB end it at once; one that never appears costs five
    // seconds of the one clock and ends it.
    const FakeClock clock;
    const auto seconds = FakeClock::seconds;
    imsg_set_trace("bldr_vob", 3);
    const time_t start = seconds();
    const tbs_oid_t present[] = {vob_oid_, vob_oid_};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(bldr_vob::sleepy_wait(vobh_, present, 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Beginning sleepy wait for CR's DOs to appear.\nSleepy wait succeeded.\n");
    EXPECT_EQ(seconds(), start);
    const tbs_oid_t missing[] = {vob_oid_, crtest::fresh_oid(), vob_oid_};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bldr_vob::sleepy_wait(vobh_, missing, 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Beginning sleepy wait for CR's DOs to appear.\nSleepy wait timed out.  Attempting to create them...\n");
    EXPECT_EQ(seconds(), start + 5);
    imsg_set_trace("bldr_vob", 0);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// Whole builds against the served view "built", shown by the stand-in driver with the test VOB
// at /vobs/test and "/vobs/other" at /vobs/other and set as the process's view. Each VOB has a
// directory version that the records take as the VOB's root, so derived objects are named
// "<VOB>\<leaf>". The view's name space holds the derived objects the test adds.
class BldrVobBuild : public crtest::CrServedViewTest {
protected:
    static constexpr u_int kViewCrSave = 53;  // the view server's procedures
    static constexpr u_int kDbCrCreate = 209;  // the database's
    static constexpr u_int kDbDoSetInfo = 85;

    void SetUp() override {
        CrServedViewTest::SetUp();
        credutl_set_privileged_override(1);
        home_ = cm_test::mount_in_driver({{"/vobs/test", vobh_}, {"/vobs/other", other_}},
                                         std::string("built\t") + kGlobalPath + "\thvhost1\t" + kHostPath + "\t" +
                                             hvtest::text(view_) + "\n");
        vvfs_standin_reset();
        ASSERT_EQ(view_set_current_view("built"), TBS_ST_OK);
        char root[1024] = "";
        ASSERT_EQ(tbs_view_root(root, sizeof root, "built"), TBS_ST_OK);
        root_ = root;
        std::replace(root_.begin(), root_.end(), '\\', '/');
        for (const char *vob : {"/vobs/test", "/vobs/other"}) fs::create_directories(root_ + vob);
        ASSERT_NO_FATAL_FAILURE(root_dir_ = directory_version(vobh_));
        ASSERT_NO_FATAL_FAILURE(other_root_dir_ = directory_version(other_));
        char space[4096] = "";
        ASSERT_EQ(ks_home_path(space, sizeof space, ("view_server/" + hvtest::text(view_)).c_str()), 0);
        fs::create_directories(space);
        namespace_file_ = fs::path(space) / "namespace";
        std::ofstream(namespace_file_) << "vob " << hvtest::text(vobh_->vob_oid) << " " << replica_text(vobh_)
                                       << "\nvob " << hvtest::text(other_->vob_oid) << " " << replica_text(other_)
                                       << "\n";
    }
    void TearDown() override {
        cr_utl_set_advertise_hook(nullptr);
        view_set_current_view(nullptr);
        unsetenv("HELVANE_ROOT");
        unsetenv("HVANE_BLD_NOWAIT");
        vvfs_standin_reset();
        CrServedViewTest::TearDown();
    }

    static std::string replica_text(vob_vob_h_t vobh) { return hvtest::text(vobh->replica_oid); }

    // A directory element with a main branch and its version 0: the version's oid.
    static tbs_oid_t directory_version(vob_vob_h_t vobh) {
        const auto write = [&](auto call) {
            db_db_h_t token = nullptr;
            ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
            ASSERT_EQ(call(token), DB_OK);
            ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        };
        const auto create = [&](vob_mtype_t mtype, tbs_dbid_t type) {
            tbs_dbid_t object = 0;
            write([&](db_db_h_t dbh) { return db_obj_create(dbh, nullptr, mtype, "", type, 0, nullptr, &object); });
            return object;
        };
        tbs_dbid_t main_type = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, 3, &main_type), TBS_ST_OK);
        const tbs_dbid_t element = create(VOB_MTYPE_DIR_ELEM, 0);
        const tbs_dbid_t main = create(VOB_MTYPE_BRANCH, main_type);
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element, main); });
        const tbs_dbid_t version = create(VOB_MTYPE_DIR_VERSION, 0);
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, main, version, nullptr); });
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, version, &oid), TBS_ST_OK);
        return oid;
    }

    // A derived object leaf of the VOB in the view's name space with the meta type, and in the
    // driver's objects table (a file of the view's tree).
    void add_do(vob_vob_h_t vobh, const char *vob, const std::string &leaf, const tbs_oid_t &oid, int mtype) {
        std::ofstream(namespace_file_, std::ios::app)
            << "do " << replica_text(vobh) << " " << leaf << " " << hvtest::text(oid) << " 10 " << mtype << "\n";
        const std::string file = root_ + vob + "/" + leaf;
        std::ofstream(file) << "0123456789";
        std::ofstream(home_ + "/vvfs/objects", std::ios::app) << file << "\t" << mtype << "\t\t" << hvtest::text(oid)
                                                              << "\n";
    }
    // The meta type the driver shows for the leaf of the VOB.
    std::string driver_mtype(const char *vob, const std::string &leaf) {
        std::ifstream in(home_ + "/vvfs/objects");
        const std::string file = root_ + vob + "/" + leaf;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(file + "\t", 0) == 0) return line.substr(file.size() + 1, line.find('\t', file.size() + 1) - file.size() - 1);
        }
        return "";
    }
    uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }

    // The record of a build whose new derived objects are leaves of the test VOB (index 0;
    // "/vobs/other" is index 1), with a primary dependency.
    cm_test::RecordBuilder &record(cm_test::RecordBuilder &builder) {
        builder.view_uuid = view_;
        builder.vob("/vobs/test", vobh_->vob_oid).vob("/vobs/other", other_->vob_oid);
        builder.add("main.c", pdep_, CR_OBJ_PRIMARY_DEP, 1);
        return builder;
    }
    // The record with the VOBs' root directories set.
    cr_t *finish(cm_test::RecordBuilder &builder) {
        cr_t *cr = builder.get();
        cr->vobs[0]->root_dir_ver_oid = root_dir_;
        cr->vobs[1]->root_dir_ver_oid = other_root_dir_;
        return cr;
    }

    // The record's dependency hashes and build-script hash, as a build computes them.
    static std::vector<tbs_cr_dep_hash_t> hashes(cr_t *cr, uint32_t *script_hash) {
        uint32_t dep_count = 0;
        tbs_cr_dep_hash_t *deps = nullptr;
        cr_utl_dep_hash_array_t *deps_h = nullptr;
        EXPECT_EQ(cm_cr_get_dep_hashes(cr, STG_AREA_HEAP, &dep_count, &deps, &deps_h), TBS_ST_OK);
        std::vector<tbs_cr_dep_hash_t> pairs(deps, deps + dep_count);
        cr_utl_destroy_dep_hash_array(deps_h);
        list_t *scripts = nullptr;
        EXPECT_EQ(cr_utl_get_bs_list_from_bs_array(cr->num_scripts, cr->scripts, &scripts), TBS_ST_OK);
        EXPECT_EQ(cr_utl_build_scripts_hash(scripts, script_hash), TBS_ST_OK);
        cr_utl_destroy_bs_list(scripts);
        return pairs;
    }

    // bldr_vob_write_crs_dos for the record's new derived objects (their VOB-extended names)
    // and referenced ones.
    tbs_status_t write(cr_t *cr, int keep, uint32_t script_hash_delta = 0,
                       bldr_vob_dir_resolver_t resolver = nullptr) {
        stg_area_t area = stg_create_area(1024);
        list_t *descs = list_create(LIST_KIND_POINTER, 0);
        list_t *subs = list_create(LIST_KIND_POINTER, 0);
        int do_count = 0;
        int sub_count = 0;
        for (uint32_t i = 0; i < cr->num_objs; ++i) {
            cr_obj_t *obj = cr->objs[i];
            if (obj->flags & CR_OBJ_NEW_DO) {
                const std::string pname =
                    obj->vob_index == CR_VOB_INDEX_NONE ? root_ + "/private/" + obj->name
                                                        : std::string(cr->vobs[obj->vob_index]->name) + "\\" + obj->name;
                EXPECT_EQ(list_append(descs, bldr_vob_new_do_desc(area, obj, pname.c_str(), 1)), TBS_ST_OK);
                ++do_count;
            }
            if (obj->flags & CR_OBJ_REFERENCED_DO) {
                EXPECT_EQ(list_append(subs, obj), TBS_ST_OK);
                ++sub_count;
            }
        }
        uint32_t script_hash = 0;
        const std::vector<tbs_cr_dep_hash_t> deps = hashes(cr, &script_hash);
        const tbs_status_t status =
            bldr_vob_write_crs_dos(cr, nullptr, keep, descs, do_count, subs, sub_count, &pdep_,
                                   script_hash + script_hash_delta, deps.data(), static_cast<int>(deps.size()),
                                   "built", view_handle_, resolver);
        list_destroy(subs);
        list_destroy(descs);
        stg_delete_area(area);
        return status;
    }

    bool in_vob(vob_vob_h_t vobh, const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        return vob_obj_oid_to_dbid(vobh, &oid, &dbid) == TBS_ST_OK;
    }

    std::string home_;
    std::string root_;
    fs::path namespace_file_;
    tbs_oid_t root_dir_{};
    tbs_oid_t other_root_dir_{};
    tbs_oid_t pdep_ = crtest::fresh_oid();
};

// Two derived objects of one VOB and a view-private one: the view keeps the record for the two
// (no null or stray position sent), the VOB gets one record and both objects, each counted by
// the VOB in the view and invalidated in the driver. Kept non-shareable, they get meta type 26
// and the VOB is not written.
TEST_F(BldrVobBuild, TheDerivedObjectsOfABuildBecomeShareableOrStayNonShareable) {
    const tbs_oid_t kept[] = {crtest::fresh_oid(), crtest::fresh_oid()};
    const tbs_oid_t made[] = {crtest::fresh_oid(), crtest::fresh_oid()};
    const tbs_oid_t private_do = crtest::fresh_oid();
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "k" + std::to_string(i) + ".o", kept[i], 23));
        ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "m" + std::to_string(i) + ".o", made[i], 23));
    }
    cm_test::RecordBuilder keep_builder("k.o");
    record(keep_builder).add("k0.o", kept[0], CR_OBJ_NEW_DO, 23).add("k1.o", kept[1], CR_OBJ_NEW_DO, 23);
    cr_t *keep_cr = finish(keep_builder);
    control().reset_calls();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(keep_cr, 1), TBS_ST_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kViewCrSave), 1u);
    EXPECT_EQ(db_calls(kDbCrCreate) + db_calls(kDbDoSetInfo), 0u) << "the VOB is not written";
    EXPECT_EQ(driver_mtype("/vobs/test", "k0.o"), "26");
    EXPECT_EQ(driver_mtype("/vobs/test", "k1.o"), "26");
    EXPECT_TRUE(listed(vobh_, kept[1])) << "the view names the VOB's replica for the record";

    cm_test::RecordBuilder builder("m.o");
    record(builder)
        .add("p.o", private_do, CR_OBJ_NEW_DO, 23, TBS_OID_NULL, CR_VOB_INDEX_NONE)
        .add("m0.o", made[0], CR_OBJ_NEW_DO, 23)
        .add("m1.o", made[1], CR_OBJ_NEW_DO, 23);
    cr_t *cr = finish(builder);
    control().reset_calls();
    const unsigned int invalidations = vvfs_standin_calls(VVFS_OP_INVALIDATE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(cr, 0), TBS_ST_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(control().calls(VIEW_PROGRAM, kViewCrSave), 1u) << "a null position would be refused";
    EXPECT_EQ(db_calls(kDbCrCreate), 1u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(in_vob(vobh_, made[i]));
        EXPECT_EQ(driver_mtype("/vobs/test", "m" + std::to_string(i) + ".o"), "21");
        EXPECT_TRUE(listed(vobh_, made[i]));
    }
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), invalidations + 2);
    EXPECT_FALSE(in_vob(vobh_, kept[0]));
}

// A build that used a non-shareable derived object of the second VOB: the advertising walk makes
// it shareable there first (its record and derived object created in that VOB, said once), and
// the build's record in the test VOB gets its record copied over as a sub-record. A sibling the
// view no longer holds is reported only when traced at level 2.
TEST_F(BldrVobBuild, ANonShareableSubDoOfAnotherVobIsAdvertisedFirst) {
    const tbs_oid_t sub = crtest::fresh_oid();
    const tbs_oid_t gone = crtest::fresh_oid();
    const tbs_oid_t top = crtest::fresh_oid();
    ASSERT_NO_FATAL_FAILURE(add_do(other_, "/vobs/other", "s.o", sub, 26));
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "top.o", top, 23));

    // The sub-DO's record, kept by the view only.
    cm_test::RecordBuilder sub_builder("s.o");
    sub_builder.view_uuid = view_;
    sub_builder.vob("/vobs/other", other_->vob_oid)
        .add("s.c", crtest::fresh_oid(), CR_OBJ_PRIMARY_DEP, 1)
        .add("s.o", sub, CR_OBJ_NEW_DO, 23)
        .add("gone.o", gone, CR_OBJ_READ, 26);
    cr_t *sub_cr = sub_builder.get();
    sub_cr->vobs[0]->root_dir_ver_oid = other_root_dir_;
    tbs_cr_compressed_t *compressed = nullptr;
    ASSERT_EQ(tbs_cr_to_compressed(sub_cr, STG_AREA_HEAP, &compressed), TBS_ST_OK);
    tbs_oid_t replica{};
    tbs_uuid_to_oid(&other_->replica_oid, &replica);
    const tbs_status_t saved = view_cr_save(view_handle_, &sub, &replica, 1, nullptr, 0, compressed);
    tbs_cr_free_compressed_stg(STG_AREA_HEAP, compressed);
    ASSERT_EQ(saved, TBS_ST_OK);

    cm_test::RecordBuilder builder("top.o");
    record(builder).add("top.o", top, CR_OBJ_NEW_DO, 23).add("s.o", sub, CR_OBJ_REFERENCED_DO, 26, TBS_OID_NULL, 1);
    cr_t *cr = finish(builder);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(cr, 0), TBS_ST_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Advertising non-shareable derived objects to be shareable by other views...\n"
              "Derived object \"/vobs/other\\s.o\" is now shareable.\n");
    EXPECT_TRUE(in_vob(other_, sub));
    EXPECT_TRUE(in_vob(vobh_, top));
    EXPECT_EQ(driver_mtype("/vobs/other", "s.o"), "21");
    tbs_dbid_t sub_record = 0;
    EXPECT_EQ(vob_do_oid_get_crh(vobh_, &sub, &sub_record), TBS_ST_OK) << "the sub-record copied into the test VOB";
    tbs_dbid_t top_record = 0;
    ASSERT_EQ(vob_do_oid_get_crh(vobh_, &top, &top_record), TBS_ST_OK);
    tbs_dbid_t view = 0;
    tbs_oid_t *objects = nullptr;
    int object_count = 0;
    tbs_dbid_t *subs = nullptr;
    int sub_count = 0;
    uint32_t pdep_hash = 0, script_hash = 0;
    tbs_cr_dep_hash_t *hashes = nullptr;
    int hash_count = 0;
    ASSERT_EQ(vob_cr_get_cr_info(vobh_, top_record, &view, nullptr, &objects, &object_count, &subs, &sub_count,
                                 &pdep_hash, &script_hash, &hashes, &hash_count),
              TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(subs, subs + sub_count), std::vector<tbs_dbid_t>{sub_record});
    vob_cr_free_cr_info(vobh_, nullptr, objects, object_count, subs, sub_count, hashes, hash_count);

    // Walked again, the sub-DO needs nothing; its sibling is missing from the view.
    imsg_set_trace("bldr_vob", 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cr_utl_walk_crs(other_, &view_, &sub, nullptr, CR_UTL_WALK_ADVERTISE, nullptr, nullptr, nullptr, nullptr),
              TBS_ST_OK);
    imsg_set_trace("bldr_vob", 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Warning: Unable to advertise missing non-shareable derived object\n  \"/vobs/other\\gone.o\"\n"),
              std::string::npos);
}

// A record the VOB has for the same objects is used: objects already there end the sleepy wait
// at once and nothing is created; an object that never appears costs five seconds of the one
// clock and is then created. A record that differs in its build script is refused (text 30).
TEST_F(BldrVobBuild, TheVobsRecordForTheSameObjectsIsUsedWhenItMatches) {
    const tbs_oid_t first = crtest::fresh_oid();
    const tbs_oid_t late = crtest::fresh_oid();
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "f.o", first, 23));
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "l.o", late, 23));
    cm_test::RecordBuilder builder("f.o");
    record(builder).add("f.o", first, CR_OBJ_NEW_DO, 23);
    cr_t *cr = finish(builder);
    ASSERT_EQ(write(cr, 0), TBS_ST_OK);
    ASSERT_TRUE(in_vob(vobh_, first));

    auto clock = std::make_unique<FakeClock>();
    const auto seconds = FakeClock::seconds;
    const time_t start = seconds();
    imsg_set_trace("bldr_vob", 3);
    control().reset_calls();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(cr, 0), TBS_ST_OK);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Sleepy wait succeeded.\n"), std::string::npos) << err;
    EXPECT_EQ(db_calls(kDbCrCreate), 1u);
    EXPECT_EQ(db_calls(kDbDoSetInfo), 0u) << "no derived object created";
    EXPECT_EQ(seconds(), start);

    // The VOB's record for l.o, made as the build would make it, before the object.
    cm_test::RecordBuilder late_builder("l.o");
    record(late_builder).add("l.o", late, CR_OBJ_NEW_DO, 23);
    cr_t *late_cr = finish(late_builder);
    uint32_t script_hash = 0;
    const std::vector<tbs_cr_dep_hash_t> deps = hashes(late_cr, &script_hash);
    tbs_dbid_t existing = 0;
    ASSERT_EQ(vob_cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, &late, 1, nullptr, 0,
                            tbs_oid_to_hash32(&pdep_), script_hash, deps.data(), static_cast<int>(deps.size()),
                            &existing),
              TBS_ST_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(late_cr, 0), TBS_ST_OK);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Sleepy wait timed out.  Attempting to create them...\n"), std::string::npos) << err;
    EXPECT_EQ(seconds(), start + 5);
    EXPECT_TRUE(in_vob(vobh_, late));
    tbs_dbid_t used = 0;
    EXPECT_EQ(vob_do_oid_get_crh(vobh_, &late, &used), TBS_ST_OK);
    EXPECT_EQ(used, existing);
    imsg_set_trace("bldr_vob", 0);
    clock.reset();

    testing::internal::CaptureStderr();
    EXPECT_EQ(write(cr, 0, 1), TBS_ST_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Warning: An attempt to create a config record for \"/vobs/test\\f.o\" in VOB failed.\n"),
              std::string::npos);
}

// Directory resolvers of the caller: one that counts its calls and resolves as the VOB would,
// one that finds nothing.
int g_resolved = 0;
tbs_status_t counting_resolver(vob_vob_h_t vobh, const tbs_oid_t *dir_ver_oid, tbs_dbid_t *dir) {
    ++g_resolved;
    tbs_dbid_t version = 0;
    const tbs_status_t status = vob_obj_oid_to_dbid(vobh, dir_ver_oid, &version);
    return status != TBS_ST_OK ? status : vob_ver_get_elem(vobh, version, dir);
}
tbs_status_t no_directory(vob_vob_h_t, const tbs_oid_t *, tbs_dbid_t *) { return TBS_ST_NOT_FOUND; }

// The caller's resolver finds the directories instead of the VOB; a name it cannot place is
// reported (text 3) and the build fails.
TEST_F(BldrVobBuild, TheCallersResolverPlacesTheDerivedObjects) {
    const tbs_oid_t placed = crtest::fresh_oid();
    const tbs_oid_t lost = crtest::fresh_oid();
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "placed.o", placed, 23));
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "lost.o", lost, 23));
    cm_test::RecordBuilder lost_builder("lost.o");
    record(lost_builder).add("lost.o", lost, CR_OBJ_NEW_DO, 23);
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(finish(lost_builder), 0, 0, no_directory), TBS_ST_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cmbuildlib_tests: Error: Cannot store \"/vobs/test\\lost.o\" as a derived object - not in VOB "
              "namespace directory\n");
    EXPECT_FALSE(in_vob(vobh_, lost));

    cm_test::RecordBuilder builder("placed.o");
    record(builder).add("placed.o", placed, CR_OBJ_NEW_DO, 23);
    g_resolved = 0;
    EXPECT_EQ(write(finish(builder), 0, 0, counting_resolver), TBS_ST_OK);
    EXPECT_EQ(g_resolved, 1);
    EXPECT_TRUE(in_vob(vobh_, placed));
}

// A VOB locked for all users, lifted by a timer on the one clock.
struct VobLock {
    vob_vob_h_t vobh;
    tbs_dbid_t vob_object = 0;
    vob_event_info_t event{};
    rt_handle_t timer = 0;
    bool lifted = false;

    explicit VobLock(vob_vob_h_t locked) : vobh(locked) {
        event.area = STG_AREA_HEAP;
        event.login_name = const_cast<char *>("ann");
        event.group_name = const_cast<char *>("dev");
        event.host_name = const_cast<char *>("hvhost1");
        event.comment = const_cast<char *>("");
        EXPECT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        EXPECT_EQ(vob_obj_lock(vobh, vob_object, 0, 0, nullptr, 0, nullptr, &event), TBS_ST_OK);
    }
    ~VobLock() { rt_unsched(timer); }
    void lift_after(time_t seconds) {
        const timeval delay{seconds, 0};
        timer = rt_sched_rel(&delay, &VobLock::lift, this);
        EXPECT_NE(timer, 0u);
    }
    static void lift(void *self) {
        auto *lock = static_cast<VobLock *>(self);
        EXPECT_EQ(vob_obj_unlock(lock->vobh, lock->vob_object, nullptr, &lock->event), TBS_ST_OK);
        lock->lifted = true;
    }
};

// A VOB locked for all: with "HVANE_BLD_NOWAIT" the build fails at once; without it the build
// waits a minute at a time until the lock is lifted and then succeeds.
TEST_F(BldrVobBuild, ALockedVobIsWaitedForUnlessTheBuildSaysNot) {
    const tbs_oid_t made = crtest::fresh_oid();
    ASSERT_NO_FATAL_FAILURE(add_do(vobh_, "/vobs/test", "w.o", made, 23));
    cm_test::RecordBuilder builder("w.o");
    record(builder).add("w.o", made, CR_OBJ_NEW_DO, 23);
    cr_t *cr = finish(builder);
    const FakeClock clock;
    const time_t start = FakeClock::seconds();
    VobLock lock(vobh_);

    setenv("HVANE_BLD_NOWAIT", "", 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(write(cr, 0), TBS_ST_FAILED);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(FakeClock::seconds(), start);
    EXPECT_FALSE(in_vob(vobh_, made));
    tbs_dbid_t record = 0;
    EXPECT_EQ(vob_do_oid_get_crh(vobh_, &made, &record), TBS_ST_NOT_FOUND);

    unsetenv("HVANE_BLD_NOWAIT");
    lock.lift_after(90);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write(cr, 0), TBS_ST_OK);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("/vobs/test"), std::string::npos) << "the wait is told";
    EXPECT_TRUE(lock.lifted);
    EXPECT_EQ(FakeClock::seconds(), start + 120) << "two one-minute steps";
    EXPECT_TRUE(in_vob(vobh_, made));
}

}  // namespace
