#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../map/vob_session_fixture.h"
#include "kssvclib/credutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/vob_rinfo.h"

namespace {

namespace fs = std::filesystem;

class VobRinfoTest : public vobtest::VobSessionTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        return options;
    }
    const std::string &stg() const { return replica().stg; }
};

TEST_F(VobRinfoTest, PrivilegedWritersGetSuccessiveFilesPerType) {
    credutl_set_privileged_override(1);
    const std::string now = std::to_string(unix_nt_time(nullptr));
    const std::string next = std::to_string(unix_nt_time(nullptr) + 1);
    for (const tbs_uuid_t *type : {&VOB_RINFO_VOB_SPACE, &VOB_RINFO_VOB_SPACE, &VOB_RINFO_DO_SPACE}) {
        FILE *file = vob_rinfo_open_write(stg().c_str(), type);
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/vob_space/" + now));
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/vob_space/" + next));
    EXPECT_TRUE(fs::is_regular_file(stg() + "/admin/do_space/" + next));
    char text[TBS_ID_STR_SIZE];
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_VOB_SPACE, text), "4a244210-0b8c-11d2-890f-00609703fb7f");
    EXPECT_STREQ(tbs_uuid_to_str(&VOB_RINFO_DO_SPACE, text), "50f86090-0b8c-11d2-890f-00609703fb7f");
}

TEST_F(VobRinfoTest, UnknownTypesGetNothing) {
    credutl_set_privileged_override(1);
    tbs_uuid_t other{};
    EXPECT_EQ(vob_rinfo_open_write(stg().c_str(), &other), nullptr);
    EXPECT_FALSE(fs::exists(stg() + "/admin"));
}

TEST_F(VobRinfoTest, OthersThanTheOwnerOrAPrivilegedUserGetNothing) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the storage to another owner";
    }
    ASSERT_EQ(chown(stg().c_str(), 65534, 65534), 0);
    credutl_set_privileged_override(0);
    EXPECT_EQ(vob_rinfo_open_write(stg().c_str(), &VOB_RINFO_VOB_SPACE), nullptr);
    EXPECT_FALSE(fs::exists(stg() + "/admin"));
}

}  // namespace
