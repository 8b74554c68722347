// The rebuild of missing containers by the element check session, on delta elements of two
// versions in one container whose file is removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/map_db.h"
#include "ck_test_utl.h"
#include "hvtest/messages.h"
#include "kssvclib/imsg_prompt.h"
#include "tsop/tsop_fixture.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"

namespace {

namespace fs = std::filesystem;

// Fixture for element check sessions on delta elements that have lost their container file.
// TearDown clears any update hook so that a hook set by one test never fires in another.
class CkRebuildTest : public vobtest::TsopTest {
protected:
    void SetUp() override {
        TsopTest::SetUp();
        // The seeded pool directories carry identities of their own: give them the database's.
        ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_OK);
        ASSERT_EQ(pool_refresh_id_info(vobh_, cltxt_pool_, 1, 1), TBS_ST_OK);
    }
    void TearDown() override {
        ck_elem_set_update_hook(nullptr, nullptr);
        TsopTest::TearDown();
    }
    using Result = cktest::Result;
    // A delta element whose versions 0, 1 ("one\n") and, when asked, 2 ("two\n") share one
    // container, then removed. The stand-in names a rebuilt container as the lost one.
    struct Broken {
        Versioned e;
        std::string container;  // pool-relative, as the database names it
        std::string file;       // its host path
    };
    // Stores "one\n" as version 1, and "two\n" as version 2 when third is set. The element is then
    // given an own fstat and the local replica as master. Versions from 1 up get size 4, the
    // length of each text, while version 0 keeps the element's fstat. Finally the container file
    // is removed, and the element's database records are left unchanged.
    Broken broken(const char *name, bool third = false) {
        Broken made;
        made.e = versioned(kWkTextFileType, name);
        made.container = store_and_record(made.e.element, "one\n").container;
        if (third) {
            add_version(made.e.element);
            // The later store returns the container that now holds both versions, so container is
            // replaced.
            made.container = store_and_record(made.e.element, "two\n").container;
        }
        const tbs_fstat_db_t fstat = own_fstat();
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, made.e.element.element, &fstat); });
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, made.e.element.element, local); });
        tbs_fstat_db_t sized = fstat;
        sized.size = 4;
        for (std::size_t i = 1; i < made.e.element.versions.size(); ++i) {
            write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, made.e.element.versions[i], &sized); });
        }
        // Database names use the pool-relative form; slashes converts it to a host path under the
        // source pool.
        made.file = pool_dir(source_pool_) + "/" + slashes(made.container);
        EXPECT_TRUE(fs::remove(made.file));
        return made;
    }
    // The cleartext of a version in the cleartext pool.
    void cleartext(const Broken &b, const std::string &data, std::size_t version = 1) {
        // Writes data where the cleartext of the given version lives, creating the parent
        // directories. Binary mode stores the bytes exactly, so the size check sees, e.g., 4 for
        // "one\n".
        char path[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(ver_get_data_pname_ext(vobh_, b.e.element.versions[version], nullptr, 0, 0, nullptr, sizeof path,
                                         path),
                  TBS_ST_OK);
        const std::string host = slashes(path);
        fs::create_directories(fs::path(host).parent_path());
        std::ofstream(host, std::ios::binary) << data;
    }
    // Runs one check session on the element and fills every Result field from its outputs. The
    // tests show that with low 2147483647 a fix losing data is refused, while with 0 one version
    // may become ndata. no_prompt 0 asks the prompt hook instead.
    Result run(const Broken &b, uint32_t low = 0, uint32_t high = 0, int no_prompt = 1) {
        Result result;
        result.status = ck_elem_session_int(vobh_, "", b.e.element.element, 0, 0, 1, no_prompt, low, high, 0, nullptr,
                                            0, &result.initial, &result.final_mask, &result.ndata,
                                            &result.unreferenced);
        return result;
    }
    // Counts the files in the source pool, so a refused or abandoned rebuild can be shown to leave
    // no new container behind.
    std::size_t source_files() { return files_named(pool_dir(source_pool_), "").size(); }
    // Prompt hook that declines every question.
    static int answer_no(void *, const char *) { return IMSG_ANSWER_NO; }
};

