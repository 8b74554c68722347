/*
 * Tests the registry API over one text file per root under the fresh home, such as winreg/HKLM.
 * Each line is "key path\name=data", and a key without values is kept as a line ending in a
 * backslash. Keys and names match ignoring case, the later of two lines for a name wins, and a
 * line without '=' is skipped. Writes rewrite the whole file, refuse anything its line format
 * cannot keep, and leave it unchanged when they fail. The read helper is used throughout to
 * compare a value or its error as one string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
        // 64 zeroed bytes, so data read from the file always ends in a terminator.
        char data[64] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data), &size);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        if (read != ERROR_SUCCESS) return "#" + std::to_string(read);
        EXPECT_EQ(type, REG_SZ);
        // The size reported counts the terminator.
        EXPECT_EQ(size, std::string(data).size() + 1);
        return data;
    }
};

TEST_F(WinregTest, ValuesAreReadByKeyAndNameIgnoringCase) {
    // The later ProductHome line wins, the data keeps any '=' after the first, CR LF is stripped,
    // the garbage line is skipped, and "Empty=" is an empty value.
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

// A value line ending in several CRs: the value reads the same before and after a rewrite of
// its file for another key.
TEST_F(WinregTest, AValueKeepsItsTextAcrossARewriteOfItsFile) {
    // Two CRs before the newline still read as "abc", and creating another key rewrites the file
    // without changing either value.
    write_file("winreg/HKLM", "K\\V=abc\r\r\nK\\W=x\r\n");
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, "K", "V"), "abc");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Other", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, "K", "V"), "abc");
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, "K", "W"), "x");
}

TEST_F(WinregTest, AMissingFileHasNoKeys) {
    HKEY key = nullptr;
    // With no file a key cannot be opened, and the handle stays null.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(WinregTest, SizesAreQueriedAndShortBuffersRefused) {
    write_file("winreg/HKLM", "K\\V=abcdef\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD size = 0;
    // Without a buffer the size alone is returned: six characters plus the terminator, 7.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    // A 4-byte buffer gets ERROR_MORE_DATA with the size needed, and none of its bytes are
    // written.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, reinterpret_cast<BYTE *>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(small[0], 'x');
    // A null value name is refused.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Once closed, the handle is refused both by a second close and by a query.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

// Writes: the file keeps one line per value and a key line for a key without values.
TEST_F(WinregTest, KeysAreCreatedWrittenAndDeletedWithTheirSubkeys) {
    // The existing key's name extends the one about to be created, so the create must still report
    // a new key rather than matching it.
    write_file("winreg/HKCR", "Helvane.AutoRunner\\=keep\n");
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Helvane.AutoRun", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const auto set = [](HKEY k, const char *name, const std::string &data) {
        return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                              static_cast<DWORD>(data.size() + 1));
    };
    // The empty name is the key's default value, written as "key\=data".
    EXPECT_EQ(set(key, "", "AutoRun Class"), ERROR_SUCCESS);
    EXPECT_EQ(set(key, "Old", "x"), ERROR_SUCCESS);
    // The line written for OLD replaces the one for Old, and the file keeps the latest spelling.
    EXPECT_EQ(set(key, "OLD", "a=b"), ERROR_SUCCESS);  // replaces, whatever the case
    HKEY sub = nullptr;
    // The trailing backslash is dropped, so the subkey is CurVer.
    ASSERT_EQ(RegCreateKeyExA(key, "CurVer\\", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(set(sub, "", "Helvane.AutoRun.1"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // Programmable gets no values, so it is kept only as a key line.
    ASSERT_EQ(RegCreateKeyExA(key, "Programmable", 0, nullptr, 0, KEY_WRITE, nullptr, &sub, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    // Reopening it through a differently cased path reports an existing key.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "helvane.autorun\\programmable", 0, nullptr, 0, KEY_WRITE, nullptr, &sub,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Lines follow the order of the writes, and the longer-named key is untouched.
    EXPECT_EQ(read_file("winreg/HKCR"),
              "Helvane.AutoRunner\\=keep\n"
              "Helvane.AutoRun\\=AutoRun Class\n"
              "Helvane.AutoRun\\OLD=a=b\n"
              "Helvane.AutoRun\\CurVer\\=Helvane.AutoRun.1\n"
              "Helvane.AutoRun\\Programmable\\\n");
    EXPECT_EQ(read(HKEY_CLASSES_ROOT, "Helvane.AutoRun", ""), "AutoRun Class");
    EXPECT_EQ(read(HKEY_CLASSES_ROOT, "Helvane.AutoRun\\CurVer", ""), "Helvane.AutoRun.1");
    // Programmable exists but has no default value, so the read fails.
    EXPECT_EQ(read(HKEY_CLASSES_ROOT, "Helvane.AutoRun\\Programmable", ""), "#2");

    // Deleting matches ignoring case and removes the key's subkeys with it, but not the
    // longer-named key; a second delete finds nothing.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "HELVANE.AUTORUN"), ERROR_SUCCESS);
    EXPECT_EQ(read_file("winreg/HKCR"), "Helvane.AutoRunner\\=keep\n");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Helvane.AutoRun"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Helvane.AutoRunner", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(key, ""), ERROR_SUCCESS);  // the open key itself
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(read_file("winreg/HKCR"), "");
}

TEST_F(WinregTest, WritesTheFileCannotKeepAreRefused) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    const std::string before = read_file("winreg/HKCU");
    // The created handle is closed at once, so only the status is kept.
    const auto create = [](HKEY root, const char *subkey) {
        HKEY made = nullptr;
        const LONG status = RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &made, nullptr);
        if (made != nullptr) RegCloseKey(made);
        return status;
    };
    const auto set = [&](const char *name, DWORD type, const char *data, DWORD size) {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE *>(data), size);
    };
    const struct {
        const char *what;
        LONG status;
        LONG expected;
    } cases[] = {
        {"empty name between backslashes", create(HKEY_CURRENT_USER, "A\\\\B"), ERROR_INVALID_PARAMETER},
        {"= in a key", create(HKEY_CURRENT_USER, "A=B"), ERROR_INVALID_PARAMETER},
        {"line break in a key", create(key, "A\nB"), ERROR_INVALID_PARAMETER},
        {"no key below a root", create(HKEY_CURRENT_USER, "\\"), ERROR_INVALID_PARAMETER},
        {"null subkey", create(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER},
        {"unknown root", create(reinterpret_cast<HKEY>(7), "A"), ERROR_INVALID_PARAMETER},
        {"type other than REG_SZ", set("V", 4, "abcd", 4), ERROR_INVALID_PARAMETER},
        {"backslash in a name", set("a\\b", REG_SZ, "x", 2), ERROR_INVALID_PARAMETER},
        {"= in a name", set("a=b", REG_SZ, "x", 2), ERROR_INVALID_PARAMETER},
        {"line break in data", set("V", REG_SZ, "x\ny", 4), ERROR_INVALID_PARAMETER},
        {"null name", set(nullptr, REG_SZ, "x", 2), ERROR_INVALID_PARAMETER},
        {"null data with a size", set("V", REG_SZ, nullptr, 2), ERROR_INVALID_PARAMETER},
        {"delete below a root without a name", RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_INVALID_PARAMETER},
        {"delete below an unknown root", RegDeleteKeyA(reinterpret_cast<HKEY>(7), "K"), ERROR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.what;
    }
    // None of the refused writes changed the file.
    EXPECT_EQ(read_file("winreg/HKCU"), before);
    // Data stops at its terminator, or at its size without one.
    EXPECT_EQ(set("V", REG_SZ, "ab\0cd", 5), ERROR_SUCCESS);
    EXPECT_EQ(set("W", REG_SZ, "abcd", 2), ERROR_SUCCESS);
    EXPECT_EQ(set("E", REG_SZ, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(read(HKEY_CURRENT_USER, "K", "V"), "ab");
    EXPECT_EQ(read(HKEY_CURRENT_USER, "K", "W"), "ab");
    EXPECT_EQ(read(HKEY_CURRENT_USER, "K", "E"), "");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Setting a value through a closed handle is refused.
    EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
}

TEST_F(WinregTest, AFileThatCannotBeReplacedLeavesTheRegistryAsItWas) {
    // The file cannot be replaced by a directory, so the create fails, no handle is returned, and
    // the directory is left in place.
    std::filesystem::create_directories(path("winreg/HKCR"));  // a directory where the file should be
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "K", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_WRITE_FAULT);
    EXPECT_EQ(key, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(path("winreg/HKCR")));
}

TEST_F(WinregTest, ValuesAreEnumeratedInFileOrderAndDeletedOneByOne) {
    // Soft\Ws holds "/a", "/b" and "/A"; the Sub\x line belongs to a subkey, and the Other line to
    // another key.
    write_file("winreg/HKCU", "Soft\\Ws\\/a=first\nSoft\\Ws\\Sub\\x=below\nSoft\\Ws\\/b=second\n"
                              "Soft\\Ws\\/A=again\nOther\\y=elsewhere\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Soft\\Ws", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD index = 0;; ++index) {
        char name[16];
        char data[16];
        DWORD name_size = sizeof name;
        DWORD data_size = sizeof data;
        DWORD type = 0;
        const LONG status = RegEnumValueA(key, index, name, &name_size, nullptr, &type,
                                          reinterpret_cast<BYTE *>(data), &data_size);
        // Enumeration ends with ERROR_NO_MORE_ITEMS; the name size returned leaves out the
        // terminator.
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(name_size, std::strlen(name));
        EXPECT_EQ(type, REG_SZ);
        values.emplace_back(name, data);
    }
    // A later line of a name replaces the earlier one; subkeys' values are not the key's.
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"/b", "second"}, {"/A", "again"}}));
    char name[2];
    DWORD name_size = sizeof name;
    // Two bytes cannot hold "/b" and its terminator.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Deleting "/a" also removes the "/A" line, so the second delete finds nothing; after "/b"
    // goes as well, only the other keys' lines remain.
    EXPECT_EQ(RegDeleteValueA(key, "/a"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "/a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "/b"), ERROR_SUCCESS);
    EXPECT_EQ(read_file("winreg/HKCU"), "Soft\\Ws\\Sub\\x=below\nOther\\y=elsewhere\n");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "/b"), ERROR_INVALID_HANDLE);

    // The key stays when its last value goes.
    write_file("winreg/HKCU", "Only\\v=1\n");
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Only", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_SUCCESS);
    // The key is kept as a bare key line.
    EXPECT_EQ(read_file("winreg/HKCU"), "Only\\\n");
    RegCloseKey(key);
}

// Asked with a null name, the resource loader returns null.
TEST(NtResource, NoResourceLibraryIsShipped) { EXPECT_EQ(nt_load_resource_dll(nullptr, 0), nullptr); }

}  // namespace
