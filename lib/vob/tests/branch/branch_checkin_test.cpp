// Checkin of a checked-out version: the data stored through the stand-in type manager, the
// version made the next of its branch with its events, and the refusals that leave the
// checkout and the pool as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "branch/branch_internal.h"
#include "branch/checkin_do.h"
#include "branch/checkin_fixture.h"
#include "branch/checkout_fixture.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "do/cataloged_do.h"
#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "oplog/received_entry.h"
#include "tbssvclib/tbs_ids.h"
#include "trig/trig_recorder.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/vob_utl_ckout.h"

namespace {

// The derived-object version's name list as (directory, name) pairs.
std::vector<std::pair<tbs_dbid_t, std::string>> do_names(vob_vob_h_t vobh, tbs_dbid_t version) {
    // do_get_info hands back arrays that this helper must release with do_free_name_info. Only the
    // directory and name out-parameters are requested; the rest are null. If the call fails, count
    // stays 0, the loop adds nothing and the result is empty.
    tbs_dbid_t *dirs = nullptr;
    char **names = nullptr;
    int count = 0;
    EXPECT_EQ(do_get_info(vobh, version, STG_AREA_HEAP, &dirs, &names, &count, nullptr, nullptr, nullptr, nullptr,
                          nullptr),
              TBS_ST_OK);
    std::vector<std::pair<tbs_dbid_t, std::string>> found;
    // Each name is copied into a std::string before the arrays are freed below, so the returned
    // pairs never point into released storage.
    for (int i = 0; i < count; ++i) found.emplace_back(dirs[i], names[i]);
    do_free_name_info(vobh, dirs, names, count);
    return found;
}

// Checkin tests on the fixture's element, view and event. The helpers wrap the long
// branch_checkout and branch_checkin argument lists, always with view host "h1" and storage path
// "/p1", so each test passes only what it varies.
class BranchCheckin : public branchtest::CheckinElementTest {
protected:
    // from picks the version to check out from. The tests pass 0 for the default and an older
    // version such as \main\0 to check out behind the latest. version starts at 0 and EXPECT does
    // not stop the test, so a failed checkout returns 0; callers assert on that.
    tbs_dbid_t check_out(tbs_dbid_t from = 0) {
        tbs_dbid_t version = 0;
        EXPECT_EQ(branch_checkout(vobh_, element_.main, "h1", "/p1", &view_, from, 0, nullptr, 0, &event_, 0, nullptr,
                                  &version),
                  TBS_ST_OK);
        return version;
    }
    // An empty path is passed as null (no data file), and an empty merged list as null with count
    // 0. requested is the version number asked for, and 0 is passed when none is asked.
    tbs_status_t check_in(const std::string &path, vob_ver_num_t requested, tbs_dbid_t *version,
                          const std::vector<tbs_dbid_t> &merged = {}) {
        return branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, nullptr, nullptr,
                              path.empty() ? nullptr : path.c_str(), 0, 0, 0, merged.empty() ? nullptr : merged.data(),
                              static_cast<int>(merged.size()), 0, requested, &event_, nullptr, version);
    }
    // Kind and operation of each event of object, newest first.
    std::vector<std::pair<int, int>> events(tbs_dbid_t object) {
        // One read of at most 16 events. The cursor is closed at once because only the first batch
        // is used. Each info is freed after its kind and operation are copied out.
        std::vector<std::pair<int, int>> found;
        ob_cursor_t *cursor = nullptr;
        vob_event_info_t infos[16];
        int count = 0;
        EXPECT_EQ(obj_next_events(vobh_, object, 0, STG_AREA_HEAP, &cursor, 16, infos, &count), TBS_ST_OK);
        ob_cursor_close(vobh_, &cursor);
        for (int i = 0; i < count; ++i) {
            found.emplace_back(infos[i].kind, infos[i].op);
            event_info_free(vobh_, &infos[i]);
        }
        return found;
    }
    // The data the stand-in manager holds for version in its branch container.
    std::string container_text(tbs_dbid_t version) {
        char name[POOL_PNAME_SIZE] = "";
        // The returned container name is joined to the source pool's directory below, so it is
        // read as a name inside that directory.
        EXPECT_EQ(ver_get_container_pname(vobh_, version, 1, sizeof name, name), TBS_ST_OK);
        return read(pool_dir(source_pool_) + "/" + name);
    }
    // Lists the files in the source pool directory. Tests take it before and after a failing
    // checkin to show that no container is left behind.
    std::vector<std::string> source_containers() { return files_named(pool_dir(source_pool_), ""); }
    // A directory element with version 0 on its main branch (a stored directory status owned
    // by this process), checked out to the view: its main branch, the element in *element.
    tbs_dbid_t checked_out_directory(tbs_dbid_t *element) {
        *element = create(VOB_MTYPE_DIR_ELEM, "src");
        // The main branch uses the well-known main branch type and is sprouted from the new
        // directory element before mastered_here, so the checkout below finds a branch on this
        // element.
        const tbs_dbid_t main = create(VOB_MTYPE_BRANCH, "", wk(kWkMainBranchType));
        write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, *element, main); });
        mastered_here(main);
        // Version 0 is created, added to the branch and numbered 0 in separate write transactions,
        // each through the fixture's write helper.
        const tbs_dbid_t v0 = create(VOB_MTYPE_DIR_VERSION);
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, main, v0, nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, v0, 0); });
        // The stored status comes from own_fstat with only its type forced to directory, so the
        // later checkin can be checked against a directory status with a known owner.
        tbs_fstat_db_t fstat = own_fstat();
        fstat.type = TBS_FTYPE_DIR;
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, v0, &fstat); });
        tbs_dbid_t checked_out = 0;
        // The checked-out version is discarded. Tests find it through branch_get_ckout_ver or
        // through the version the checkin returns.
        EXPECT_EQ(branch_checkout(vobh_, main, "h1", "/p1", &view_, 0, 0, nullptr, 0, &event_, 0, nullptr, &checked_out),
                  TBS_ST_OK);
        return main;
    }
    // Compares the stored owner and group bytes with CREDUTL_SID_DONTCARE. It is true only when
    // both match.
    bool owner_and_group_dont_care(tbs_dbid_t version) {
        tbs_fstat_db_t stored{};
        EXPECT_EQ(obj_get_stored_fstat_db(vobh_, version, &stored), TBS_ST_OK);
        return std::memcmp(&stored.owner, &CREDUTL_SID_DONTCARE, sizeof stored.owner) == 0 &&
               std::memcmp(&stored.group, &CREDUTL_SID_DONTCARE, sizeof stored.group) == 0;
    }
    // Value-initialised, so every field not set here is zero, including data_oid and
    // new_container, which the driver below reads. data_path keeps data.c_str(), so the caller's
    // string must outlive the element. In the tests it is a local that lives through the whole
    // checkin. An empty data string means no data file, as for a directory.
    branch_ci_elem_t atomic_elem(tbs_dbid_t branch, tbs_dbid_t element, const std::string &data) {
        branch_ci_elem_t elem{};
        elem.branch = branch;
        elem.view_host = "h1";
        elem.view_stg_path = "/p1";
        elem.view_uuid = view_;
        elem.data_path = data.empty() ? nullptr : data.c_str();
        elem.event = &event_;
        elem.element = element;
        return elem;
    }
    // The driver of an atomic checkin: every preparation, every file-system phase, then one
    // write transaction around the database phases, aborted (and the new containers deleted)
    // when one fails. between runs after the file-system phases. The first failure.
    template <class Between>
    tbs_status_t atomic_checkin(std::vector<branch_ci_elem_t> &elems, std::vector<tbs_dbid_t> *versions,
                                Between between) {
        // Every preparation runs before any file-system phase. The first failing preparation ends
        // the checkin before anything is stored.
        for (branch_ci_elem_t &elem : elems) {
            if (const tbs_status_t status = branch_checkin_atomic_prep(vobh_, &elem); status != TBS_ST_OK) return status;
        }
        for (branch_ci_elem_t &elem : elems) {
            if (const tbs_status_t status = branch_checkin_atomic_fs(vobh_, &elem); status != TBS_ST_OK) return status;
        }
        // The hook runs after all file-system phases and before the transaction opens. A test can
        // use it to change the VOB between the two halves, as the reserved-checkout test does.
        between();
        db_db_h_t token = nullptr;
        if (const tbs_status_t status = map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token);
            status != TBS_ST_OK) {
            return status;
        }
        // Cleared so that versions holds only this transaction's results, one per element, in
        // element order.
        versions->clear();
        for (branch_ci_elem_t &elem : elems) {
            tbs_dbid_t version = 0;
            const tbs_status_t status = branch_checkin_atomic_dbw(vobh_, token, &elem, &version);
            // On the first database failure the whole transaction is aborted, so earlier elements'
            // database changes go too. Then every element that recorded a new container (first
            // byte not NUL) has that container deleted from its pool.
            if (status != TBS_ST_OK) {
                map_db_abort_trans(vobh_, &token);
                for (const branch_ci_elem_t &made : elems) {
                    if (made.new_container[0] != '\0') pool_delete_container(vobh_, made.pool, made.new_container);
                }
                return status;
            }
            versions->push_back(version);
        }
        // The result of ending the transaction is what the driver returns, so a failed commit
        // reports as failure.
        return map_db_end_trans(vobh_, &token);
    }

    // A derived-object version as the checkin left it: meta type 6, the identity it has, the
    // config record that lists it, and the derived object gone.
    void expect_do_version(tbs_dbid_t version, const branchtest::Built &built, const tbs_oid_t &identity) {
        vob_mtype_t mtype = 0;
        ASSERT_EQ(map_obj_get_mtype(vobh_, version, &mtype), TBS_ST_OK);
        EXPECT_EQ(mtype, VOB_MTYPE_DO_VERSION);
        tbs_oid_t oid{};
        ASSERT_EQ(map_obj_get_oid(vobh_, version, &oid), TBS_ST_OK);
        EXPECT_TRUE(tbs_oid_eq(&oid, &identity));
        tbs_dbid_t record = 0;
        EXPECT_EQ(do_get_crh(vobh_, version, &record), TBS_ST_OK);
        EXPECT_EQ(record, built.record);
        tbs_dbid_t by_oid = 0;
        // Looks the derived object up by its own oid. If the version took that identity, the
        // lookup must find the version; otherwise the lookup must miss.
        const tbs_status_t found = map_obj_oid_to_dbid(vobh_, &built.oid, &by_oid);
        if (tbs_oid_eq(&identity, &built.oid)) {
            EXPECT_EQ(found, TBS_ST_OK);
            EXPECT_EQ(by_oid, version) << "the derived object's identity is the version's";
        } else {
            EXPECT_EQ(found, TBS_ST_NOT_FOUND) << "the derived object is gone";
        }
    }

};

