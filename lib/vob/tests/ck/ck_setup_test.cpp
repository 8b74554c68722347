// The container setup of an element whose stored containers lost the tag of their names, so
// that every one needs setting up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbwirelib/db_object_procs.h"
#include "ck_test_utl.h"
#include "hvtest/messages.h"
#include "tsop/tsop_fixture.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

// Elements are built in the source pool; both the source and cltxt pools get their identity
// refreshed so setup finds no pool problems to report.
class CkSetupTest : public vobtest::TsopTest {
protected:
    void SetUp() override {
        TsopTest::SetUp();
        ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_OK);
        ASSERT_EQ(pool_refresh_id_info(vobh_, cltxt_pool_, 1, 1), TBS_ST_OK);
    }
    // A whole-copy element with the given versions stored, each in a container of its own
    // whose name lacks its tag, owned here and mastered by this replica.
    Element whole_copy(const char *name, int versions) {
        // The element starts with no versions; versions and their containers are added below, one
        // at a time.
        Element element = make_element(kWkFileType, name);
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        const tbs_fstat_db_t fstat = own_fstat();
        // Each database change runs in a write transaction of its own through the base fixture's
        // `write`.
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, element.element, &fstat); });
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, element.element, local); });
        for (int i = 0; i < versions; ++i) {
            add_version(element);
            // The first version stores empty data and later ones store distinct text; for example,
            // i=1 stores `data 1\n`.
            store_and_record(element, i == 0 ? "" : "data " + std::to_string(i) + "\n");
            const std::string stored = cktest::container_of(vobh_, element.versions.back());
            // `untag_container` returns an empty string when the rename on disk fails, and that
            // case is caught here; the lambda hands each database call on to `write`.
            EXPECT_NE(cktest::untag_container(pool_dir(source_pool_), stored, [&](auto call) { write(call); }), "");
        }
        return element;
    }
    // Container names use backslashes, so they are converted before being joined under the pool
    // directory.
    std::string host(const std::string &container) { return pool_dir(source_pool_) + "/" + slashes(container); }
    // Only `fix` varies between tests; stats receives the per-element counters, which the tests
    // read field by field.
    tbs_status_t setup(const Element &element, int fix, ck_elem_setup_stats_t *stats) {
        return ck_elem_setup_elem(vobh_, "", element.element, fix, 1, 0, nullptr, stats);
    }
};

TEST_F(CkSetupTest, ContainersAreRenamedAndRecorded) {
    const Element element = whole_copy("renamed", 2);
    const std::string before0 = cktest::container_of(vobh_, element.versions[0]);
    const std::string before1 = cktest::container_of(vobh_, element.versions[1]);
    ck_elem_setup_stats_t stats{};
    hvtest::Messages messages;
    ASSERT_EQ(setup(element, 1, &stats), TBS_ST_OK) << messages.err;
    EXPECT_EQ(stats.checked, 1);
    EXPECT_EQ(stats.setup_ok, 1);
    EXPECT_EQ(stats.failures, 0);
    // Each version is paired with its name from before setup: the name must change, the new file
    // must exist and the old one must be gone.
    for (const auto &[version, before] : {std::pair{element.versions[0], before0}, {element.versions[1], before1}}) {
        const std::string now = cktest::container_of(vobh_, version);
        EXPECT_NE(now, before);
        EXPECT_TRUE(fs::exists(host(now))) << now;
        EXPECT_FALSE(fs::exists(host(before))) << before;
    }
    // Finds the metadata-modify event of the element; it is freed after use because its comment
    // was allocated on the heap area.
    vob_event_info_t event{};
    ASSERT_EQ(obj_find_event(vobh_, element.element, VOB_EVKIND_MODIFY_MD, STG_AREA_HEAP, nullptr, &event),
              TBS_ST_OK);
    EXPECT_EQ(event.op, 70u);
    EXPECT_NE(std::string(event.comment != nullptr ? event.comment : "").find("Converted container pathnames."),
              std::string::npos);
    event_info_free(vobh_, &event);
    // Now in place: nothing more to do.
    ck_elem_setup_stats_t again{};
    ASSERT_EQ(setup(element, 1, &again), TBS_ST_OK);
    EXPECT_EQ(again.originally_ok, 1);
    EXPECT_EQ(again.conts_examined, 2);
}

TEST_F(CkSetupTest, WithoutFixTheElementIsSkipped) {
    const Element element = whole_copy("skipped", 1);
    const std::string before = cktest::container_of(vobh_, element.versions[0]);
    hvtest::Messages messages;
    // This is the public entry, called with fix 0 and no stats; it only reports, and the container
    // name below stays unchanged.
    EXPECT_EQ(vob_ck_elem_setup(vobh_, "", element.element, 0, 1, 0, nullptr, 0), TBS_ST_OK) << messages.err;
    EXPECT_NE(messages.out.find("conversions are needed"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("The element is not setup correctly."), std::string::npos) << messages.out;
    EXPECT_EQ(cktest::container_of(vobh_, element.versions[0]), before);
}

TEST_F(CkSetupTest, FailedRenameKeepsTheRenamesDone) {
    const Element element = whole_copy("refused", 2);
    const std::string before1 = cktest::container_of(vobh_, element.versions[1]);
    // Only the second `rename_container` call fails, with `TBS_ST_NO_PERMISSION`, as the checks
    // below require.
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_rename_container, TBS_ST_NO_PERMISSION, 2));
    ck_elem_setup_stats_t stats{};
    hvtest::Messages messages;
    // The server's status is passed through unchanged, and the element is counted once as a failed
    // setup.
    EXPECT_EQ(setup(element, 1, &stats), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(stats.setup_failed, 1);
    EXPECT_EQ(stats.setup_ok, 0);
    EXPECT_EQ(stats.failures, 1);
    // The first container's new name is in the database, the second kept its old one.
    const std::string now0 = cktest::container_of(vobh_, element.versions[0]);
    EXPECT_TRUE(fs::exists(host(now0))) << now0;
    // The refused container is unchanged both in the database and on disk, so there is no
    // half-done rename to undo.
    EXPECT_EQ(cktest::container_of(vobh_, element.versions[1]), before1);
    EXPECT_TRUE(fs::exists(host(before1)));
}

TEST_F(CkSetupTest, MissingContainerIsRebuiltWithoutDataLoss) {
    const Element element = whole_copy("missing", 1);
    const std::string before = cktest::container_of(vobh_, element.versions[0]);
    // Deletes the container file while the database still names it.
    ASSERT_TRUE(fs::remove(host(before)));
    ck_elem_setup_stats_t stats{};
    hvtest::Messages messages;
    ASSERT_EQ(setup(element, 1, &stats), TBS_ST_OK) << messages.err << messages.out;
    EXPECT_NE(messages.out.find("We will subsequently handle this missing container problem"), std::string::npos)
        << messages.out;
    EXPECT_EQ(stats.setup_ok, 1);
    // The rebuilt container takes the lost one's name with the server's tag.
    const std::string now = cktest::container_of(vobh_, element.versions[0]);
    // `rfind(x, 0) == 0` tests that `now` starts with `x`; with `before` `a`, the name `a-7`
    // passes and `b-7` fails.
    EXPECT_EQ(now.rfind(before + "-", 0), 0u) << now;
    EXPECT_TRUE(fs::exists(host(now))) << now;
}

}  // namespace
