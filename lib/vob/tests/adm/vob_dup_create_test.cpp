// Relocation of elements, branches and versions into another VOB under their own oids: the
// objects made in the target, the log code chosen by the target's feature level, and the
// refusals that leave the target untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "dbwirelib/db_types.h"
#include "elem/elem_write_fixture.h"
#include "hvtest/messages.h"
#include "replay_row.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/vob_dup_w.h"
#include "vobstorlib/vob_elem.h"

namespace {

// Tests that relocate objects from the fixture's VOB into a second, target VOB through the
// vob_dup_create_* calls, then read the target back. SetUp opens the target, writes the replica's
// oid onto the target's replica object and flushes the oid cache, then keeps both root versions,
// the target's text-file element type and a second event. The dup_* helpers bind those fixed
// arguments, so each test passes only the source object and the out parameters oid and created.
// Tests judge a result by oid lookups through found(), by container pathname, by counts of import
// events, and by the database write gauge, which shows whether a refused or repeated call wrote
// nothing.
constexpr const char *kLabel = "relocation test";
// Operation that an import event of a relocation carries; imports() counts only events with this
// operation.
constexpr vob_op_t kOpRelocate = 71;
// Occurrence value given to the branch types in both VOBs by branch_types(), so the source type
// and its target counterpart agree on it.
constexpr vob_occurs_t kOncePerBranch = 2;

class VobDupCreate : public elemtest::ElemWriteTest {
protected:
    // Starts from the base options and adds the second VOB and root versions; SetUp and
    // root_version() rely on both.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemWriteTest::vob_options();
        options.other_vob = true;
        options.root_version = true;
        return options;
    }
    // Feature level 8 is the default for every test; the log-code test changes it per case and
    // sets it back to 8 at its end.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "8"}}; }

