#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "admproplib/adm_stg.h"
#include "adm_test_support.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/vob_utl_client.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

std::string home_path(const std::string &relative) {
    char path[4096];
    // A nonzero result from ks_home_path gives an empty string rather than an unset buffer.
    return ks_home_path(path, sizeof path, relative.c_str()) == 0 ? path : std::string();
}

class AdmStgTest : public AdmStandinTest {
protected:
    void SetUp() override {
        AdmStandinTest::SetUp();
        tmp_ = home_path("tmp");
        std::filesystem::create_directories(tmp_);
        const char *old = std::getenv("TMPDIR");
        // An unset TMPDIR is saved as "". TearDown treats "" as unset, so an originally empty
        // TMPDIR ends up removed, not restored.
        old_tmpdir_ = old != nullptr ? old : "";
        setenv("TMPDIR", tmp_.c_str(), 1);
        // The caller's credentials, passed to every create and delete in these tests.
        ASSERT_EQ(credutl_get_sid_credentials(&credentials_), TBS_ST_OK);
        // A new view uuid for each test, so the created <uuid>.vws directory name differs between
        // tests.
        tbs_uuid_gen(&definition_.uuid);
        definition_.location = const_cast<char *>("hvhost1:<no-hpath>");
        definition_.host = const_cast<char *>("hvhost1");
    }
    void TearDown() override {
        if (old_tmpdir_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        }
        AdmStandinTest::TearDown();
    }
    bool tmp_is_empty() const { return std::filesystem::is_empty(tmp_); }
    // Fixes host hvhost1, the storage-location id, /stg/views, mode 0755 and "text". Only the
    // output buffer and its size vary, so tests can probe the too-small buffer case.
    tbs_status_t create(char *path, size_t size) {
        const tbs_uuid_t stgloc{{1, 2, 3}};
        return adm_stg_view_create("hvhost1", &stgloc, "/stg/views", &credentials_, &definition_, 0755, "text", size,
                                   path);
    }

    std::string tmp_;
    std::string old_tmpdir_;
    credutl_sid_credentials_t credentials_{};
    view_definition_info_t definition_{};
};

TEST_F(AdmStgTest, ViewStorageIsRefusedWhenTheRegistriesDiffer) {
    Messages messages;
    char path[1024] = "";
    // The registries differ here, so the call returns INVALID_ARG. Procedure 44 is never called
    // and no temporary file is made.
    EXPECT_EQ(create(path, sizeof path), TBS_ST_INVALID_ARG);
    EXPECT_NE(messages.err().find("Cannot create a view storage directory on \"hvhost1\" because the server's "
                                  "registry is different."),
              std::string::npos)
        << messages.err();
    EXPECT_EQ(control().calls(ADM_PROGRAM, 44), 0u);
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(AdmStgTest, ViewStorageIsCreatedWithTheMappedCredentials) {
    share_registry_with_hvhost1();
    std::filesystem::create_directories(home_path("config"));
    char user[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_sid_to_str(&credentials_.user, user, sizeof user), TBS_ST_OK);
    // Two lines: one maps this user on hvhost1 to S-1-22-1-4242, the other maps S-1-22 to S-1-22.
    // Rewriting the file without the second line later makes mapping fail.
    std::ofstream(home_path("config/credmap")) << "hvhost1 " << user << " S-1-22-1-4242\nhvhost1 S-1-22 S-1-22\n";
    char path[1024] = "";
    ASSERT_EQ(create(path, sizeof path), TBS_ST_OK);
    // On success, path holds the created directory.
    EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
    EXPECT_TRUE(tmp_is_empty());
    // Under a storage location of the server's host.
    const std::string location = home_path("stgloc");
    std::filesystem::create_directories(location);
    const tbs_uuid_t stgloc{{1, 2, 3}};
    char uuid_text[TBS_ID_STR_SIZE];
    ASSERT_EQ(adm_stg_view_create("hvhost1", &stgloc, location.c_str(), &credentials_, &definition_, 0755, "text",
                                  sizeof path, path),
              TBS_ST_OK);
    // Under an existing location, the path is <location>/<view uuid>.vws.
    EXPECT_EQ(std::string(path), location + "/" + tbs_uuid_to_str(&definition_.uuid, uuid_text) + ".vws");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(tmp_is_empty());
    const std::string recorded = read_text(home_path("admin/view_create"));
    char uuid[TBS_ID_STR_SIZE];
    EXPECT_NE(recorded.find(tbs_uuid_to_str(&definition_.uuid, uuid)), std::string::npos) << recorded;
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(recorded.rfind("S-1-22-1-4242 ", 0), 0u) << recorded;

    // A storage path longer than the caller's buffer is refused; the file still goes.
    EXPECT_EQ(create(path, 8), TBS_ST_NAME_TOO_LONG);
    EXPECT_TRUE(tmp_is_empty());
    // Credentials that cannot be mapped stop before the procedure.
    std::ofstream(home_path("config/credmap")) << "hvhost1 " << user << " S-1-22-1-4242\n";
    // Taking the count first lets the test show that the failed mapping made no further call of
    // procedure 44.
    const std::uint32_t calls = control().calls(ADM_PROGRAM, 44);
    EXPECT_NE(create(path, sizeof path), TBS_ST_OK);
    EXPECT_EQ(control().calls(ADM_PROGRAM, 44), calls);
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(AdmStgTest, ViewStorageDeletionFindsTheViewsHost) {
    char uuid[TBS_ID_STR_SIZE];
    {
        Messages messages;
        // Before any registry entry exists, the view's host cannot be found: NOT_FOUND, with the
        // view uuid in the message. The inner scope ends the capture.
        EXPECT_EQ(adm_stg_view_delete(&credentials_, &definition_.uuid, "/stg/views/v.vws"), TBS_ST_NOT_FOUND);
        EXPECT_NE(messages.err().find(tbs_uuid_to_str(&definition_.uuid, uuid)), std::string::npos);
    }
    rgy_entry_t entry = nullptr;
    // A registry entry that binds the view uuid to hvhost1. The local entry object is deleted once
    // it has been added.
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_OBJECT, &entry), TBS_ST_OK);
    ASSERT_EQ(rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &definition_.uuid), TBS_ST_OK);
    ASSERT_EQ(rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1"), TBS_ST_OK);
    ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
    rgy_delete_entry(entry);
    ASSERT_EQ(adm_stg_view_delete(&credentials_, &definition_.uuid, "/stg/views/v.vws"), TBS_ST_OK);
    EXPECT_NE(read_text(home_path("admin/view_delete")).find(uuid), std::string::npos);
}

