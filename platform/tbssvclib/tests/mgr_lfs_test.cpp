#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_mgr.h"

namespace {

class LargeVersions : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
        write_file("product/mgrs/binary_delta/large_versions", "");
        write_file("product/mgrs/text_file_delta/run", "");
        write_file("product/large_versions", "");
    }
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
};

TEST_F(LargeVersions, MarkerFileInTheManagersDirectorySaysSupported) {
    const std::pair<const char *, int> cases[] = {{"binary_delta", 1}, {"text_file_delta", 0}, {"not_installed", 0}};
    for (const auto &[manager, expected] : cases) {
        int supported = -1;
        EXPECT_EQ(tbs_mgr_supports_large_versions(manager, &supported), TBS_ST_OK) << manager;
        EXPECT_EQ(supported, expected) << manager;
    }
}

TEST_F(LargeVersions, NamesOutsideTheManagerDirectoryAreRefused) {
    for (const char *manager : {"..", ".", "", "a/b", "..\\mgrs", static_cast<const char *>(nullptr)}) {
        hvtest::Messages messages;
        int supported = -1;
        EXPECT_EQ(tbs_mgr_supports_large_versions(manager, &supported), TBS_ST_INVALID_ARG)
            << (manager ? manager : "null");
        EXPECT_EQ(supported, 0);
        EXPECT_NE(messages.err.find("tbs_mgr_supports_large_versions"), std::string::npos) << messages.err;
    }
    EXPECT_EQ(tbs_mgr_supports_large_versions("binary_delta", nullptr), TBS_ST_INVALID_ARG);
}

}  // namespace
