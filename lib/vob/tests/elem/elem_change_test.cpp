// Element changes on the test VOB. The pool, with containers reached directly or through the
// file-server stand-in: the refusals, a source-pool move with its copies, a move that fails
// part way, the retries of a busy file server, and the cleartext removed with a deleted
// element; the data of another element's versions; the element type: refusals, the same
// manager, every version stored again through another manager (its failures, the old
// containers that stay), PC line counts, large versions, the logged and the replayed change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "elem/elem_write_fixture.h"
#include "fsrvclilib/hvfs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "oplog/received_entry.h"
#include "pool/pool_internal.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_change_w.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/type.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vobsvr_protocol.h"

namespace {

namespace fs = std::filesystem;

// Passed to wk() for the directory element type, the one the refusal message below calls
// "directory".
constexpr int kWkDirectoryType = 5;

// Where the versions' containers are.
class ElemChangeTest : public elemtest::ElemWriteTest {
protected:
    // The pathname is relative to the version's pool; its backslashes become slashes so it can be
    // appended to pool_dir() as a host path.
    std::string container_of(tbs_dbid_t version) {
        char pathname[POOL_PNAME_SIZE] = "";
        EXPECT_EQ(ver_get_container_pname(vobh_, version, 1, sizeof pathname, pathname), TBS_ST_OK);
        std::string host = pathname;
        for (char &c : host) {
            if (c == '\\') c = '/';
        }
        return host;
    }
    // The containers under a pool's directory (its identity file aside).
    std::vector<std::string> files_in(tbs_dbid_t pool) {
        std::vector<std::string> found;
        for (const auto &entry : fs::recursive_directory_iterator(pool_dir(pool))) {
            // The pool_id file is skipped so only container files are counted.
            if (entry.is_regular_file() && entry.path().filename() != "pool_id") found.push_back(entry.path().string());
        }
        // Sorted so whole lists compare with EXPECT_EQ whatever order the directory walk gives.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Each test starts with a second source pool, p2, empty, to move elements into.
class ElemChangePool : public ElemChangeTest {
protected:
    void SetUp() override {
        ElemChangeTest::SetUp();
        new_pool_ = make_pool("p2", POOL_KIND_SOURCE);
        // The transfer settings are read again at the start of each test, from the configuration
        // as it stands.
        pool_xfer_reload();
    }

    static void pool_xfer_reload() { pool_mod::pool_xfer_reload_settings_for_tests(); }

    // Creates the pool object, sets its kind, and makes its directory so containers can be written
    // into it.
    tbs_dbid_t make_pool(const char *name, vob_poolkind_t kind) {
        const tbs_dbid_t pool = create(VOB_MTYPE_POOL, name);
        const vob_pool_info_t info{kind, 0, 0, 96, nullptr};
        write([&](db_db_h_t dbh) { return db_pool_set_info(dbh, pool, &info); });
        fs::create_directories(pool_dir(pool));
        return pool;
    }

    // A text_file element with versions, each holding data in a container of its own.
    Element element_with_containers(int count) {
        Element made = make_element(kWkTextFileType, "");
        const tbs_fstat_db_t fstat = own_fstat();
        write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, made.element, &fstat); });
        for (int i = 0; i < count; ++i) {
            const tbs_dbid_t version = add_version(made);
            // The leaf is unique per element and version, e.g. c42_1 for index 1 of element 42,
            // and the file holds data_of(i) so each copy can be checked against its version.
            const std::string leaf = "c" + std::to_string(made.element) + "_" + std::to_string(i);
            std::ofstream(pool_dir(source_pool_) + "/" + leaf, std::ios::binary) << data_of(i);
            db_dbid_t container = 0;
            // The leaf is registered as a container and the version pointed at it, so the pool
            // holds one container file per version.
            write([&](db_db_h_t dbh) { return db_container_create(dbh, leaf.c_str(), &container); });
            write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, version, container); });
        }
        // Setup calls are forgotten so the counts a test checks cover only the change that
        // follows.
        control().reset_calls();
        return made;
    }
    static std::string data_of(int i) { return "data of version " + std::to_string(i) + "\n"; }

    // Moves are allowed unless a test passes 0.
    tbs_status_t change(const Element &element, tbs_dbid_t pool, int move_allowed = 1) {
        return elem_change_pool(vobh_, element.element, pool, move_allowed, &event_);
    }
    tbs_dbid_t pool_of(tbs_dbid_t element, int kind) {
        tbs_dbid_t pool = 0;
        EXPECT_EQ(elem_get_pool(vobh_, element, kind, &pool), TBS_ST_OK);
        return pool;
    }
    // The comment of the element's event of the operation that names further.
    std::string comment_of(tbs_dbid_t element, vob_op_t op, tbs_dbid_t further) {
        vob_event_info_t found{};
        tbs_dbid_t event = 0;
        if (obj_find_md_event(vobh_, element, op, further, STG_AREA_HEAP, &event, &found) != TBS_ST_OK) {
            return "<none>";
        }
        std::string comment = found.comment != nullptr ? found.comment : "";
        (void)event_info_free(vobh_, &found);
        return comment;
    }
    std::uint32_t vobsvr_calls(u_int procedure) { return control().calls(VOBSVR_PROGRAM, procedure); }

    // After a successful move of element: its versions' containers in the new pool hold
    // their data, the old files are gone, the event tells the pools.
    void expect_moved(const Element &element, const std::vector<std::string> &old_files) {
        EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), new_pool_);
        for (std::size_t i = 0; i < element.versions.size(); ++i) {
            // The container pathname is read again after the move, so it is the one the database
            // now records.
            const std::string container = pool_dir(new_pool_) + "/" + container_of(element.versions[i]);
            EXPECT_EQ(read(container), data_of(static_cast<int>(i))) << container;
        }
        for (const std::string &old : old_files) EXPECT_FALSE(fs::exists(old)) << old;
        // Exactly one file per version in the new pool: nothing extra was left behind by the
        // copies.
        EXPECT_EQ(files_in(new_pool_).size(), element.versions.size());
        EXPECT_EQ(comment_of(element.element, 29, new_pool_), "Changed source pool from \"sdft\" to \"p2\".");
    }

    // A new element (through the library) whose version 0 has a cleartext in the cleartext
    // pool, deleted whole after before_delete ran; true when that cleartext is gone afterwards.
    bool cleartext_goes_with_the_element(const std::function<void()> &before_delete = [] {}) {
        // The element is made through the library so it has a version 0 whose oid names a
        // cleartext.
        const Element made = created_element();
        const tbs_dbid_t element = made.element;
        const tbs_oid_t zero_oid = oid(made.versions[0]);
        char pname[POOL_PNAME_SIZE] = "";
        // The cleartext pathname is generated from version 0's oid, and a file is put there by
        // hand for the delete to find.
        EXPECT_EQ(pool_gen_cltxt_container_pname(vobh_, cltxt_pool_, &zero_oid, nullptr, sizeof pname, pname),
                  TBS_ST_OK);
        std::string cleartext = pool_dir(cltxt_pool_) + "/" + pname;
        for (char &c : cleartext) {
            if (c == '\\') c = '/';
        }
        fs::create_directories(fs::path(cleartext).parent_path());
        std::ofstream(cleartext) << "cleartext\n";
        // The hook runs once the cleartext exists and before the delete; calls are then reset so
        // the counts cover the delete only.
        before_delete();
        control().reset_calls();
        EXPECT_EQ(elem_delete(vobh_, element, nullptr, &event_, 0), TBS_ST_OK);
        // True only if deleting the element also removed the cleartext file.
        return !fs::exists(cleartext);
    }

    tbs_dbid_t new_pool_ = 0;
};

