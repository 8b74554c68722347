#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/vob_rinfo.h"

namespace {

namespace fs = std::filesystem;

class VobRinfoTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        ks_clock_use_fake(1700000000);
        stg_ = path("stg/v.vbs");
        fs::create_directories(stg_);
        tbs_uuid_t uuid;
        tbs_uuid_gen(&uuid);
        tbs_oid_t vob;
        tbs_uuid_to_oid(&uuid, &vob);
        ASSERT_EQ(map_make_vob_oid_file(stg_.c_str(), &vob), TBS_ST_OK);
    }
    void TearDown() override {
        vob_vob_h_t vobh = nullptr;
        if (map_stg_pname_to_vobh(stg_.c_str(), 1, 0, &vobh) == TBS_ST_OK) map_unregister_vob(&vobh);
        credutl_set_privileged_override(-1);
        ks_clock_use_real();
        FreshHome::TearDown();
    }
    std::string stg_;
};

TEST_F(VobRinfoTest, PrivilegedWritersGetSuccessiveFilesPerType) {
    credutl_set_privileged_override(1);
    for (const tbs_uuid_t *type : {&VOB_RINFO_VOB_SPACE, &VOB_RINFO_VOB_SPACE, &VOB_RINFO_DO_SPACE}) {
        FILE *file = vob_rinfo_open_write(stg_.c_str(), type);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_TRUE(fs::is_regular_file(stg_ + "/admin/vob_space/1700000000"));
    EXPECT_TRUE(fs::is_regular_file(stg_ + "/admin/vob_space/1700000001"));
    EXPECT_TRUE(fs::is_regular_file(stg_ + "/admin/do_space/1700000001"));
    char text[TBS_ID_STR_SIZE];
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_VOB_SPACE, text), "4a244210-0b8c-11d2-890f-00609703fb7f");
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_DO_SPACE, text), "50f86090-0b8c-11d2-890f-00609703fb7f");
}

TEST_F(VobRinfoTest, OthersAndUnknownTypesGetNothing) {
    credutl_set_privileged_override(0);
    EXPECT_EQ(vob_rinfo_open_write(stg_.c_str(), &VOB_RINFO_VOB_SPACE), nullptr);
    EXPECT_FALSE(fs::exists(stg_ + "/admin"));
    credutl_set_privileged_override(1);
    tbs_uuid_t other{};
    EXPECT_EQ(vob_rinfo_open_write(stg_.c_str(), &other), nullptr);
    EXPECT_FALSE(fs::exists(stg_ + "/admin"));
}

}  // namespace
