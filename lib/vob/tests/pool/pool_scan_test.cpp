// A pool directory as a whole: container scans and the rewrite of the identity file, by the
// local road and through the file server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fsrvclilib/hvfs.h"
#include "hvtest/messages.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_ids.h"
#include "ver/ver_data_fixture.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;

// Returns only the permission bits (mask 07777), or 0 when stat fails, so a missing file compares
// as mode 0 instead of raising an error; expect_fresh_identity uses it to check for 0444.
unsigned mode_of(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class PoolScan : public vobtest::VerDataTest {
protected:
    void SetUp() override {
        VerDataTest::SetUp();
        // The pool directory is looked up only after the base fixture's SetUp has run, and it is
        // found from source_pool_.
        dir_ = pool_dir(source_pool_);
    }
    void put(const std::string &relative, const std::string &data) {
        // Parent directories are made first because the ofstream below does not create them; a
        // nested name such as "3f/2a/container" needs both 3f and 3f/2a.
        fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
        std::ofstream(dir_ + "/" + relative, std::ios::binary) << data;
    }
    // Every batch of a whole scan, the pathnames of each batch with their sizes.
    std::vector<std::map<std::string, std::uint64_t>> batches(int max) {
        // One map per call, including the empty batch of the call that only frees the cursor, so
        // five containers with a maximum of 2 come back as batch sizes 2, 2, 1, 0.
        std::vector<std::map<std::string, std::uint64_t>> all;
        pool_cursor_t *cursor = nullptr;
        // At most 20 calls, so a cursor that never comes back null ends the loop and the check
        // after it fails instead of the test hanging.
        for (int call = 0; call < 20; ++call) {
            std::vector<pool_cont_entry_t> entries(static_cast<std::size_t>(max));
            // Starts at -1 so that, if the call leaves the count unwritten, the inner loop runs
            // zero times rather than reading stale entries.
            int count = -1;
            EXPECT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, max, entries.data(), &count), TBS_ST_OK);
            std::map<std::string, std::uint64_t> batch;
            for (int i = 0; i < count; ++i) {
                batch[entries[i].pathname] = entries[i].size;
                // Each pathname is freed right after it is copied into the map, which keeps its
                // own string as the key.
                stg_free(entries[i].pathname);
            }
            all.push_back(batch);
            // A null cursor marks the scan's end; the batch from that call has already been
            // recorded.
            if (cursor == nullptr) break;
        }
        EXPECT_EQ(cursor, nullptr) << "the last call frees the cursor";
        return all;
    }
    std::string dir_;
};

TEST_F(PoolScan, OnlyContainersAreHandedOutWithTheirSizeAndTime) {
    // The predefined pool holds its identity file already.
    ASSERT_TRUE(fs::exists(dir_ + "/pool_id"));
    // The lost+found entry, the temporary identity file and pool_id itself are not containers;
    // only the nested file under 3f/2a should come back.
    put("lost+found/adopted", "xx");
    put("pool_id.tmp", "x");
    put("3f/2a/container", "12345");
    struct stat written {};
    // The stat is taken after writing, so the expected mtime is the file's own.
    ASSERT_EQ(stat((dir_ + "/3f/2a/container").c_str(), &written), 0);
    pool_cursor_t *cursor = nullptr;
    pool_cont_entry_t entries[4] = {};
    int count = 0;
    // Four slots for one container: the walk finishes inside this batch, yet the cursor is still
    // handed back, and the next call is the one that frees it.
    ASSERT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, 4, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(entries[0].pathname, "3f/2a/container");
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].mtime, static_cast<int64_t>(written.st_mtime));
    stg_free(entries[0].pathname);
    EXPECT_NE(cursor, nullptr) << "the walk ended within this batch; the next call frees it";
    // This second call returns no entries and nulls the cursor; it is the empty last batch that
    // batches() records.
    ASSERT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, 4, entries, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(PoolScan, FiveContainersComeInBatchesOfTheMaximum) {
    // Each file holds its own name, so its size is the name's length; "2/a/c5" is 6 bytes, as
    // checked below.
    for (const char *name : {"1/a/c1", "1/a/c2", "1/b/c3", "2/a/c4", "2/a/c5"}) put(name, name);
    const auto all = batches(2);
    // Four calls: 2 + 2 + 1 = 5 containers, then the freeing call with none.
    ASSERT_EQ(all.size(), 4u);
    std::vector<std::size_t> sizes;
    std::map<std::string, std::uint64_t> seen;
    for (const auto &batch : all) {
        sizes.push_back(batch.size());
        seen.insert(batch.begin(), batch.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1, 0}));
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen["2/a/c5"], 6u);
}

