// The setup run of the pool checks on the test VOB (served from this host, so it may fix).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/ck_pool.h"
#include "vobstorlib/elem.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"

namespace {

namespace fs = std::filesystem;

// Fixture whose SetUp refreshes the identity info of every heap source and derived pool, so each
// test starts from pools that pass and sees only the damage it makes itself. It also records the
// derived pool's client path and the log directory.
class CkPoolSetupTest : public vobtest::DoTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = DoTest::vob_options();
        options.local = true;
        return options;
    }
    void SetUp() override {
        DoTest::SetUp();
        for (const int kind : {ELEM_POOL_SOURCE, ELEM_POOL_DERIVED}) {
            int count = 0;
            tbs_dbid_t *pools = nullptr;
            // utl_get_all_pools fills count and a grown array of pool ids for one pool kind, which
            // grow_array_free releases after the refresh loop.
            ASSERT_EQ(utl_get_all_pools(vobh_, STG_AREA_HEAP, static_cast<vob_poolkind_t>(kind), &count, &pools,
                                        nullptr),
                      TBS_ST_OK);
            for (int i = 0; i < count; ++i) ASSERT_EQ(pool_refresh_id_info(vobh_, pools[i], 1, 1), TBS_ST_OK);
            grow_array_free(pools);
        }
        // The client path may use backslashes; turning each into '/' lets std::filesystem join it
        // below, e.g. "a\b" becomes "a/b" and then "a/b/pool_id".
        char path[POOL_PNAME_SIZE] = "";
        ASSERT_EQ(pool_get_pname(vobh_, derived_pool(), POOL_PNAME_CLIENT, sizeof path, path), TBS_ST_OK);
        derived_dir_ = path;
        for (char &c : derived_dir_) {
            if (c == '\\') c = '/';
        }
        // All setup runs of a test share this directory under the test home.
        logs_ = standins().home() + "/setuplogs";
    }
    void TearDown() override {
        // Only the type manager test sets this variable; clearing it here keeps its fake product
        // tree from reaching later tests.
        unsetenv("HELVANE_PRODUCT_HOME");
        DoTest::TearDown();
    }
    // The first run makes the log directory, later ones need it.
    tbs_status_t setup(int kind, int fix) {
        // The first call in a test gets create 1, and any later call gets 0 because the directory
        // now exists.
        const int create = fs::exists(logs_) ? 0 : 1;
        return vob_ck_pool_setup(vobh_, "", logs_.c_str(), create, fix, 1, 0, kind, 500);
    }
    // Reads the whole transcript the setup run wrote into the log directory.
    std::string transcript() const {
        std::ifstream in(logs_ + "/transcript");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string derived_dir_;
    std::string logs_;
};

// With pool_id removed, the run without fix must fail and report, and the fix run must write the
// identity back and pass.
TEST_F(CkPoolSetupTest, DerivedRootsWithoutIdentityAreSetUpByTheFixRun) {
    // fs::remove returns true only if the file was there, so this also confirms that SetUp's
    // refresh left a pool_id.
    ASSERT_TRUE(fs::remove(derived_dir_ + "/pool_id"));
    {
        // Messages gathers the out and err text of the run inside this block only.
        hvtest::Messages messages;
        EXPECT_EQ(setup(ELEM_POOL_DERIVED, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.out.find("Setup 'fix' processing is: DISABLED.\n"), std::string::npos) << messages.out;
        EXPECT_NE(messages.err.find("The derived pool roots are not properly setup.\n"), std::string::npos)
            << messages.err;
        EXPECT_NE(messages.err.find("The derived pools are not properly setup."), std::string::npos) << messages.err;
        // No type-manager check and no element walk for derived pools.
        EXPECT_EQ(messages.out.find("type managers"), std::string::npos) << messages.out;
        EXPECT_EQ(messages.out.find("Processing element"), std::string::npos) << messages.out;
        // Even the failing run writes a transcript, and that transcript names its own directory.
        EXPECT_NE(transcript().find("Transcript log: " + logs_), std::string::npos) << transcript();
    }
    hvtest::Messages messages;
    // The log directory now exists, so this run passes create 0 as well as fix 1.
    EXPECT_EQ(setup(ELEM_POOL_DERIVED, 1), TBS_ST_OK) << messages.err << messages.out;
    EXPECT_NE(messages.out.find("Establishing pool identity info for pool"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("The derived pool roots are properly setup.\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("The derived pools are properly setup."), std::string::npos) << messages.out;
    EXPECT_TRUE(fs::exists(derived_dir_ + "/pool_id"));
}

// Builds a product tree with three type managers. Two of them get an executable run script, and
// modelkit gets only a directory.
TEST_F(CkPoolSetupTest, ATypeManagerWithoutContainerInfoLeavesTheSourcePoolsNotSetUp) {
    const std::string product = standins().home() + "/ckproduct";
    for (const char *manager : {"text_file_delta", "binary_delta"}) {
        const fs::path run = fs::path(product) / "mgrs" / manager / "run";
        fs::create_directories(run.parent_path());
        // A do-nothing shell script, made executable just below.
        std::ofstream(run) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(run.c_str(), 0755), 0);
    }
    fs::create_directories(fs::path(product) / "mgrs" / "modelkit");
    // Overwrites any value already set, and TearDown removes it.
    setenv("HELVANE_PRODUCT_HOME", product.c_str(), 1);
    hvtest::Messages messages;
    EXPECT_EQ(setup(ELEM_POOL_SOURCE, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Installed type manager \"modelkit\" does not support operation \"get_cont_info\"."),
              std::string::npos)
        << messages.err;
    // Managers that have a run file are not named in the error output.
    EXPECT_EQ(messages.err.find("\"text_file_delta\""), std::string::npos) << messages.err;
    EXPECT_NE(messages.out.find("Some installed type managers are missing operations"), std::string::npos)
        << messages.out;
    EXPECT_NE(messages.out.find("The installed type managers are not properly setup.\n"), std::string::npos)
        << messages.out;
    // The roots pass while the managers fail, and that alone is enough to fail the source pools.
    EXPECT_NE(messages.out.find("The source pool roots are properly setup.\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find("Pool container setup results:\n"), std::string::npos) << messages.out;
    EXPECT_NE(messages.err.find("The source pools are not properly setup."), std::string::npos) << messages.err;
}

}  // namespace
