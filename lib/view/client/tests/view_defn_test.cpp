// The view definition file ".view": reading it back as the writer made it, the options and
// their faults, its replacement in a storage directory, and the lookups built on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_defn.h"
#include "viewclilib/view_handle.h"
#include "xdrlib/rgy.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kUuid = "7a117e01000040008000000000000001";

// Parses text into a UUID; a parse that does not return TBS_ST_OK records a test failure without
// stopping the test, and the zero-initialised UUID is returned.
tbs_uuid_t uuid_of(const char *text) {
    tbs_uuid_t uuid{};
    EXPECT_EQ(tbs_str_to_uuid(text, &uuid), TBS_ST_OK);
    return uuid;
}

// Compares against a freshly parsed kUuid, treating a nonzero tbs_uuid_eq result as equal.
bool is_the_view(const tbs_uuid_t &uuid) {
    const tbs_uuid_t view = uuid_of(kUuid);
    return tbs_uuid_eq(&uuid, &view) != 0;
}

// Each test gets a fresh home with an empty storage directory v.vws, into which read() places a
// ".view" file.
class ViewDefn : public FreshHome {
protected:
    // The base SetUp runs first, then v.vws is created, so that write_file("v.vws/.view") has a
    // directory to write into.
    void SetUp() override {
        FreshHome::SetUp();
        storage_ = path("v.vws");
        fs::create_directories(storage_);
    }
    // A definition file of the three lines and the options given.
    std::string head() const { return std::string("hvhost1:/views/v.vws\n") + uuid_text() + "\nhvhost1\n"; }
    // Uses the same text form the writer produces, so expected file contents can be compared byte
    // for byte.
    static std::string uuid_text() { return hvtest::text(uuid_of(kUuid)); }
    // Writes text as v.vws/.view, then parses it through the full storage path; the caller owns
    // info and must free it after a successful read.
    tbs_status_t read(const std::string &text, view_definition_info_t &info) {
        write_file("v.vws/.view", text);
        return view_read_definition_info_file((storage_ + "/.view").c_str(), &info);
    }
    std::string storage_;
};

TEST_F(ViewDefn, EveryOptionRoundTripsThroughTheWriterByteForByte) {
    const std::string options =
        "-readonly\n-textmode msdos\n-cache 4294967295\n-vmode 0755\n-snapshot\n-snapshot_uses_slinks\n"
        "-snapshot_uses_hardlinks\n-ptime\n-sumview\n-webview\n-automatic\n-nshareable_dos\n"
        "-snapshot_hijacked_mode 3\n";
    view_definition_info_t info{};
    ASSERT_EQ(read(head() + options, info), TBS_ST_OK);
    EXPECT_STREQ(info.location, "hvhost1:/views/v.vws");
    EXPECT_STREQ(info.host, "hvhost1");
    EXPECT_TRUE(is_the_view(info.uuid));
    // 4294967295 does not fit a signed cache size, so it reads back as -1, and the writer still
    // prints it as 4294967295 in the round trip below.
    EXPECT_EQ(info.cache_size, -1);
    EXPECT_EQ(info.text_mode, TBS_TEXT_MODE_MSDOS);
    // The vmode value is octal: "0755" gives 0755, not 755 decimal.
    EXPECT_EQ(info.mode, 0755u);
    EXPECT_EQ(info.snapshot_hijacked_mode, 3);
    // The copy goes to a separate file in the same directory, so the original .view is left
    // untouched while the round trip is checked.
    const std::string copy = storage_ + "/copy";
    ASSERT_EQ(view_create_definition_info_file(copy.c_str(), &info), TBS_ST_OK);
    EXPECT_EQ(read_file("v.vws/copy"), head() + options);
    // Freeing resets the pointers, which is why location is null afterwards.
    view_free_definition_info(&info);
    EXPECT_EQ(info.location, nullptr);
}