TEST_F(PoolScan, AScanIsEndedEarlyAndRefusedInsideATransaction) {
    for (const char *name : {"1/a/c1", "1/a/c2", "1/a/c3"}) put(name, "x");
    pool_cursor_t *cursor = nullptr;
    pool_cont_entry_t entries[1] = {};
    int count = 0;
    ASSERT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, 1, entries, &count), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    stg_free(entries[0].pathname);
    ASSERT_NE(cursor, nullptr);
    // Ends the scan after one of three containers; the cursor is nulled, so a second free has
    // nothing to do.
    EXPECT_EQ(pool_cursor_free(vobh_, &cursor), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(pool_cursor_free(vobh_, &cursor), TBS_ST_OK) << "a null cursor is nothing to do";

    hvtest::Messages messages;
    db_db_h_t token = nullptr;
    // Inside an open read transaction both the scan and the identity refresh are refused with
    // TBS_ST_FAILED; the transaction is ended before checking that the cursor stayed null.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    EXPECT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, 1, entries, &count), TBS_ST_FAILED);
    EXPECT_EQ(pool_refresh_id_info(vobh_, source_pool_, 0, 0), TBS_ST_FAILED);
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(PoolScan, AMissingPoolDirectoryIsAProblemScanningThePool) {
    // With the directory gone, the first call fails with TBS_ST_NO_SUCH_FILE, writes 0 over the
    // count's -1, leaves no cursor and reports the problem.
    fs::remove_all(dir_);
    hvtest::Messages messages;
    pool_cursor_t *cursor = nullptr;
    pool_cont_entry_t entries[1] = {};
    int count = -1;
    EXPECT_EQ(pool_next_containers(vobh_, source_pool_, &cursor, 1, entries, &count), TBS_ST_NO_SUCH_FILE);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_NE(messages.err.find("Problem scanning pool"), std::string::npos) << messages.err;
}

// The identity file of the source pool: what it holds and how a wrong one is met.
class PoolIdentity : public PoolScan {
protected:
    std::string oid_of(tbs_dbid_t object) {
        char text[TBS_ID_STR_SIZE];
        // The string form of an object's oid, the same text that follows "pool_oid=" in a fresh
        // identity file.
        const tbs_oid_t found = oid(object);
        return tbs_oid_to_str(&found, text);
    }
    // A pool_id naming another pool.
    void foreign_identity() {
        // Owner write is added first, since a rewritten identity file is mode 0444 and the
        // ofstream below could not overwrite it otherwise.
        fs::permissions(dir_ + "/pool_id", fs::perms::owner_write, fs::perm_options::add);
        tbs_uuid_t other;
        tbs_uuid_gen(&other);
        char text[TBS_ID_STR_SIZE];
        std::string line = read(dir_ + "/pool_id");
        // 9 is the length of "pool_oid="; the value running from there to the next space is
        // swapped for a newly generated uuid.
        const std::size_t at = line.find("pool_oid=") + 9;
        line.replace(at, line.find(' ', at) - at, tbs_uuid_to_str(&other, text));
        std::ofstream(dir_ + "/pool_id") << line;
        // Kept to show that a refused refresh leaves the file byte for byte as written here.
        foreign_ = line;
    }
    void expect_fresh_identity() {
        const std::string text = read(dir_ + "/pool_id");
        EXPECT_NE(text.find("pool_oid=" + oid_of(source_pool_)), std::string::npos) << text;
        for (const char *key : {"poolkind=", "replica_uuid=", "vob_oid="}) {
            EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
        }
        // The rewritten file is read-only for everyone, and neither the temporary file nor the
        // set-aside copy pool_id.1 remains.
        EXPECT_EQ(mode_of(dir_ + "/pool_id"), 0444u);
        EXPECT_FALSE(fs::exists(dir_ + "/pool_id.tmp"));
        EXPECT_FALSE(fs::exists(dir_ + "/pool_id.1")) << "the old file is not kept";
    }
    std::string foreign_;
};

TEST_F(PoolIdentity, AMissingFileIsWrittenWhateverTheFlags) {
    // Bit 0 of flags is the fix argument and bit 1 the quiet one, so all four pairs are tried;
    // flags 2 gives fix 0, quiet 1.
    for (int flags = 0; flags < 4; ++flags) {
        fs::remove(dir_ + "/pool_id");
        hvtest::Messages messages;
        ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, flags & 1, flags >> 1), TBS_ST_OK) << messages.err;
        EXPECT_EQ(messages.err, "");
        expect_fresh_identity();
    }
}

