// The VOB library's storage path verification through a service handle of this library: on
// this host for an in-process handle, through the administration server for a direct one.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "adm_test_support.h"
#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_ob.h"

namespace {

// Builds a VOB storage directory, vobs/v.vbs under the home, holding a VOB oid file and a replica
// uuid file made from fresh ids, for verification to read and compare. TearDown frees the service
// handle that the tests store in svch_.
class AdmVobOb : public AdmStandinTest {
protected:
    void SetUp() override {
        AdmStandinTest::SetUp();
        char path[4096];
        ASSERT_EQ(ks_home_path(path, sizeof path, "vobs/v.vbs"), 0);
        stg_ = path;
        std::filesystem::create_directories(stg_);
        tbs_uuid_t family;
        tbs_uuid_gen(&family);
        // The VOB oid is derived from a freshly generated uuid.
        tbs_uuid_to_oid(&family, &vob_oid_);
        tbs_uuid_gen(&replica_);
        ASSERT_EQ(map_make_vob_oid_file(stg_.c_str(), &vob_oid_), TBS_ST_OK);
        ASSERT_EQ(map_make_replica_uuid_file(stg_.c_str(), &replica_), TBS_ST_OK);
    }
    void TearDown() override {
        adm_free_svch(&svch_);
        AdmStandinTest::TearDown();
    }

    std::string stg_;
    tbs_oid_t vob_oid_{};
    tbs_uuid_t replica_{};
    adm_svch_t *svch_ = nullptr;
};

TEST_F(AdmVobOb, InProcessVerificationReadsTheStorageHere) {
    ASSERT_EQ(adm_get_inproc_svch(&svch_), TBS_ST_OK);
    int verdict = -1;
    tbs_oid_t oid{};
    tbs_uuid_t uuid{};
    // When the expected oid and replica match the files, the verdict is 0 and both outputs equal
    // the ids written in SetUp.
    ASSERT_EQ(vob_ob_vrfy_stg_path(svch_, stg_.c_str(), &vob_oid_, &replica_, &verdict, &oid, &uuid), TBS_ST_OK);
    EXPECT_EQ(verdict, 0);
    EXPECT_TRUE(tbs_oid_eq(&oid, &vob_oid_));
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &replica_));

    tbs_oid_t other;
    // Random bytes stand in as the id of another VOB, giving verdict 2. Null outputs are allowed.
    tbs_uuid_gen(reinterpret_cast<tbs_uuid_t *>(&other));
    ASSERT_EQ(vob_ob_vrfy_stg_path(svch_, stg_.c_str(), &other, nullptr, &verdict, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(verdict, 2) << "another VOB";
    const std::string plain = stg_ + "/../plain";
    std::filesystem::create_directories(plain);
    // A directory without the id files gives verdict 1.
    ASSERT_EQ(vob_ob_vrfy_stg_path(svch_, plain.c_str(), nullptr, nullptr, &verdict, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(verdict, 1) << "not a VOB storage";

    // Without the replica file the check fails: an error status and a message naming the local
    // host. The verdict stays at its preset -1.
    std::filesystem::remove(stg_ + "/replica_uuid");
    Messages messages;
    verdict = -1;
    EXPECT_NE(vob_ob_vrfy_stg_path(svch_, stg_.c_str(), nullptr, nullptr, &verdict, &oid, &uuid), TBS_ST_OK);
    EXPECT_NE(messages.err().find("Unable to verify vob storage path \"" + stg_ + "\" on local host: "),
              std::string::npos)
        << messages.err();
    EXPECT_EQ(verdict, -1) << "nothing is given out on failure";
}

TEST_F(AdmVobOb, DirectVerificationAsksTheHostsServer) {
    int unreachable = 1;
    // Preset to 1 so the check shows the call cleared it.
    ASSERT_EQ(adm_get_direct_svch("hvhost1", &svch_, &unreachable), TBS_ST_OK);
    ASSERT_EQ(unreachable, 0);
    int verdict = -1;
    ASSERT_EQ(vob_ob_vrfy_stg_path(svch_, "/elsewhere", nullptr, nullptr, &verdict, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(verdict, 1);
    // The direct handle makes exactly one call of procedure 24, and the verdict 1 comes back from
    // the server.
    EXPECT_EQ(control().calls(ADM_PROGRAM, 24), 1u);

    {
        // A withheld procedure yields VERSION_MISMATCH with nothing printed. The faults are
        // cleared before the next injection.
        control().inject(standin::Fault::withhold(ADM_PROGRAM, 24));
        Messages messages;
        EXPECT_EQ(vob_ob_vrfy_stg_path(svch_, "/elsewhere", nullptr, nullptr, &verdict, nullptr, nullptr),
                  TBS_ST_VERSION_MISMATCH);
        EXPECT_TRUE(messages.empty()) << "an older server is the caller's to handle: " << messages.err();
        control().clear_faults();
    }
    // An injected status is passed through. The error goes to err, and the log hint goes to out.
    control().inject(standin::Fault::status(ADM_PROGRAM, 24, TBS_ST_NO_PERMISSION));
    Messages messages;
    EXPECT_EQ(vob_ob_vrfy_stg_path(svch_, "/elsewhere", nullptr, nullptr, &verdict, nullptr, nullptr),
              TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err().find("Unable to verify vob storage path \"/elsewhere\" on host \"hvhost1\": "),
              std::string::npos)
        << messages.err();
    // The hint is the line that follows the error.
    EXPECT_NE(messages.out().find("Additional information may be available in the admin server log on host "
                                  "\"hvhost1\"."),
              std::string::npos)
        << messages.out();
}

}  // namespace
