// Drive letters mapped to dynamic views, over the drive table and the user's profile.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "ntcompatlib/nt_wnet.h"
#include "viewclilib/view_mapping.h"

namespace {

// Fixture for drive-letter mappings in a fresh home, with the drive table under config/drives and
// the profile under winreg/HKCU.
class ViewMapping : public FreshHome {
protected:
    // Returns the remote name connected to the local letter and passes back the WNet status
    // through result.
    static std::string connection(const char *local, DWORD *result) {
        // The buffer starts empty, so a failed lookup returns an empty string.
        char remote[256] = "";
        DWORD size = sizeof remote;
        *result = WNetGetConnectionA(local, remote, &size);
        return remote;
    }
};

TEST_F(ViewMapping, AddConnectsTheLetterToTheViewsNetworkName) {
    // The call returns 0 on success and writes the letter with the view's network name under the
    // server name "view".
    EXPECT_EQ(view_add_mapping("myview", "X:", 0), 0u);
    EXPECT_EQ(read_file("config/drives"), "X: \\\\view\\myview\n");
    // A letter already in the table is refused with ERROR_ALREADY_ASSIGNED.
    EXPECT_EQ(view_add_mapping("myview", "X:", 0), static_cast<uint32_t>(ERROR_ALREADY_ASSIGNED));
    // Remembered in the profile only when persistent.
    EXPECT_EQ(read_file("winreg/HKCU").find("Network"), std::string::npos);
    // With the params entry 28=dyn, the next mapping uses "dyn" in place of "view" as the server
    // in its network name.
    write_file("config/params", "28=dyn\n");
    EXPECT_EQ(view_add_mapping("other", "Y:", 1), 0u);
    EXPECT_NE(read_file("winreg/HKCU").find("\\\\dyn\\other"), std::string::npos);
    // A view name of 1100 characters is refused with ERROR_BAD_NET_NAME.
    EXPECT_EQ(view_add_mapping(std::string(1100, 't').c_str(), "Z:", 0), static_cast<uint32_t>(ERROR_BAD_NET_NAME));
}

TEST_F(ViewMapping, RemoveTakesEveryLetterOfTheViewAndNoOther) {
    // M: is a table entry that is not a network connection of any view; it must survive the
    // removal.
    write_file("config/drives", "M: /views\n");
    ASSERT_EQ(view_add_mapping("myview", "X:", 1), 0u);
    ASSERT_EQ(view_add_mapping("other", "W:", 0), 0u);
    // Y: and V: are raw device paths under M:. The removal takes Y: as a letter of myview and
    // keeps V:, which belongs to other.
    ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Y:", "\\??\\M:\\myview"));
    ASSERT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "V:", "\\??\\M:\\other"));
    // A remembered connection of the view that is not connected now.
    ASSERT_EQ(view_add_mapping("myview", "P:", 1), 0u);
    // Passing FALSE cancels the connection but keeps it remembered in the profile, as the next
    // checks confirm.
    ASSERT_EQ(WNetCancelConnection2A("P:", 0, FALSE), 0u);
    DWORD result = 0;
    ASSERT_EQ(connection("P:", &result), "\\\\view\\myview");
    ASSERT_EQ(result, static_cast<DWORD>(ERROR_CONNECTION_UNAVAIL));

    view_remove_mappings("myview", 1);
    // Only the entries for myview (X: and Y:) are gone; M:, W: and V: remain in their original
    // order.
    EXPECT_EQ(read_file("config/drives"), "M: /views\nW: \\\\view\\other\nV: \\??\\M:\\other\n");
    connection("P:", &result);
    // P: now answers not connected instead of connection unavailable, so its remembered entry was
    // removed as well.
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_CONNECTED));
    connection("X:", &result);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_CONNECTED)) << "forgotten in the profile too";
}

}  // namespace
