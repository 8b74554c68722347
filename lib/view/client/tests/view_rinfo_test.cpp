#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "viewclilib/view_rinfo.h"

namespace {

class ViewRinfoTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        ks_clock_use_fake(1700000000);
        storage_ = path("v.vws");
        std::filesystem::create_directories(storage_);
    }
    void TearDown() override {
        ks_clock_use_real();
        FreshHome::TearDown();
    }
    std::string storage_;
};

TEST_F(ViewRinfoTest, TwoFilesInOneSecondGetSuccessiveNames) {
    FILE *first = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    FILE *second = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::fclose(first);
    std::fclose(second);
    EXPECT_TRUE(std::filesystem::is_regular_file(storage_ + "/admin/view_space/1700000000"));
    EXPECT_TRUE(std::filesystem::is_regular_file(storage_ + "/admin/view_space/1700000001"));
}

TEST_F(ViewRinfoTest, UnknownTypesAndBlockedDirectoriesGiveNull) {
    tbs_uuid_t other{};
    other.bytes[0] = 1;
    EXPECT_EQ(view_rinfo_open_write(storage_.c_str(), &other), nullptr);
    EXPECT_FALSE(std::filesystem::exists(storage_ + "/admin/view_space"));
    write_file("w.vws/admin", "not a directory");
    EXPECT_EQ(view_rinfo_open_write(path("w.vws").c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
    EXPECT_EQ(view_rinfo_open_write(path("none/deeper").c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
}

TEST_F(ViewRinfoTest, ElevenTakenNamesGiveUp) {
    std::filesystem::create_directories(storage_ + "/admin/view_space");
    for (int i = 0; i < 11; ++i) {
        write_file("v.vws/admin/view_space/" + std::to_string(1700000000 + i), "");
    }
    EXPECT_EQ(view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE), nullptr);
    ks_clock_use_fake(1700000000);
    for (int i = 0; i < 10; ++i) std::filesystem::remove(storage_ + "/admin/view_space/" + std::to_string(1700000000 + i));
    FILE *file = view_rinfo_open_write(storage_.c_str(), &VIEW_RINFO_VIEW_SPACE);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

}  // namespace