    void SetUp() override {
        ElemWriteTest::SetUp();
        target_ = open_other_vob();
        // second_ is a copy of event_ with its own comment; dup_elem and dup_slink pass both
        // events to the relocation.
        second_ = event_;
        second_.comment = const_cast<char *>("moved here");
        // A fresh view uuid for dup_version; the retry test looks for a checkout left on the
        // target branch under this same view.
        tbs_uuid_gen(&view_);
        source_root_ = root_version(vobh_);
        target_root_ = root_version(target_);
        // The element type given to every relocated element; the refusal test locks it to show
        // that a new element is refused.
        ASSERT_EQ(map_get_wk_obj(target_, kWkTextFileType, &target_eltype_), TBS_ST_OK);
        // As in a VOB the library made, the target's replica object carries the replica's uuid.
        tbs_dbid_t local = 0;
        tbs_oid_t replica_oid{};
        ASSERT_EQ(map_get_wk_obj(target_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        ASSERT_EQ(map_get_replica_oid(target_, &replica_oid), TBS_ST_OK);
        // The cache flush that follows makes later oid lookups in the target see the oid just
        // written rather than a cached one.
        write_at(target_, [&](db_db_h_t dbh) { return db_obj_set_oid(dbh, local, &replica_oid); });
        ASSERT_EQ(map_oid_cache_action(target_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        ElemWriteTest::TearDown();
    }

    // Walks from the root directory element to its main branch and then to version 0 on that
    // branch. A failed step is recorded by EXPECT and leaves its value 0.
    static tbs_dbid_t root_version(vob_vob_h_t vobh) {
        tbs_dbid_t root = 0;
        tbs_dbid_t main = 0;
        tbs_dbid_t zero = 0;
        EXPECT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_ROOT_DIR, &root), TBS_ST_OK);
        EXPECT_EQ(elem_get_main_branch(vobh, root, &main), TBS_ST_OK);
        EXPECT_EQ(branch_get_ver(vobh, main, 0, &zero), TBS_ST_OK);
        return zero;
    }
    // Runs call inside one transaction of vobh with the given intent. call must return DB_OK, and
    // its result decides the test, not the transaction's outcome alone.
    template <class Call>
    void in_trans(vob_vob_h_t vobh, int intent, Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, intent, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    template <class Call>
    void write_at(vob_vob_h_t vobh, Call call) {
        in_trans(vobh, DB_INTENT_WRITE, call);
    }
    // Yields an all-zero oid, with a failed expectation, when dbid has no oid in vobh.
    static tbs_oid_t oid_at(vob_vob_h_t vobh, tbs_dbid_t dbid) {
        tbs_oid_t answer{};
        EXPECT_EQ(map_obj_get_oid(vobh, dbid, &answer), TBS_ST_OK);
        return answer;
    }
    static bool same(const tbs_oid_t &a, const tbs_oid_t &b) { return tbs_oid_eq(&a, &b) != 0; }
    // The standin's count of database writes. Tests read it before and after a call and compare,
    // so an equal count means the call wrote nothing.
    std::uint32_t db_writes() { return control().gauge(DB_PROGRAM, "writes"); }
    // The dbid in vobh of the object with oid; 0 when there is none.
    static tbs_dbid_t found(vob_vob_h_t vobh, const tbs_oid_t &oid) {
        tbs_dbid_t dbid = 0;
        return map_obj_oid_to_dbid(vobh, &oid, &dbid) == TBS_ST_OK ? dbid : 0;
    }
    // Turns a failure into the text "status N", so a missing container can be compared as a
    // string. The without-data version expects "status" followed by TBS_ST_NOT_FOUND.
    static std::string container(vob_vob_h_t vobh, tbs_dbid_t version) {
        char pathname[POOL_PNAME_SIZE] = "";
        const tbs_status_t status = ver_get_container_pname(vobh, version, 1, sizeof pathname, pathname);
        return status == TBS_ST_OK ? pathname : "status " + std::to_string(status);
    }
    // The kind and operation of the object's events, oldest first.
    std::vector<std::pair<int, int>> events(vob_vob_h_t vobh, tbs_dbid_t object) {
        std::vector<std::pair<int, int>> kinds;
        in_trans(vobh, DB_INTENT_READ, [&](db_db_h_t dbh) {
            db_rcursor_h_t cursor = 0;
            db_dbid_t found_events[16] = {};
            int count = 0;
            // One batch of at most 16 events from cursor 0; further events are not fetched, so
            // only the first 16 are counted.
            const db_status_t status = db_obj_next_events(dbh, object, 0, &cursor, 16, found_events, &count);
            for (int i = 0; status == DB_OK && i < count; ++i) {
                vob_event_info_t info{};
                // An event whose info cannot be read is skipped rather than failing the whole
                // read.
                if (db_event_get_info(dbh, found_events[i], &info) != DB_OK) continue;
                kinds.emplace_back(static_cast<int>(info.kind), static_cast<int>(info.op));
                tbs_free_vob_event_info(&info);
            }
            if (cursor != 0) db_cursor_close(dbh, &cursor);
            // The status of the batch read is returned, so a failed read fails the ASSERT in
            // in_trans.
            return status;
        });
        return kinds;
    }
    // How many "import" events of operation "relocate" the object has.
    long imports(vob_vob_h_t vobh, tbs_dbid_t object) {
        const auto kinds = events(vobh, object);
        return std::count(kinds.begin(), kinds.end(), std::pair<int, int>{VOB_EVKIND_IMPORT, kOpRelocate});
    }

    // Relocates element into the target root directory under name, with the target's text-file
    // type, both events and kLabel. buffer_ receives the legacy event info; created tells whether
    // anything was made.
    tbs_status_t dup_elem(tbs_dbid_t element, const char *name, tbs_oid_t *oid, int *created) {
        return vob_dup_create_elem(target_, vobh_, element, target_eltype_, target_root_, name, &event_, &second_,
                                   kLabel, &buffer_, oid, created);
    }
    // brtype is the target's branch type, not the source's.
    tbs_status_t dup_branch(tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t brtype, tbs_oid_t *oid, int *created) {
        return vob_dup_create_branch(target_, vobh_, element, branch, brtype, &event_, kLabel, &buffer_, oid, created);
    }
    // Fixes the host "h1", the path "/p1" and view_; the checkout the call makes in the target
    // belongs to view_.
    tbs_status_t dup_version(tbs_dbid_t version, tbs_dbid_t pred, tbs_dbid_t branch, tbs_oid_t *oid, int *created) {
        return vob_dup_create_version(target_, vobh_, version, pred, branch, nullptr, &event_, kLabel, "h1", "/p1",
                                      &view_, &buffer_, oid, created);
    }
    // Catalogs the copy in the target root under the name "link".
    tbs_status_t dup_slink(tbs_dbid_t slink, tbs_oid_t *oid, int *created) {
        return vob_dup_create_slink(target_, vobh_, slink, target_root_, "link", &event_, &second_, kLabel, &buffer_,
                                    oid, created);
    }
    // A source element cataloged in the root directory, relocated; its copy in the target.
    Element relocated(const char *name, tbs_dbid_t *copy) {
        // Uses EXPECT rather than ASSERT so that it still returns; copy is then 0 when the
        // relocation failed, and callers ASSERT it is nonzero.
        Element made = created_element(kWkTextFileType, source_root_, name);
        tbs_oid_t oid{};
        int created = 0;
        EXPECT_EQ(dup_elem(made.element, name, &oid, &created), TBS_ST_OK);
        *copy = found(target_, oid);
        return made;
    }
    // A branch type of the name in both VOBs, each mastered by its VOB's replica.
    std::pair<tbs_dbid_t, tbs_dbid_t> branch_types(const char *name) {
        tbs_dbid_t local = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        const tbs_dbid_t in_source = create(VOB_MTYPE_BRANCH_TYPE, name);
        // The master is set in its own write, before the type info.
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, in_source, local); });
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, in_source, kOncePerBranch, 0, ""); });
        tbs_dbid_t in_target = 0;
        tbs_dbid_t target_local = 0;
        EXPECT_EQ(map_get_wk_obj(target_, MAP_WKOBJ_LOCAL_REPLICA, &target_local), TBS_ST_OK);
        write_at(target_, [&](db_db_h_t dbh) {
            // Each step runs only if the one before returned DB_OK, so the first failing status is
            // the one returned.
            db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_BRANCH_TYPE, name, 0, 0, nullptr, &in_target);
            if (status == DB_OK) status = db_obj_set_master(dbh, in_target, target_local);
            if (status == DB_OK) status = db_type_set_info(dbh, in_target, kOncePerBranch, 0, "");
            return status;
        });
        return {in_source, in_target};
    }
    // A branch of the type sprouted from the element's version 0, with a version 0 that
    // shares that version's container, as a new branch of a file element has.
    tbs_dbid_t sprouted(const Element &element, tbs_dbid_t brtype) {
        const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", brtype);
        const tbs_dbid_t zero = create(VOB_MTYPE_VERSION);
        write([&](db_db_h_t dbh) {
            // Sprouts the branch from version 0, adds zero as its first version, and numbers it 0,
            // chained so that one failure stops the rest.
            db_status_t status = db_ver_sprout_branch(dbh, element.versions[0], branch);
            if (status == DB_OK) status = db_branch_add_ver(dbh, branch, zero, nullptr);
            if (status == DB_OK) status = db_ver_set_ver_num(dbh, zero, 0);
            return status;
        });
        // Makes the new version 0 share the container of the element's version 0 rather than store
        // data of its own.
        EXPECT_EQ(ver_store_data_write(vobh_, zero, "", element.versions[0], VER_CONT_SHARED), TBS_ST_OK);
        return branch;
    }
    // A zero-filled lock with no user list. The refusal test removes such locks with
    // db_obj_delete_lock after each case.
    void lock(vob_vob_h_t vobh, tbs_dbid_t object) {
        vob_lock_info_t info{0, nullptr, 0};
        write_at(vobh, [&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, 0); });
    }

    vob_vob_h_t target_ = nullptr;
    vob_event_info_t second_{};
    // Legacy event info that each dup call fills in; the first test checks that its time equals
    // event_'s seconds.
    vob_event_legacy_info_t buffer_{};
    tbs_uuid_t view_{};
    tbs_dbid_t source_root_ = 0;
    tbs_dbid_t target_root_ = 0;
    tbs_dbid_t target_eltype_ = 0;
};