// A derived object checked in alone gives the version its identity; in an atomic checkin the
// version keeps its own. Either way the derived object goes and its record lists the version.
TEST_F(BranchCheckin, ADerivedObjectBecomesTheVersionWithItsRecordAndNames) {
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "bin");
    // built_do makes a derived object with a config record under the bin directory, and its oid
    // and record are what the checkin and the checks below use.
    const branchtest::Built built = branchtest::built_do(vobh_, directory);
    const tbs_dbid_t checked_out = check_out();
    ASSERT_NE(checked_out, 0u);
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    // The derived object's VOB handle and oid are passed with a data file. Argument positions
    // matter: the config-record flag after the path stays 0 here.
    ASSERT_EQ(branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, vobh_, &built.oid,
                             data_file("object code\n").c_str(), 0, 0, 0, nullptr, 0, 0, 0, &event_, nullptr, &version),
              TBS_ST_OK)
        << messages.err;
    // The checked-out version itself becomes the new version; no other object is made.
    EXPECT_EQ(version, checked_out);
    expect_do_version(version, built, built.oid);
    // One name: the bin directory and the name the derived object has from built_do.
    const std::vector<std::pair<tbs_dbid_t, std::string>> names{{directory, "hello.o"}};
    EXPECT_EQ(do_names(vobh_, version), names);
    EXPECT_NE(container_text(version).find("object code\n"), std::string::npos);
}

TEST_F(BranchCheckin, AnAtomicCheckinOfAKnownDerivedObjectKeepsTheVersionsIdentity) {
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "bin");
    const branchtest::Built built = branchtest::built_do(vobh_, directory);
    const tbs_dbid_t checked_out = check_out();
    tbs_oid_t own{};
    // The version's own oid is taken before the checkin so it can be compared after. The atomic
    // path must leave it unchanged.
    ASSERT_EQ(map_obj_get_oid(vobh_, checked_out, &own), TBS_ST_OK);
    const std::string data = data_file("object code\n");
    std::vector<branch_ci_elem_t> elems{atomic_elem(element_.main, element_.element, data)};
    // Set after atomic_elem because that helper leaves data_oid zero.
    elems[0].data_oid = built.oid;
    hvtest::Messages messages;
    std::vector<tbs_dbid_t> versions;
    ASSERT_EQ(atomic_checkin(elems, &versions, [] {}), TBS_ST_OK) << messages.err;
    ASSERT_EQ(versions.size(), 1u);
    expect_do_version(versions[0], built, own);
    EXPECT_EQ(do_names(vobh_, versions[0]).size(), 1u);
}

// Only the config record of a derived object: the version gets the object's status without
// line count and size, and no data is stored.
TEST_F(BranchCheckin, AConfigRecordAloneGivesTheObjectsStatusWithoutSize) {
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "bin");
    const branchtest::Built built = branchtest::built_do(vobh_, directory);
    const tbs_dbid_t checked_out = check_out();
    // Counting manager runs before the call shows whether any data went through the manager.
    const size_t runs_before = manager_runs().size();
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    // No data path, and the config-record flag set to 1 in the slot after the path, so only the
    // record is checked in.
    ASSERT_EQ(branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, vobh_, &built.oid, nullptr, 0, 1, 0, nullptr,
                             0, 0, 0, &event_, nullptr, &version),
              TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(version, checked_out);
    EXPECT_EQ(manager_runs().size(), runs_before) << "no data stored";
    expect_do_version(version, built, built.oid);
    tbs_fstat_db_t stored{};
    ASSERT_EQ(obj_get_stored_fstat_db(vobh_, version, &stored), TBS_ST_OK);
    // Size 0 even though the derived object had content, because only its record was checked in.
    EXPECT_EQ(stored.size, 0u);
    EXPECT_EQ(stored.mtime.tv_sec, 0x6543210f) << "the derived object's times";
}

