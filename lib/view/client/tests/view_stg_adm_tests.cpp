// View storage on another host, through its administration server (the stand-in on
// "hvhost1"): this program loads the administration library, whose calls the view library
// reaches only through weak references.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adm_test_support.h"
#include "hvtest/messages.h"
#include "kssvclib/ks_home.h"
#include "standin/control.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_create.h"
#include "viewclilib/view_stg.h"
#include "xdrlib/rgy.h"

namespace {

// The storage the administration stand-in knows, and its view.
constexpr const char *kFixturePath = "\\\\hvhost1\\views\\fixture.vws";

class ViewStgRemote : public AdmStandinTest {
protected:
    void SetUp() override {
        AdmStandinTest::SetUp();
        // Starting at 1 means the assertion below proves that adm_get_direct_svch cleared the
        // flag, instead of passing on a zero that was already there.
        int unreachable = 1;
        ASSERT_EQ(adm_get_direct_svch("hvhost1", &svch_, &unreachable), TBS_ST_OK);
        ASSERT_EQ(unreachable, 0);
    }
    void TearDown() override {
        // The handle is released while the server it names is still running, so
        // AdmStandinTest::TearDown must stay after this call.
        adm_free_svch(&svch_);
        AdmStandinTest::TearDown();
    }
    std::uint32_t calls(u_int procedure) { return control().calls(ADM_PROGRAM, procedure); }
    adm_svch_t *svch_ = nullptr;
};

TEST_F(ViewStgRemote, VerificationAsksTheServerOnce) {
    int state = -1;
    tbs_uuid_t uuid{};
    ASSERT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_OK);
    EXPECT_EQ(state, VIEW_STG_PATH_OK);
    EXPECT_FALSE(tbs_uuid_eq(&uuid, &TBS_UUID_NULL));
    // One verification costs exactly one call of procedure 23. In the next case, a path on the
    // same host that is not a view still returns OK, with the answer carried in the state.
    EXPECT_EQ(calls(23), 1u);
    ASSERT_EQ(view_vrfy_stg_path(svch_, "\\\\hvhost1\\views\\other.vws", nullptr, &state, &uuid), TBS_ST_OK);
    EXPECT_EQ(state, VIEW_STG_PATH_NOT_VIEW);

    // A server without the call: 1007, quietly; another failure is reported with the host.
    control().set_personality("admin.vrfy_not_offered", "1");
    {
        // Messages captures what the library prints. An empty err shows that a server lacking the
        // call yields VERSION_MISMATCH without any report.
        hvtest::Messages messages;
        EXPECT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_VERSION_MISMATCH);
        EXPECT_EQ(messages.err, "");
    }
    control().set_personality("admin.vrfy_not_offered", "0");
    // The injected fault makes procedure 23 answer NO_PERMISSION. Unlike the version mismatch,
    // this failure is printed on err with the path and host, and out points to the server's log.
    control().inject(standin::Fault::status(ADM_PROGRAM, 23, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    EXPECT_EQ(view_vrfy_stg_path(svch_, kFixturePath, nullptr, &state, &uuid), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Unable to verify view storage path \"" + std::string(kFixturePath) +
                                "\" on host \"hvhost1\""),
              std::string::npos)
        << messages.err;
    EXPECT_NE(messages.out.find("admin server log on host \"hvhost1\""), std::string::npos) << messages.out;
}

