// Network drive connections and DOS devices over the drive table, and the remembered
// connections of the user's profile.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/winreg_value.h"
#include "kssvclib/fileutl.h"
#include "ntcompatlib/nt_wnet.h"
#include "ntcompatlib/ntpfxmap.h"
#include "ntcompatlib/ntregy_views.h"

namespace {

class NtWnetTest : public FreshHome {
protected:
    // Fills only the type and the two names; the const_cast is needed because NETRESOURCEA holds
    // non-const char pointers, and no user or password is passed.
    static DWORD connect(const char *local, const char *remote, DWORD flags = 0, DWORD type = RESOURCETYPE_DISK) {
        NETRESOURCEA resource{};
        resource.dwType = type;
        resource.lpLocalName = const_cast<char *>(local);
        resource.lpRemoteName = const_cast<char *>(remote);
        return WNetAddConnection2A(&resource, nullptr, nullptr, flags);
    }
    // Returns the remote text, which stays empty if the call writes nothing; the status goes to
    // result.
    static std::string connection(const char *local, DWORD *result) {
        char remote[64] = "";
        DWORD size = sizeof remote;
        *result = WNetGetConnectionA(local, remote, &size);
        return remote;
    }
    // Reads config/drives under the fresh home; a missing file reads as an empty string.
    std::string table() {
        std::ifstream in(path("config/drives"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

TEST_F(NtWnetTest, ConnectionsAndDevicesShareTheDriveTable) {
    EXPECT_EQ(connect("x:", "\\\\view\\mine"), ERROR_SUCCESS);
    // Drive letters match ignoring case, so X: is taken by x:, and the table stores the letter in
    // upper case.
    EXPECT_EQ(connect("X:", "\\\\view\\other"), ERROR_ALREADY_ASSIGNED);
    EXPECT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Y:", "\\??\\M:\\mine"));
    // A device letter already defined is refused, even with a new target.
    EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Y:", "\\??\\M:\\other"));
    EXPECT_EQ(table(), "X: \\\\view\\mine\nY: \\??\\M:\\mine\n");

    DWORD result = 0;
    EXPECT_EQ(connection("X:", &result), "\\\\view\\mine");
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
    connection("Y:", &result);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_CONNECTED)) << "a device is no network connection";
    char small[4];
    DWORD size = sizeof small;
    // A 4-byte buffer is too small; size reports the 11 characters of the remote name plus the
    // terminator, 12.
    EXPECT_EQ(WNetGetConnectionA("X:", small, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 12u);

    char targets[64];
    // 13 is the 11-character target, its terminator, and the extra terminator that ends the
    // returned list; a 5-byte buffer and an undefined letter both give 0.
    EXPECT_EQ(QueryDosDeviceA("y:", targets, sizeof targets), 13u);
    EXPECT_STREQ(targets, "\\??\\M:\\mine");
    EXPECT_EQ(QueryDosDeviceA("Y:", targets, 5), 0u);
    EXPECT_EQ(QueryDosDeviceA("Z:", targets, sizeof targets), 0u);

    // A definition is removed only by its own target.
    EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, "Y:", "\\??\\M:\\other"));
    EXPECT_TRUE(DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION, "Y:", "\\??\\M:\\mine"));
    EXPECT_EQ(WNetCancelConnection2A("X:", 0, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    // A second cancel finds nothing, and with both entries gone the table is empty.
    EXPECT_EQ(WNetCancelConnection2A("X:", 0, FALSE), static_cast<DWORD>(ERROR_NOT_CONNECTED));
    EXPECT_EQ(table(), "");
}

TEST_F(NtWnetTest, RefusedArguments) {
    const struct {
        const char *local;
        const char *remote;
        DWORD type;
        DWORD expected;
    } cases[] = {
        {"X", "\\\\view\\a", RESOURCETYPE_DISK, ERROR_BAD_DEVICE},
        {"XY:", "\\\\view\\a", RESOURCETYPE_DISK, ERROR_BAD_DEVICE},
        {"X:", "/view/a", RESOURCETYPE_DISK, ERROR_INVALID_PARAMETER},
        {"X:", "\\\\view\\a\nY: /etc", RESOURCETYPE_DISK, ERROR_INVALID_PARAMETER},
        {"X:", "\\\\view\\a", 2, ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(connect(c.local, c.remote, 0, c.type), c.expected) << c.local << " " << c.remote;
    }
    // A device target with a line break is refused too, so the table never gains a line.
    EXPECT_FALSE(DefineDosDeviceA(DDD_RAW_TARGET_PATH, "Y:", "a\nZ: /etc"));
    EXPECT_EQ(table(), "");
}

// A remembered connection outlives the connection itself and then answers 1201.
TEST_F(NtWnetTest, RememberedConnectionsAreUnavailableOnceDisconnected) {
    // CONNECT_UPDATE_PROFILE makes P: remembered, so after a plain cancel it still answers its
    // remote name with ERROR_CONNECTION_UNAVAIL, while Q: is simply gone.
    EXPECT_EQ(connect("P:", "\\\\view\\kept", CONNECT_UPDATE_PROFILE), ERROR_SUCCESS);
    EXPECT_EQ(connect("Q:", "\\\\view\\once"), ERROR_SUCCESS);
    EXPECT_EQ(WNetCancelConnection2A("P:", 0, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WNetCancelConnection2A("Q:", 0, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD result = 0;
    EXPECT_EQ(connection("P:", &result), "\\\\view\\kept");
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_CONNECTION_UNAVAIL));
    connection("Q:", &result);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_CONNECTED));
    // Cancelling with CONNECT_UPDATE_PROFILE forgets the remembered connection as well.
    EXPECT_EQ(WNetCancelConnection2A("P:", CONNECT_UPDATE_PROFILE, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    connection("P:", &result);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_NOT_CONNECTED));
}

// The dynamic-views drive the table maps stays usable by the file calls.
TEST_F(NtWnetTest, OtherLinesOfTheTableAreKept) {
    // Comment lines and the M: mapping are kept when X: is added and removed; M: counts as no
    // network connection, so cancelling it leaves the file alone.
    write_file("config/drives", "# views\nM: /views\n");
    EXPECT_EQ(connect("X:", "\\\\view\\mine"), ERROR_SUCCESS);
    EXPECT_EQ(WNetCancelConnection2A("X:", 0, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(table(), "# views\nM: /views\n");
    EXPECT_EQ(WNetCancelConnection2A("M:", 0, FALSE), static_cast<DWORD>(ERROR_NOT_CONNECTED));
}

TEST_F(NtWnetTest, TheLettersInUseAreTheTablesLetters) {
    char drives[16];
    // Without a table no letters are in use and 0 is returned.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof drives, drives), 0u);
    write_file("config/drives", "M: \\\\view\nc: /data\nM: /again\nnot a line\n");
    // The duplicate M: counts once, c: is upper-cased, and the line without a letter is skipped; 8
    // counts "M:\", "C:\" and their terminators but not the final one.
    ASSERT_EQ(GetLogicalDriveStringsA(sizeof drives, drives), 8u);
    EXPECT_EQ(std::string(drives, 9), std::string("M:\\\0C:\\\0\0", 9));
    char small[8];
    // An 8-byte buffer is too small, so the size needed, 9 with the final terminator, is returned
    // instead.
    EXPECT_EQ(GetLogicalDriveStringsA(sizeof small, small), 9u);
}

TEST_F(NtWnetTest, APrefixMappingIsDroppedByItsTarget) {
    write_file("config/drives", "# views\nM: /views\nV: \\\\hvhost1\\views\\mine.vws\n");
    // The forward-slash path matches the backslashed target of the V: line; the return is the
    // number of lines removed.
    EXPECT_EQ(ntpfxmap_unregister("//hvhost1/views/mine.vws"), 1);
    EXPECT_EQ(table(), "# views\nM: /views\n");
    EXPECT_EQ(ntpfxmap_unregister("/views/other"), 0);
    EXPECT_EQ(ntpfxmap_unregister(""), 0);
    EXPECT_EQ(table(), "# views\nM: /views\n");
}

// The recent views of the user's registry: the latest first, each once, ten at most.
TEST_F(NtWnetTest, RecentViewsKeepTheLatestTen) {
    // Reads values "0" to "11" and stops at the first text that begins with '#'.
    const auto list = [] {
        std::string names;
        for (int index = 0; index < 12; ++index) {
            const std::string value =
                hvtest::registry_value(HKEY_CURRENT_USER, NTREGY_RECENT_VIEWS_KEY, std::to_string(index).c_str());
            if (value.rfind('#', 0) == 0) break;
            names += value + " ";
        }
        return names;
    };
    // After a, b, a the list is "a b": the repeated a moves to the front instead of appearing
    // twice.
    for (const char *tag : {"a", "b", "a"}) ASSERT_EQ(ntregy_add_to_recent_views(tag), TBS_ST_OK);
    EXPECT_EQ(list(), "a b ");
    // Eleven more tags leave the latest ten, v10 down to v1, pushing out v0, a and b.
    for (int n = 0; n < 11; ++n) ASSERT_EQ(ntregy_add_to_recent_views(("v" + std::to_string(n)).c_str()), TBS_ST_OK);
    EXPECT_EQ(list(), "v10 v9 v8 v7 v6 v5 v4 v3 v2 v1 ");
    EXPECT_EQ(ntregy_add_to_recent_views("bad\ntag"), TBS_ST_INVALID_ARG);
    EXPECT_EQ(ntregy_add_to_recent_views(""), TBS_ST_INVALID_ARG);
}

}  // namespace