TEST_F(BranchCheckin, AConfigRecordFlagWithoutADerivedObjectIsRefused) {
    check_out();
    hvtest::Messages messages;
    // Starts at 1 so the check below shows that the refused checkin writes 0.
    tbs_dbid_t version = 1;
    EXPECT_EQ(branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, nullptr, nullptr, nullptr, 0, 1, 0, nullptr,
                             0, 0, 0, &event_, nullptr, &version),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No configuration record to checkin.\n"), std::string::npos) << messages.err;
    EXPECT_EQ(version, 0u);
}

// A derived object of another VOB: its record is copied with the content into the element's
// VOB, and the object stays where it is.
class BranchCheckinOtherVob : public BranchCheckin {
protected:
    // Asks the fixture for a second VOB, which open_other_vob returns.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = BranchCheckin::vob_options();
        options.other_vob = true;
        return options;
    }
};

TEST_F(BranchCheckinOtherVob, ADerivedObjectOfAnotherVobHasItsRecordCopied) {
    vob_vob_h_t other = open_other_vob();
    // Built in the other VOB with directory 0, which is why the name list below is a single {0,
    // ""}.
    const branchtest::Built built = branchtest::built_do(other, 0);
    const tbs_dbid_t checked_out = check_out();
    tbs_oid_t own{};
    ASSERT_EQ(map_obj_get_oid(vobh_, checked_out, &own), TBS_ST_OK);
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    ASSERT_EQ(branch_checkin(vobh_, element_.main, "h1", "/p1", &view_, other, &built.oid,
                             data_file("copied\n").c_str(), 0, 0, 0, nullptr, 0, 0, 0, &event_, nullptr, &version),
              TBS_ST_OK)
        << messages.err;
    tbs_dbid_t record = 0;
    ASSERT_EQ(do_get_crh(vobh_, version, &record), TBS_ST_OK);
    // Starts at 1 so the check below shows that cr_get_cr_info wrote 0.
    tbs_dbid_t view = 1;
    tbs_cr_compressed_t *content = nullptr;
    tbs_oid_t *dos = nullptr;
    int do_count = 0;
    ASSERT_EQ(cr_get_cr_info(vobh_, record, &view, &content, &dos, &do_count, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(view, 0u);
    ASSERT_NE(content, nullptr);
    // The record content is compared over 14 bytes: the 13 characters of "cc -c hello.c" plus its
    // terminating NUL.
    EXPECT_EQ(std::string(content->bytes, content->length), std::string("cc -c hello.c", 14));
    // Two listed objects: the derived object first, then the version under its own oid.
    ASSERT_EQ(do_count, 2);
    EXPECT_TRUE(tbs_oid_eq(&dos[0], &built.oid));
    EXPECT_TRUE(tbs_oid_eq(&dos[1], &own)) << "the version keeps its identity and is listed";
    cr_free_cr_info(vobh_, content, dos, do_count, nullptr, 0, nullptr, 0);
    const std::vector<std::pair<tbs_dbid_t, std::string>> names{{0, ""}};
    EXPECT_EQ(do_names(vobh_, version), names);
    vob_mtype_t mtype = 0;
    // The lookup goes through the other VOB's handle and still finds the object.
    EXPECT_EQ(map_obj_get_mtype(other, built.object, &mtype), TBS_ST_OK) << "the object stays in its VOB";
}

TEST_F(BranchCheckin, AFileBecomesTheNextVersionWithItsEventsAndNoCheckout) {
    const tbs_dbid_t checked_out = check_out();
    ASSERT_NE(checked_out, 0u);
    // An event of the checkout that must survive the checkin, after the checkin event.
    tbs_dbid_t modify = 0;
    // A copy of the fixture's event with its time moved to 5500, added as a modify event with
    // operation 20 on the checked-out version.
    vob_event_info_t note = event_;
    note.time.tv_sec = 5500;
    ASSERT_EQ(obj_add_event(vobh_, checked_out, VOB_EVKIND_MODIFY_MD, 20, 0, &note, &modify), TBS_ST_OK);
    const std::string data = data_file("second version\n");

    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    ASSERT_EQ(check_in(data, 0, &version), TBS_ST_OK) << messages.err;
    EXPECT_EQ(version, checked_out);
    tbs_dbid_t numbered = 0;
    // Version number 1 on main now resolves to the checked-out version, the next after \main\0.
    ASSERT_EQ(branch_get_ver(vobh_, element_.main, 1, &numbered), TBS_ST_OK);
    EXPECT_EQ(numbered, version);
    ver_ckout_info_t info{};
    EXPECT_EQ(ver_get_ckout_info(vobh_, version, &info), TBS_ST_NOT_FOUND) << "the checkout record is gone";
    EXPECT_NE(container_text(version).find("second version\n"), std::string::npos);
    // Newest first. The create event's operation 13 is the value the trigger test below names
    // kOpCheckin.
    const std::vector<std::pair<int, int>> expected{{VOB_EVKIND_MODIFY_MD, 20}, {VOB_EVKIND_CREATE, 13}};
    EXPECT_EQ(events(version), expected) << "the checkout event dropped, the other recreated after the checkin's";
    // The last manager run is the one that stored this checkin's data.
    EXPECT_EQ(manager_runs().back(), "create_version");
}

TEST_F(BranchCheckin, RefusalsNameTheBranchAndLeaveTheCheckout) {
    struct Case {
        const char *name;
        vob_ver_num_t requested;
        bool from_v0;  // checked out from \main\0 after \main\1 was made
        std::string message;
    };
    // The order matters. The first case's add_version makes \main\1, so in the second case the
    // next number is 2 and asking for 1 is below it.
    const Case cases[] = {
        {"predecessor not the latest", 0, true,
         "The most recent version on branch \"\\main\" is not the predecessor of this version.\n"},
        {"number below the next", 1, false, "Can't assign a version number less than 2.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tbs_dbid_t checked_out = 0;
        // Checking out from \main\0 after \main\1 exists leaves the checkout's predecessor behind
        // the latest version.
        if (c.from_v0) {
            const tbs_dbid_t v0 = element_.versions[0];
            add_version(element_);
            checked_out = check_out(v0);
        } else {
            checked_out = check_out();
        }
        ASSERT_NE(checked_out, 0u);
        const std::vector<std::string> before = source_containers();
        hvtest::Messages messages;
        // Starts at 99 so the check below shows that a refusal writes 0.
        tbs_dbid_t version = 99;
        EXPECT_EQ(check_in(data_file("x\n"), c.requested, &version), TBS_ST_FAILED);
        EXPECT_EQ(version, 0u);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        ver_ckout_info_t info{};
        EXPECT_EQ(ver_get_ckout_info(vobh_, checked_out, &info), TBS_ST_OK) << "still checked out";
        EXPECT_EQ(source_containers(), before) << "no new container";
        // Undone at the end of each case so that the next case can check out the same branch
        // again.
        ASSERT_EQ(branch_uncheckout(vobh_, element_.main, 0, &view_, nullptr, &event_, nullptr), TBS_ST_OK);
    }
}

// A branch that moved on since the checkout takes the checkin when its latest version is among
// the merged ones, and the version gets an arrow from each of them.
TEST_F(BranchCheckin, ALatestVersionMergedFromIsAcceptedAndTheArrowsDrawn) {
    const tbs_dbid_t v0 = element_.versions[0];
    add_version(element_);
    const tbs_dbid_t latest = element_.versions.back();
    // Checked out from \main\0 after \main\1 was added, so without the merged list this checkin
    // would be refused as in the refusal test.
    const tbs_dbid_t checked_out = check_out(v0);
    ASSERT_NE(checked_out, 0u);
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    ASSERT_EQ(check_in(data_file("merged\n"), 0, &version, {latest}), TBS_ST_OK) << messages.err;
    EXPECT_EQ(version, checked_out);
    tbs_dbid_t arrow = 0;
    // The merge arrow runs from the merged latest version to the new one.
    EXPECT_EQ(ver_find_merge(vobh_, latest, version, &arrow), TBS_ST_OK);
    EXPECT_NE(arrow, 0u);
    EXPECT_EQ(ver_find_merge(vobh_, v0, version, &arrow), TBS_ST_NOT_FOUND) << "the predecessor is no merge";
}

// Another process renaming the predecessor's container inside every write transaction (rolled
// back with it): five tries, then 1001 with the checkout kept and every new container deleted.
// The latest version's container is the same before and after the last try, so the closing
// message is the common "Unable to open" text with its path.
TEST_F(BranchCheckin, ConcurrentChangesAtEveryTryGiveUpAfterFive) {
    const tbs_dbid_t v0 = element_.versions[0];
    const tbs_dbid_t checked_out = check_out(v0);
    ASSERT_NE(checked_out, 0u);
    tbs_dbid_t data_pred = 0;
    tbs_dbid_t container = 0;
    // The container of \main\0's data predecessor is the one the churn setting names. It must
    // exist for the test to mean anything.
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, v0, &data_pred, &container), TBS_ST_OK);
    ASSERT_NE(container, 0u);
    char latest_path[POOL_PNAME_SIZE] = "";
    ASSERT_EQ(ver_get_container_pname(vobh_, v0, 0, sizeof latest_path, latest_path), TBS_ST_OK);
    const std::string data = data_file("contended\n");
    const std::vector<std::string> before = source_containers();
    const size_t runs_before = manager_runs().size();
    // The setting is keyed by the container id. It is cleared right after the call and before any
    // check, so a failed expectation cannot leave it set for the later checkin.
    control().set_personality("db.churn_container", std::to_string(container));
    hvtest::Messages messages;
    tbs_dbid_t version = 1;
    const tbs_status_t status = check_in(data, 0, &version);
    control().set_personality("db.churn_container", "");
    EXPECT_EQ(status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unable to open \"" + std::string(latest_path) + "\": "), std::string::npos)
        << messages.err;
    EXPECT_EQ(messages.err.find("modified by another process"), std::string::npos) << messages.err;
    EXPECT_EQ(version, 0u);
    // Five tries, each one storing the data once through the manager.
    EXPECT_EQ(manager_runs().size() - runs_before, 5u) << "the data was stored at each try";
    EXPECT_EQ(source_containers(), before) << "every new container deleted";
    ver_ckout_info_t info{};
    EXPECT_EQ(ver_get_ckout_info(vobh_, checked_out, &info), TBS_ST_OK) << "still checked out";
    // Once the setting is cleared, the same checkout checks in, which shows that the failed tries
    // left it intact.
    ASSERT_EQ(check_in(data, 0, &version), TBS_ST_OK) << "the next checkin without a change succeeds";
}