TEST_F(VobDupCreate, ElementBranchVersionsAndLinkKeepTheSourceOids) {
    Element source = created_element(kWkTextFileType, source_root_, "moved.c");
    tbs_oid_t oid{};
    int created = 0;
    // A first relocation of moved.c must report created 1 and keep the source element's oid.
    ASSERT_EQ(dup_elem(source.element, "moved.c", &oid, &created), TBS_ST_OK);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(same(oid, this->oid(source.element)));
    EXPECT_EQ(buffer_.time, event_.time.tv_sec);
    // The copy is found by the oid the call returned, then must be the object cataloged as
    // "moved.c" in the target root.
    const tbs_dbid_t element = found(target_, oid);
    ASSERT_NE(element, 0u);
    tbs_dbid_t named = 0;
    ASSERT_EQ(nsdir_lookup_obj(target_, target_root_, "moved.c", &named), TBS_ST_OK);
    EXPECT_EQ(named, element);
    tbs_dbid_t main = 0;
    ASSERT_EQ(elem_get_main_branch(target_, element, &main), TBS_ST_OK);
    // The main branch and version 0 of the copy carry the oids of their source counterparts.
    EXPECT_EQ(main, found(target_, this->oid(source.main)));
    const tbs_dbid_t zero = found(target_, this->oid(source.versions[0]));
    ASSERT_NE(zero, 0u);
    // Version 0 of a relocated element gets the relocation placeholder container rather than data.
    EXPECT_EQ(container(target_, zero), POOL_RELOCATE_CONTAINER_PNAME);
    EXPECT_EQ(imports(target_, element), 1);

    // Again: nothing to do, and nothing written.
    const std::uint32_t writes = db_writes();
    tbs_oid_t again{};
    ASSERT_EQ(dup_elem(source.element, "moved.c", &again, &created), TBS_ST_OK);
    // The repeat reports created 0 and returns the same oid as the first call.
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(same(again, oid));
    EXPECT_EQ(db_writes(), writes);

    // A branch from version 0, then versions on the main branch with data and without.
    const auto [source_dev, target_dev] = branch_types("dev");
    // dev exists only in the source until dup_branch copies it under target_dev.
    const tbs_dbid_t dev = sprouted(source, source_dev);
    ASSERT_EQ(dup_branch(source.element, dev, target_dev, &oid, &created), TBS_ST_OK);
    EXPECT_EQ(created, 1);
    const tbs_dbid_t dev_copy = found(target_, this->oid(dev));
    ASSERT_NE(dev_copy, 0u);
    tbs_dbid_t source_dev_zero = 0;
    tbs_dbid_t dev_zero = 0;
    ASSERT_EQ(branch_get_ver(vobh_, dev, 0, &source_dev_zero), TBS_ST_OK);
    ASSERT_EQ(branch_get_ver(target_, dev_copy, 0, &dev_zero), TBS_ST_OK);
    // The branch's own version 0 keeps its oid and also gets the placeholder container.
    EXPECT_TRUE(same(this->oid(source_dev_zero), oid_at(target_, dev_zero)));
    EXPECT_EQ(container(target_, dev_zero), POOL_RELOCATE_CONTAINER_PNAME);
    // Unlike the element and the symbolic link, a relocated branch is expected to carry no import
    // event.
    EXPECT_EQ(imports(target_, dev_copy), 0);

    const tbs_dbid_t with_data = add_version(source);
    store_and_record(source, "one\n");
    const tbs_dbid_t without_data = add_version(source);
    // with_data is expected to get the placeholder container. without_data has no container, so
    // container() yields the not-found status text.
    struct {
        tbs_dbid_t version;
        tbs_dbid_t pred;
        std::string container;
    } const versions[] = {{with_data, zero, POOL_RELOCATE_CONTAINER_PNAME},
                          {without_data, 0, "status " + std::to_string(TBS_ST_NOT_FOUND)}};
    // Each version is relocated with the copy of the one before it as its predecessor: zero for
    // with_data, then with_data's copy for without_data.
    tbs_dbid_t pred = zero;
    for (const auto &each : versions) {
        SCOPED_TRACE(each.container);
        ASSERT_EQ(dup_version(each.version, pred, source.main, &oid, &created), TBS_ST_OK);
        EXPECT_EQ(created, 1);
        const tbs_dbid_t copy = found(target_, this->oid(each.version));
        ASSERT_NE(copy, 0u);
        vob_ver_num_t number = 0;
        vob_ver_num_t source_number = 0;
        ASSERT_EQ(ver_get_ver_num(target_, copy, &number), TBS_ST_OK);
        ASSERT_EQ(ver_get_ver_num(vobh_, each.version, &source_number), TBS_ST_OK);
        // The copy keeps the source version's number on the branch.
        EXPECT_EQ(number, source_number);
        EXPECT_EQ(container(target_, copy), each.container);
        pred = copy;
    }

    // A symbolic link cataloged in the root directory.
    tbs_dbid_t link = 0;
    // The link's text "moved.c" is checked on the copy after relocation.
    ASSERT_EQ(slink_create_cat(vobh_, source_root_, "link", "moved.c", 0, 1, &event_, nullptr, 0, &link), TBS_ST_OK);
    ASSERT_EQ(dup_slink(link, &oid, &created), TBS_ST_OK);
    EXPECT_EQ(created, 1);
    tbs_dbid_t link_copy = 0;
    ASSERT_EQ(nsdir_lookup_obj(target_, target_root_, "link", &link_copy), TBS_ST_OK);
    EXPECT_TRUE(same(oid_at(target_, link_copy), this->oid(link)));
    char text[64] = "";
    ASSERT_EQ(slink_get_text(target_, link_copy, sizeof text, text), TBS_ST_OK);
    EXPECT_STREQ(text, "moved.c");
    // A relocated link records one import event, as the element did.
    EXPECT_EQ(imports(target_, link_copy), 1);

    // The calls closed their call on both handles.
    tbs_dbid_t branch = 0;
    // Reading the main branch through each handle after all the calls must still succeed.
    EXPECT_EQ(vob_elem_get_main_branch(target_, element, &branch), TBS_ST_OK);
    EXPECT_EQ(vob_elem_get_main_branch(vobh_, source.element, &branch), TBS_ST_OK);
}

