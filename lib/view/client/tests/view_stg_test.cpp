// View storage directories read on this host: item names, verification, the listing of
// items, the view information with owner and access records, and the access information
// file itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "admproplib/adm_handle.h"
#include "admproplib/adm_protocol.h"
#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/server_ids.h"
#include "kssvclib/stg.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_access.h"
#include "viewclilib/view_stg.h"

namespace {

namespace fs = std::filesystem;

// The uuid text that make_view writes into .view. Verification and view_get_info are expected to
// report it back.
constexpr const char *kUuid = "7a117e02000040008000000000000001";

// A parse failure fails the test but still returns a zeroed uuid, so the test keeps running.
tbs_uuid_t uuid_of(const char *text) {
    tbs_uuid_t uuid{};
    EXPECT_EQ(tbs_str_to_uuid(text, &uuid), TBS_ST_OK);
    return uuid;
}

// Gives "?" when conversion fails, so a bad SID shows up as a mismatch in the comparisons rather
// than as unreadable buffer contents.
std::string sid_text(const credutl_sid_t &sid) {
    char text[CREDUTL_SID_STR_SIZE];
    return credutl_sid_to_str(&sid, text, sizeof text) == TBS_ST_OK ? text : "?";
}

// Each test starts with an empty v.vws directory under a fresh home. It counts as a view only
// after make_view writes its .view file.
class ViewStg : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        storage_ = path("v.vws");
        fs::create_directories(storage_);
    }
    void make_view(const std::string &options = "") {
        // The .view file holds the host:path line, the uuid text and the host name, followed by
        // any option lines such as "-vmode 0755".
        write_file("v.vws/.view", "hvhost1:/views/v.vws\n" + hvtest::text(uuid_of(kUuid)) + "\nhvhost1\n" + options);
    }
    std::string storage_;
};

TEST_F(ViewStg, ItemNamesAndDescriptions) {
    EXPECT_STREQ(view_get_stg_item_pname(nullptr, VIEW_STG_ITEM_ADMIN_VIEW_SPACE), "admin\\view_space");
    EXPECT_STREQ(view_get_stg_item_pname("C:\\v.vws", VIEW_STG_ITEM_ACCESS_INFO), "C:\\v.vws\\.access_info");
    // Item 0 and item 19 are out of range and give an empty name.
    EXPECT_STREQ(view_get_stg_item_pname("C:\\v.vws", 0), "");
    EXPECT_STREQ(view_get_stg_item_pname("C:\\v.vws", 19), "");
    // A storage path of 1100 characters gives an empty name rather than a cut-off one.
    EXPECT_STREQ(view_get_stg_item_pname(std::string(1100, 'x').c_str(), 1), "");
    EXPECT_STREQ(view_stg_item_to_str(0), "Unknown item");
    EXPECT_STREQ(view_stg_item_to_str(7), "View identity file");
    EXPECT_STREQ(view_stg_item_to_str(8), "View group identity file");
    EXPECT_STREQ(view_stg_item_to_str(18), "View hostname file");
    // Item 13 has no description and gets the numbered fallback, as does 40, which is beyond the
    // range. Item 0, however, has its own "Unknown item" text.
    EXPECT_STREQ(view_stg_item_to_str(13), "**unknown view storage item (13)**");
    EXPECT_STREQ(view_stg_item_to_str(40), "**unknown view storage item (40)**");
}