// Another process moving the predecessor's container for good before every write transaction:
// its path differs between the fourth and the fifth try, so the closing message says so.
TEST_F(BranchCheckin, AContainerMovedForGoodAtEveryTryEndsWithTheModifiedMessage) {
    const tbs_dbid_t v0 = element_.versions[0];
    const tbs_dbid_t checked_out = check_out(v0);
    ASSERT_NE(checked_out, 0u);
    tbs_dbid_t data_pred = 0;
    tbs_dbid_t container = 0;
    ASSERT_EQ(ver_get_data_pred_ver(vobh_, v0, &data_pred, &container), TBS_ST_OK);
    ASSERT_NE(container, 0u);
    const std::string data = data_file("moved\n");
    const size_t runs_before = manager_runs().size();
    // The value is the container id and the source pool's directory separated by a space.
    control().set_personality("db.move_container", std::to_string(container) + " " + pool_dir(source_pool_));
    hvtest::Messages messages;
    tbs_dbid_t version = 1;
    const tbs_status_t status = check_in(data, 0, &version);
    control().set_personality("db.move_container", "");
    EXPECT_EQ(status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Element was modified by another process during checkin.\n"), std::string::npos)
        << messages.err;
    EXPECT_EQ(messages.err.find("Unable to open"), std::string::npos) << messages.err;
    EXPECT_EQ(version, 0u);
    // Five stores, one per try, as in the churn test.
    EXPECT_EQ(manager_runs().size() - runs_before, 5u);
    ver_ckout_info_t info{};
    EXPECT_EQ(ver_get_ckout_info(vobh_, checked_out, &info), TBS_ST_OK) << "still checked out";
    // With the setting cleared the next checkin succeeds, and its data is read back from the new
    // container below.
    ASSERT_EQ(check_in(data, 0, &version), TBS_ST_OK) << "the moved container serves the next checkin";
    EXPECT_NE(container_text(version).find("moved\n"), std::string::npos);
}

TEST_F(BranchCheckin, ARequestedNumberEqualToTheNextIsGiven) {
    const tbs_dbid_t checked_out = check_out();
    tbs_dbid_t version = 0;
    hvtest::Messages messages;
    // Only \main\0 exists, so the next number is 1, and asking for exactly 1 is accepted.
    ASSERT_EQ(check_in(data_file("numbered\n"), 1, &version), TBS_ST_OK) << messages.err;
    vob_ver_num_t number = 0;
    ASSERT_EQ(ver_get_ver_num(vobh_, checked_out, &number), TBS_ST_OK);
    EXPECT_EQ(number, 1u);
}

TEST_F(BranchCheckin, AFileChangedWhileItIsStoredIsRefusedAndItsContainerRemoved) {
    const tbs_dbid_t checked_out = check_out();
    const std::string data = data_file("racing\n");
    const std::vector<std::string> before = source_containers();
    // The control line is keyed by create_version. The expected message shows that, with it set,
    // the data file is seen as changed while it is stored. It is cleared before the checks.
    manager_control("create_version modify more\n");
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    EXPECT_EQ(check_in(data, 0, &version), TBS_ST_FAILED);
    manager_control("");
    EXPECT_NE(messages.err.find("File \"" + data + "\" may have been modified during checkin process.\n"),
              std::string::npos)
        << messages.err;
    // The container made for the refused data is gone, so the pool lists the same files as before.
    EXPECT_EQ(source_containers(), before) << "the new container was deleted";
    ver_ckout_info_t info{};
    EXPECT_EQ(ver_get_ckout_info(vobh_, checked_out, &info), TBS_ST_OK);
}

TEST_F(BranchCheckin, ADirectoryVersionKeepsItsStatusWithOwnerAndGroupDontCare) {
    tbs_dbid_t directory = 0;
    const tbs_dbid_t main = checked_out_directory(&directory);
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    // No data path: a directory version is checked in with its status only.
    ASSERT_EQ(branch_checkin(vobh_, main, "h1", "/p1", &view_, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                             &event_, nullptr, &version),
              TBS_ST_OK)
        << messages.err;
    EXPECT_TRUE(owner_and_group_dont_care(version));
}

TEST_F(BranchCheckin, AnAtomicCheckinMakesEveryVersionInOneTransaction) {
    const tbs_dbid_t file_version = check_out();
    tbs_dbid_t directory = 0;
    const tbs_dbid_t dir_main = checked_out_directory(&directory);
    const std::string data = data_file("atomic\n");
    // Two elements, a file with data and a directory without, each with its own branch and
    // element.
    std::vector<branch_ci_elem_t> elems{atomic_elem(element_.main, element_.element, data),
                                        atomic_elem(dir_main, directory, "")};
    hvtest::Messages messages;
    std::vector<tbs_dbid_t> versions;
    ASSERT_EQ(atomic_checkin(elems, &versions, [] {}), TBS_ST_OK) << messages.err;
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], file_version);
    // The driver does not call ver_upd_cont_del_old, so the test does it after the commit, from
    // the pool, predecessor container, status and new container that the phases left in the first
    // element. Only then is the data read back.
    ASSERT_EQ(ver_upd_cont_del_old(vobh_, elems[0].pool, elems[0].pred_container, elems[0].cont_status,
                                   elems[0].new_container),
              TBS_ST_OK);
    EXPECT_NE(container_text(file_version).find("atomic\n"), std::string::npos);
    tbs_dbid_t numbered = 0;
    ASSERT_EQ(branch_get_ver(vobh_, element_.main, 1, &numbered), TBS_ST_OK);
    EXPECT_EQ(numbered, file_version);
    EXPECT_TRUE(owner_and_group_dont_care(versions[1])) << "the directory version";
    ver_ckout_info_t info{};
    // The directory version has no checkout record left once the transaction commits.
    EXPECT_EQ(ver_get_ckout_info(vobh_, versions[1], &info), TBS_ST_NOT_FOUND);
}

