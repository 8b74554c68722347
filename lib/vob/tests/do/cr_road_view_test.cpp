// The record road end to end: a view whose name space holds two derived objects of the test
// VOB keeps their config record, the VOB records it for them naming the view, copies it into
// another VOB and records the derived objects; the stand-in driver shows the view's
// non-shareable derived objects. Through the real view client, the view-server stand-in and
// the database stand-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "do/cr_view_fixture.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/stg.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_utl.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vob_cr.h"
#include "vvfsclilib/vvfs_standin.h"

namespace {

namespace fs = std::filesystem;
using hvtest::text;

class CrRoad : public crtest::CrServedViewTest {
protected:
    void SetUp() override {
        CrServedViewTest::SetUp();
        dos_[0] = crtest::fresh_oid();
        dos_[1] = crtest::fresh_oid();
        const tbs_oid_t replica = replica_of(vobh_);
        // view_cr_save takes one replica oid per derived object, so the same replica fills both
        // slots.
        replica_oids_[0] = replica_oids_[1] = replica;
        // The view's name space (read at its first call): the test VOB with the two derived
        // objects in obj.
        char home[4096] = "";
        ASSERT_EQ(ks_home_path(home, sizeof home, ("view_server/" + text(view_)).c_str()), 0);
        fs::create_directories(home);
        const std::string r = text(replica);
        // One vob line, the obj directory, and a do line per derived object under obj, each keyed
        // by the replica oid.
        std::ofstream(fs::path(home) / "namespace") << "vob " << text(vobh_->vob_oid) << " " << r << "\n"
                                                    << "dir " << r << " obj\n"
                                                    << "do " << r << " obj/a.o " << text(dos_[0]) << " 10\n"
                                                    << "do " << r << " obj/b.o " << text(dos_[1]) << " 10 26\n";
    }
    void TearDown() override {
        vvfs_standin_reset();
        CrServedViewTest::TearDown();
    }

    // A record of the test VOB for two derived objects that names the view.
    tbs_status_t record_of_view(const tbs_oid_t *dos, tbs_dbid_t *cr) {
        // Hashes 1 and 2 and no content, so the record only names the view.
        return vob_cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, dos, 2, nullptr, 0, 1, 2, nullptr, 0, cr);
    }
    // The two derived objects' record saved in the view.
    void save_in_view(const std::string &bytes) {
        std::string copy = bytes;
        // The text is copied because the content struct needs a mutable pointer that stays valid
        // during the save.
        const tbs_cr_compressed_t content{TBS_CR_FORMAT, static_cast<uint32_t>(copy.size()), copy.data()};
        ASSERT_EQ(view_cr_save(view_handle_, dos_, replica_oids_, 2, nullptr, 0, &content), TBS_ST_OK);
    }
    // A new directory element of the test VOB.
    tbs_dbid_t directory(const char *name) {
        db_db_h_t token = nullptr;
        tbs_dbid_t dir = 0;
        // A write transaction in the main area around the bare database create; it must end, or
        // later checks of map_db_trans_in_progress would fail.
        EXPECT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_DIR_ELEM, name, 0, 0, nullptr, &dir), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        return dir;
    }
    tbs_oid_t dos_[2]{};
    tbs_oid_t replica_oids_[2]{};
};

