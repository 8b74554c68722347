/*
 * Tests the product-directory lookup, the bounded working-directory query and the fake clock. The
 * lookup fixture uses FreshHome's write_file to create the host configuration. It unsets
 * HELVANE_PRODUCT_HOME in TearDown so the variable set by a test does not outlast it.
 */
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_product.h"

namespace {

class KsProductTest : public FreshHome {
protected:
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
};

// Precedence: the environment variable beats product_home in config/host, which beats a built-in
// default (only checked to be non-empty). The relative part is appended after a backslash exactly
// as given; an empty one yields the directory alone.
TEST_F(KsProductTest, EnvironmentThenHostConfigurationThenPrefix) {
    char buffer[KS_PRODUCT_PATH_MAX];
    unsetenv("HELVANE_PRODUCT_HOME");
    ASSERT_EQ(ks_product_dir(buffer, nullptr), 0);
    EXPECT_STRNE(buffer, "");
    write_file("config/host", "product_home=/opt/hv\n");
    ASSERT_EQ(ks_product_dir(buffer, "bin\\opsvcd"), 0);
    EXPECT_STREQ(buffer, "/opt/hv\\bin\\opsvcd");
    setenv("HELVANE_PRODUCT_HOME", "/p", 1);
    ASSERT_EQ(ks_product_dir(buffer, ""), 0);
    EXPECT_STREQ(buffer, "/p");
    // A value of KS_PRODUCT_PATH_MAX characters leaves no room for the terminator. The call
    // reports the name as too long and empties the buffer.
    setenv("HELVANE_PRODUCT_HOME", std::string(KS_PRODUCT_PATH_MAX, 'x').c_str(), 1);
    EXPECT_EQ(ks_product_dir(buffer, nullptr), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ks_product_dir(nullptr, nullptr), TBS_ST_INVALID_ARG);
}

TEST(FileutlGetcwd, WorkingDirectoryBoundedByTheBuffer) {
    char buffer[FILEUTL_MAX_PNAME];
    ASSERT_EQ(fileutl_getcwd(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::filesystem::current_path().string(), buffer);
    char small[2];
    // A two-byte buffer cannot hold the working directory, so the call reports the name as too
    // long.
    EXPECT_EQ(fileutl_getcwd(small, sizeof small), TBS_ST_NAME_TOO_LONG);
}

TEST(ClockWait, FakeClockAdvancesInsteadOfSleeping) {
    // Starting at 100 s, the waits add 5.25 s and 1.75 s and the negative wait adds nothing: 107 s
    // and 0 µs.
    ks_clock_use_fake(100);
    ks_clock_wait(5, 250000);
    ks_clock_wait(0, 1750000);
    ks_clock_wait(-1, 0);
    struct timeval now {};
    ks_clock_now(&now);
    EXPECT_EQ(now.tv_sec, 107);
    EXPECT_EQ(now.tv_usec, 0);
    ks_clock_use_real();
}

}  // namespace