TEST_F(BranchCheckin, AnAtomicCheckinWhoseSecondElementFailsLeavesBothCheckedOut) {
    const tbs_dbid_t file_version = check_out();
    tbs_dbid_t directory = 0;
    const tbs_dbid_t dir_main = checked_out_directory(&directory);
    const std::vector<std::string> before = source_containers();
    const std::string data = data_file("lost\n");
    std::vector<branch_ci_elem_t> elems{atomic_elem(element_.main, element_.element, data),
                                        atomic_elem(dir_main, directory, "")};
    hvtest::Messages messages;
    std::vector<tbs_dbid_t> versions;
    // Another view reserves the directory after the preparations: its database phase, after
    // the file's, refuses the unreserved checkin.
    tbs_uuid_t other{};
    // A fresh view identity, so the reserved checkout below belongs to a view other than the
    // fixture's.
    tbs_uuid_gen(&other);
    EXPECT_EQ(atomic_checkin(elems, &versions,
                             [&] {
                                 tbs_dbid_t reserved = 0;
                                 // Checks out the directory's branch for the other view, with the
                                 // 1 after the predecessor argument. Per the comment above, this
                                 // reserves the directory after the preparations and file-system
                                 // phases have passed.
                                 ASSERT_EQ(branch_checkout(vobh_, dir_main, "h2", "/p2", &other, 0, 1, nullptr, 0,
                                                           &event_, 0, nullptr, &reserved),
                                           TBS_ST_OK);
                             }),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("of element is checked out reserved by view"), std::string::npos) << messages.err;
    ver_ckout_info_t info{};
    EXPECT_EQ(ver_get_ckout_info(vobh_, file_version, &info), TBS_ST_OK) << "the file stays checked out";
    tbs_dbid_t dir_version = 0;
    // The directory is still checked out to the fixture's view, next to the other view's
    // reservation.
    EXPECT_EQ(branch_get_ckout_ver(vobh_, dir_main, &view_, &dir_version), TBS_ST_OK) << "so does the directory";
    tbs_dbid_t numbered = 0;
    // No \main\1 was committed for the file, because the whole transaction was aborted.
    EXPECT_EQ(branch_get_ver(vobh_, element_.main, 1, &numbered), TBS_ST_NOT_FOUND);
    EXPECT_EQ(source_containers(), before) << "the driver deleted the new container";
}