// Each refusal must fail with its message before any container is created, and leave the element
// in its source pool.
TEST_F(ElemChangePool, RefusalsTouchNoFile) {
    Element element = element_with_containers(1);
    const tbs_dbid_t derived = make_pool("d2", POOL_KIND_DERIVED);
    struct Case {
        const char *what;
        tbs_dbid_t pool;
        int move_allowed;
        const char *message;
    };
    const Case cases[] = {
        {"the same pool", source_pool_, 1, "New pool is the same as old pool."},
        {"a move not allowed", new_pool_, 0, "Changing element pool requires moving data for versions."},
        {"a derived pool for a file element", derived, 1,
         "Can't associate derived pool \"d2\" with a non-directory element."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        control().reset_calls();
        hvtest::Messages messages;
        // Calls are reset at the top of each case, so vobsvr_calls counts only this change.
        EXPECT_EQ(change(element, test.pool, test.move_allowed), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
        EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
    }
    // None of the refusals wrote a file into p2.
    EXPECT_TRUE(files_in(new_pool_).empty());

    // Inside a transaction: an internal error.
    db_db_h_t token = nullptr;
    // A read transaction left open by the caller makes elem_change_pool fail with an error naming
    // itself; the test then ends the transaction.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(change(element, new_pool_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("elem_change_pool"), std::string::npos) << messages.err;
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

// Three versions with three containers: each is copied to p2, made permanent there, and its source
// file removed.
TEST_F(ElemChangePool, ASourceMoveCopiesEveryContainerAndRemovesTheOldOnes) {
    Element element = element_with_containers(3);
    const std::vector<std::string> old_files = files_in(source_pool_);
    ASSERT_EQ(old_files.size(), 3u);
    ASSERT_EQ(change(element, new_pool_), TBS_ST_OK);
    expect_moved(element, old_files);
    // Either protocol version of the permanent call may be used, so the two counts are summed; 3
    // is one per container.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent) + vobsvr_calls(VOBSVR_PROC_make_container_permanent_v8),
              3u);
}

// A cleartext or derived pool holds no version data, so assigning one changes the record only and
// creates no container.
TEST_F(ElemChangePool, APoolWithoutDataOnlyChangesTheAssignment) {
    // A cleartext pool for an element that has none, and a derived pool for a directory.
    Element element = element_with_containers(2);
    write([&](db_db_h_t dbh) {
        // Rewrites the element's pools with only the source pool set; the event then names the old
        // cleartext pool "?".
        const std::vector<db_dbid_t> pools{0, source_pool_, 0, 0};
        return db_elem_set_info(dbh, element.element, pools.data(), 4);
    });
    const tbs_dbid_t cltxt = make_pool("c2", POOL_KIND_CLEARTEXT);
    const tbs_dbid_t derived = make_pool("d2", POOL_KIND_DERIVED);
    ASSERT_EQ(change(element, cltxt), TBS_ST_OK);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_CLEARTEXT), cltxt);
    EXPECT_EQ(comment_of(element.element, 29, cltxt), "Changed cleartext pool from \"?\" to \"c2\".");
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "", wk(kWkDirectoryType));
    // The directory is changed with move_allowed 0, which succeeds because no data has to move.
    ASSERT_EQ(elem_change_pool(vobh_, directory, derived, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(pool_of(directory, POOL_KIND_DERIVED), derived);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    // The file element's source pool is untouched by either change.
    EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
}

// The permanent call fails on both protocol versions; the change must undo everything: old pool,
// old containers, nothing in p2.
TEST_F(ElemChangePool, AFailedCopyLeavesTheDatabaseAndNoNewContainer) {
    Element element = element_with_containers(3);
    const std::string first = container_of(element.versions[0]);
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_FAILED, 2));
    control().inject(
        standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent_v8, TBS_ST_FAILED, 2));
    hvtest::Messages messages;
    // Only failure is required here; the exact status is not checked.
    EXPECT_NE(change(element, new_pool_), TBS_ST_OK);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
    EXPECT_EQ(container_of(element.versions[0]), first);
    EXPECT_TRUE(files_in(new_pool_).empty());
    EXPECT_EQ(files_in(source_pool_).size(), 3u);
}