TEST_F(AdmStgTest, HostNameRecordingReturnsTheServersStatus) {
    const std::string dir = home_path("stgdir");
    std::filesystem::create_directories(dir);
    ASSERT_EQ(adm_stg_hostname_create(dir.c_str(), "hvhost1"), TBS_ST_OK);
    // The file holds the host name followed by a newline.
    EXPECT_EQ(read_text(dir + "/.hostname"), "hvhost1\n");
    std::filesystem::remove(dir + "/.hostname");
    ASSERT_EQ(vob_utl_set_hostname(dir.c_str(), "hvhost1"), TBS_ST_OK) << "the VOB library's form";
    EXPECT_EQ(read_text(dir + "/.hostname"), "hvhost1\n");
    std::filesystem::remove(dir + "/.hostname");
    control().set_personality("admin.hostname_fails", "1");
    Messages messages;
    EXPECT_EQ(adm_stg_hostname_create(dir.c_str(), "hvhost1"), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err().find("Failed to record hostname \"hvhost1\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/.hostname"));
    EXPECT_EQ(vob_utl_set_hostname(dir.c_str(), "hvhost1"), TBS_ST_FAILED) << "the VOB library's form answers 1001";
}

TEST_F(AdmStgTest, ViewInformationAndPathVerification) {
    adm_handle_t *handle = bind();
    ASSERT_NE(handle, nullptr);
    // The escaped C string is the path \\hvhost1\views\fixture.vws.
    const char *fixture = "\\\\hvhost1\\views\\fixture.vws";
    tbs_uuid_t uuid{};
    credutl_string_credentials_t owner{};
    adm_view_stg_list_t storage{};
    // A null pointer skips an output. Owner and storage are filled by the call and handed back
    // through get_info_free.
    ASSERT_EQ(adm_view_get_info(handle, nullptr, fixture, &uuid, &owner, nullptr, &storage, nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_STREQ(owner.user, "S-1-22-1-1000");
    EXPECT_EQ(storage.count, 2u);
    EXPECT_EQ(adm_view_get_info_free(handle, &owner, &storage), TBS_ST_OK);
    credutl_whole_string_credentials_t whole{};
    ASSERT_EQ(adm_view_get_whole_info(handle, nullptr, fixture, nullptr, &whole, nullptr, &storage, nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(whole.group_count, 1u);
    EXPECT_EQ(adm_view_get_whole_info_free(handle, &whole, &storage), TBS_ST_OK);

    int32_t verdict = -1;
    tbs_uuid_t found{};
    // Uses the uuid from get_info. A verdict of 0 with a matching found id means the path holds
    // that view.
    EXPECT_EQ(adm_view_vrfy_stg_path(handle, nullptr, fixture, &uuid, &verdict, &found), TBS_ST_OK);
    EXPECT_EQ(verdict, 0);
    EXPECT_TRUE(tbs_uuid_eq(&found, &uuid));
    // The verdicts are preset (-1, 9) so the checks show the call overwrote them; /elsewhere gives
    // verdict 1.
    vob_stg_path_status_t vob_verdict = 9;
    tbs_oid_t oid{};
    EXPECT_EQ(adm_vob_ob_vrfy_stg_path(handle, nullptr, "/elsewhere", nullptr, nullptr, &vob_verdict, &oid, &found),
              TBS_ST_OK);
    EXPECT_EQ(vob_verdict, 1u);
    adm_free_handle(&handle);
}

}  // namespace
