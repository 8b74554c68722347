// The pool_id identity file: a good file, the failures with their messages, and a missing one.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "vob_session_fixture.h"
#include "vobstorlib/map_pool.h"

namespace {

namespace fs = std::filesystem;
using vobtest::VobSessionTest;

// Tests how map_get_pool_stg_id_info reads the pool_id file of a pool directory. Each test makes
// its own directory under the replica's storage, named after the running test so no two tests
// share a file. The test writes text into pool_id and checks the returned status, the file-status
// out-parameter, the filled record and the errors caught by hvtest::Messages. A good file has its
// comment lines skipped and any text after the record ignored. A failing file leaves a zeroed
// record, and a missing file shows only in the file status.
class PoolId : public VobSessionTest {
protected:
    std::string pool_dir() {
        const std::string dir =
            replica().stg + "/s/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // create_directories does nothing when the directory already exists, so pool_dir can be
        // called more than once in a test.
        fs::create_directories(dir);
        return dir;
    }
    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // it is read. Each call truncates what the previous case wrote.
    void write(const std::string &dir, const std::string &text) { std::ofstream(dir + "/pool_id") << text; }
};

TEST_F(PoolId, AGoodFileGivesTheRecordAfterItsComments) {
    const std::string dir = pool_dir();
    tbs_oid_t pool{};
    pool.bytes[0] = 7;
    char pool_text[64], replica_text[64], vob_text[64];
    write(dir, std::string("# made by a test\n") + "poolkind=d pool_oid=" + tbs_oid_to_str(&pool, pool_text) +
                   " replica_uuid=" + tbs_uuid_to_str(&replica().uuid, replica_text) +
                   " vob_oid=" + tbs_oid_to_str(&vob_oid_, vob_text) + "\nignored line\n");
    map_pool_stg_id_info_t info{};
    tbs_status_t file_status = -1;
    ASSERT_EQ(map_get_pool_stg_id_info(vobh_, dir.c_str(), &info, &file_status), TBS_ST_OK);
    EXPECT_EQ(file_status, TBS_ST_OK);
    // poolkind=d in the text is expected to come back as pool kind 2.
    EXPECT_EQ(info.pool_kind, 2);
    EXPECT_EQ(info.pool_oid.bytes[0], 7);
    EXPECT_EQ(std::memcmp(&info.replica_uuid, &replica().uuid, sizeof info.replica_uuid), 0);
    EXPECT_EQ(std::memcmp(&info.vob_oid, &vob_oid_, sizeof info.vob_oid), 0);
}

TEST_F(PoolId, BadFilesAreRefusedWithTheirReason) {
    const std::string dir = pool_dir();
    const std::string path = dir + "\\pool_id";  // the joined path in the system's form
    const struct {
        const char *text;
        std::string message;
    } cases[] = {
        {"# only\n# comments\n", "Premature EOF in pool id file \"" + path + "\"."},
        {"", "Premature EOF in pool id file \"" + path + "\"."},
        {"poolkind=x pool_oid=a replica_uuid=b vob_oid=c\n",
         "Unrecognized poolkind (\"x\") in pool id file \"" + path + "\"."},
        {"poolkind=s pool_oid=a\n", "Insufficient data in pool id file \"" + path + "\"."},
        {"poolkind=s pool_oid=zz replica_uuid=b vob_oid=c\n", "Malformed pool oid (\"zz\") in pool id file"},
    };
    for (const auto &c : cases) {
        write(dir, c.text);
        hvtest::Messages messages;
        map_pool_stg_id_info_t info{};
        // Set to a nonzero value so the check below shows the call clears the record on failure
        // rather than leaving it as it was.
        info.pool_kind = 9;
        tbs_status_t file_status = -1;
        EXPECT_EQ(map_get_pool_stg_id_info(vobh_, dir.c_str(), &info, &file_status), TBS_ST_FAILED) << c.text;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        EXPECT_EQ(info.pool_kind, 0) << "nothing half-read is given out";
    }
}

TEST_F(PoolId, AMissingFileIsNotAFailure) {
    const std::string dir = pool_dir();
    map_pool_stg_id_info_t info{};
    // Starts at 0 so the nonzero code checked below can only come from the call.
    tbs_status_t file_status = 0;
    hvtest::Messages messages;
    // A missing pool_id still returns TBS_ST_OK. The absence is reported only through file_status,
    // and no error is printed.
    ASSERT_EQ(map_get_pool_stg_id_info(vobh_, dir.c_str(), &info, &file_status), TBS_ST_OK);
    EXPECT_EQ(file_status, 1052);
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

}  // namespace
