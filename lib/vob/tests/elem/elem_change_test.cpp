// Changing an element's pool on the test VOB, with its containers reached directly or through
// the file-server stand-in: the refusals, a source-pool move with its copies, a move that
// fails part way, and the retries of a busy file server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "elem/elem_write_fixture.h"
#include "fsrvclilib/hvfs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "pool/pool_internal.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_change_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/vobsvr_protocol.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWkDirectoryType = 5;

class ElemChangePool : public elemtest::ElemWriteTest {
protected:
    void SetUp() override {
        ElemWriteTest::SetUp();
        new_pool_ = make_pool("p2", POOL_KIND_SOURCE);
        pool_xfer_reload();
    }

    static void pool_xfer_reload() { pool_mod::pool_xfer_reload_settings_for_tests(); }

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
            const std::string leaf = "c" + std::to_string(made.element) + "_" + std::to_string(i);
            std::ofstream(pool_dir(source_pool_) + "/" + leaf, std::ios::binary) << data_of(i);
            db_dbid_t container = 0;
            write([&](db_db_h_t dbh) { return db_container_create(dbh, leaf.c_str(), &container); });
            write([&](db_db_h_t dbh) { return db_ver_set_container(dbh, version, container); });
        }
        control().reset_calls();
        return made;
    }
    static std::string data_of(int i) { return "data of version " + std::to_string(i) + "\n"; }

    tbs_status_t change(const Element &element, tbs_dbid_t pool, int move_allowed = 1) {
        return elem_change_pool(vobh_, element.element, pool, move_allowed, &event_);
    }
    tbs_dbid_t pool_of(tbs_dbid_t element, int kind) {
        tbs_dbid_t pool = 0;
        EXPECT_EQ(elem_get_pool(vobh_, element, kind, &pool), TBS_ST_OK);
        return pool;
    }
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
            if (entry.is_regular_file() && entry.path().filename() != "pool_id") found.push_back(entry.path().string());
        }
        return found;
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
            const std::string container = pool_dir(new_pool_) + "/" + container_of(element.versions[i]);
            EXPECT_EQ(read(container), data_of(static_cast<int>(i))) << container;
        }
        for (const std::string &old : old_files) EXPECT_FALSE(fs::exists(old)) << old;
        EXPECT_EQ(files_in(new_pool_).size(), element.versions.size());
        EXPECT_EQ(comment_of(element.element, 29, new_pool_), "Changed source pool from \"sdft\" to \"p2\".");
    }

    tbs_dbid_t new_pool_ = 0;
};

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
        EXPECT_EQ(change(element, test.pool, test.move_allowed), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(test.message), std::string::npos) << messages.err;
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
        EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
    }
    EXPECT_TRUE(files_in(new_pool_).empty());

    // Inside a transaction: an internal error.
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(change(element, new_pool_), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("elem_change_pool"), std::string::npos) << messages.err;
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
}

TEST_F(ElemChangePool, ASourceMoveCopiesEveryContainerAndRemovesTheOldOnes) {
    Element element = element_with_containers(3);
    const std::vector<std::string> old_files = files_in(source_pool_);
    ASSERT_EQ(old_files.size(), 3u);
    ASSERT_EQ(change(element, new_pool_), TBS_ST_OK);
    expect_moved(element, old_files);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent) + vobsvr_calls(VOBSVR_PROC_make_container_permanent_v8),
              3u);
}

TEST_F(ElemChangePool, APoolWithoutDataOnlyChangesTheAssignment) {
    // A cleartext pool for an element that has none, and a derived pool for a directory.
    Element element = element_with_containers(2);
    write([&](db_db_h_t dbh) {
        const std::vector<db_dbid_t> pools{0, source_pool_, 0, 0};
        return db_elem_set_info(dbh, element.element, pools.data(), 4);
    });
    const tbs_dbid_t cltxt = make_pool("c2", POOL_KIND_CLEARTEXT);
    const tbs_dbid_t derived = make_pool("d2", POOL_KIND_DERIVED);
    ASSERT_EQ(change(element, cltxt), TBS_ST_OK);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_CLEARTEXT), cltxt);
    EXPECT_EQ(comment_of(element.element, 29, cltxt), "Changed cleartext pool from \"?\" to \"c2\".");
    const tbs_dbid_t directory = create(VOB_MTYPE_DIR_ELEM, "", wk(kWkDirectoryType));
    ASSERT_EQ(elem_change_pool(vobh_, directory, derived, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(pool_of(directory, POOL_KIND_DERIVED), derived);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
}

TEST_F(ElemChangePool, AFailedCopyLeavesTheDatabaseAndNoNewContainer) {
    Element element = element_with_containers(3);
    const std::string first = container_of(element.versions[0]);
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent, TBS_ST_EXISTS, 2));
    control().inject(
        standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_make_container_permanent_v8, TBS_ST_EXISTS, 2));
    hvtest::Messages messages;
    EXPECT_NE(change(element, new_pool_), TBS_ST_OK);
    EXPECT_EQ(pool_of(element.element, POOL_KIND_SOURCE), source_pool_);
    EXPECT_EQ(container_of(element.versions[0]), first);
    EXPECT_TRUE(files_in(new_pool_).empty());
    EXPECT_EQ(files_in(source_pool_).size(), 3u);
}

TEST_F(ElemChangePool, VersionDataIsCopiedForPrivilegedUsersOnly) {
    Element element = element_with_containers(2);
    const std::vector<std::string> old_files = files_in(source_pool_);
    credutl_set_privileged_override(0);
    control().set_personality("vobsvr.owner", "4242");
    map_clear_vob_owner(vobh_);
    {
        hvtest::Messages messages;
        EXPECT_EQ(elem_change_ver_data(vobh_, element.element, vobh_, element.element), TBS_ST_NOT_PRIVILEGED);
        EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_create_container), 0u);
        EXPECT_EQ(files_in(source_pool_), old_files);
    }
    credutl_set_privileged_override(1);
    control().set_personality("vobsvr.owner", "");
    map_clear_vob_owner(vobh_);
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
    void set_param(int number, int value) {
        fs::create_directories(standins().home() + "/config");
        std::ofstream(standins().home() + "/config/params", std::ios::app) << number << "=" << value << "\n";
        pool_xfer_reload();
    }
    static long long now_ms() {
        struct timeval now {};
        ks_clock_now(&now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    }
};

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

TEST_F(ElemChangePoolHvfs, ABusyServerIsAskedAgainAfterGrowingPauses) {
    Element element = element_with_containers(1);
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 1));
    control().inject(standin::Fault::status(HVFS_PROGRAM_SHARED, HVFS_PROC_store, TBS_ST_SERVER_BUSY, 2));
    const long long before = now_ms();
    ASSERT_EQ(change(element, new_pool_), TBS_ST_OK);
    const long long paused = now_ms() - before;
    EXPECT_GE(paused, 10 + 260);
    EXPECT_LE(paused, 509 + 759 + 50);  // the rest of the work moves the fake clock little
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 3u);
    EXPECT_EQ(read(pool_dir(new_pool_) + "/" + container_of(element.versions[0])), data_of(0));
}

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