TEST_F(ViewDefn, OptionValuesAndFaultsAsRead) {
    struct Case {
        const char *options;
        const char *rewritten; // the writer's form of what was read
        const char *message;   // expected in the messages, "" for none
    };
    // -static is taken as -snapshot, a vmode without a leading zero is still octal, and leading
    // blanks and a hex cache value are accepted. An out-of-range hijacked mode, an unknown
    // textmode value and an unknown option each produce a warning and are dropped, yet the read
    // still returns TBS_ST_OK.
    const Case cases[] = {
        {"-static\n", "-snapshot\n", ""},
        {"-vmode 755\n", "-vmode 0755\n", ""},
        {"  -cache   0x10\n", "-cache 16\n", ""},
        {"-snapshot_hijacked_mode 5\n", "", "Unexpected option '-snapshot_hijacked_mode 5' in the config file"},
        {"-textmode binary\n-ptime\n", "-ptime\n", "Unexpected option 'binary'"},
        {"-colour blue\n-readonly\n", "-readonly\n", "Unexpected option '-colour'"},
        {"-snapshot_uses_slinks\n", "", ""}, // kept, written only for a snapshot view
    };
    for (const Case &c : cases) {
        // A fresh Messages per case keeps one case's warnings out of the next case's checks.
        hvtest::Messages messages;
        view_definition_info_t info{};
        ASSERT_EQ(read(head() + c.options, info), TBS_ST_OK) << c.options;
        ASSERT_EQ(view_create_definition_info_file((storage_ + "/copy").c_str(), &info), TBS_ST_OK);
        EXPECT_EQ(read_file("v.vws/copy"), head() + c.rewritten) << c.options;
        // An empty expected message means the read must print nothing to the error stream.
        if (*c.message == '\0') {
            EXPECT_EQ(messages.err, "") << c.options;
        } else {
            EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
            EXPECT_NE(messages.err.find("Warning"), std::string::npos) << messages.err;
        }
        view_free_definition_info(&info);
    }
}