// Every relocated version 0 has a placeholder record of its own, so that the data of one
// can arrive (its record renamed) while the others still wait.
TEST_F(VobDupCreate, EachRelocatedElementHasAPlaceholderOfItsOwn) {
    std::vector<tbs_dbid_t> zeros;
    std::vector<db_dbid_t> records;
    // Relocates three elements in turn; each gets its own placeholder record.
    for (const char *name : {"one.c", "two.c", "three.c"}) {
        SCOPED_TRACE(name);
        tbs_dbid_t copy = 0;
        const Element source = relocated(name, &copy);
        ASSERT_NE(copy, 0u);
        const tbs_dbid_t zero = found(target_, oid(source.versions[0]));
        ASSERT_NE(zero, 0u);
        EXPECT_EQ(container(target_, zero), POOL_RELOCATE_CONTAINER_PNAME);
        zeros.push_back(zero);
        in_trans(target_, DB_INTENT_READ, [&](db_db_h_t dbh) {
            db_dbid_t record = 0;
            // Reads the container record id of each version 0 in a read transaction.
            const db_status_t status = db_ver_get_container(dbh, zero, &record);
            records.push_back(record);
            return status;
        });
    }
    // Three distinct record ids mean no two version 0s share one placeholder record.
    EXPECT_EQ(std::set<db_dbid_t>(records.begin(), records.end()).size(), 3u);

    // Changes only the second record's pathname; zeros[0] and zeros[2] must keep the placeholder
    // name.
    write_at(target_, [&](db_db_h_t dbh) { return db_container_set_pname(dbh, records[1], "s\\sdft\\2\\two.c"); });
    EXPECT_EQ(container(target_, zeros[0]), POOL_RELOCATE_CONTAINER_PNAME);
    EXPECT_EQ(container(target_, zeros[1]), "s\\sdft\\2\\two.c");
    EXPECT_EQ(container(target_, zeros[2]), POOL_RELOCATE_CONTAINER_PNAME);
}

