// Alternate containers: the choice of the container an optimized rebind clones, and the
// rebind of a delta element whose container is gone but whose copy lies in the related
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "ck_test_utl.h"
#include "hvtest/messages.h"
#include "tsop/tsop_fixture.h"
#include "vobstorlib/ck_elem.h"
#include "vobstorlib/map_obj.h"

namespace {

namespace fs = std::filesystem;

// One entry of an evaluation: summary, missing versions (0 the root), extra versions, latest time.
struct Entry {
    int32_t summary;
    std::vector<int> missing;
    int extra;
    int64_t latest;
};
struct Case {
    const char *what;
    int cont_count;
    std::vector<Entry> entries;
    int expected;
};

// Each case builds a diff-set evaluation from its table row and checks the index that
// ck_elem_select_best_diff_set_cont returns; -1 is expected where no container is chosen.
TEST(CkAltContChoice, Table) {
    const std::vector<Case> cases = {
        {"nothing comparable", 1, {{CK_DIFF_UNCOMPUTED, {}, 0, 0}, {CK_DIFF_DISJOINT, {}, 0, 9}}, -1},
        {"equal beats superset", 1, {{CK_DIFF_SUPERSET, {}, 2, 0}, {CK_DIFF_EQUAL, {}, 0, 0}}, 1},
        {"fewer extras, then the earlier", 1,
         {{CK_DIFF_SUPERSET, {}, 3, 0}, {CK_DIFF_SUPERSET, {}, 1, 0}, {CK_DIFF_SUPERSET, {}, 1, 0}}, 1},
        {"fewest missing first", 2, {{CK_DIFF_SUBSET, {2}, 0, 5}, {CK_DIFF_SUPERSET, {}, 4, 1}}, 1},
        {"lacking versions: none for two containers", 2, {{CK_DIFF_SUBSET, {2}, 0, 5}}, -1},
        {"second choice: newest latest time", 1,
         {{CK_DIFF_SUBSET, {2}, 0, 5}, {CK_DIFF_INTERSECTING, {2, 3}, 1, 9}, {CK_DIFF_SUBSET, {3}, 0, 7}}, 1},
        {"second choice: equal times, fewer missing", 1,
         {{CK_DIFF_INTERSECTING, {2, 3}, 1, 9}, {CK_DIFF_SUBSET, {3}, 0, 9}}, 1},
        {"second choice: full tie, the earlier", 1, {{CK_DIFF_SUBSET, {3}, 0, 9}, {CK_DIFF_SUBSET, {2}, 0, 9}}, 0},
        {"the root version lacking: none", 1, {{CK_DIFF_SUBSET, {0}, 0, 9}, {CK_DIFF_SUBSET, {0, 2}, 0, 1}}, -1},
    };
    // Four shared versions: missing indices in the table point into this vector, and &versions[0]
    // is passed as the root, so a row that lists 0 among its missing versions lacks the root.
    std::vector<elem_info_ver_t> versions(4);
    for (const Case &c : cases) {
        std::vector<ck_elem_diff_set_cont_t> conts(c.entries.size());
        // The pointer arrays live here for the whole call, because each conts[i].missing keeps the
        // data() of its inner vector; the outer vector is sized once and each inner vector is
        // filled before its data() is taken, so those pointers stay valid.
        std::vector<std::vector<elem_info_ver_t *>> missing(c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            for (const int index : c.entries[i].missing) missing[i].push_back(&versions[static_cast<std::size_t>(index)]);
            // Value-initializing first leaves every field the table does not set at zero.
            conts[i] = ck_elem_diff_set_cont_t{};
            conts[i].summary = c.entries[i].summary;
            conts[i].latest = c.entries[i].latest;
            // In "second choice: equal times, fewer missing", the entries get missing_count 2 and
            // 1 with latest 9 each, so index 1 is expected.
            conts[i].missing_count = static_cast<int>(missing[i].size());
            conts[i].missing = missing[i].data();
            conts[i].extra_ver_count = c.entries[i].extra;
        }
        // Only the container count and array are filled in; the area is STG_AREA_NULL and the
        // second field is null.
        const ck_elem_diff_set_t evaluation{STG_AREA_NULL, nullptr, static_cast<int>(conts.size()), conts.data()};
        EXPECT_EQ(ck_elem_select_best_diff_set_cont(&evaluation, c.cont_count, &versions[0]), c.expected) << c.what;
    }
}

class CkAltContTest : public vobtest::TsopTest {
protected:
    void SetUp() override {
        TsopTest::SetUp();
        // Both pools get their id info refreshed before any test stores or checks containers.
        ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_OK);
        ASSERT_EQ(pool_refresh_id_info(vobh_, cltxt_pool_, 1, 1), TBS_ST_OK);
    }
    // A delta element of versions 0 and 1 in one container, copied to "<container>-alt" and
    // then removed.
    struct Broken {
        Versioned e;
        std::string container;
        std::string alt;
    };
    // With later: version 2 ("two\n") is stored after the copy, which then lacks it.
    Broken broken(const char *name, bool later = false) {
        Broken made;
        made.e = versioned(kWkTextFileType, name);
        made.container = store_and_record(made.e.element, "one\n").container;
        std::string copied;
        if (later) {
            // The bytes are read before version 2 is added, so the copy written below has no data
            // for version 2.
            copied = read(pool_dir(source_pool_) + "/" + slashes(made.container));
            add_version(made.e.element);
            made.container = store_and_record(made.e.element, "two\n").container;
        }
        tbs_dbid_t local = 0;
        // The element gets an fstat from own_fstat() and the local replica as its master before
        // its container is removed.
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        const tbs_fstat_db_t fstat = own_fstat();
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, made.e.element.element, &fstat); });
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, made.e.element.element, local); });
        const std::string file = pool_dir(source_pool_) + "/" + slashes(made.container);
        // The alternate is always named after the element's latest container, even when its bytes
        // are the older container's.
        made.alt = file + "-alt";
        if (later) {
            std::ofstream(made.alt, std::ios::binary) << copied;
        } else {
            fs::copy_file(file, made.alt);
        }
        // After this the only data for the element is in the "-alt" file beside the missing
        // container.
        EXPECT_TRUE(fs::remove(file));
        return made;
    }
    // Wraps ck_elem_session_int with fixed arguments and the given low and high; the initial and
    // final masks and the unreferenced count are discarded, and only ndata goes back to the
    // caller.
    tbs_status_t run(const Broken &b, uint32_t low, uint32_t high, int *ndata) {
        ck_cont_state_t initial = 0;
        ck_cont_state_t final_mask = 0;
        int unreferenced = 0;
        return ck_elem_session_int(vobh_, "", b.e.element.element, 0, 0, 1, 1, low, high, 0, nullptr, 0, &initial,
                                   &final_mask, ndata, &unreferenced);
    }
};