TEST_F(PoolIdentity, AnotherPoolsFileIsRefusedOrRewrittenByTheFlags) {
    struct Case {
        int fix;
        int quiet;
        tbs_status_t status;
        bool message;
        bool rewritten;
    };
    // fix decides the status and whether the file is rewritten; quiet decides only whether the
    // incorrect-identity message is written. A refused file stays exactly as foreign_identity left
    // it.
    for (const Case &c : {Case{0, 0, TBS_ST_FAILED, true, false}, Case{1, 0, TBS_ST_OK, true, true},
                          Case{0, 1, TBS_ST_FAILED, false, false}, Case{1, 1, TBS_ST_OK, false, true}}) {
        SCOPED_TRACE(testing::Message() << "fix " << c.fix << " quiet " << c.quiet);
        // Every case starts from a foreign file again, because the rewriting cases leave a fresh
        // one behind.
        foreign_identity();
        hvtest::Messages messages;
        EXPECT_EQ(pool_refresh_id_info(vobh_, source_pool_, c.fix, c.quiet), c.status);
        EXPECT_EQ(messages.err.find("Pool identity is incorrect") != std::string::npos, c.message) << messages.err;
        if (c.rewritten) {
            expect_fresh_identity();
        } else {
            EXPECT_EQ(read(dir_ + "/pool_id"), foreign_);
        }
    }
}

TEST_F(PoolIdentity, AFailedFinalRenamePutsTheOldFileBack) {
    foreign_identity();
    // The second rename is the new file's into place (the first set the old one aside).
    control().inject(standin::Fault::status(VOBSVR_PROGRAM, VOBSVR_PROC_rename_container, TBS_ST_FAILED, 2));
    hvtest::Messages messages;
    // With fix and quiet both set, the rewrite is attempted; the failed second rename makes the
    // call fail, and a third rename restores the foreign file, leaving no temporary or aside copy.
    EXPECT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_FAILED);
    EXPECT_EQ(read(dir_ + "/pool_id"), foreign_);
    EXPECT_FALSE(fs::exists(dir_ + "/pool_id.tmp"));
    EXPECT_FALSE(fs::exists(dir_ + "/pool_id.1"));
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_rename_container), 3u) << "aside, in (refused), back";
}

// The same pool reached through the file-server stand-in.
class PoolIdentityHvfs : public PoolIdentity {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = PoolIdentity::standin_options();
        options.programs.push_back("hvfs");
        return options;
    }
    void SetUp() override {
        PoolIdentity::SetUp();
        // The file server is registered for this replica after the base setup, so the session's
        // pool file access can be routed through it.
        control().register_server(HVFS_PROGRAM_SHARED, replica().uuid, replica().stg, "hvfs_server");
    }
    // Counts the calls made to one procedure of the shared file-server program since the last
    // reset_calls.
    std::uint32_t hvfs_calls(u_int procedure) { return control().calls(HVFS_PROGRAM_SHARED, procedure); }
};

TEST_F(PoolIdentityHvfs, TheFileTravelsThroughTheFileServer) {
    int remote = 0;
    // remote set to 1 shows that this session reaches pool files through the file server.
    ASSERT_EQ(map_use_hvfs(vobh_, &remote), TBS_ST_OK);
    ASSERT_EQ(remote, 1);
    foreign_identity();
    hvtest::Messages messages;
    // The check alone costs one status call and one fetch of the file, and stores nothing.
    EXPECT_EQ(pool_refresh_id_info(vobh_, source_pool_, 0, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Pool identity is incorrect"), std::string::npos) << messages.err;
    EXPECT_EQ(read(dir_ + "/pool_id"), foreign_);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_get_fstat), 1u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u);

    // Counts are reset so the rewrite below is measured alone: one fetch of the old file and one
    // store of the new one.
    control().reset_calls();
    ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 1, 1), TBS_ST_OK) << messages.err;
    expect_fresh_identity();
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 1u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u);
}

TEST_F(PoolIdentityHvfs, AMissingFileIsWrittenThroughTheFileServer) {
    // With no file present, one status call finds it missing, nothing is fetched, and the new file
    // is stored once.
    fs::remove(dir_ + "/pool_id");
    control().reset_calls();
    hvtest::Messages messages;
    ASSERT_EQ(pool_refresh_id_info(vobh_, source_pool_, 0, 0), TBS_ST_OK) << messages.err;
    EXPECT_EQ(messages.err, "");
    expect_fresh_identity();
    EXPECT_EQ(hvfs_calls(HVFS_PROC_get_fstat), 1u);
    EXPECT_EQ(hvfs_calls(HVFS_PROC_retrieve), 0u) << "nothing to fetch";
    EXPECT_EQ(hvfs_calls(HVFS_PROC_store), 1u);
}

}  // namespace
