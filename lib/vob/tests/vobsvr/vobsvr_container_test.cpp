// The container calls of the VOB-server client: making a temporary container permanent in the
// current and the older form, and replacing a container.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hvtest/messages.h"
#include "kssvclib/credutl.h"
#include "kssvclib/ks_xdr.h"
#include "tbssvclib/tbs_acl.h"
#include "vob_standin_test.h"
#include "vobstorlib/vobsvr.h"

namespace {

namespace fs = std::filesystem;
using vobtest::VobStandinTest;

class VobServerContainers : public VobStandinTest {
protected:
    void SetUp() override {
        VobStandinTest::SetUp();
        // Creates a 5-byte temporary container, which make_permanent later reports as a size of 5.
        fs::create_directories(replica().stg + "/s/sdft/1");
        std::ofstream(replica().stg + "/s/sdft/1/tmp_1.1") << "12345";
        owner_.user = CREDUTL_SID_DONTCARE;
        owner_.group = CREDUTL_SID_DONTCARE;
    }
    tbs_status_t open(vobsvr_handle_t **handle) {
        return vobsvr_get_handle(host_.c_str(), replica().stg.c_str(), &replica().uuid, 1, handle);
    }
    tbs_status_t make_permanent(vobsvr_handle_t *handle, const char *permanent, int report_exists, int acl_enforced,
                                char (&result)[1024], ks_uint64_t *size = nullptr) {
        // Always moves s\sdft\1\tmp_1.1, with mode 0 and the NULL ACL item; only the target, the
        // two flags, the result buffer and size vary.
        return vobsvr_make_container_permanent(handle, "s\\sdft\\1\\tmp_1.1", permanent, report_exists, 0, 1024,
                                               acl_enforced, &owner_, 0, &vob_eacl_obj_mappable_t_NULL,
                                               sizeof result, result, size, nullptr);
    }

    credutl_sid_credentials_t owner_{};
};

TEST_F(VobServerContainers, MakePermanentRenamesTheTemporaryContainer) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(&handle), TBS_ST_OK);
    char result[1024] = "";
    ks_uint64_t size = 0;
    // The size is 5, the bytes written in SetUp, and the result holds the permanent pathname.
    ASSERT_EQ(make_permanent(handle, "s\\sdft\\1\\0-abc", 1, 0, result, &size), TBS_ST_OK);
    EXPECT_STREQ(result, "s\\sdft\\1\\0-abc");
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(fs::exists(replica().stg + "/s/sdft/1/tmp_1.1"));
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 1u);

    // A name that exists is refused without a message; a missing temporary one with it.
    std::ofstream(replica().stg + "/s/sdft/1/tmp_1.1") << "again";
    hvtest::Messages messages;
    // The existing target refuses the move quietly, and the temporary container stays.
    EXPECT_EQ(make_permanent(handle, "s\\sdft\\1\\0-abc", 1, 0, result), TBS_ST_EXISTS);
    EXPECT_EQ(messages.err, "");
    EXPECT_TRUE(fs::exists(replica().stg + "/s/sdft/1/tmp_1.1"));
    // A missing temporary container answers NOT_FOUND and logs "Make Container Permanent".
    EXPECT_EQ(vobsvr_make_container_permanent(handle, "s\\sdft\\1\\none", "s\\sdft\\1\\x", 1, 0, 1024, 0, &owner_, 0,
                                              &vob_eacl_obj_mappable_t_NULL, sizeof result, result, nullptr, nullptr),
              TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Make Container Permanent"), std::string::npos) << messages.err;
    // A 4-byte result buffer cannot hold s\sdft\1\0-def, so the call answers TBS_ST_NAME_TOO_LONG.
    char small[4] = "";
    std::ofstream(replica().stg + "/s/sdft/1/tmp_1.1") << "again";
    EXPECT_EQ(vobsvr_make_container_permanent(handle, "s\\sdft\\1\\tmp_1.1", "s\\sdft\\1\\0-def", 1, 0, 1024, 0,
                                              &owner_, 0, &vob_eacl_obj_mappable_t_NULL, sizeof small, small, nullptr,
                                              nullptr),
              TBS_ST_NAME_TOO_LONG);
    vobsvr_free_handle(handle);
}

TEST_F(VobServerContainers, AnOlderServerTakesTheOlderFormOnlyWithoutProtection) {
    // Set before open, which is where the handle records the server's version.
    control().set_personality("vobsvr.protocol", "4");
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(&handle), TBS_ST_OK);
    ASSERT_EQ(handle->server_version, 4);
    char result[1024] = "";
    // With acl_enforced set, the version-4 server is refused in the client, and the _v8 procedure
    // is never called.
    EXPECT_EQ(make_permanent(handle, "s\\sdft\\1\\0-abc", 1, 1, result), TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent_v8), 0u);
    // Without it, the older _v8 procedure does the move, and the current procedure stays uncalled.
    EXPECT_EQ(make_permanent(handle, "s\\sdft\\1\\0-abc", 1, 0, result), TBS_ST_OK);
    EXPECT_STREQ(result, "s\\sdft\\1\\0-abc");
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent_v8), 1u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_make_container_permanent), 0u);
    vobsvr_free_handle(handle);
}