// The report of a replayed checkin whose data has another length goes to the user's own log:
// a link planted under its name is not followed, and the file is made private.
TEST_F(BranchCheckin, TheLengthMismatchLogIsTheUsersOwnFile) {
    // The log name ends with the effective user id. A symbolic link is planted under that name,
    // pointing at an empty file.
    const std::string log = tmpdir_ + "/version_data_mismatch_log." + std::to_string(geteuid());
    const std::string target = tmpdir_ + "/target";
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, log);
    tbs_oid_t oid{};
    oid.bytes[0] = 1;
    {
        hvtest::Messages messages;
        // Expected 0, found 7. With the link in place the open fails, and both the open failure
        // and the mismatch text go to the error stream.
        branch_internal::report_length_mismatch(0, 7, oid);
        EXPECT_NE(messages.err.find("failed to open log file: " + log), std::string::npos) << messages.err;
        EXPECT_NE(messages.err.find("Checkin version had the wrong length (expected: 0, found: 7)."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(read(target), "") << "the link's target is untouched";
    // The link is removed so that the second report can create a regular file under the same name.
    std::filesystem::remove(log);
    {
        hvtest::Messages messages;
        // 8589934592 is 2^33, beyond 32 bits. The log line below checks that the number is written
        // out in full.
        branch_internal::report_length_mismatch(8589934592ull, 7, oid);
        EXPECT_NE((messages.out + messages.err).find("Info stored in log file \"" + log + "\"."), std::string::npos)
            << messages.out << messages.err;
    }
    struct stat status {};
    // lstat, not stat, so a link at that name would show as a link and fail the regular-file
    // check. The permission bits must be exactly 0600.
    ASSERT_EQ(lstat(log.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(read(log).find("(expected: 8589934592, found: 7)"), std::string::npos) << read(log);
}

// Checkins at the original replayed with their data at a second replica, which stores the
// data through its own pool and manager.
class BranchCheckinReplay : public BranchCheckin {
protected:
    // Replicated with two replicas, so "/vobs/test2" exists as the second replica opened in SetUp.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = BranchCheckin::vob_options();
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }
    void SetUp() override {
        BranchCheckin::SetUp();
        vob_vob_h_t &second = keep();
        // The handle is opened into the slot keep() returns, and a copy is held in second_ for the
        // helpers.
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
        second_ = second;
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local2_), TBS_ST_OK);
        // The original replica's oid, resolved to its object at the second replica. The epoch row
        // in checked_in is set against it.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin2_), TBS_ST_OK);
        // The element must exist at the second replica before the relay starts, because replayed
        // entries refer to its identities.
        ASSERT_NO_FATAL_FAILURE(mirror_element());
        // Built last, from the fixture's host and the original replica, after the mirroring writes
        // at the second replica.
        relay_.emplace(host_, replica(0));
    }

    template <class Call>
    void at_second(Call call) {
        // One write transaction at the second replica per call. call must return DB_OK for the
        // transaction to be ended.
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(second_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(second_, &token), TBS_ST_OK);
    }
    tbs_dbid_t mirror(tbs_dbid_t object, vob_mtype_t mtype, const char *name, tbs_dbid_t type) {
        // The object is created at the second replica under the original's oid, so oids carried in
        // replayed entries resolve to it.
        const tbs_oid_t same = oid(object);
        tbs_dbid_t made = 0;
        at_second([&](db_db_h_t dbh) { return db_obj_create(dbh, &same, mtype, name, type, 0, nullptr, &made); });
        return made;
    }
    tbs_dbid_t wk2(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(second_, index, &dbid), TBS_ST_OK);
        return dbid;
    }
    // The element, its type, main branch and version 0 with its (empty) data at the second
    // replica, under the original's identities.
    void mirror_element() {
        // The element type is mirrored and typed as a file element with text_file_delta, like the
        // fixture's own types.
        const tbs_dbid_t eltype = mirror(element_.eltype, VOB_MTYPE_ELEM_TYPE, "delta_file", 0);
        at_second([&](db_db_h_t dbh) { return db_type_set_info(dbh, eltype, 0, VOB_MTYPE_FILE_ELEM, "text_file_delta"); });
        pool2_ = wk2(kWkSourcePool);
        const tbs_dbid_t element = mirror(element_.element, VOB_MTYPE_FILE_ELEM, "hello.c", eltype);
        // Four pool slots, with the second replica's source pool at index 1 and its cleartext pool
        // at index 3; the others are 0.
        const std::vector<db_dbid_t> pools{0, pool2_, 0, wk2(kWkCleartextPool)};
        at_second([&](db_db_h_t dbh) { return db_elem_set_info(dbh, element, pools.data(), 4); });
        main2_ = mirror(element_.main, VOB_MTYPE_BRANCH, "", wk2(kWkMainBranchType));
        at_second([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, element, main2_); });
        const tbs_dbid_t v0 = mirror(element_.versions[0], VOB_MTYPE_VERSION, "", 0);
        at_second([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, main2_, v0, nullptr); });
        at_second([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, v0, 0); });
        const tbs_oid_t v0_oid = oid(element_.versions[0]);
        const tbs_oid_t element_oid = oid(element_.element);
        const tbs_oid_t main_oid = oid(element_.main);
        tbs_fstat_db_t fstat = own_fstat();
        char pred[POOL_PNAME_SIZE] = "";
        char container[POOL_PNAME_SIZE] = "";
        tbs_dbid_t data_pred = 0;
        int cont_status = 0;
        // Stores \main\0's empty data at the second replica under the original's oids. This call
        // returns the container name, data predecessor and container status, which the write call
        // below takes in that order.
        ASSERT_EQ(ver_store_data_upd_cont(second_, &v0_oid, &element_oid, &main_oid, eltype, pool2_, 0, 0, nullptr,
                                          0x1234, 0, &fstat, 0, &data_pred, sizeof pred, pred, sizeof container,
                                          container, &cont_status),
                  TBS_ST_OK);
        ASSERT_EQ(ver_store_data_write(second_, v0, container, data_pred, cont_status), TBS_ST_OK);
    }
    // A checkout and a checkin of data at the original, the checkout replayed at the second
    // replica: the checkin's entry, and the checked-out copy in *copy.
    oplogtest::ReceivedEntry checked_in(const std::string &text, tbs_dbid_t *copy) {
        check_out();
        tbs_dbid_t version = 0;
        hvtest::Messages messages;
        EXPECT_EQ(check_in(data_file(text), 0, &version), TBS_ST_OK) << messages.err;
        std::vector<oplogtest::ReceivedEntry> entries;
        // The relay yields the original's oplog entries since the last read. The checkout and the
        // checkin make two.
        relay_->next(&entries);
        EXPECT_EQ(entries.size(), 2u);
        if (entries.size() != 2u) return {};
        // Records the original's progress at the second replica as one below the checkout entry's
        // id, before that entry is replayed.
        const vob_epoch_row_entry_t row{origin2_, entries[0].oplog_id - 1};
        EXPECT_EQ(replica_set_epoch_row_entry(second_, local2_, &row, 0), TBS_ST_OK);
        EXPECT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
        // The checkout is replayed from its entry with every view argument null. The copy made is
        // returned through copy.
        EXPECT_EQ(branch_checkout(second_, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0,
                                  entries[0].entry(), copy),
                  TBS_ST_OK);
        // Only the checkout is applied here. The checkin entry is returned for the test to replay
        // with data of its choice.
        return entries[1];
    }
    tbs_status_t replay(oplogtest::ReceivedEntry &entry, const std::string &text, tbs_dbid_t *version) {
        const std::string path = data_file(text);
        // Branch and view arguments are null, and the entry supplies them. Only the data path
        // comes from the test.
        return branch_checkin(second_, 0, nullptr, nullptr, nullptr, nullptr, nullptr, path.c_str(), 0, 0, 0, nullptr,
                              0, 0, 0, nullptr, entry.entry(), version);
    }
    std::string container_text2(tbs_dbid_t version) {
        char name[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(ver_get_container_pname(second_, version, 1, sizeof name, name), TBS_ST_OK);
        char dir[POOL_PNAME_SIZE] = "";
        // The container is read through the client path of the second replica's source pool, not
        // through the fixture's pool directory.
        EXPECT_EQ(pool_get_pname(second_, pool2_, POOL_PNAME_CLIENT, sizeof dir, dir), TBS_ST_OK);
        return read(std::string(dir) + "/" + name);
    }

    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t local2_ = 0;
    tbs_dbid_t origin2_ = 0;
    tbs_dbid_t pool2_ = 0;
    tbs_dbid_t main2_ = 0;
    std::optional<oplogtest::Relay> relay_;
};

TEST_F(BranchCheckinReplay, TheDataSentIsStoredAtTheSecondReplica) {
    tbs_dbid_t copy = 0;
    oplogtest::ReceivedEntry entry = checked_in("sent along\n", &copy);
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    ASSERT_EQ(replay(entry, "sent along\n", &version), TBS_ST_OK) << messages.err;
    EXPECT_EQ(version, copy);
    EXPECT_EQ(messages.err, "");
    EXPECT_NE(container_text2(version).find("sent along\n"), std::string::npos);
    tbs_dbid_t numbered = 0;
    ASSERT_EQ(branch_get_ver(second_, main2_, 1, &numbered), TBS_ST_OK);
    EXPECT_EQ(numbered, copy);
    tbs_fstat_db_t stored{};
    ASSERT_EQ(obj_get_stored_fstat_db(second_, version, &stored), TBS_ST_OK);
    // "sent along\n" is 10 characters plus the newline, 11 in all.
    EXPECT_EQ(stored.size, 11u);
}