// A version relocation that fails after its checkout in the target takes the checkout back,
// so that the call can be made again.
TEST_F(VobDupCreate, AFailedVersionRelocationCanBeRetried) {
    tbs_dbid_t copy = 0;
    Element source = relocated("retried.c", &copy);
    ASSERT_NE(copy, 0u);
    tbs_dbid_t copy_main = 0;
    ASSERT_EQ(elem_get_main_branch(target_, copy, &copy_main), TBS_ST_OK);
    // The predecessor starts as the target copy of version 0, then moves to each version made.
    tbs_dbid_t pred = found(target_, oid(source.versions[0]));
    struct Case {
        const char *what;
        u_int procedure;
    };
    // The placeholder recorded for the checkout, and the checkout removed by the checkin.
    const Case cases[] = {{"db_ver_set_container", 63}, {"db_ckout_delete", 65}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        // Each case adds a new source version whose stored data is the case's name.
        const tbs_dbid_t version = add_version(source);
        store_and_record(source, each.what);
        // The named database procedure is made to return DB_ERROR, so the relocation fails at that
        // step after its checkout in the target.
        control().inject(standin::Fault::status(DB_PROGRAM, each.procedure, DB_ERROR, 1));
        tbs_oid_t oid{};
        int created = 0;
        {
            hvtest::Messages messages;
            EXPECT_NE(dup_version(version, pred, source.main, &oid, &created), TBS_ST_OK);
        }
        // The fault is cleared before the checks, so the retry below runs without it.
        control().clear_faults();
        tbs_dbid_t left = 0;
        // No checkout is left on the copy's main branch for view_, and no object has the version's
        // oid yet.
        EXPECT_EQ(branch_get_ckout_ver(target_, copy_main, &view_, &left), TBS_ST_NOT_FOUND);
        EXPECT_EQ(found(target_, this->oid(version)), 0u);

        ASSERT_EQ(dup_version(version, pred, source.main, &oid, &created), TBS_ST_OK);
        EXPECT_EQ(created, 1);
        const tbs_dbid_t made = found(target_, this->oid(version));
        ASSERT_NE(made, 0u);
        tbs_dbid_t latest = 0;
        // The last index of source.versions is taken as the new version's number; the object at
        // that number on the target main branch must be the copy.
        ASSERT_EQ(branch_get_ver(target_, copy_main, static_cast<vob_ver_num_t>(source.versions.size() - 1), &latest),
                  TBS_ST_OK);
        EXPECT_EQ(latest, made);
        EXPECT_EQ(container(target_, made), POOL_RELOCATE_CONTAINER_PNAME);
        // The next case's version follows this copy.
        pred = made;
    }
}