TEST_F(CrRoad, TheViewsRecordIsRecordedOnceInTheVobAndCopiedIntoAnother) {
    const std::string bytes = "the record of a.o and b.o";
    ASSERT_NO_FATAL_FAILURE(save_in_view(bytes));
    const tbs_cr_dep_hash_t deps[] = {{0x11, 0x12}, {0x21, 0x22}};
    tbs_dbid_t cr = 0;
    ASSERT_EQ(vob_cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, dos_, 2, nullptr, 0, 0xabc, 0xdef, deps, 2,
                            &cr),
              TBS_ST_OK);
    for (const tbs_oid_t &object : dos_) {
        tbs_dbid_t found = 0;
        EXPECT_EQ(vob_do_oid_get_crh(vobh_, &object, &found), TBS_ST_OK);
        // Each of the two derived objects maps to the one record.
        EXPECT_EQ(found, cr);
    }

    tbs_dbid_t view = 0;
    tbs_oid_t *objects = nullptr;
    int object_count = 0;
    tbs_dbid_t *subs = nullptr;
    // Preset to -1 so that the 0 checked below proves the count was written.
    int sub_count = -1;
    uint32_t pdep_hash = 0;
    uint32_t script_hash = 0;
    tbs_cr_dep_hash_t *hashes = nullptr;
    int hash_count = 0;
    ASSERT_EQ(vob_cr_get_cr_info(vobh_, cr, &view, nullptr, &objects, &object_count, &subs, &sub_count, &pdep_hash,
                                 &script_hash, &hashes, &hash_count),
              TBS_ST_OK);
    EXPECT_NE(view, 0u);
    EXPECT_EQ(pdep_hash, 0xabcu);
    EXPECT_EQ(script_hash, 0xdefu);
    ASSERT_EQ(object_count, 2);
    EXPECT_TRUE(tbs_oid_eq(&objects[0], &dos_[0]) && tbs_oid_eq(&objects[1], &dos_[1]));
    EXPECT_EQ(sub_count, 0);
    ASSERT_EQ(hash_count, 2);
    // The hashes come back in the order given, compared byte for byte with deps.
    EXPECT_EQ(std::memcmp(hashes, deps, sizeof deps), 0);
    EXPECT_EQ(vob_cr_free_cr_info(vobh_, nullptr, objects, object_count, subs, sub_count, hashes, hash_count),
              TBS_ST_OK);
    tbs_uuid_t uuid{};
    char host[256] = "";
    ASSERT_EQ(ob_view_get_info(vobh_, view, sizeof host, host, 0, nullptr, &uuid), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view_));
    // The content stays in the view.
    tbs_cr_compressed_t *kept = nullptr;
    // Asking with the second derived object alone finds the record saved for both.
    ASSERT_EQ(view_cr_get(view_handle_, &dos_[1], 1, &kept), TBS_ST_OK);
    EXPECT_EQ(std::string(kept->bytes, kept->length), bytes);
    view_cr_free(view_handle_, kept);

    tbs_dbid_t again = 7;
    // The same derived objects again are refused and the output is cleared from 7 to 0.
    EXPECT_EQ(vob_cr_create(vobh_, "hvhost1", kHostPath, &view_, nullptr, dos_, 2, nullptr, 0, 0, 0, nullptr, 0,
                            &again),
              TBS_ST_EXISTS);
    EXPECT_EQ(again, 0u);

    // The copy names the same view, which lists the second VOB as referring to the record.
    tbs_dbid_t copied = 0;
    hvtest::Messages messages;
    ASSERT_EQ(vob_cr_copy_cr(vobh_, cr, other_, &copied), TBS_ST_OK) << messages.err;
    tbs_dbid_t found = 0;
    EXPECT_EQ(vob_do_oid_get_crh(other_, &dos_[1], &found), TBS_ST_OK);
    EXPECT_EQ(found, copied);
    tbs_dbid_t copy_view = 0;
    ASSERT_EQ(vob_cr_get_view(other_, copied, &copy_view), TBS_ST_OK);
    EXPECT_NE(copy_view, 0u);
    // Listed in the view for the second VOB, which took the copy.
    EXPECT_TRUE(listed(other_, dos_[0]));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
}

// Both areas locked, as a lock of the VOB for all users leaves the database: creation and a
// copy into the locked VOB answer 1020 and make nothing.
TEST_F(CrRoad, AVobLockedAgainstWritesTakesNoRecord) {
    ASSERT_NO_FATAL_FAILURE(save_in_view("saved"));
    tbs_dbid_t source = 0;
    ASSERT_EQ(record_of_view(dos_, &source), TBS_ST_OK);
    // Locks the last replica's database; the copy out of the unlocked test VOB is then refused
    // with DB_WRITE_LOCKED.
    ASSERT_NO_FATAL_FAILURE(crtest::lock_database(host_, replicas_.back()));
    hvtest::Messages messages;
    tbs_dbid_t copied = 7;
    EXPECT_EQ(vob_cr_copy_cr(vobh_, source, other_, &copied), TBS_ST_DB_WRITE_LOCKED);
    tbs_dbid_t none = 0;
    // The failed copy left no record for the derived objects in the destination.
    EXPECT_EQ(vob_do_oid_get_crh(other_, &dos_[0], &none), TBS_ST_NOT_FOUND);

    ASSERT_NO_FATAL_FAILURE(crtest::lock_database(host_, replica(0)));
    // Fresh objects, so the refusal comes from the lock and not from TBS_ST_EXISTS.
    const tbs_oid_t fresh[] = {crtest::fresh_oid(), crtest::fresh_oid()};
    tbs_dbid_t made = 7;
    EXPECT_EQ(record_of_view(fresh, &made), TBS_ST_DB_WRITE_LOCKED);
    EXPECT_EQ(made, 0u);
    EXPECT_NE(messages.err.find("prevents all write operations"), std::string::npos) << messages.err;
    EXPECT_EQ(vob_do_oid_get_crh(vobh_, &fresh[0], &none), TBS_ST_NOT_FOUND);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(other_), 0);
}