// Data for an entry that recorded none ends the replay; data shorter than the entry recorded
// is reported as a warning and applied.
TEST_F(BranchCheckinReplay, DataOfAnotherLengthIsReportedAndAppliedUnlessNoneWasRecorded) {
    tbs_dbid_t copy = 0;
    oplogtest::ReceivedEntry sent = checked_in("the whole text\n", &copy);
    // A copy whose body is re-encoded below with a recorded size of 0, while sent keeps the
    // original size.
    oplogtest::ReceivedEntry none = sent;
    {
        vob_oplog_data_t body{};
        vob_oplog_data_t *held = nullptr;
        // Decode, change the size, re-encode. held and stream are released after the bytes are
        // copied into none's body.
        ASSERT_EQ(oplog_decode_data(sent.body.data(), static_cast<u_int>(sent.body.size()), &body, &held), TBS_ST_OK);
        body.body.checkin.fstat_db.size = 0;  // code 172 carries the stored form
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
        none.body.assign(bytes, length);
        oplog_encode_free(&stream);
        oplog_decode_free(&held);
    }
    {
        hvtest::Messages messages;
        tbs_dbid_t version = 7;
        // "not empty\n" is 9 characters plus the newline, found 10 against the recorded 0. The
        // replay fails and the copy stays checked out.
        EXPECT_EQ(replay(none, "not empty\n", &version), TBS_ST_FAILED);
        EXPECT_EQ(version, 0u);
        EXPECT_NE(messages.err.find("wrong length (expected: 0, found: 10)"), std::string::npos) << messages.err;
        ver_ckout_info_t info{};
        EXPECT_EQ(ver_get_ckout_info(second_, copy, &info), TBS_ST_OK) << "still checked out";
    }
    hvtest::Messages messages;
    tbs_dbid_t version = 0;
    // The recorded size is 15, "the whole text\n", and "short\n" is 6. The mismatch is reported
    // and the shorter data is still stored.
    ASSERT_EQ(replay(sent, "short\n", &version), TBS_ST_OK) << messages.err;
    EXPECT_EQ(version, copy);
    EXPECT_NE((messages.out + messages.err).find("wrong length (expected: 15, found: 6)"), std::string::npos)
        << messages.out << messages.err;
    EXPECT_NE(container_text2(version).find("short\n"), std::string::npos);
}

// Atomic checkins of checked-out versions in the test VOB (A) and in the other VOB (B), both
// allowing atomic checkin.
class AtomicCheckin : public BranchCheckinOtherVob {
protected:
    // Index passed to map_get_wk_obj. The object it gives is used as the hyperlink type in the
    // activity case.
    static constexpr int kWkChangeHltype = 25;

    void SetUp() override {
        BranchCheckinOtherVob::SetUp();
        other_ = open_other_vob();
        // Atomic checkin is enabled in both VOBs, the other one through in_other, so each test
        // starts with both allowing it.
        enable_atomic_checkin();
        in_other([&] { enable_atomic_checkin(); });
    }
    void TearDown() override {
        // Both variables are cleared so that a case's limit or test setting cannot carry into the
        // next test.
        unsetenv("HELVANE_ATOMIC_CHECKIN_LIMIT");
        unsetenv("HELVANE_ATOMIC_CHECKIN_TEST");
        BranchCheckinOtherVob::TearDown();
    }
    void enable_atomic_checkin() {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        // Sets the VOB object's info to the atomic-checkin flag. Setting 0 disables it, as one
        // test does.
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, vob_object, OBJ_FLAG_ENABLE_ATOMIC_CI); });
    }
    // Runs body with the fixture's handle and pools those of the other VOB.
    template <class Body>
    void in_other(Body body) {
        // The handle and the two pool ids are swapped to the other VOB's and restored after body.
        // The pools are read through wk after the swap, so they are the other VOB's. A failing
        // ASSERT in body only returns from the lambda, so the restore still runs.
        std::swap(vobh_, other_);
        const tbs_dbid_t source = source_pool_;
        const tbs_dbid_t cltxt = cltxt_pool_;
        source_pool_ = wk(kWkSourcePool);
        cltxt_pool_ = wk(kWkCleartextPool);
        body();
        source_pool_ = source;
        cltxt_pool_ = cltxt;
        std::swap(vobh_, other_);
    }
    // A new element of vobh_'s VOB kept by the stand-in manager, version 0 stored, checked
    // out to the view; its item checks in a data file holding text. The checkout into *ckout.
    vob_utl_atomic_checkin_t item(const std::string &name, const std::string &text, tbs_dbid_t *ckout = nullptr) {
        // A separate element type per name, so each new element has its own type in the current
        // VOB.
        const tbs_dbid_t eltype = create(VOB_MTYPE_ELEM_TYPE, ("delta_" + name).c_str());
        write([&](db_db_h_t dbh) { return db_type_set_info(dbh, eltype, 0, VOB_MTYPE_FILE_ELEM, "text_file_delta"); });
        Element element = make_element(kWkFileType, name.c_str());
        element.eltype = eltype;
        write([&](db_db_h_t dbh) { return db_obj_set_type(dbh, element.element, eltype); });
        add_version(element);
        // Version 0 is stored with empty data before the checkout, so the checkin has a
        // predecessor container to work from.
        store_and_record(element, "");
        mastered_here(element.main);
        tbs_dbid_t checked_out = 0;
        EXPECT_EQ(branch_checkout(vobh_, element.main, "h1", "/p1", &view_, 0, 0, nullptr, 0, &event_, 0, nullptr,
                                  &checked_out),
                  TBS_ST_OK);
        if (ckout != nullptr) *ckout = checked_out;
        vob_utl_atomic_checkin_t made{};
        made.vobh = vobh_;
        made.element = element.element;
        made.branch = element.main;
        // The data file's path, view tag, host and storage path are copied into the item's fixed
        // buffers.
        std::strcpy(made.pname, data_file(text).c_str());
        std::strcpy(made.view_tag, "mine");
        std::strcpy(made.view_host, "h1");
        std::strcpy(made.view_stg_path, "/p1");
        made.view_uuid = view_;
        made.event = event_;
        return made;
    }
    vob_utl_atomic_checkin_t other_item(const std::string &name, const std::string &text) {
        vob_utl_atomic_checkin_t made{};
        // Made inside in_other, so the item's vobh is the other VOB's handle.
        in_other([&] { made = item(name, text); });
        return made;
    }
    bool checked_out(const vob_utl_atomic_checkin_t &made) {
        tbs_dbid_t version = 0;
        // True when the branch still has a checkout for the fixture's view.
        return branch_get_ckout_ver(made.vobh, made.branch, &view_, &version) == TBS_ST_OK;
    }
    // Regular files in the source pool of the test VOB.
    size_t stored_files() {
        size_t count = 0;
        // Only regular files count, so other entries in the pool directory do not change the
        // number.
        for (const std::string &path : files_named(pool_dir(source_pool_), "")) {
            if (std::filesystem::is_regular_file(path)) ++count;
        }
        return count;
    }
    tbs_status_t checkin(std::vector<vob_utl_atomic_checkin_t> &items) {
        return vob_utl_atomic_checkin(items.data(), static_cast<int>(items.size()), 0, 0, 0, 0);
    }

    vob_vob_h_t other_ = nullptr;
};