TEST_F(VobDupCreate, LogCodeFollowsTheTargetFeatureLevel) {
    tbs_dbid_t copy = 0;
    Element source = relocated("levels.c", &copy);
    ASSERT_NE(copy, 0u);
    const auto [source_dev, target_dev] = branch_types("levels");
    const tbs_dbid_t dev = sprouted(source, source_dev);
    Element fresh = created_element(kWkTextFileType, source_root_, "fresh.c");

    // What the replay was handed, and nothing replayed.
    static std::vector<vob_oplog_entry_t> handed;
    // Static so that the captureless write lambda can reach it; it is cleared again before every
    // case.
    handed.clear();
    const vob_replay::Row capture{.write = [](const vob_replay::Call &call) -> tbs_status_t {
        handed.push_back(*call.entry);
        return TBS_ST_OK;
    }};
    // The listed log codes go to capture, which records the entry and reports success; with
    // nothing replayed, no object is made.
    const vob_replay::TestRows rows({76, 148, 214, 33, 139, 170, 218}, capture);
    tbs_oid_t target_replica{};
    ASSERT_EQ(map_get_replica_oid(target_, &target_replica), TBS_ST_OK);

    struct Case {
        const char *kind;
        int level;
        vob_oplog_op_t code;
    };
    // Expected log code per kind and level; for example, an element at level 5 should hand code
    // 148 and a branch at level 9 code 218.
    const Case cases[] = {{"element", 1, 76}, {"element", 5, 148}, {"element", 8, 214}, {"branch", 1, 33},
                          {"branch", 3, 139}, {"branch", 6, 170},  {"branch", 9, 218}};
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.kind) + " at level " + std::to_string(each.level));
        // After the level changes, each VOB's database is closed and its feature-level cache
        // flushed, so the next call reads the new level.
        control().set_personality("db.feature_level", std::to_string(each.level));
        for (vob_vob_h_t vobh : {vobh_, target_}) {
            ASSERT_EQ(map_db_close(vobh), TBS_ST_OK);
            ASSERT_EQ(map_feature_level_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
        }
        handed.clear();
        tbs_oid_t oid{};
        int created = 0;
        {
            hvtest::Messages quiet;  // the object the replay did not make is not found afterwards
            // fresh.c is never made in the target, since capture replays nothing, so every element
            // case relocates it anew; the branch cases reuse dev.
            if (std::string(each.kind) == "element") {
                (void)dup_elem(fresh.element, "fresh.c", &oid, &created);
            } else {
                (void)dup_branch(source.element, dev, target_dev, &oid, &created);
            }
        }
        // Exactly one entry per call: the case's code, oplog id 0, order 0 and the target's
        // replica oid.
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].op, each.code);
        EXPECT_EQ(handed[0].oplog_id, 0u);
        EXPECT_TRUE(same(handed[0].replica_oid, target_replica));
        EXPECT_EQ(handed[0].order, 0u);
    }
    // Puts the level back to the switches() value for the rest of the run.
    control().set_personality("db.feature_level", "8");
}