TEST_F(ViewStg, VerificationTellsViewsApart) {
    int state = -1;
    tbs_uuid_t found{};
    {
        hvtest::Traces traces("view", 1);
        // A directory without .view and a path that does not exist both give NOT_FOUND. Only the
        // traces tell them apart: one names the definition file, the other the failed stat.
        EXPECT_EQ(view_vrfy_stg_dir(storage_.c_str()), TBS_ST_NOT_FOUND);
        EXPECT_EQ(view_vrfy_stg_dir(path("none").c_str()), TBS_ST_NOT_FOUND);
        EXPECT_NE(traces.text.find("Unable to access view definition file \"" + storage_ + "\\.view\""),
                  std::string::npos)
            << traces.text;
        EXPECT_NE(traces.text.find("Unable to stat view-stg-dir \"" + path("none") + "\""), std::string::npos);
    }
    // With a null handle, verification runs on this host. A plain directory returns OK, with state
    // NOT_VIEW and a null uuid.
    ASSERT_EQ(view_vrfy_stg_path(nullptr, storage_.c_str(), nullptr, &state, &found), TBS_ST_OK);
    EXPECT_EQ(state, VIEW_STG_PATH_NOT_VIEW);
    EXPECT_TRUE(tbs_uuid_eq(&found, &TBS_UUID_NULL));

    make_view();
    const tbs_uuid_t mine = uuid_of(kUuid);
    const tbs_uuid_t other = uuid_of("7a117e02000040008000000000000002");
    struct Case {
        const tbs_uuid_t *expected;
        int state;
    };
    // A null or all-null expected uuid accepts any view. A matching uuid gives state 0, and a
    // different one gives state 2. In every case found reports the view's own uuid.
    const Case cases[] = {{nullptr, 0}, {&TBS_UUID_NULL, 0}, {&mine, 0}, {&other, 2}};
    for (const Case &c : cases) {
        ASSERT_EQ(view_vrfy_stg_path(nullptr, storage_.c_str(), c.expected, &state, &found), TBS_ST_OK);
        EXPECT_EQ(state, c.state);
        EXPECT_TRUE(tbs_uuid_eq(&found, &mine));
    }

    // A remote service handle while the administration library is not loaded.
    adm_svch_t remote{ADM_SVCH_DIRECT, nullptr, const_cast<char *>("hvhost2")};
    hvtest::Messages messages;
    // Verification and information both fail the same way for a handle naming another host, with
    // FAILED and an "Unexpected error" message.
    EXPECT_EQ(view_vrfy_stg_path(&remote, storage_.c_str(), nullptr, &state, &found), TBS_ST_FAILED);
    EXPECT_EQ(view_get_info(&remote, storage_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unexpected error"), std::string::npos) << messages.err;
}

TEST_F(ViewStg, UnreachableStorageIsNotPermitted) {
    // Permission bits do not stop root, so the case cannot be produced.
    if (geteuid() == 0) GTEST_SKIP() << "root reaches every directory";
    make_view();
    fs::create_directories(storage_ + "/inner");
    // With no permissions on the storage, stat of the inner directory fails for lack of
    // permission. Both calls then report NO_PERMISSION rather than NOT_FOUND.
    ASSERT_EQ(chmod(storage_.c_str(), 0), 0);
    hvtest::Messages messages;
    int state = -1;
    EXPECT_EQ(view_vrfy_stg_dir((storage_ + "/inner").c_str()), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(view_vrfy_stg_path(nullptr, (storage_ + "/inner").c_str(), nullptr, &state, nullptr),
              TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Unable to verify view storage path"), std::string::npos) << messages.err;
    chmod(storage_.c_str(), 0755);
}

TEST_F(ViewStg, StorageListingNamesItsItems) {
    for (const char *leaf : {".view", "config_spec", "db.dumped", "db.dumped.2", "db.dumpedx", "notes", ".hostname"}) {
        write_file(std::string("v.vws/") + leaf, "");
    }
    fs::create_directories(storage_ + "/admin");
    fs::create_directories(storage_ + "/db");
    const stg_area_t area = stg_create_area(0);
    char **names = nullptr;
    int *items = nullptr;
    int count = 0;
    ASSERT_EQ(view_get_stg_info(storage_.c_str(), area, &names, &count, &items), TBS_ST_OK);
    std::map<std::string, int> listed;
    for (int i = 0; i < count; ++i) listed[names[i]] = items[i];
    // Exact names get their own item, names starting with db.dumped all share item 4, an unknown
    // name such as notes gets 0, and the admin and db directories have items of their own.
    const std::map<std::string, int> expected = {{".view", 10}, {"config_spec", 5}, {"db.dumped", 4},
                                                 {"db.dumped.2", 4}, {"db.dumpedx", 4}, {"notes", 0},
                                                 {".hostname", 18}, {"admin", 12}, {"db", 2}};
    EXPECT_EQ(listed, expected);
    // Names listed into an area are released all at once by deleting the area.
    stg_delete_area(area);

    // More entries than the first capacity, in the heap.
    for (int i = 0; i < 40; ++i) write_file("v.vws/extra" + std::to_string(i), "");
    ASSERT_EQ(view_get_stg_info(storage_.c_str(), STG_AREA_HEAP, &names, &count, &items), TBS_ST_OK);
    // 9 earlier entries plus 40 extras make 49, more than the arrays first hold. With
    // STG_AREA_HEAP each name is freed by stg_free and each array by grow_array_free.
    EXPECT_EQ(count, 49);
    for (int i = 0; i < count; ++i) stg_free(names[i]);
    grow_array_free(names);
    grow_array_free(items);

    hvtest::Messages messages;
    EXPECT_EQ(view_get_stg_info(path("none").c_str(), STG_AREA_HEAP, &names, &count, &items), TBS_ST_FAILED);
    // A missing directory fails, with a message on err.
    EXPECT_NE(messages.err, "");
}

TEST_F(ViewStg, LocalInformationReportsOwnerProtectionsAndAccess) {
    // The options set the mode, the snapshot, read-only and automatic flags, and the text mode
    // reported below.
    make_view("-vmode 0755\n-snapshot\n-readonly\n-automatic\n-textmode strip_cr\n");
    // The directory's 0775 differs from the 0755 that -vmode records, which is what sets
    // VIEW_INFO_BAD_PROTECTIONS further down.
    ASSERT_EQ(chmod(storage_.c_str(), 0775), 0);
    credutl_sid_credentials_t owner{};
    credutl_uid_to_sid(geteuid(), &owner.user);
    credutl_gid_to_sid(getegid(), &owner.group);
    owner.group_count = 1;
    credutl_gid_to_sid(4242, &owner.groups[0]);
    // Records the owner credentials on the storage, including the extra group 4242, which returns
    // as "S-1-22-2-4242".
    ASSERT_EQ(server_set_ids(storage_.c_str(), &owner), 0);
    const std::string user = sid_text(owner.user);
    const std::string group = sid_text(owner.group);
    // Version 2 records hold kind, state, hex flags, user SID, group SID, hex time and text, with
    // "<>" standing for no text. The second record carries flag 0x1.
    write_file("v.vws/.access_info", "-ver 2\n-ai 1 7 0x0 " + user + " " + group + " 0x5f5e1000 built it\n" +
                                         "-ai 2 8 0x1 " + user + " " + group + " 0x10 <>\n");

    tbs_uuid_t uuid{};
    credutl_whole_string_credentials_t whole{};
    tbs_fmode_t mode = 0;
    adm_view_stg_list_t access{};
    tbs_text_mode_t text_mode = 0;
    unsigned long flags = 0;
    ASSERT_EQ(view_get_info(nullptr, storage_.c_str(), &uuid, &whole, &mode, &access, &text_mode, &flags), TBS_ST_OK);
    const tbs_uuid_t expected_uuid = uuid_of(kUuid);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &expected_uuid));
    EXPECT_EQ(mode, 0755u);
    EXPECT_EQ(text_mode, TBS_TEXT_MODE_STRIP_CR);
    EXPECT_EQ(flags, static_cast<unsigned long>(VIEW_INFO_SNAPSHOT | VIEW_INFO_READ_ONLY | VIEW_INFO_AUTOMATIC |
                                                VIEW_INFO_BAD_PROTECTIONS));
    EXPECT_EQ(whole.user, user);
    EXPECT_EQ(whole.group, group);
    ASSERT_EQ(whole.group_count, 1u);
    EXPECT_STREQ(whole.groups[0], "S-1-22-2-4242");
    ASSERT_EQ(access.count, 2u);
    char user_name[256];
    char group_name[256];
    // The access record reports the user and group by the names these SIDs resolve to, in its name
    // and path fields.
    sysutl_usid_to_user(&owner.user, 3, sizeof user_name, user_name);
    sysutl_gsid_to_group(&owner.group, 3, sizeof group_name, group_name);
    EXPECT_EQ(access.elements[0].kind, 1);
    EXPECT_EQ(access.elements[0].state, 7);
    EXPECT_EQ(access.elements[0].time, 0x5f5e1000);
    EXPECT_STREQ(access.elements[0].name, user_name);
    EXPECT_STREQ(access.elements[0].path, group_name);
    EXPECT_STREQ(access.elements[0].text, "built it");
    // Flag bit 0x1: no user, time or text.
    EXPECT_EQ(access.elements[1].flags, 1u);
    EXPECT_EQ(access.elements[1].time, 0);
    EXPECT_EQ(access.elements[1].name, nullptr);
    EXPECT_EQ(view_get_info_free(nullptr, &whole, &access), TBS_ST_OK);
    // Freeing resets the access count to 0.
    EXPECT_EQ(access.count, 0u);

    // Mode as "-vmode" says: no complaint; string credentials from the v9 form.
    ASSERT_EQ(chmod(storage_.c_str(), 0755), 0);
    credutl_string_credentials_t text{};
    ASSERT_EQ(view_get_info_v9(nullptr, storage_.c_str(), nullptr, &text, nullptr, nullptr, nullptr, &flags),
              TBS_ST_OK);
    // Once the directory mode matches -vmode, the bad-protections flag is clear.
    EXPECT_EQ(flags & VIEW_INFO_BAD_PROTECTIONS, 0u);
    EXPECT_EQ(text.user, user);
    EXPECT_EQ(text.group_count, 1u);
    EXPECT_EQ(view_get_info_v9_free(nullptr, &text, nullptr), TBS_ST_OK);
}

TEST_F(ViewStg, InformationFailures) {
    {
        // No view: quiet.
        hvtest::Messages messages;
        EXPECT_EQ(view_get_info(nullptr, storage_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    make_view();
    // A known view with a version-3 access file fails. Two messages are printed, the format error
    // and the request it belongs to.
    write_file("v.vws/.access_info", "-ver 3\n");
    hvtest::Messages messages;
    EXPECT_EQ(view_get_info(nullptr, storage_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Unrecognized access info file format version (3)"), std::string::npos);
    EXPECT_NE(messages.err.find("Unable to get info for view \"" + storage_ + "\" on local host"), std::string::npos)
        << messages.err;
}

class ViewAccess : public ViewStg {
protected:
    // Writes the text as the view's access file, then loads it. old_format is an out-parameter.
    tbs_status_t load(const std::string &text, view_raw_access_info_vec_t &vec, int &old_format) {
        write_file("v.vws/.access_info", text);
        return view_load_raw_access_info_vec(storage_.c_str(), &vec, &old_format);
    }
};

TEST_F(ViewAccess, VersionOneLoadsAndIsStoredAsVersionTwoReadOnly) {
    view_raw_access_info_vec_t vec{};
    int old_format = -1;
    // Version 1 gives numeric uid and gid. These become SIDs of the form S-1-22-1-uid and
    // S-1-22-2-gid, so 1000 and 100 become S-1-22-1-1000 and S-1-22-2-100. The double blank inside
    // the text survives.
    ASSERT_EQ(load("-ver 1\n-ai 3 9 0x4 1000 100 0x1f made a  view\n-ai 4 10 0x0 0 0 0x0 <>\n", vec, old_format),
              TBS_ST_OK);
    EXPECT_EQ(old_format, 1);
    ASSERT_EQ(vec.count, 2u);
    EXPECT_EQ(sid_text(vec.records[0].user), "S-1-22-1-1000");
    EXPECT_EQ(sid_text(vec.records[0].group), "S-1-22-2-100");
    EXPECT_EQ(vec.records[0].value, 0x1f);
    EXPECT_STREQ(vec.records[0].text, "made a  view");
    // Storing always writes version 2, whatever version was loaded.
    ASSERT_EQ(view_store_raw_access_info_vec(storage_.c_str(), &vec), TBS_ST_OK);
    EXPECT_EQ(read_file("v.vws/.access_info"),
              "-ver 2\n-ai 3 9 0x4 S-1-22-1-1000 S-1-22-2-100 0x1f made a  view\n"
              "-ai 4 10 0x0 S-1-22-1-0 S-1-22-2-0 0x0 <>\n");
    struct stat status{};
    ASSERT_EQ(stat((storage_ + "/.access_info").c_str(), &status), 0);
    // No write or execute bits remain, so the stored file is read-only, and no .access_info_tmp is
    // left behind.
    EXPECT_EQ(status.st_mode & 0333, 0u);
    EXPECT_FALSE(fs::exists(storage_ + "/.access_info_tmp"));

    // Read back: version 2, the texts with their blanks, and stored again over the read-only file.
    view_raw_access_info_vec_t again{};
    ASSERT_EQ(view_load_raw_access_info_vec(storage_.c_str(), &again, &old_format), TBS_ST_OK);
    // A version-2 file reports old_format 0.
    EXPECT_EQ(old_format, 0);
    ASSERT_EQ(again.count, 2u);
    EXPECT_STREQ(again.records[0].text, "made a  view");
    EXPECT_STREQ(again.records[1].text, "<>");
    // Storing again succeeds even though the file on disk is read-only.
    EXPECT_EQ(view_store_raw_access_info_vec(storage_.c_str(), &again), TBS_ST_OK);
    view_free_raw_access_info_vec(&vec);
    view_free_raw_access_info_vec(&again);
    // Freeing nulls the records pointer.
    EXPECT_EQ(again.records, nullptr);
}

TEST_F(ViewAccess, DamagedFilesEndTheLoad) {
    struct Case {
        const char *text;
        const char *message;
    };
    // The cases are: an unknown version, a record before any -ver, -ver twice, a non-numeric
    // version, a blank line, an unknown record type, a record missing its text, a bad SID, bad hex
    // flags, and a negative uid in version 1.
    const Case cases[] = {
        {"-ver 4\n", "Unrecognized access info file format version (4)"},
        {"-ai 1 2 0x0 S-1-22-1-1 S-1-22-2-1 0x0 x\n", "Invalid access info data"},
        {"-ver 2\n-ver 2\n", "Invalid access info data"},
        {"-ver two\n", "Invalid access info data"},
        {"-ver 2\n\n", "Invalid access info data"},
        {"-ver 2\n-zz 1\n", "Unrecognized access info record type \"-zz\""},
        {"-ver 2\n-ai 1 2 0x0 S-1-22-1-1 S-1-22-2-1 0x0\n", "Invalid access info data"},
        {"-ver 2\n-ai 1 2 0x0 S-1-22-1-1 notasid 0x0 x\n", "Invalid access info data"},
        {"-ver 2\n-ai 1 2 0xzz S-1-22-1-1 S-1-22-2-1 0x0 x\n", "Invalid access info data"},
        {"-ver 1\n-ai 1 2 0x0 -5 1 0x0 x\n", "Invalid access info data"},
    };
    for (const Case &c : cases) {
        hvtest::Messages messages;
        view_raw_access_info_vec_t vec{};
        int old_format = -1;
        EXPECT_EQ(load(c.text, vec, old_format), TBS_ST_FAILED) << c.text;
        EXPECT_NE(messages.err.find(c.message), std::string::npos) << c.text << messages.err;
        // A failed load leaves the vector empty, with no records kept from the lines before the
        // fault.
        EXPECT_EQ(vec.count, 0u);
        EXPECT_EQ(vec.records, nullptr);
    }
    // Missing: empty, flag untouched; empty: old format.
    view_raw_access_info_vec_t vec{};
    int old_format = -1;
    fs::remove(storage_ + "/.access_info");
    // A missing file loads as empty and leaves old_format as it was, -1.
    EXPECT_EQ(view_load_raw_access_info_vec(storage_.c_str(), &vec, &old_format), TBS_ST_OK);
    EXPECT_EQ(old_format, -1);
    EXPECT_EQ(load("", vec, old_format), TBS_ST_OK);
    // An empty file, by contrast, loads as old format 1.
    EXPECT_EQ(old_format, 1);
}

TEST_F(ViewAccess, UpdatesAddOrChangeTheRecordOfAKey) {
    view_raw_access_info_vec_t vec{};
    credutl_sid_t user{};
    credutl_uid_to_sid(5, &user);
    for (int key = 0; key < 40; ++key) {
        // Each key gets its own record, and a null text is stored as "<>".
        ASSERT_EQ(view_upd_raw_access_info(&vec, key, key, 0, &user, &user, key, nullptr), TBS_ST_OK);
    }
    ASSERT_EQ(vec.count, 40u);
    EXPECT_STREQ(view_lookup_raw_access_info(&vec, 39)->text, "<>");
    // Lookup goes by key, so key 40, never added, gives null.
    EXPECT_EQ(view_lookup_raw_access_info(&vec, 40), nullptr);

    // The second argument is the record's number and the third its key. Key 3 is changed here, not
    // added.
    ASSERT_EQ(view_upd_raw_access_info(&vec, 1, 3, 0, &user, &user, 9, "first"), TBS_ST_OK);
    const char *stored = view_lookup_raw_access_info(&vec, 3)->text;
    ASSERT_EQ(view_upd_raw_access_info(&vec, 2, 3, 0, &user, &user, 10, "first"), TBS_ST_OK);
    // An update with equal text keeps the existing text allocation.
    EXPECT_EQ(view_lookup_raw_access_info(&vec, 3)->text, stored); // the same text is kept as stored
    ASSERT_EQ(view_upd_raw_access_info(&vec, 2, 3, 0, &user, &user, 10, ""), TBS_ST_OK);
    EXPECT_STREQ(view_lookup_raw_access_info(&vec, 3)->text, "<>");
    EXPECT_EQ(view_lookup_raw_access_info(&vec, 3)->number, 2);
    // The empty text became "<>", the number moved to 2, and the count stayed 40: updates change
    // records in place.
    EXPECT_EQ(vec.count, 40u);

    // A text with a line end would forge a record: refused, nothing written.
    ASSERT_EQ(view_upd_raw_access_info(&vec, 1, 3, 0, &user, &user, 9, "x\n-ai 9 9 0x0 S-1-22-1-0 S-1-22-2-0 0x0 y"),
              TBS_ST_OK);
    // The newline text is accepted in memory, but storing refuses the whole vector with
    // INVALID_ARG and writes no file at all.
    EXPECT_EQ(view_store_raw_access_info_vec(storage_.c_str(), &vec), TBS_ST_INVALID_ARG);
    EXPECT_FALSE(fs::exists(storage_ + "/.access_info"));
    view_free_raw_access_info_vec(&vec);
    // Freeing resets the count to 0.
    EXPECT_EQ(vec.count, 0u);
}

}  // namespace