TEST_F(CrRoad, ADerivedObjectIsRecordedWithItsNamesOnce) {
    tbs_dbid_t cr = 0;
    ASSERT_EQ(record_of_view(dos_, &cr), TBS_ST_OK);
    const tbs_dbid_t dirs[] = {directory("obj"), directory("lib")};
    const char *names[] = {"a.o", "liba.o"};
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.mode = 0644;
    fstat.size = 10;
    // Owner and group become the current user's and group's ids so the stored stat is valid.
    credutl_uid_to_sid(getuid(), &fstat.owner);
    credutl_gid_to_sid(getgid(), &fstat.group);
    const auto create = [&](const tbs_uuid_t *uuid, tbs_dbid_t *object) {
        // Every call creates the first derived object under two names, one per directory.
        return vob_do_create(vobh_, &dos_[0], dirs, names, 2, "hvhost1", kHostPath, uuid, cr, &fstat, object);
    };
    {
        hvtest::Messages messages;
        tbs_dbid_t object = 7;
        // Without the view uuid creation fails, and the oid lookup shows nothing was left behind.
        EXPECT_EQ(create(nullptr, &object), TBS_ST_FAILED);
        EXPECT_EQ(object, 0u);
        tbs_dbid_t none = 0;
        EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &dos_[0], &none), TBS_ST_NOT_FOUND) << "nothing made";
    }
    tbs_dbid_t object = 0;
    ASSERT_EQ(create(&view_, &object), TBS_ST_OK);
    ASSERT_NE(object, 0u);

    stg_area_t area = stg_create_area(1024);
    tbs_dbid_t *found_dirs = nullptr;
    char **found_names = nullptr;
    int count = 0;
    tbs_oid_t oid{};
    tbs_dbid_t record = 0;
    // Preset to 7 so that 0 proves the object was recorded as not shared.
    tbs_boolean_t shared = 7;
    ASSERT_EQ(vob_do_get_info(vobh_, object, area, &found_dirs, &found_names, &count, &oid, &record, &shared, nullptr,
                              nullptr),
              TBS_ST_OK);
    ASSERT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        // Directories and names come back in the order they were given.
        EXPECT_EQ(found_dirs[i], dirs[i]);
        EXPECT_STREQ(found_names[i], names[i]);
    }
    EXPECT_TRUE(tbs_oid_eq(&oid, &dos_[0]));
    EXPECT_EQ(record, cr);
    EXPECT_EQ(shared, 0);
    stg_delete_area(area);

    tbs_dbid_t again = 7;
    // A second creation of the same derived object is refused with 0 written out.
    EXPECT_EQ(create(&view_, &again), TBS_ST_EXISTS);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The stand-in driver shows the view "built" with the test VOB at /vobs/test, and in obj two
// derived objects of the view by their extended names.
TEST_F(CrRoad, AViewsNonShareableDerivedObjectIsResolvedByItsName) {
    const std::string home = std::getenv("HELVANE_HOME");
    fs::create_directories(home + "/config");
    fs::create_directories(home + "/vvfs");
    std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
    std::ofstream(home + "/vvfs/mounts") << "/vobs/test\t" << vobh_->local_stg_pname << "\t"
                                         << vobh_->global_stg_pname << "\t" << vobh_->host << "\t"
                                         << text(vobh_->vob_oid) << "\t" << text(vobh_->replica_oid) << "\n";
    std::ofstream(home + "/vvfs/tags") << "built\t" << kGlobalPath << "\thvhost1\t" << kHostPath << "\t" << text(view_)
                                       << "\n";
    const std::string obj = home + "/vvfs/view/built/vobs/test/obj";
    fs::create_directories(obj);
    std::ofstream(home + "/vvfs/objects") << obj << "/a.o@@do.12.5f00aa01\t26\t\t" << text(dos_[0]) << "\n"
                                          << obj << "/b.o@@do.13.5f00aa01\t22\t\t" << text(dos_[1]) << "\n";
    // Makes the driver read the files just written.
    vvfs_standin_reset();

    const std::string name = obj + "/a.o@@do.12.5f00aa01";
    char out[1024] = "";
    struct vob_vob_h_t_struct *vobh = nullptr;
    view_vstat_t vstat{};
    // The extended name resolves to the test VOB's handle and to the first derived object, and the
    // name comes back unchanged.
    ASSERT_EQ(view_resolve_nshareable_do(name.c_str(), 0, sizeof out, out, &vobh, &vstat), TBS_ST_OK);
    EXPECT_EQ(vobh, vobh_);
    EXPECT_EQ(out, name);
    EXPECT_TRUE(tbs_oid_eq(&vstat.obj_oid, &dos_[0]));
    EXPECT_EQ(view_resolve_nshareable_do((obj + "/b.o@@do.13.5f00aa01").c_str(), 0, sizeof out, out, &vobh, &vstat),
              TBS_ST_NOT_FOUND)
        << "a derived object of meta type 22";
}

}  // namespace