// Without privilege and with the VOB owned by another uid, rewriting version data is refused
// before any container is made and leaves the files as they were.
TEST_F(ElemChangePool, VersionDataIsCopiedForPrivilegedUsersOnly) {
    Element element = element_with_containers(2);
    const std::vector<std::string> old_files = files_in(source_pool_);
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    // The cached owner is cleared so the owner set in the personality is read again.
    map_clear_vob_owner(vobh_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(elem_change_ver_data(vobh_, element.element, vobh_, element.element), TBS_ST_NOT_PRIVILEGED);
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
        EXPECT_EQ(files_in(source_pool_), old_files);
    }
    credutl_set_privileged_override(1);
    // An empty owner personality, cleared from the cache again, puts back the default owner for
    // the privileged run.
    control().set_personality("vobsvr.owner", "");
    map_clear_vob_owner(vobh_);
    // Rewrites the element's data into itself: new containers in the same pool with the same
    // contents, the old files removed, two files in all.
    ASSERT_EQ(elem_change_ver_data(vobh_, element.element, vobh_, element.element), TBS_ST_OK);
    for (std::size_t i = 0; i < element.versions.size(); ++i) {
        const std::string container = pool_dir(source_pool_) + "/" + container_of(element.versions[i]);
        EXPECT_EQ(read(container), data_of(static_cast<int>(i))) << container;
    }
    for (const std::string &old : old_files) EXPECT_FALSE(fs::exists(old)) << old;
    EXPECT_EQ(files_in(source_pool_).size(), 2u);
    EXPECT_EQ(comment_of(element.element, 71, 0), "");
}

// The test VOB's containers reached through the file-server stand-in.
class ElemChangePoolHvfs : public ElemChangePool {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = ElemChangePool::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
    void SetUp() override {
        ElemChangePool::SetUp();
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
    }
    std::uint32_t hvfs_calls(u_int procedure) { return control().calls(HVFS_PROGRAM_SHARED, procedure); }
    // Appends a number=value line to the params file and reloads the transfer settings so it
    // applies at once.
    void set_param(int number, int value) {
        fs::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/config/params", std::ios::app) << number << "=" << value << "\n";
        pool_xfer_reload();
    }
    // Milliseconds from ks_clock_now: seconds times 1000 plus microseconds over 1000, e.g. 2 s and
    // 345678 us give 2345.
    static long long now_ms() {
        struct timeval now {};
        ks_clock_now(&now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    }
};

// Two versions: each container's fstat is read and its data retrieved and stored once through the
// file server, and no vobxfer temporary is left in tmpdir_.
TEST_F(ElemChangePoolHvfs, ASourceMoveGoesThroughTheFileServer) {
    Element element = element_with_containers(2);
    const std::vector<std::string> old_files = files_in(source_pool_);
    ASSERT_EQ(change(element, new_pool_), TBS_ST_OK);
    expect_moved(element, old_files);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_get_fstat), 2u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 2u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 2u);
    EXPECT_TRUE(files_named(tmpdir_, "vobxfer").empty());
}