TEST_F(ViewStgRemote, InformationFallsBackToStringCredentialsOnAnOldServer) {
    credutl_whole_string_credentials_t owner{};
    tbs_fmode_t mode = 0;
    adm_view_stg_list_t access{};
    unsigned long flags = 0;
    ASSERT_EQ(view_get_info(svch_, kFixturePath, nullptr, &owner, &mode, &access, nullptr, &flags), TBS_ST_OK);
    // A server offering procedure 52 is asked only through it. Procedure 22 stays uncalled, and
    // the owner comes back with its group list.
    EXPECT_EQ(calls(52), 1u);
    EXPECT_EQ(calls(22), 0u);
    EXPECT_EQ(mode, 0755u);
    EXPECT_EQ(owner.group_count, 1u);
    EXPECT_EQ(access.count, 2u);
    // Each successful view_get_info fills owner and access with allocations that
    // view_get_info_free must release before the same structs are passed to the next call.
    EXPECT_EQ(view_get_info_free(svch_, &owner, &access), TBS_ST_OK);

    // Withholding procedure 52 makes the server look old. The call falls back to procedure 22,
    // whose string credentials give a user but no groups, so group_count drops to 0.
    control().inject(standin::Fault::withhold(ADM_PROGRAM, 52));
    ASSERT_EQ(view_get_info(svch_, kFixturePath, nullptr, &owner, &mode, &access, nullptr, &flags), TBS_ST_OK);
    EXPECT_EQ(calls(22), 1u);
    EXPECT_STREQ(owner.user, "S-1-22-1-1000");
    EXPECT_EQ(owner.group_count, 0u);
    EXPECT_EQ(view_get_info_free(svch_, &owner, &access), TBS_ST_OK);

    credutl_string_credentials_t text{};
    // The v9 form also goes through procedure 22, bringing its count to 2. It takes the plain
    // string credentials and has its own free call.
    ASSERT_EQ(view_get_info_v9(svch_, kFixturePath, nullptr, &text, nullptr, &access, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(calls(22), 2u);
    EXPECT_EQ(view_get_info_v9_free(svch_, &text, &access), TBS_ST_OK);

    // No view there: 1002, quietly.
    hvtest::Messages messages;
    // A missing view is reported by status alone, with nothing printed.
    EXPECT_EQ(view_get_info(svch_, "\\\\hvhost1\\views\\none.vws", nullptr, &owner, nullptr, nullptr, nullptr, nullptr),
              TBS_ST_NOT_FOUND);
    EXPECT_EQ(messages.err, "");
}

// Views created in a server storage location of hvhost1, whose registry this host shares.
class ViewCreateStgloc : public AdmStandinTest {
protected:
    // Prepares a storage location directory under the fresh home, a credential map naming hvhost1,
    // and a shared registry entry of class STGLOC tagged "views" whose host path is that
    // directory. create("views") is resolved through this entry.
    void SetUp() override {
        AdmStandinTest::SetUp();
        char home[4096];
        ASSERT_EQ(ks_home_path(home, sizeof home, ""), 0);
        location_ = std::string(home) + "/stgloc";
        std::filesystem::create_directories(location_);
        std::filesystem::create_directories(std::string(home) + "/config");
        std::ofstream(std::string(home) + "/config/credmap") << "hvhost1 S-1-22 S-1-22\n";
        share_registry_with_hvhost1();
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_STGLOC, &entry), TBS_ST_OK);
        const tbs_uuid_t uuid{{0x51, 0x0c}};
        rgy_setstring_in_entry(entry, RGY_ITEM_TAG, "views");
        rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, "\\\\hvhost1\\stgloc");
        rgy_setuuid_in_entry(entry, RGY_ITEM_STGLOC_UUID, &uuid);
        rgy_setstring_in_entry(entry, RGY_ITEM_KIND, "view");
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST, "hvhost1");
        rgy_setstring_in_entry(entry, RGY_ITEM_HOST_PATH, location_.c_str());
        ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
        rgy_delete_entry(entry);
    }
    // On success, host_, host_path_, gpath_ and uuid_ hold what the creation reports. Each
    // buffer's size is passed with it.
    tbs_status_t create(const char *name) {
        return view_create_from_stgloc(name, "text", 0, 1, 0, 0, 0, sizeof host_, host_, sizeof host_path_, host_path_,
                                       sizeof gpath_, gpath_, &uuid_);
    }
    // True only while the registry holds a view object whose uuid is uuid_. The host buffer merely
    // receives the looked-up item.
    bool registered() {
        char host[64];
        return rgy_getinfo_by_uuid(RGY_CLASS_VIEW_OBJECT, nullptr, 0, RGY_ITEM_VIEW_UUID, &uuid_, sizeof host, host, 0,
                                   nullptr, 0, nullptr, 0, nullptr) == TBS_ST_OK;
    }

    std::string location_;
    char host_[64] = "";
    char host_path_[1024] = "";
    char gpath_[64] = "";
    tbs_uuid_t uuid_{};
};

TEST_F(ViewCreateStgloc, AnUnknownLocationMakesNothing) {
    hvtest::Messages messages;
    EXPECT_EQ(create("nowhere"), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("No Server Storage Location entry named \"nowhere\"."), std::string::npos)
        << messages.err;
    // An unknown location name fails before any call of procedure 44 reaches the server, and
    // nothing is written into the location directory.
    EXPECT_EQ(control().calls(ADM_PROGRAM, 44), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(location_));
}

TEST_F(ViewCreateStgloc, TheServerMakesTheStorageAndAFailureDeletesIt) {
    {
        hvtest::Messages messages;
        ASSERT_EQ(create("views"), TBS_ST_OK) << messages.err;
        // Success prints the host and the host-local path the server chose, and that path is what
        // host_path_ now holds.
        EXPECT_EQ(messages.out, "Created view.\nHost-local path: hvhost1:" + std::string(host_path_) + "\n");
    }
    EXPECT_STREQ(host_, "hvhost1");
    EXPECT_STREQ(gpath_, VIEW_NO_GPATH);
    EXPECT_TRUE(std::filesystem::is_directory(host_path_)) << host_path_;
    EXPECT_EQ(read_text(std::string(host_path_) + "/.hostname"), "hvhost1\n");
    EXPECT_TRUE(registered());

    // The host name cannot be recorded: the storage is deleted through the server again.
    control().set_personality("admin.hostname_fails", "1");
    hvtest::Messages messages;
    EXPECT_EQ(create("views"), TBS_ST_FAILED);
    char uuid[TBS_ID_STR_SIZE];
    char home[4096];
    ASSERT_EQ(ks_home_path(home, sizeof home, "admin/view_delete"), 0);
    // The uuid of the failed view appears in the home's admin/view_delete file, the registry holds
    // no object for it, and nothing is printed on out.
    EXPECT_NE(read_text(home).find(tbs_uuid_to_str(&uuid_, uuid)), std::string::npos);
    EXPECT_FALSE(registered());
    EXPECT_EQ(messages.out, "");
}

}  // namespace
