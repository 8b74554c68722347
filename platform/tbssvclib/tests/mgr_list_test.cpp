// The type managers installed on this host: the built-ins and the managers' directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_mgr.h"

namespace {

class ManagerList : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
    // Fetches the list, copies it into strings and frees it with the same count, so each call
    // reflects the tree as it is at that moment.
    std::vector<std::string> list() {
        int count = -1;
        char **names = nullptr;
        EXPECT_EQ(tbs_mgr_get_mgr_list(1, &count, &names), TBS_ST_OK);
        std::vector<std::string> result(names, names + count);
        tbs_mgr_free_mgr_list(count, names);
        return result;
    }
};

TEST_F(ManagerList, BuiltInsThenTheManagersDirectoriesEachOnce) {
    // The built-ins come first, in this fixed order, even when there is no mgrs directory at all.
    const std::vector<std::string> built_in = {"whole_copy", "text_file_delta", "binary_delta", "directory"};
    EXPECT_EQ(list(), built_in) << "a fresh tree without mgrs/";
    write_file("product/mgrs/_xml2/run", "");
    write_file("product/mgrs/modelkit/compare", "");
    write_file("product/mgrs/text_file_delta/run", "");
    // README is a plain file and is skipped. text_file_delta already appears among the built-ins,
    // so its directory must not list it a second time; only _xml2 and modelkit are added, in that
    // order.
    write_file("product/mgrs/README", "not a manager");
    std::vector<std::string> expected = built_in;
    expected.insert(expected.end(), {"_xml2", "modelkit"});
    EXPECT_EQ(list(), expected);
}

TEST_F(ManagerList, NullOutputsAreRefused) {
    hvtest::Messages messages;
    int count = 0;
    char **names = nullptr;
    EXPECT_EQ(tbs_mgr_get_mgr_list(1, nullptr, &names), TBS_ST_INVALID_ARG);
    EXPECT_EQ(tbs_mgr_get_mgr_list(1, &count, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err.find("tbs_mgr_get_mgr_list"), std::string::npos) << messages.err;
    // Freeing an empty list given as a null pointer must be accepted.
    tbs_mgr_free_mgr_list(0, nullptr);
}

}  // namespace