// The cleartext of version 1 is enough to rebuild the container, and versions 0 and 1 then share
// the new one.
TEST_F(CkRebuildTest, VersionsRebuiltFromTheCleartextAndCommitted) {
    const Broken b = broken("recovered");
    cleartext(b, "one\n");
    hvtest::Messages messages;
    const Result result = run(b, 2147483647, 0);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err << messages.out;
    EXPECT_EQ(result.initial, CK_CONT_MISSING);
    EXPECT_EQ(result.final_mask, 0u);
    EXPECT_EQ(result.ndata, 0);
    EXPECT_NE(messages.out.find("The VOB database has been updated with the fixes."), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("Final container status: 0 missing, 0 misprotected."), std::string::npos);
    const std::string now = cktest::container_of(vobh_, b.e.element.versions[1]);
    ASSERT_NE(now, "");
    // Version 0 moves with version 1 because both shared the lost container.
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[0]), now);
    EXPECT_NE(read(pool_dir(source_pool_) + "/" + slashes(now)).find("one\n"), std::string::npos);
    EXPECT_NE(cktest::unlock_comment(vobh_, b.e.element.element).find("Reconstructed containers (all versions recovered).\n"),
              std::string::npos)
        << cktest::unlock_comment(vobh_, b.e.element.element);
    // The rebuild leaves no temporary files behind.
    EXPECT_EQ(tmp_files(), 0u);
}

// There is no cleartext, so version 1 could only be lost. The session still returns OK, but it
// changes nothing, and the database keeps the lost container's name.
TEST_F(CkRebuildTest, OnlyLaterVersionLostIsNeverAllowedUnattended) {
    const Broken b = broken("alone");
    hvtest::Messages messages;
    EXPECT_EQ(run(b, 0, 0).status, TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.out.find("loss of all non-version-0 versions is not allowed"), std::string::npos)
        << messages.out;
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), b.container);
}

TEST_F(CkRebuildTest, LostVersionAgainstTheLimit) {
    // No cleartext for version 1: it can only become "ndata"; version 2 is recovered.
    const Broken b = broken("limited", true);
    // Only version 2 gets cleartext, which leaves version 1 with no data to recover.
    cleartext(b, "two\n", 2);
    // Baseline for the two runs that must change nothing.
    const std::size_t files = source_files();
    {
        hvtest::Messages messages;
        const Result result = run(b, 2147483647, 0);
        EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
        // The refused fix leaves the container reported missing.
        EXPECT_EQ(result.final_mask, CK_CONT_MISSING);
        EXPECT_NE(messages.out.find("Fix processing resulting in data loss was not allowed."), std::string::npos)
            << messages.out;
        EXPECT_NE(messages.out.find("The VOB database has NOT been updated."), std::string::npos) << messages.out;
        EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), b.container);
        EXPECT_EQ(source_files(), files) << "the new containers are removed again";
        EXPECT_EQ(tmp_files(), 0u);
    }
    {
        // Asked instead, the answer no changes nothing either.
        imsg_set_prompt_hook(answer_no, nullptr);
        hvtest::Messages messages;
        // With no_prompt 0, answer_no is asked; it is cleared straight after so the hook does not
        // outlive this block.
        const Result result = run(b, 0, 0, 0);
        imsg_set_prompt_hook(nullptr, nullptr);
        EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
        EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), b.container);
        EXPECT_EQ(source_files(), files);
    }
    hvtest::Messages messages;
    // The third run, with low 0, lets version 1 become ndata and rebuilds version 2.
    const Result result = run(b, 0, 0);
    ASSERT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.ndata, 1);
    EXPECT_EQ(result.final_mask, 0u);
    // The ndata version has no container, while versions 0 and 2 have a rebuilt one.
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), "");
    EXPECT_NE(cktest::container_of(vobh_, b.e.element.versions[0]), "");
    EXPECT_NE(read(pool_dir(source_pool_) + "/" + slashes(cktest::container_of(vobh_, b.e.element.versions[2]))).find("two\n"),
              std::string::npos);
    EXPECT_NE(messages.out.find("1 new 'ndata' versions created."), std::string::npos) << messages.out;
    // The conversion to ndata leaves a modify event on version 1, and event_info_free releases
    // what obj_find_event filled in.
    vob_event_info_t event{};
    ASSERT_EQ(obj_find_event(vobh_, b.e.element.versions[1], VOB_EVKIND_MODIFY, STG_AREA_HEAP, nullptr, &event),
              TBS_ST_OK);
    EXPECT_EQ(event.op, 16u);
    event_info_free(vobh_, &event);
    EXPECT_NE(cktest::unlock_comment(vobh_, b.e.element.element).find("unable to locate data for 1 versions"), std::string::npos);
}

