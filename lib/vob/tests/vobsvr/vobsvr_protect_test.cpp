// The protection calls of the VOB-server client: one container, a list of containers, and
// the file-system ACL test of a pool, against the stand-in; the list records' limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/ks_xdr.h"
#include "vobstorlib/vobsvr.h"
#include "vobsvr_storage_fixture.h"

namespace {

class VobServerProtect : public vobtest::VobServerStorage {
protected:
    std::map<std::string, std::string> switches() const override {
        return {{"vobsvr.fs_acls_refuse", "c\\cdft:1063"}};
    }
    std::vector<std::string> files() const override { return {"a", "c"}; }
};

// One container: the mode lands on the file, and a missing one gives NO_SUCH_FILE and a message
// naming the operation.
TEST_F(VobServerProtect, OneContainerTakesTheModeAndAMissingOneIsReported) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    EXPECT_EQ(vobsvr_protect_container(handle, "s\\sdft\\1\\a", &owner_, 0440, &acl_), TBS_ST_OK);
    // mode_of gives the low twelve permission bits, so 0440 means the server changed the 0644
    // given at set-up.
    EXPECT_EQ(mode_of("a"), 0440u);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container), 1u);

    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_protect_container(handle, "s\\sdft\\1\\gone", &owner_, 0440, &acl_), TBS_ST_NO_SUCH_FILE);
    EXPECT_NE(messages.err.find("Protect Container"), std::string::npos) << messages.err;
    vobsvr_free_handle(handle);
}

// With the server at protocol 4, a call that carries an ACL is refused on the client with
// VERSION_MISMATCH and neither procedure is sent; without an ACL it goes out as the v8 form.
TEST_F(VobServerProtect, AnOlderServerTakesTheOlderFormOnlyWithoutAnAcl) {
    control().set_personality("vobsvr.protocol", "4");
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    EXPECT_EQ(vobsvr_protect_container(handle, "s\\sdft\\1\\a", &owner_, 0440, &acl_), TBS_ST_VERSION_MISMATCH);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_v8) + vobsvr_calls(VOBSVR_PROC_protect_container), 0u);
    // The refused call left the set-up mode of a as it was.
    EXPECT_EQ(mode_of("a"), 0644u);
    EXPECT_EQ(vobsvr_protect_container(handle, "s\\sdft\\1\\a", &owner_, 0400, &vob_eacl_obj_mappable_t_NULL),
              TBS_ST_OK);
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_v8), 1u);
    EXPECT_EQ(mode_of("a"), 0400u);
    vobsvr_free_handle(handle);
}

// The server stops at the first container it cannot protect and names it; those before it
// are protected, those after it are not.
TEST_F(VobServerProtect, AListStopsAtTheFirstMissingContainer) {
    // b is missing, so the server stops there: index names its position and the later c keeps mode
    // 0644.
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    const char *all[] = {"s\\sdft\\1\\a", "s\\sdft\\1\\b", "s\\sdft\\1\\c"};
    int index = -1;
    hvtest::Messages messages;
    EXPECT_EQ(vobsvr_protect_container_list(handle, 3, all, &owner_, 0440, &acl_, &index), TBS_ST_NO_SUCH_FILE);
    // Index 1 is the second path, b, counted from zero.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(mode_of("a"), 0440u);
    EXPECT_EQ(mode_of("c"), 0644u);
    EXPECT_NE(messages.err.find("Protect Container"), std::string::npos) << messages.err;

    const char *present[] = {"s\\sdft\\1\\a", "s\\sdft\\1\\c"};
    EXPECT_EQ(vobsvr_protect_container_list(handle, 2, present, &owner_, 0400, &acl_, &index), TBS_ST_OK);
    // With every path protected the index equals the count, 2.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(mode_of("c"), 0400u);
    // One list call for each of the two lists above.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_protect_container_list), 2u);

    // More than a request holds does not encode: the call fails as a transport failure.
    std::vector<const char *> many(VOBSVR_PROTECT_LIST_MAX + 1, "s\\sdft\\1\\a");
    // One path more than VOBSVR_PROTECT_LIST_MAX fails to encode on the client, so the call never
    // reaches the server.
    EXPECT_EQ(vobsvr_protect_container_list(handle, static_cast<u_int>(many.size()), many.data(), &owner_, 0400,
                                            &acl_, &index),
              TBS_ST_COMM_FAILURE);
    // a keeps the 0400 set by the successful list before it.
    EXPECT_EQ(mode_of("a"), 0400u) << "the refused list changed nothing";
    vobsvr_free_handle(handle);
}

