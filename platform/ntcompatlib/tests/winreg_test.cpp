#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "ntcompatlib/nt_resource.h"
#include "ntcompatlib/winreg.h"

namespace {

class WinregTest : public FreshHome {
protected:
    // The value's text, or the error code as "#<code>".
    static std::string read(HKEY root, const char *subkey, const char *name) {
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExA(root, subkey, 0, KEY_READ, &key);
        if (opened != ERROR_SUCCESS) return "#" + std::to_string(opened);
        char data[64] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        if (read != ERROR_SUCCESS) return "#" + std::to_string(read);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, std::string(data).size() + 1);
        return data;
    }
};

TEST_F(WinregTest, ValuesAreReadByKeyAndNameIgnoringCase) {
    write_file("winreg/HKLM",
               "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\ProductHome=/opt/old\n"
               "garbage line\n"
               "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\ProductHome=/opt/hv=1\r\n"
               "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion\\Empty=\n"
               "SOFTWARE\\Ostrel\\Helvane\\Other\\Name=x\n");
    write_file("winreg/HKCU", "Software\\Ostrel\\Helvane\\RecentViews\\0=view\n");
    const struct {
        HKEY root;
        const char *key;
        const char *name;
        std::string expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion", "ProductHome", "/opt/hv=1"},
        {HKEY_LOCAL_MACHINE, "software\\ostrel\\helvane\\currentversion\\", "PRODUCTHOME", "/opt/hv=1"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion", "Empty", ""},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion", "Missing", "#2"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\Helvane", "ProductHome", "#2"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Ostrel\\Helv", "ProductHome", "#2"},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", "ProductHome", "#2"},
        {HKEY_CURRENT_USER, "Software\\Ostrel\\Helvane\\RecentViews", "0", "view"},
        {HKEY_CURRENT_USER, "SOFTWARE\\Ostrel\\Helvane\\CurrentVersion", "ProductHome", "#2"},
        {reinterpret_cast<HKEY>(7), "SOFTWARE", "x", "#87"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read(c.root, c.key, c.name), c.expected) << c.key << " " << c.name;
    }
}

TEST_F(WinregTest, AMissingFileHasNoKeys) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(WinregTest, SizesAreQueriedAndShortBuffersRefused) {
    write_file("winreg/HKLM", "K\\V=abcdef\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<BYTE *>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST(NtResource, NoResourceLibraryIsShipped) { EXPECT_EQ(nt_load_resource_dll(nullptr, 0), nullptr); }

}  // namespace