TEST_F(ElemChangePool, ADeletedElementsCleartextIsRemoved) { EXPECT_TRUE(cleartext_goes_with_the_element()); }

TEST_F(ElemChangePoolHvfs, ADeletedElementsCleartextIsFoundThroughTheFileServer) {
    // The element is made while no file server answers (its data goes by path then).
    control().set_personality("hvfs.registered", "0");
    // The hook registers the file server only once the element exists and clears the kept probe
    // result, so the delete probes again and finds it.
    EXPECT_TRUE(cleartext_goes_with_the_element([this] {
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
        vobh_->fsrv.probed = 0;  // the kept answer of the probe forgotten
    }));
    // A single fstat call shows the delete reached the cleartext through the file server.
    EXPECT_EQ(hvfs_calls(HVFS_PROC_get_fstat), 1u);
}

// Two busy replies and then success make three stores, with the pauses for retries 0 and 1 between
// them.
TEST_F(ElemChangePoolHvfs, ABusyServerIsAskedAgainAfterGrowingPauses) {
    Element element = element_with_containers(1);
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 1));
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 2));
    const long long before = now_ms();
    ASSERT_EQ(change(element, new_pool_), TBS_ST_OK);
    const long long paused = now_ms() - before;
    // The shortest pauses are 10 and 260 ms and the longest 509 and 759 ms, the ends of the ranges
    // for retries 0 and 1.
    EXPECT_GE(paused, 10 + 260);
    EXPECT_LE(paused, 509 + 759 + 50);  // the rest of the work moves the fake clock little
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 3u);
    // The third store wrote the data the version holds.
    EXPECT_EQ(read(pool_dir(new_pool_) + "/" + container_of(element.versions[0])), data_of(0));
}

// With parameter 33 set to 0 the first busy reply ends the move: one store, TBS_ST_COMM_FAILURE,
// the element still in its old pool, nothing left in p2 or tmpdir_.
TEST_F(ElemChangePoolHvfs, WithoutRetriesABusyServerFailsTheMove) {
    Element element = element_with_containers(1);
    set_param(33, 0);
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY));
    hvtest::Messages messages;
    EXPECT_EQ(change(element, new_pool_), TBS_ST_COMM_FAILURE);
    EXPECT_NE(messages.err.find("Unable to transfer a file: "), std::string::npos) << messages.err;
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
    EXPECT_TRUE(files_in(new_pool_).empty());
    EXPECT_TRUE(files_named(tmpdir_, "vobxfer").empty());
}

// A pause is its range's low end plus the draw, and a draw one past the width gives the low end
// again: for retry 1, draws 0, 499 and 500 give 260, 759 and 260. Ranges are 500 ms wide through
// retry 9 and 1000 ms from retry 10; retry 40 stays in retry 10's range.
TEST(ContainerTransferPause, EachRetryDrawsFromItsRange) {
    struct Case {
        int retry;
        long low;
        long high;
    };
    const Case cases[] = {{0, 10, 509}, {1, 260, 759}, {3, 760, 1259}, {9, 1760, 2259}, {10, 3510, 4509}, {40, 3510, 4509}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.retry);
        EXPECT_EQ(pool_mod::pool_xfer_retry_pause_ms(test.retry, 0), test.low);
        EXPECT_EQ(pool_mod::pool_xfer_retry_pause_ms(test.retry, test.high - test.low), test.high);
        EXPECT_EQ(pool_mod::pool_xfer_retry_pause_ms(test.retry, test.high - test.low + 1), test.low);
    }
}

}  // namespace