// The cleartext is 14 bytes against the recorded size of 4, so the session fails until the size
// check is turned off.
TEST_F(CkRebuildTest, CleartextOfTheWrongSize) {
    const Broken b = broken("sized");
    cleartext(b, "one plus more\n");
    {
        hvtest::Messages messages;
        EXPECT_EQ(run(b, 2147483647, 0).status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("Version size mismatch for"), std::string::npos) << messages.err;
        EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), b.container);
    }
    // Set only around one run and unset before the checks.
    setenv("HELVANE_CK_ELEM_DISABLE_VER_SIZE_CHECK", "1", 1);
    hvtest::Messages messages;
    const Result result = run(b, 2147483647, 0);
    unsetenv("HELVANE_CK_ELEM_DISABLE_VER_SIZE_CHECK");
    EXPECT_EQ(result.status, TBS_ST_OK) << messages.err;
    EXPECT_EQ(result.final_mask, 0u);
    // The rebuilt container takes the lost container's path, so the removed file exists again.
    EXPECT_TRUE(fs::exists(b.file));
}

TEST_F(CkRebuildTest, ElementChangedBeforeTheUpdate) {
    const Broken b = broken("raced");
    cleartext(b, "one\n");
    const std::size_t files = source_files();
    // The hook is a capture-less lambda taking a context pointer, so the handle and version travel
    // in this struct.
    struct Change {
        vob_vob_h_t vobh;
        tbs_dbid_t version;
    } change{vobh_, b.e.element.versions[1]};
    // Another client renames the element's container meanwhile.
    ck_elem_set_update_hook(
        [](void *context) {
            auto *c = static_cast<Change *>(context);
            db_db_h_t token = nullptr;
            // A separate write transaction, standing in for another client that commits before the
            // session's own update.
            ASSERT_EQ(map_db_start_trans(c->vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
            db_dbid_t container = 0;
            EXPECT_EQ(db_ver_get_container(token, c->version, &container), DB_OK);
            // Both versions share this container, so the new name shows on version 0 as well.
            EXPECT_EQ(db_container_set_pname(token, container, "zz\\zz\\elsewhere"), DB_OK);
            ASSERT_EQ(map_db_end_trans(c->vobh, &token), TBS_ST_OK);
        },
        &change);
    hvtest::Messages messages;
    const Result result = run(b, 2147483647, 0);
    // The session detects the change and returns RETRY without writing, leaving the other client's
    // name and creating no new files.
    EXPECT_EQ(result.status, TBS_ST_RETRY);
    EXPECT_NE(messages.err.find("Element was modified by another process."), std::string::npos) << messages.err;
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), "zz\\zz\\elsewhere");
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[0]), "zz\\zz\\elsewhere");
    EXPECT_EQ(source_files(), files);
}

}  // namespace
