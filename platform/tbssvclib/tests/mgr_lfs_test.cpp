/*
 * Checks two queries about type managers in a product tree named by HELVANE_PRODUCT_HOME. The
 * first is whether a manager supports large versions, read from a marker file in that manager's
 * own directory. The second is whether it supports an operation, decided by an executable program
 * named after the operation or by the manager's executable run program. Names that could reach
 * outside the managers' directory are refused and reported on the error output with the function's
 * name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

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
        // The marker exists only in binary_delta's directory. The product-level marker must not
        // count for text_file_delta, and having a run file does not imply support.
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
        // Starting at -1 shows the output is written on every success, including the 0 for a
        // manager that has no directory.
        int supported = -1;
        EXPECT_EQ(tbs_mgr_supports_large_versions(manager, &supported), TBS_ST_OK) << manager;
        EXPECT_EQ(supported, expected) << manager;
    }
}

TEST_F(LargeVersions, NamesOutsideTheManagerDirectoryAreRefused) {
    // Each name is empty, a dot name, or contains a separator of either slash kind. Null is
    // refused too.
    for (const char *manager : {"..", ".", "", "a/b", "..\\mgrs", static_cast<const char *>(nullptr)}) {
        hvtest::Messages messages;
        int supported = -1;
        EXPECT_EQ(tbs_mgr_supports_large_versions(manager, &supported), TBS_ST_INVALID_ARG)
            << (manager ? manager : "null");
        // Even a refused call clears the output to 0.
        EXPECT_EQ(supported, 0);
        EXPECT_NE(messages.err.find("tbs_mgr_supports_large_versions"), std::string::npos) << messages.err;
    }
    EXPECT_EQ(tbs_mgr_supports_large_versions("binary_delta", nullptr), TBS_ST_INVALID_ARG);
}

TEST_F(LargeVersions, AnOperationIsSupportedByItsOwnProgramOrTheRunProgram) {
    write_file("product/mgrs/modelkit/get_cont_info", "");
    write_file("product/mgrs/modelkit/compare", "");
    write_file("product/mgrs/plain/get_cont_info", "");
    for (const char *program : {"product/mgrs/modelkit/get_cont_info", "product/mgrs/text_file_delta/run"}) {
        // Only modelkit's get_cont_info and text_file_delta's run are made executable. The other
        // files stay non-executable, and the cases rely on that.
        ASSERT_EQ(chmod(path(program).c_str(), 0755), 0);
    }
    struct Case {
        const char *manager;
        const char *operation;
        int expected;
    };
    const Case cases[] = {
        {"modelkit", "get_cont_info", 1},
        {"modelkit", "compare", 0},         // present but not executable, and no run
        {"plain", "get_cont_info", 0},      // not executable
        {"text_file_delta", "get_cont_info", 1},  // through run
        {"not_installed", "get_cont_info", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tbs_mgr_is_supported_op(c.manager, c.operation), c.expected) << c.manager << " " << c.operation;
    }
    hvtest::Messages messages;
    // An operation name that climbs up to the manager's run program gets 0. Both refusals must be
    // reported under the function's name.
    EXPECT_EQ(tbs_mgr_is_supported_op("modelkit", "../run"), 0);
    EXPECT_EQ(tbs_mgr_is_supported_op(nullptr, "get_cont_info"), 0);
    EXPECT_NE(messages.err.find("tbs_mgr_is_supported_op"), std::string::npos) << messages.err;
}

}  // namespace