namespace {

// Passed to wk() for the type of the large-version element below.
constexpr int kWkBinaryDelta = 51;

// text_file_ is the type the elements start with; same_manager_ is a new type, bin, built on
// text_file_delta, used where the version manager should stay the same.
class ElemChangeType : public ElemChangeTest {
protected:
    void SetUp() override {
        ElemChangeTest::SetUp();
        text_file_ = wk(kWkTextFileType);
        same_manager_ = make_eltype("bin", VOB_MTYPE_FILE_ELEM, "text_file_delta", {});
    }
    // A text_file element made through the library with a second version holding data.
    Element element_with_data(const std::string &data) {
        // Version 0 comes from the library; the added second version holds the data.
        Element made = created_element();
        add_version(made);
        store_and_record(made, data);
        tbs_fstat_db_t fstat = own_fstat();
        fstat.mode = 0;  // a version's line count
        // Every version is written with mode 0, the low word that line_number reads.
        for (const tbs_dbid_t version : made.versions) {
            write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, version, &fstat); });
        }
        control().reset_calls();
        return made;
    }
    // A text_file element made through the library whose versions after version 0 hold data,
    // each made with its creation event.
    Element element_with_history(const std::vector<std::string> &data) {
        Element made = created_element();
        for (const std::string &text : data) {
            // Each new version is numbered by the count of versions so far, so after version 0
            // they get 1, 2 and so on.
            made.versions.push_back(new_version(made.element, made.main, made.versions.size()));
            store_and_record(made, text);
        }
        control().reset_calls();
        return made;
    }
    // The next version of the element on branch, with its creation event.
    tbs_dbid_t new_version(tbs_dbid_t element, tbs_dbid_t branch, std::size_t number) {
        tbs_dbid_t version = 0;
        const tbs_fstat_db_t fstat = own_fstat();
        tbs_oid_t version_oid{};
        EXPECT_EQ(ob_gen_oid(vobh_, &version_oid), TBS_ST_OK);
        // The version is made with a fresh oid and its creation event, then put on the branch and
        // given its number in separate writes.
        EXPECT_EQ(ver_create(vobh_, &version_oid, element, VOB_MTYPE_VERSION, 0, &event_, &fstat, &version), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_branch_add_ver(dbh, branch, version, nullptr); });
        write([&](db_db_h_t dbh) { return db_ver_set_ver_num(dbh, version, static_cast<vob_ver_num_t>(number)); });
        return version;
    }
    // A branch sprouted from the version, with a version 0 holding its data; that version.
    tbs_dbid_t branch_from(Element &element, tbs_dbid_t from) {
        // A branch of a new branch type, dev, sprouted from the given version.
        const tbs_dbid_t branch = create(VOB_MTYPE_BRANCH, "", create(VOB_MTYPE_BRANCH_TYPE, "dev"));
        write([&](db_db_h_t dbh) { return db_ver_sprout_branch(dbh, from, branch); });
        const tbs_dbid_t zero = new_version(element.element, branch, 0);
        // Version 0 of the branch is stored with from as its predecessor, and its data write
        // recorded, so it holds from's data.
        const Stored stored = store_version(element, zero, branch, 0, from, "");
        EXPECT_EQ(stored.status, TBS_ST_OK);
        EXPECT_EQ(ver_store_data_write(vobh_, zero, stored.container.c_str(), stored.data_pred, stored.cont_status),
                  TBS_ST_OK);
        element.versions.push_back(zero);
        control().reset_calls();
        return zero;
    }
    // Reads the container id a version points at, for tests that share it or have it churned.
    db_dbid_t container_dbid(tbs_dbid_t version) {
        db_dbid_t container = 0;
        write([&](db_db_h_t dbh) { return db_ver_get_container(dbh, version, &container); });
        return container;
    }
    // The data of each version, its cleartext made anew from its container.
    std::vector<std::string> data_of_versions(const Element &element) {
        // Every cleartext is removed first, so ver_get_data has to rebuild each one from its
        // container and the containers are what gets checked.
        for (const std::string &cleartext : files_named(pool_dir(cltxt_pool_), "")) {
            if (fs::is_regular_file(cleartext) && fs::path(cleartext).filename() != "pool_id") fs::remove(cleartext);
        }
        std::vector<std::string> data;
        for (const tbs_dbid_t version : element.versions) {
            char path[POOL_PNAME_SIZE] = "";
            EXPECT_EQ(ver_get_data(vobh_, version, 0, sizeof path, path), TBS_ST_OK);
            data.push_back(read(path));
        }
        return data;
    }
    tbs_dbid_t type_of(tbs_dbid_t object) {
        tbs_dbid_t type = 0;
        EXPECT_EQ(map_obj_get_type(vobh_, object, &type), TBS_ST_OK);
        return type;
    }
    // The stored line count word pair of a version.
    std::uint64_t line_number(tbs_dbid_t version) {
        // The fstat cache is flushed so the value stored in the database is read, not a cached
        // one.
        EXPECT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        tbs_fstat_db_t fstat{};
        EXPECT_EQ(map_obj_get_fstat_db_no_perm(vobh_, version, &fstat), TBS_ST_OK);
        // nlink is the high word and mode the low word: nlink 0 and mode 4 give 4.
        return static_cast<std::uint64_t>(fstat.nlink) << 32 | fstat.mode;
    }
    // Sets a flag on the VOB object so line counts are kept the PC way, and asserts the VOB now
    // reports so.
    void count_lines_pc_style() {
        tbs_dbid_t vob_object = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, vob_object, 0x1000); });
        write([](db_db_h_t) { return DB_OK; });  // a new write transaction reads the VOB's flags again
        ASSERT_EQ(map_is_pc_line_count(vobh_), 1);
    }
    std::string comment_of(tbs_dbid_t element, tbs_dbid_t type) {
        vob_event_info_t found{};
        tbs_dbid_t event = 0;
        if (obj_find_md_event(vobh_, element, 18, type, STG_AREA_HEAP, &event, &found) != TBS_ST_OK) return "<none>";
        std::string comment = found.comment != nullptr ? found.comment : "";
        (void)event_info_free(vobh_, &found);
        return comment;
    }

    tbs_dbid_t text_file_ = 0;
    tbs_dbid_t same_manager_ = 0;
};