TEST_F(AtomicCheckin, EachVobChecksInAllItsVersionsInTheOrderTheVobsFirstOccur) {
    // The list goes B, A, B, so B is the first VOB to occur, and its two items are not next to
    // each other.
    std::vector<vob_utl_atomic_checkin_t> items{other_item("b1.c", "b one\n"), item("a1.c", "a one\n"),
                                                other_item("b2.c", "b two\n")};
    hvtest::Messages messages;
    ASSERT_EQ(checkin(items), TBS_ST_OK) << messages.err;
    for (const vob_utl_atomic_checkin_t &made : items) {
        EXPECT_NE(made.new_ver, 0u) << made.pname;
        EXPECT_FALSE(checked_out(made)) << made.pname;
        vob_ver_num_t number = 0;
        EXPECT_EQ(ver_get_ver_num(made.vobh, made.new_ver, &number), TBS_ST_OK);
        EXPECT_EQ(number, 1u);
    }
    // A null list with count 0 succeeds.
    EXPECT_EQ(vob_utl_atomic_checkin(nullptr, 0, 0, 0, 0, 0), TBS_ST_OK) << "an empty list";

    // B's versions are written before A is looked at: A failing leaves them checked in.
    std::vector<vob_utl_atomic_checkin_t> later{other_item("b3.c", "b three\n"), item("a2.c", "a two\n"),
                                                other_item("b4.c", "b four\n")};
    // A's data file is removed, so A fails after B's versions have been written.
    std::filesystem::remove(later[1].pname);
    EXPECT_EQ(checkin(later), TBS_ST_FAILED);
    EXPECT_NE(later[0].new_ver, 0u);
    EXPECT_NE(later[2].new_ver, 0u);
    EXPECT_EQ(later[1].new_ver, 0u);
    EXPECT_TRUE(checked_out(later[1]));

    // One VOB's work refuses an item of another.
    std::vector<vob_utl_atomic_checkin_t> mixed{item("a3.c", "a\n"), other_item("b5.c", "b\n")};
    // The internal entry point is given items from both VOBs at once and refuses them, leaving
    // both checked out.
    EXPECT_EQ(vob_utl_atomic_checkin_internal(mixed.data(), 2, 0, 0, 0, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("are not in the same VOB."), std::string::npos) << messages.err;
    EXPECT_TRUE(checked_out(mixed[0]));
    EXPECT_TRUE(checked_out(mixed[1]));

    // A VOB that does not allow atomic checkin refuses the whole call.
    in_other([&] {
        // The other VOB's atomic-checkin flag is cleared. The list, though it starts with an item
        // of this VOB, then fails as a whole.
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, vob_object, 0); });
    });
    EXPECT_EQ(checkin(mixed), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Atomic checkin is not enabled for VOB \"/vobs/other\"."), std::string::npos)
        << messages.err;
    EXPECT_TRUE(checked_out(mixed[0]));
    EXPECT_TRUE(checked_out(mixed[1]));
}

TEST_F(AtomicCheckin, ARefusedVobKeepsEveryCheckoutAndNoNewContainer) {
    struct Case {
        const char *name;
        const char *limit;
        const char *test;
        const char *control;
        bool in_change_set;
        const char *message;
        size_t stores;  // data stored by the manager before the refusal
    };
    // stores counts the manager runs before each refusal: all three items when the test variable
    // is 1, one when the first store sees a change, and none for the limit of 2 against 3 items or
    // for the change-set case.
    const Case cases[] = {
        {"aborted", nullptr, "1", "", false, "", 3},
        {"modified", nullptr, nullptr, "create_version modify changed\n", false,
         "may have been modified during checkin process.", 1},
        {"limit", "2", nullptr, "", false, "Too many versions supplied (3) for atomic checkin to VOB", 0},
        {"activity", nullptr, nullptr, "", true,
         "Atomic checkin of PFL activity change set versions is not supported.", 0},
    };
    tbs_dbid_t change = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, kWkChangeHltype, &change), TBS_ST_OK);
    tbs_oid_t vob{};
    ASSERT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tbs_dbid_t ckout = 0;
        std::vector<vob_utl_atomic_checkin_t> items{item(std::string(c.name) + "1.c", "one\n", &ckout),
                                                    item(std::string(c.name) + "2.c", "two\n"),
                                                    item(std::string(c.name) + "3.c", "three\n")};
        // Only in the activity case: a hyperlink of the change type whose arrow runs from a new
        // activity to the first item's checkout.
        if (c.in_change_set) {
            const tbs_dbid_t activity = create(VOB_MTYPE_ACTIVITY, "fix");
            const tbs_oid_t from = oid(activity);
            const tbs_oid_t to = oid(ckout);
            write([&](db_db_h_t dbh) {
                tbs_dbid_t hlink = 0;
                tbs_oid_t hlink_oid{};
                tbs_dbid_t arrow = 0;
                // Each step runs only if the previous one returned DB_OK, and the first failure is
                // what the write helper gets.
                db_status_t status = db_obj_create(dbh, nullptr, VOB_MTYPE_HLINK, nullptr, change, 0, nullptr, &hlink);
                if (status == DB_OK) status = db_obj_get_oid(dbh, hlink, &hlink_oid);
                if (status == DB_OK) status = db_arrow_create(dbh, change, &vob, &hlink_oid, &vob, &from, &vob, &to, &arrow);
                return status;
            });
        }
        if (c.limit != nullptr) setenv("HELVANE_ATOMIC_CHECKIN_LIMIT", c.limit, 1);
        if (c.test != nullptr) setenv("HELVANE_ATOMIC_CHECKIN_TEST", c.test, 1);
        manager_control(c.control);
        const size_t files = stored_files();
        const size_t runs = manager_runs().size();
        hvtest::Messages messages;
        EXPECT_EQ(checkin(items), TBS_ST_FAILED);
        // The number of stores the case expects, and no more, took place before the refusal.
        EXPECT_EQ(manager_runs().size(), runs + c.stores);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        for (const vob_utl_atomic_checkin_t &made : items) {
            EXPECT_EQ(made.new_ver, 0u);
            EXPECT_TRUE(checked_out(made)) << made.pname;
        }
        EXPECT_EQ(stored_files(), files) << "no container of the refused checkin stays";
        // The refusal leaves no transaction open on the handle.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        // The control line and both variables are reset at the end of each case so that they do
        // not carry into the next one.
        manager_control("");
        unsetenv("HELVANE_ATOMIC_CHECKIN_LIMIT");
        unsetenv("HELVANE_ATOMIC_CHECKIN_TEST");
    }
}

// A VOB checked in before a VOB that fails keeps its checkins and still gets its
// post-operation triggers.
TEST_F(AtomicCheckin, AVobCommittedBeforeAFailingOneGetsItsPostOperationTriggers) {
    constexpr uint32_t kPost = 2;
    constexpr uint32_t kElementClass = 2;
    // A post-operation trigger of the element class for operation 13, the checkin operation in the
    // event test above.
    constexpr vob_op_t kOpCheckin = 13;
    trigtest::Recorders recorders;
    recorders.open(standins().home() + "/bin");
    vob_utl_atomic_checkin_t committed{};
    in_other([&] {
        // Policies and the trigger are made in the other VOB, so only B's element has the trigger.
        trigtest::readable_policies([this](auto call) { write(call); }, vobh_);
        committed = item("b.c", "b\n");
        const trigtest::TriggerType type{"after", kPost, kElementClass, {kOpCheckin}, {}, recorders.recorder("after")};
        trigtest::make_trigger_type([this](auto call) { write(call); }, type, committed.element);
    });
    // B's item comes first, then A's, whose data file is removed, so B commits and A then fails.
    std::vector<vob_utl_atomic_checkin_t> items{committed, item("a.c", "a\n")};
    std::filesystem::remove(items[1].pname);
    hvtest::Messages messages;
    EXPECT_EQ(checkin(items), TBS_ST_FAILED);
    EXPECT_NE(items[0].new_ver, 0u);
    EXPECT_TRUE(checked_out(items[1]));
    // The recorder shows that B's post-checkin trigger ran even though the call as a whole failed.
    EXPECT_TRUE(recorders.recording("after").ran) << messages.err;
}

}  // namespace