TEST_F(VobServerContainers, ReplaceRemovesTheContainerAndKeepsItsReplacement) {
    std::ofstream(replica().stg + "/s/sdft/1/new") << "new";
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(&handle), TBS_ST_OK);
    // The first path is removed and the second is kept under its own name.
    EXPECT_EQ(vobsvr_replace_container(handle, "s\\sdft\\1\\tmp_1.1", "s\\sdft\\1\\new"), TBS_ST_OK);
    EXPECT_FALSE(fs::exists(replica().stg + "/s/sdft/1/tmp_1.1"));
    EXPECT_TRUE(fs::exists(replica().stg + "/s/sdft/1/new"));
    hvtest::Messages messages;
    // When the replacement is missing, the call answers NOT_FOUND with a message and removes
    // nothing.
    EXPECT_EQ(vobsvr_replace_container(handle, "s\\sdft\\1\\new", "s\\sdft\\1\\gone"), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Replace Container"), std::string::npos) << messages.err;
    EXPECT_TRUE(fs::exists(replica().stg + "/s/sdft/1/new")) << "kept while its replacement is missing";
    vobsvr_free_handle(handle);
}

// The ACL item travels as kind, SID-ACL handle (0xffffffff for none) and rights, after the
// owner and the mode, and decodes back.
TEST(VobServerRecords, TheAclOfAMakePermanentRequestTravelsAfterTheMode) {
    tbs_sid_acl_h_t empty = nullptr;
    ASSERT_EQ(tbs_sid_acl_create(&empty), TBS_ST_OK);
    // Encodes once with no SID-ACL handle and once with an empty one, to tell the two apart on the
    // wire.
    for (tbs_sid_acl_h_t acl : {static_cast<tbs_sid_acl_h_t>(nullptr), empty}) {
        vobsvr_make_container_permanent_req_t request{};
        request.tmp_pathname = const_cast<char *>("s\\sdft\\tmp_1.1");
        request.permanent_pathname = const_cast<char *>("s\\sdft\\0-x");
        request.result_capacity = 1024;
        request.mode = 0400;
        // The initializer order is kind, SID-ACL handle, rights.
        request.acl = {5, acl, 0x4000};
        char bytes[2048];
        XDR *xdrs = ks_xdr_new();
        ks_xdrmem_create(xdrs, bytes, sizeof bytes, KS_XDR_ENCODE);
        ASSERT_TRUE(xdr_vobsvr_make_container_permanent_req_t(xdrs, &request));
        const u_int length = ks_xdr_getpos(xdrs);
        ks_xdr_destroy(xdrs);
        // word(n) reads the n-th 4-byte big-endian word counted back from the end of the encoding.
        const auto word = [&](u_int from_end) {
            const auto *at = reinterpret_cast<const unsigned char *>(bytes) + length - 4 * from_end;
            return (u_int{at[0]} << 24) | (u_int{at[1]} << 16) | (u_int{at[2]} << 8) | at[3];
        };
        EXPECT_EQ(word(1), 0x4000u);
        // A null handle encodes as 0xffffffff and an empty one as its count, 0.
        EXPECT_EQ(word(2), acl == nullptr ? 0xffffffffu : 0u) << "the handle's count";
        EXPECT_EQ(word(3), 5u);
        // The mode is the word just before the ACL item, so the item is the last thing the request
        // encodes.
        EXPECT_EQ(word(4), 0400u);

        vobsvr_make_container_permanent_req_t decoded{};
        ks_xdrmem_create(xdrs, bytes, length, KS_XDR_DECODE);
        ASSERT_TRUE(xdr_vobsvr_make_container_permanent_req_t(xdrs, &decoded));
        ks_xdr_destroy(xdrs);
        EXPECT_STREQ(decoded.permanent_pathname, "s\\sdft\\0-x");
        EXPECT_EQ(decoded.acl.kind, 5u);
        // Null stays null after decoding, and an empty ACL comes back as a handle.
        EXPECT_EQ(decoded.acl.acl == nullptr, acl == nullptr);
        EXPECT_EQ(decoded.acl.rights, 0x4000u);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_vobsvr_make_container_permanent_req_t), &decoded);
        // The XDR is deleted within each pass, since each pass makes a new one.
        ks_xdr_delete(xdrs);
    }
    tbs_sid_acl_free(empty);
}

}  // namespace
