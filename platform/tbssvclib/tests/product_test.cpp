/*
 * Checks how product locations are built from the product home. The home is HELVANE_PRODUCT_HOME
 * when it is set and non-empty, otherwise the product_home line of the host configuration with
 * trailing spaces dropped. Each place appends its folder and an optional leaf with backslashes. A
 * result longer than TBS_PRODUCT_PATH_MAX is refused and the buffer is left as an empty string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hvtest/fresh_home.h"
#include "tbssvclib/tbs_product.h"

namespace {

class ProductPlaces : public FreshHome {
protected:
    // Cleared after each test so a value set by one test cannot reach the next.
    void TearDown() override {
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
};

TEST_F(ProductPlaces, EachPlaceIsItsFolderUnderTheProductHomeWithTheLeafJoinedByBackslash) {
    setenv("HELVANE_PRODUCT_HOME", "/opt/hv", 1);
    struct Case {
        tbs_status_t (*call)(char *, const char *);
        const char *leaf;
        const char *expected;
    };
    // A null or empty leaf adds nothing. Every other part is joined with a backslash, even though
    // the home uses slashes: /opt/hv, log and gm_log give /opt/hv\log\gm_log. The quoted variant
    // wraps the whole path in double quotes.
    const Case cases[] = {
        {tbs_product_dir, nullptr, "/opt/hv"},
        {tbs_product_dir, "", "/opt/hv"},
        {tbs_product_dir, "install", "/opt/hv\\install"},
        {tbs_product_config_dir, nullptr, "/opt/hv\\etc"},
        {tbs_product_host_priv_dir, "shipping", "/opt/hv\\var\\shipping"},
        {tbs_product_log_dir, "gm_log", "/opt/hv\\log\\gm_log"},
        {tbs_product_tool_dir, "x.exe", "/opt/hv\\tool\\x.exe"},
        {tbs_product_tool_dir_quoted, "x.exe", "\"/opt/hv\\tool\\x.exe\""},
        {tbs_product_server_dir, "db_loader", "/opt/hv\\server\\db_loader"},
    };
    for (const Case &c : cases) {
        char buffer[TBS_PRODUCT_PATH_MAX];
        ASSERT_EQ(c.call(buffer, c.leaf), TBS_ST_OK);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST_F(ProductPlaces, TheHostConfigurationNamesTheProductHomeWhenTheVariableIsUnsetOrEmpty) {
    // The spaces after the value are trimmed, giving /srv/product. The empty variable set below
    // also falls back to this line.
    write_file("config/host", "domain=d\nproduct_home=/srv/product  \n");
    char buffer[TBS_PRODUCT_PATH_MAX];
    ASSERT_EQ(tbs_product_dir(buffer, "bin"), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/srv/product\\bin");
    setenv("HELVANE_PRODUCT_HOME", "", 1);
    ASSERT_EQ(tbs_product_log_dir(buffer, nullptr), TBS_ST_OK);
    EXPECT_STREQ(buffer, "/srv/product\\log");
}

TEST_F(ProductPlaces, APathThatDoesNotFitIsRefusedAndNoBufferIsRequiredToBeValid) {
    setenv("HELVANE_PRODUCT_HOME", "/opt/hv", 1);
    // A leaf of TBS_PRODUCT_PATH_MAX characters cannot fit after the home, so the call fails and
    // leaves an empty string.
    const std::string leaf(TBS_PRODUCT_PATH_MAX, 'x');
    char buffer[TBS_PRODUCT_PATH_MAX];
    EXPECT_EQ(tbs_product_dir(buffer, leaf.c_str()), TBS_ST_NAME_TOO_LONG);
    EXPECT_STREQ(buffer, "");
    // A null buffer is an invalid argument, not a name that is too long.
    EXPECT_EQ(tbs_product_dir(nullptr, "bin"), TBS_ST_INVALID_ARG);
}

}  // namespace