// Per pool: s\sdft passes, c\cdft is answered but its ACL check reports NO_PERMISSION through
// fs_status, and c\none fails the call itself.
TEST_F(VobServerProtect, OnePoolsFileSystemAclsRefuse) {
    vobsvr_handle_t *handle = nullptr;
    ASSERT_EQ(open(1, &handle), TBS_ST_OK);
    struct Case {
        const char *pool;
        tbs_status_t call;
        tbs_status_t fs_status;
    };
    const Case cases[] = {
        {"s\\sdft", TBS_ST_OK, TBS_ST_OK},
        {"c\\cdft", TBS_ST_OK, TBS_ST_NO_PERMISSION},
        {"c\\none", TBS_ST_NO_SUCH_FILE, -1},
    };
    for (const Case &test : cases) {
        // -1 is a sentinel: it stays when the call does not set fs_status, as in the c\none case.
        tbs_status_t fs_status = -1;
        EXPECT_EQ(vobsvr_check_fs_acls(handle, test.pool, &acl_, &fs_status), test.call) << test.pool;
        EXPECT_EQ(fs_status, test.fs_status) << test.pool;
    }
    // All three checks reached the server, the failing one included.
    EXPECT_EQ(vobsvr_calls(VOBSVR_PROC_check_fs_acls), 3u);
    vobsvr_free_handle(handle);
}

// A list request encodes up to its limit and no further; a reply carries its index whatever
// its status.
TEST(VobServerRecords, ListRequestLimitAndReplyIndex) {
    // Both encodings and the reply round trip share this buffer and one XDR object, which is
    // destroyed after each stream and deleted at the end.
    char bytes[16384];
    XDR *xdrs = ks_xdr_new();
    // paths holds VOBSVR_PROTECT_LIST_MAX + 1 entries, so both counts below point to enough
    // pathnames.
    std::vector<char *> paths(VOBSVR_PROTECT_LIST_MAX + 1, const_cast<char *>("s\\sdft\\1\\a"));
    for (const u_int count : {u_int{VOBSVR_PROTECT_LIST_MAX}, u_int{VOBSVR_PROTECT_LIST_MAX + 1}}) {
        vobsvr_protect_container_list_req_t request{};
        request.pathnames = {count, paths.data()};
        ks_xdrmem_create(xdrs, bytes, sizeof bytes, KS_XDR_ENCODE);
        // Encoding succeeds at the limit and fails one past it.
        EXPECT_EQ(xdr_vobsvr_protect_container_list_req_t(xdrs, &request) != 0, count <= VOBSVR_PROTECT_LIST_MAX)
            << count;
        ks_xdr_destroy(xdrs);
    }
    // The index must survive encoding whether the status is zero or not.
    for (const int status : {0, 1052}) {
        vobsvr_protect_container_list_reply_t reply{};
        reply.hdr.status = status;
        reply.index = 7;
        ks_xdrmem_create(xdrs, bytes, sizeof bytes, KS_XDR_ENCODE);
        ASSERT_TRUE(xdr_vobsvr_protect_container_list_reply_t(xdrs, &reply));
        // Decoding reads only the bytes the encoding wrote.
        const u_int length = ks_xdr_getpos(xdrs);
        ks_xdr_destroy(xdrs);
        vobsvr_protect_container_list_reply_t decoded{};
        ks_xdrmem_create(xdrs, bytes, length, KS_XDR_DECODE);
        ASSERT_TRUE(xdr_vobsvr_protect_container_list_reply_t(xdrs, &decoded));
        ks_xdr_destroy(xdrs);
        EXPECT_EQ(decoded.index, 7) << status;
    }
    ks_xdr_delete(xdrs);
}

}  // namespace