// Each refusal fails with its message and leaves the element's type text_file; no case creates a
// container.
TEST_F(ElemChangeType, RefusalsLeaveTheType) {
    Element element = element_with_data("a\n");
    struct Case {
        const char *what;
        tbs_dbid_t type;
        int rebuild_allowed;
        tbs_status_t status;
        const char *message;
    };
    const Case cases[] = {
        {"the same type", text_file_, 1, TBS_ST_FAILED, "New element type is the same as the old."},
        {"a directory type", wk(kWkDirectoryType), 1, TBS_ST_FAILED,
         "Element is file element, but type \"directory\" is for directory element."},
        {"another manager without a rebuild", wk(kWkFileType), 0, TBS_ST_FAILED,
         "Changing element type requires changing to a different version manager."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        hvtest::Messages messages;
        EXPECT_EQ(elem_change_type(vobh_, element.element, test.type, test.rebuild_allowed, &event_, nullptr),
                  test.status);
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        EXPECT_EQ(type_of(element.element), text_file_);
    }
    EXPECT_EQ(control().calls(VOBSVR_PROGRAM, VOBSVR_PROC_create_container), 0u);
}

// A type on the same manager changes only the type and its event: no manager runs and no container
// is made.
TEST_F(ElemChangeType, TheSameManagerTouchesNoData) {
    Element element = element_with_data("a\nb\n");
    const std::vector<std::string> runs = manager_runs();
    ASSERT_EQ(elem_change_type(vobh_, element.element, same_manager_, 0, &event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(type_of(element.element), same_manager_);
    EXPECT_EQ(comment_of(element.element, same_manager_), "Changed element type from \"text_file\" to \"bin\".");
    EXPECT_EQ(manager_runs(), runs);
    EXPECT_EQ(control().calls(VOBSVR_PROGRAM, VOBSVR_PROC_create_container), 0u);
}

// Under PC line counts, a change to the same manager zeroes every version's count without running
// a manager; changing back recounts them as line feeds plus one.
TEST_F(ElemChangeType, PcLineCountsAreClearedAndRecomputed) {
    Element element = element_with_data("one\ntwo\nthree\n");
    count_lines_pc_style();
    const std::vector<std::string> runs = manager_runs();
    ASSERT_EQ(elem_change_type(vobh_, element.element, same_manager_, 0, &event_, nullptr), TBS_ST_OK);
    for (const tbs_dbid_t version : element.versions) EXPECT_EQ(line_number(version), 0u);
    EXPECT_EQ(manager_runs(), runs) << "clearing runs no manager";

    ASSERT_EQ(elem_change_type(vobh_, element.element, text_file_, 0, &event_, nullptr), TBS_ST_OK);
    EXPECT_EQ(line_number(element.versions[0]), 1u) << "an empty version 0";
    EXPECT_EQ(line_number(element.versions[1]), 4u) << "three line feeds";
}

TEST_F(ElemChangeType, LargeVersionsNeedAManagerThatHoldsThem) {
    control().set_personality("db.feature_level", "5");  // large files from feature level 5
    // The cached feature level is flushed so the level set in the personality is read.
    ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    Element element = make_element(kWkBinaryDelta, "big");
    char manager[256] = "";
    ASSERT_EQ(type_find_mgr_name(vobh_, element.eltype, nullptr, sizeof manager, manager), TBS_ST_OK);
    // The element's own manager is marked as holding large versions, so only the target type's
    // manager decides the refusal.
    mark_large_versions(manager);
    const tbs_dbid_t version = add_version(element);
    tbs_fstat_db_t fstat = own_fstat();
    // 3 << 30 bytes is 3 GiB, a version only a large-version manager can take.
    fstat.size = 3ull << 30;
    write([&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, version, &fstat); });
    control().reset_calls();
    hvtest::Messages messages;
    // text_file's manager is not marked, so the rebuild is refused and nothing changes.
    EXPECT_EQ(elem_change_type(vobh_, element.element, text_file_, 1, &event_, nullptr), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Element's type manager must support large files"), std::string::npos)
        << messages.err;
    EXPECT_EQ(type_of(element.element), wk(kWkBinaryDelta));
    EXPECT_EQ(control().calls(VOBSVR_PROGRAM, VOBSVR_PROC_create_container), 0u);
}

// The versions are main 0, 1, 2 and dev 0, with data "", one, one two, and one; the source pool
// starts with two containers.
TEST_F(ElemChangeType, AnotherManagerStoresEveryVersionAgain) {
    Element element = element_with_history({"one\n", "one\ntwo\n"});
    const tbs_dbid_t dev0 = branch_from(element, element.versions[1]);
    const std::vector<std::string> data{"", "one\n", "one\ntwo\n", "one\n"};
    ASSERT_EQ(files_in(source_pool_).size(), 2u) << "the versions of a branch share one container";
    {
        hvtest::Messages messages;
        // Moving to file rebuilds every version and warns that the old cleartext containers stay.
        ASSERT_EQ(elem_change_type(vobh_, element.element, wk(kWkFileType), 1, &event_, nullptr), TBS_ST_OK);
        EXPECT_NE(messages.err.find("the element's existing cleartext containers remain"), std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(type_of(element.element), wk(kWkFileType));
    EXPECT_EQ(comment_of(element.element, wk(kWkFileType)), "Changed element type from \"text_file\" to \"file\".");
    // Whole copies: a container of its own for each version of the main branch, the branch's
    // version 0 in its predecessor's; the old containers gone.
    std::vector<std::string> whole;
    // Under file each main version has a whole container of its own, so with dev 0 sharing version
    // 1's the pool holds three files and nothing else.
    for (std::size_t i = 0; i < element.versions.size(); ++i) {
        const std::string container = pool_dir(source_pool_) + "/" + container_of(element.versions[i]);
        EXPECT_EQ(read(container), data[i]) << container;
        if (element.versions[i] != dev0) whole.push_back(container);
    }
    // dev 0 ends up in the same container as its predecessor, version 1.
    EXPECT_EQ(container_of(dev0), container_of(element.versions[1]));
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(files_in(source_pool_), whole);

    // Back: the main branch's first container is replaced by each later version's; the
    // branch gets a container of its own.
    ASSERT_EQ(elem_change_type(vobh_, element.element, text_file_, 1, &event_, nullptr), TBS_ST_OK);
    // After the move back, versions 1 and 2 share version 0's container and dev 0 has its own: two
    // files, and each version rebuilds to its old data.
    const std::string main = container_of(element.versions[0]);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(container_of(element.versions[i]), main);
    std::vector<std::string> delta{pool_dir(source_pool_) + "/" + main, pool_dir(source_pool_) + "/" + container_of(dev0)};
    std::sort(delta.begin(), delta.end());
    EXPECT_EQ(files_in(source_pool_), delta);
    EXPECT_EQ(data_of_versions(element), data);
}

// Each case first moves a fresh element to file, then makes the move back fail; the element must
// keep type file, version 0's container and exactly the files it had.
TEST_F(ElemChangeType, AFailedRebuildLeavesTheElementAndNoNewContainer) {
    struct Case {
        const char *what;
        std::function<void(const Element &)> before;
        const char *message;
    };
    const Case cases[] = {
        {"a failing manager", [this](const Element &) { manager_control("create_version exit 1\n"); },
         "failed create_version operation."},
        {"another process changing a container meanwhile",
         [this](const Element &element) {
             control().set_personality("db.churn_container", std::to_string(container_dbid(element.versions[1])));
         },
         "Element was modified by another process during this operation."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        Element element = element_with_history({"a\n", "b\n"});
        ASSERT_EQ(elem_change_type(vobh_, element.element, wk(kWkFileType), 1, &event_, nullptr), TBS_ST_OK);
        const std::vector<std::string> before = files_in(source_pool_);
        const std::string first = container_of(element.versions[0]);
        test.before(element);
        hvtest::Messages messages;
        EXPECT_EQ(elem_change_type(vobh_, element.element, text_file_, 1, &event_, nullptr), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        // Both controls are put back before the next case, which makes a new element.
        manager_control("");
        control().set_personality("db.churn_container", "");
        EXPECT_EQ(type_of(element.element), wk(kWkFileType));
        EXPECT_EQ(container_of(element.versions[0]), first);
        EXPECT_EQ(files_in(source_pool_), before);
    }
}

// A container another element's version still points at is not removed: the old file stays beside
// one new container for each of the two versions, three files.
TEST_F(ElemChangeType, AnOldContainerTheDatabaseStillKnowsIsKept) {
    Element element = element_with_history({"a\n"});
    const std::vector<std::string> old_files = files_in(source_pool_);
    ASSERT_EQ(old_files.size(), 1u);
    // A version of another element holds its data in the same container.
    Element other = make_element(kWkTextFileType, "other");
    const tbs_dbid_t sharing = add_version(other);
    const db_dbid_t container = container_dbid(element.versions[0]);
    // The other element's version is pointed at element's version 0 container.
    write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, sharing, container); });
    ASSERT_EQ(elem_change_type(vobh_, element.element, wk(kWkFileType), 1, &event_, nullptr), TBS_ST_OK);
    EXPECT_TRUE(fs::exists(old_files[0]));
    EXPECT_EQ(files_in(source_pool_).size(), 1 + element.versions.size());
}

// The test VOB's containers reached through the file-server stand-in.
class ElemChangeTypeHvfs : public ElemChangeType {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = ElemChangeType::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
};

// The element is made by path; the file server is then registered and the probe result cleared, so
// the rebuild fetches cleartexts through it and the new container holds a\n.
TEST_F(ElemChangeTypeHvfs, ARebuildThroughTheFileServerFetchesEachCleartext) {
    // The element is made while no file server answers (its data goes by path then).
    control().set_personality("hvfs.registered", "0");
    Element element = element_with_history({"a\n"});
    const std::vector<std::string> before = files_in(source_pool_);
    control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
    vobh_->fsrv.probed = 0;
    hvtest::Messages messages;
    ASSERT_EQ(elem_change_type(vobh_, element.element, wk(kWkFileType), 1, &event_, nullptr), TBS_ST_OK)
        << messages.err;
    EXPECT_EQ(type_of(element.element), wk(kWkFileType));
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + container_of(element.versions.back())), "a\n");
    EXPECT_NE(files_in(source_pool_), before);
    EXPECT_GT(control().calls(HVFS_PROGRAM_SHARED, HVFS_PROC_retrieve), 0u) << "cleartexts fetched";
}

// The same on a replicated VOB, whose changes append log entries.
class ElemChangeTypeLogged : public ElemChangeType {
protected:
    // A replicated VOB, so type changes append operation log entries that the relay collects.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemChangeType::vob_options();
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        ElemChangeType::SetUp();
        // The relay watches replica 0 on this host; appended() returns the entries gathered since
        // its last call.
        relay_.emplace(host_, replica(0));
    }
    std::vector<oplogtest::ReceivedEntry> appended() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    // The body of a chtype_elem entry for the element and the type.
    std::string body_of(tbs_dbid_t element, tbs_dbid_t type) {
        // Encodes a chtype_elem entry naming both oids, giving the exact bytes a logged or
        // received entry should carry.
        vob_oplog_data_t data{};
        data.op = VOB_OPLOG_OP_CHTYPE_ELEM;
        data.body.chtype_elem.elem_oid = oid(element);
        data.body.chtype_elem.eltype_oid = oid(type);
        char *bytes = nullptr;
        u_int length = 0;
        XDR *stream = nullptr;
        EXPECT_EQ(oplog_encode_data(&data, &bytes, &length, &stream), TBS_ST_OK);
        // The bytes are copied into body before the encode stream is freed.
        std::string body(bytes, length);
        oplog_encode_free(&stream);
        return body;
    }

    std::optional<oplogtest::Relay> relay_;
};

// A fresh change appends one chtype_elem entry; replaying that entry when the type already matches
// runs no manager and makes no container, yet still appends one entry with the received body.
TEST_F(ElemChangeTypeLogged, AFreshChangeLogsAndAReplayToTheSameTypeOnlyRecords) {
    Element element = element_with_data("x\n");
    (void)appended();
    ASSERT_EQ(elem_change_type(vobh_, element.element, same_manager_, 0, &event_, nullptr), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = appended();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].op, VOB_OPLOG_OP_CHTYPE_ELEM);
    EXPECT_EQ(entries[0].body, body_of(element.element, same_manager_));

    // A received entry naming the type the element has now.
    oplogtest::ReceivedEntry received;
    received.op = VOB_OPLOG_OP_CHTYPE_ELEM;
    received.replica_oid = replica(0).replica_oid;
    received.oplog_id = VOB_OPLOG_ID_RESERVED;
    received.body = body_of(element.element, same_manager_);
    const std::vector<std::string> runs = manager_runs();
    // The replay must leave the type as it was and append the received body unchanged.
    ASSERT_EQ(vob_oplog_replay_entry(vobh_, const_cast<vob_oplog_entry_t *>(received.entry()), nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(type_of(element.element), same_manager_);
    entries = appended();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].body, received.body);
    EXPECT_EQ(manager_runs(), runs);
    EXPECT_EQ(control().calls(VOBSVR_PROGRAM, VOBSVR_PROC_create_container), 0u);
}

// A received entry with zero element and type makes elem_change_type take both from the entry;
// moving to file rebuilds each version into a container of its own and appends one entry.
TEST_F(ElemChangeTypeLogged, AReplayToAnotherManagerStoresTheVersionsAgain) {
    Element element = element_with_history({"x\n"});
    (void)appended();
    oplogtest::ReceivedEntry received;
    received.op = VOB_OPLOG_OP_CHTYPE_ELEM;
    received.replica_oid = replica(0).replica_oid;
    received.oplog_id = VOB_OPLOG_ID_RESERVED;
    received.body = body_of(element.element, wk(kWkFileType));
    ASSERT_EQ(elem_change_type(vobh_, 0, 0, 0, nullptr, received.entry()), TBS_ST_OK);
    EXPECT_EQ(type_of(element.element), wk(kWkFileType));
    EXPECT_EQ(read(pool_dir(source_pool_) + "/" + container_of(element.versions[1])), "x\n");
    // One container per version, so no old delta container remains.
    EXPECT_EQ(files_in(source_pool_).size(), element.versions.size());
    const std::vector<oplogtest::ReceivedEntry> entries = appended();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].body, received.body);
}

}  // namespace