TEST_F(CkAltContTest, EqualAlternateIsClonedAndCommittedTogether) {
    const Broken b = broken("cloned");
    {
        // The second version binding fails: neither the new container nor any binding stays.
        control().inject(standin::Fault::status(DB_PROGRAM, 63, DB_ERROR, 2));
        hvtest::Messages messages;
        int ndata = -1;
        EXPECT_NE(run(b, 2147483647, 0, &ndata), TBS_ST_OK);
        control().clear_faults();
        EXPECT_NE(messages.out.find("Cloned an existing container for 2 (out of 2) versions."), std::string::npos)
            << messages.out;
        // After the failed run both versions still name the old container and the alternate still
        // exists, so nothing from that run stayed.
        EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[0]), b.container);
        EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), b.container);
        EXPECT_TRUE(fs::exists(b.alt));
    }
    // The alternate's bytes are saved before the successful run, since that run removes the file;
    // they are then compared with the clone's contents.
    const std::string alt_bytes = read(b.alt);
    hvtest::Messages messages;
    int ndata = -1;
    ASSERT_EQ(run(b, 2147483647, 0, &ndata), TBS_ST_OK) << messages.err << messages.out;
    // Here no version is left without data, unlike the subset test, where one version without data
    // gives 1.
    EXPECT_EQ(ndata, 0);
    EXPECT_NE(messages.out.find("Cloned an existing container for 2 (out of 2) versions."), std::string::npos)
        << messages.out;
    // The clone is named by the container's last version, as the lost container was.
    const std::string clone = cktest::container_of(vobh_, b.e.element.versions[0]);
    EXPECT_EQ(clone, b.container);
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[1]), clone);
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + slashes(clone)), alt_bytes);
    EXPECT_FALSE(fs::exists(b.alt)) << "the unreferenced alternate went to lost+found";
}

TEST_F(CkAltContTest, SubsetAlternateOfASingleContainerElement) {
    // The copy lacks version 2, which then has no data anywhere.
    const Broken b = broken("subset", true);
    hvtest::Messages messages;
    int ndata = -1;
    ASSERT_EQ(run(b, 0, 0, &ndata), TBS_ST_OK) << messages.err << messages.out;
    // "out of 3" counts all three versions, while the copy covers only versions 0 and 1.
    EXPECT_NE(messages.out.find("Cloned an existing container for 2 (out of 3) versions."), std::string::npos)
        << messages.out;
    EXPECT_EQ(ndata, 1);
    // Version 2 ends with no container, while version 1 is bound to the clone.
    EXPECT_EQ(cktest::container_of(vobh_, b.e.element.versions[2]), "");
    EXPECT_NE(cktest::container_of(vobh_, b.e.element.versions[1]), "");
    vob_event_info_t event{};
    ASSERT_EQ(obj_find_event(vobh_, b.e.element.element, VOB_EVKIND_MODIFY, STG_AREA_HEAP, nullptr, &event),
              TBS_ST_OK);
    // The comment is copied into a std::string, with null read as empty, before event_info_free
    // releases the event.
    const std::string comment = event.comment != nullptr ? event.comment : "";
    event_info_free(vobh_, &event);
    EXPECT_NE(comment.find("Unable to recover data for 1 versions."), std::string::npos) << comment;
    // The unrecovered version appears in the comment by its branch path, written with doubled
    // backslashes in the literal.
    EXPECT_NE(comment.find("\\main\\2"), std::string::npos) << comment;
}

}  // namespace