TEST_F(VobDupCreate, RefusalsLeaveTheTargetUntouched) {
    tbs_dbid_t copy = 0;
    Element source = relocated("kept.c", &copy);
    ASSERT_NE(copy, 0u);
    tbs_dbid_t copy_main = 0;
    tbs_dbid_t copy_zero = 0;
    ASSERT_EQ(elem_get_main_branch(target_, copy, &copy_main), TBS_ST_OK);
    ASSERT_EQ(branch_get_ver(target_, copy_main, 0, &copy_zero), TBS_ST_OK);
    // A source version after version 0 that exists only in the source; new_version would relocate
    // it onto the copy's main branch.
    const tbs_dbid_t next = add_version(source);
    const std::pair<tbs_dbid_t, tbs_dbid_t> types = branch_types("refused");
    const tbs_dbid_t source_dev = types.first;
    const tbs_dbid_t target_dev = types.second;
    const tbs_dbid_t dev = sprouted(source, source_dev);
    // elsewhere is never relocated, so its element and branch do not exist in the target.
    Element elsewhere = created_element(kWkTextFileType, source_root_, "elsewhere.c");
    tbs_dbid_t target_root_element = 0;
    ASSERT_EQ(map_get_wk_obj(target_, MAP_WKOBJ_ROOT_DIR, &target_root_element), TBS_ST_OK);
    tbs_oid_t oid{};
    int created = 0;
    // Each call is a std::function, so one case can list several calls and share the out
    // parameters.
    const std::function<tbs_status_t()> new_elem = [&] { return dup_elem(elsewhere.element, "new.c", &oid, &created); };
    const std::function<tbs_status_t()> new_branch = [&] {
        return dup_branch(source.element, dev, target_dev, &oid, &created);
    };
    const std::function<tbs_status_t()> new_version = [&] {
        return dup_version(next, copy_zero, source.main, &oid, &created);
    };
    // Refused before the object is read: any source object stands for the link.
    const std::function<tbs_status_t()> new_slink = [&] { return dup_slink(elsewhere.element, &oid, &created); };

    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::vector<std::function<tbs_status_t()>> calls;
        tbs_status_t expected;
    };
    const Case cases[] = {
        {"neither privileged nor the target's owner",
         [&] {
             // With privilege off and 4242 set as owner, the cleared owner cache makes the target
             // read the new owner, so the caller is a stranger.
             credutl_set_privileged_override(0);
             control().set_personality("vobsvr.owner", "4242");
             map_clear_vob_owner(target_);
         },
         {new_slink, new_elem, new_branch, new_version},
         TBS_ST_NOT_PRIVILEGED},
        // The version's branch is not in the target.
        {"missing branch", [] {},
         {[&] { return dup_version(elsewhere.versions[0], copy_zero, elsewhere.main, &oid, &created); }},
         TBS_ST_NOT_FOUND},
        {"locked directory", [&] { lock(target_, target_root_element); }, {new_elem}, TBS_ST_OBJ_LOCKED},
        {"locked element type", [&] { lock(target_, target_eltype_); }, {new_elem}, TBS_ST_OBJ_LOCKED},
        {"locked branch type", [&] { lock(target_, target_dev); }, {new_branch}, TBS_ST_OBJ_LOCKED},
        {"locked branch", [&] { lock(target_, copy_main); }, {new_version}, TBS_ST_OBJ_LOCKED},
    };
    // For each case, the arrangement runs first, then every call must return the expected status
    // without any database write.
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        each.arrange();
        const std::uint32_t writes = db_writes();
        for (const auto &call : each.calls) {
            hvtest::Messages messages;
            EXPECT_EQ(call(), each.expected);
        }
        EXPECT_EQ(db_writes(), writes);
        // Restores privilege and the owner, then removes all four locks whatever their state,
        // ignoring the status where none is set, so the next case starts clean.
        credutl_set_privileged_override(1);
        control().set_personality("vobsvr.owner", "");
        map_clear_vob_owner(target_);
        write_at(target_, [&](db_db_h_t dbh) {
            for (const tbs_dbid_t object : {target_root_element, target_eltype_, target_dev, copy_main}) {
                (void)db_obj_delete_lock(dbh, object);
            }
            return DB_OK;
        });
    }

    // The ordinary creation refuses the locked directory with the same status.
    lock(target_, target_root_element);
    tbs_dbid_t made = 0;
    hvtest::Messages messages;
    // An ordinary element creation in the locked root directory is expected to return
    // TBS_ST_OBJ_LOCKED, the same as the relocation.
    EXPECT_EQ(elem_create_cat(target_, target_root_, "ordinary.c", target_eltype_, 0, ELEM_MODE_DEFAULT, 0, &event_, 1,
                              nullptr, &made),
              TBS_ST_OBJ_LOCKED);
    // No refused call left a copy of elsewhere in the target.
    EXPECT_EQ(found(target_, this->oid(elsewhere.element)), 0u);
}

}  // namespace