TEST_F(ViewDefn, DamagedFilesAreRefused) {
    struct Case {
        std::string text;
        tbs_status_t status;
        const char *message;
    };
    // A file missing its host line and an empty file both end early; a bad UUID line or a
    // 1024-character option line is reported as invalid.
    const Case cases[] = {
        {"hvhost1:/views/v.vws\n" + uuid_text() + "\n", TBS_ST_FAILED, "unexpected end-of-file"},
        {"", TBS_ST_FAILED, "unexpected end-of-file"},
        {"hvhost1:/views/v.vws\nnot-a-uuid\nhvhost1\n", TBS_ST_FAILED, "invalid view definition file"},
        {head() + std::string(1024, 'x') + "\n", TBS_ST_FAILED, "invalid view definition file"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        view_definition_info_t info{};
        EXPECT_EQ(read(c.text, info), c.status);
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << messages.err;
        // A refused read leaves location and host null, so there is nothing to free.
        EXPECT_EQ(info.location, nullptr);
        EXPECT_EQ(info.host, nullptr);
    }
    // A line of 1023 characters is still a line.
    view_definition_info_t info{};
    // "-" plus 1022 'x' is 1023 characters, one below the refused 1024; the unknown option only
    // produces a warning.
    EXPECT_EQ(read(head() + "-" + std::string(1022, 'x') + "\n", info), TBS_ST_OK);
    view_free_definition_info(&info);
}

TEST_F(ViewDefn, StoragesWithoutDefinitionAreNoViews) {
    hvtest::Messages messages;
    view_definition_info_t info{};
    // Without a .view file the storage is not a view, and both lookups report TBS_ST_NOT_FOUND.
    EXPECT_EQ(view_get_definition_info(storage_.c_str(), &info), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find(storage_ + " isn't a view"), std::string::npos) << messages.err;
    tbs_uuid_t uuid{};
    EXPECT_EQ(view_get_uuid_from_pname(storage_.c_str(), &uuid), TBS_ST_NOT_FOUND);

    write_file("v.vws/.view", head() + "-static\n");
    // Replaces the last '/' with a backslash, e.g. ".../v.vws" becomes "...\v.vws", so the lookups
    // must accept either separator.
    std::string system_form = storage_;
    system_form.replace(system_form.rfind('/'), 1, "\\");
    ASSERT_EQ(view_get_uuid_from_pname(system_form.c_str(), &uuid), TBS_ST_OK);
    EXPECT_TRUE(is_the_view(uuid));
    int snapshot = 0;
    ASSERT_EQ(view_get_is_ws_from_pname(system_form.c_str(), &snapshot), TBS_ST_OK);
    // The -static line is read as a snapshot view, so the flag comes back as 1.
    EXPECT_EQ(snapshot, 1);
}

TEST_F(ViewDefn, ReplacingTheDefinitionLeavesItReadOnlyAndNothingElse) {
    view_definition_info_t info{};
    // The pointers refer to string literals, so this info is never passed to
    // view_free_definition_info.
    info.location = const_cast<char *>("hvhost1:<no-hpath>");
    info.uuid = uuid_of(kUuid);
    info.host = const_cast<char *>("hvhost1");
    info.read_only = 1;
    // Twice: first without a ".view", then over the read-only one the first made.
    for (int round = 0; round < 2; ++round) {
        // Cache 0 is not written at all; cache 1 adds "-cache 1" in the second round.
        info.cache_size = round;
        ASSERT_EQ(view_set_definition_info(storage_.c_str(), nullptr, &info), TBS_ST_OK);
        struct stat status{};
        ASSERT_EQ(stat((storage_ + "/.view").c_str(), &status), 0);
        // No write bit may be set for anyone, while at least one read bit must be.
        EXPECT_EQ(status.st_mode & 0222, 0u);
        EXPECT_NE(status.st_mode & 0444, 0u);
        std::string expected = "hvhost1:<no-hpath>\n" + uuid_text() + "\nhvhost1\n-readonly\n";
        if (round == 1) expected += "-cache 1\n";
        EXPECT_EQ(read_file("v.vws/.view"), expected);
        int entries = 0;
        // Anything left in the storage besides .view, such as a leftover temporary file, fails the
        // test.
        for (const auto &entry : fs::directory_iterator(storage_)) entries += entry.path().filename() == ".view" ? 0 : 1;
        EXPECT_EQ(entries, 0);
    }
    hvtest::Messages messages;
    // Setting the definition in a directory that does not exist must fail and print a message.
    EXPECT_NE(view_set_definition_info(path("none").c_str(), nullptr, &info), TBS_ST_OK);
    EXPECT_NE(messages.err, "");
}

TEST_F(ViewDefn, StorageRootIsFoundAboveAPath) {
    write_file("v.vws/.view", head());
    fs::create_directories(storage_ + "/.s/deep/er");
    struct Case {
        std::string path;
        tbs_status_t status;
    };
    // The root is found from the storage itself, from a subdirectory, and through backslash
    // separators. Paths outside the storage, empty paths and relative paths are not found, while
    // an 1100-character component fails outright instead of being reported as not found.
    const Case cases[] = {
        {storage_, TBS_ST_OK},
        {storage_ + "/.s/deep/er", TBS_ST_OK},
        {storage_ + "\\.s\\deep", TBS_ST_OK},
        {path("elsewhere/below"), TBS_ST_NOT_FOUND},
        {"", TBS_ST_NOT_FOUND},
        {"relative", TBS_ST_NOT_FOUND},
        {storage_ + "/" + std::string(1100, 'x'), TBS_ST_FAILED},
    };
    for (const Case &c : cases) EXPECT_EQ(view_find_stg_dir_root(c.path.c_str()), c.status) << c.path;
}

TEST_F(ViewDefn, ConfigOfAStorageComesFromItsDefinitionAndTheRegistry) {
    write_file("v.vws/.view", head());
    tbs_uuid_t uuid{};
    char host[8] = "";
    char host_path[64] = "";
    {
        // With only the .view file and no registry entries, the lookup fails and names the storage
        // in its message.
        hvtest::Messages messages;
        EXPECT_EQ(view_read_config(storage_.c_str(), &uuid, sizeof host, host, sizeof host_path, host_path),
                  TBS_ST_NOT_FOUND);
        EXPECT_NE(messages.err.find("Unable to get view tag registry information for view \"" + storage_ + "\""),
                  std::string::npos)
            << messages.err;
    }
    char region[RGY_REGION_LEN];
    ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
    const tbs_uuid_t view = uuid_of(kUuid);
    // The view is registered twice under the same UUID: as a tag entry carrying the tag and global
    // path, and as an object entry carrying the host path.
    for (const int rgy_class : {RGY_CLASS_VIEW_TAG, RGY_CLASS_VIEW_OBJECT}) {
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &view);
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1.example.com");
        if (rgy_class == RGY_CLASS_VIEW_TAG) {
            rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "v");
            rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, "\\\\net\\views\\v.vws");
        } else {
            rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, "/views/v.vws");
        }
        ASSERT_EQ(rgy_add_entry(entry, region), TBS_ST_OK);
        // The entry is released right after the add; the later view_read_config still finds the
        // registered data.
        rgy_delete_entry(entry);
    }
    ASSERT_EQ(view_read_config(storage_.c_str(), &uuid, sizeof host, host, sizeof host_path, host_path), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &view));
    // host holds 8 bytes, so "hvhost1.example.com" is cut to its first 7 characters plus the
    // terminator.
    EXPECT_STREQ(host, "hvhost1"); // cut to the buffer
    EXPECT_STREQ(host_path, "/views/v.vws");
}

}  // namespace
