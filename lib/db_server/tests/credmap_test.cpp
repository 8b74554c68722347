// Identity mapping at the edge of the wire: failures before a request (message 23, nothing
// sent), whole credentials the host does not take (12, silent), failures after a reply
// (message 25, nothing handed over) and returned file status without a local identity.
#include <dlfcn.h>

#include <cstring>

#include "acl_test_support.h"
#include "tbssvclib/tbs_msg.h"

// The remote-to-local ACL mapping, with one call of a chosen number failing, so that a reply
// can hold an ACL that cannot be mapped after others that could. Every other call goes to
// credmaplib.
namespace {
// g_failing_call picks which call of the override fails.
int g_failing_call = 0;  // 1-based; 0: none
// g_calls is counted only while a failure is armed, because the && stops before the increment when
// g_failing_call is 0.
int g_calls = 0;
}  // namespace

// Replaces the library function under the same name. When a failure is armed, the call whose count
// matches clears *out and returns TBS_ST_NOT_FOUND; every other call goes to the next definition.
extern "C" tbs_status_t credmap_sid_acl_remote_to_local(const char *host, int mode, tbs_sid_acl_h_t acl,
                                                        tbs_sid_acl_h_t *out) {
    using Operation = tbs_status_t (*)(const char *, int, tbs_sid_acl_h_t, tbs_sid_acl_h_t *);
    // The next definition is looked up once and kept in a static; RTLD_NEXT skips this override,
    // so the real mapping runs.
    static const auto real = reinterpret_cast<Operation>(dlsym(RTLD_NEXT, "credmap_sid_acl_remote_to_local"));
    // With g_failing_call set to 3, calls 1 and 2 pass through, call 3 fails, and later calls pass
    // through again while g_calls keeps counting.
    if (g_failing_call != 0 && ++g_calls == g_failing_call) {
        *out = nullptr;
        return TBS_ST_NOT_FOUND;
    }
    return real(host, mode, acl, out);
}

namespace {

using namespace acltest;
using dbtest::Messages;

// The expected texts are built with tbs_strerror, so they match whatever text the host gives for
// TBS_ST_NOT_FOUND.
const std::string kLocalFailure =
    "Unable to map the local credentials to the remote credentials: " + std::string(tbs_strerror(TBS_ST_NOT_FOUND));
const std::string kRemoteFailure =
    "Unable to map the remote credentials to the local credentials: " + std::string(tbs_strerror(TBS_ST_NOT_FOUND));

// Every search starts one past the last hit, so overlapping matches count too; the tests use this
// to see how often a failure was printed.
std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class Credmap : public AclStandinTest {
protected:
    // The counters are cleared before the base TearDown so an armed failure cannot carry over into
    // the next test.
    void TearDown() override {
        g_failing_call = 0;
        g_calls = 0;
        AclStandinTest::TearDown();
    }

    // A policy with ACLs for four kinds of object, each naming the local user.
    void four_kinds() {
        // One ACL granting 0x1 to the local user serves all four kinds. Having four entries lets a
        // test fail the third mapping while a fourth is still left.
        Acl acl{{user_id(kLocalUser), 0x1}};
        db_policy_acl_t entries[] = {{VOB_MTYPE_VOB, acl.handle},
                                     {VOB_MTYPE_FILE_ELEM, acl.handle},
                                     {DB_MTYPE_POLICY, acl.handle},
                                     {DB_MTYPE_ROLEMAP, acl.handle}};
        const db_policy_info_t acls{entries, 4};
        ASSERT_EQ(db_policy_set_info(dbh_, policy_, &acls, nullptr, nullptr), DB_OK);
        Rolemap bindings(policy_, {});
        const db_rolemap_info_t info{policy_, bindings.handle};
        ASSERT_EQ(db_rolemap_set_info(dbh_, rolemap_, &info, nullptr), DB_OK);
        element_ = create(VOB_MTYPE_FILE_ELEM, "element", rolemap_);
        // The calls are reset last, so the counts in a test cover only what follows this setup.
        control().reset_calls();
    }
};

TEST_F(Credmap, FileStatusOfACreationIsMappedOnlyWhenGiven) {
    // Any file-status mapping would fail now.
    credmap_test_fail("credmap_fstat_db_local_to_remote", nullptr, TBS_ST_NOT_FOUND);
    Messages messages;
    db_dbid_t object = 0;
    // Neither creation passes a file status, so the armed mapping failure is never reached and
    // both calls succeed silently.
    EXPECT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, "plain", 0, 0, nullptr, &object), DB_OK);
    EXPECT_EQ(db_obj_create_with_security(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, "secured", 0, 0, nullptr, rolemap_,
                                          &object),
              DB_OK);
    EXPECT_EQ(messages.err, "");

    tbs_fstat_db_t fstat{};
    fstat.owner = sid(kLocalUser);
    fstat.group = sid(kLocalGroup);
    control().reset_calls();
    // With a file status given, its mapping fails before any request: procedure 367 is never
    // called and the local-to-remote message is printed.
    EXPECT_EQ(db_obj_create_with_security(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, "refused", 0, 0, &fstat, rolemap_,
                                          &object),
              DB_ERROR);
    EXPECT_EQ(calls(367), 0u);
    EXPECT_EQ(messages.err.find(kLocalFailure) != std::string::npos, true) << messages.err;

    credmap_test_reset();
    // After the reset the owner maps, and the server sees the remote user.
    ASSERT_EQ(db_obj_create_with_security(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, "mapped", 0, 0, &fstat, rolemap_,
                                          &object),
              DB_OK);
    EXPECT_EQ(dbstandin::journal("create_owner"), kRemoteUser);
    EXPECT_EQ(text_of(fstat.owner), kLocalUser) << "the caller's record is not changed";
}

TEST_F(Credmap, WholeCredentialsAHostDoesNotTakeAreIncompatibleAndSendNothing) {
    govern_element();
    // Marking kHost as not taking whole credentials makes each whole form fail with
    // DB_INCOMPATIBLE before anything is sent, and nothing is printed.
    credmap_test_set_no_whole(kHost, 1);
    WholeCaller whole;
    const credutl_sid_credentials_t caller = sid_caller();
    Messages messages;
    control().reset_calls();

    tbs_boolean_t granted = 0;
    EXPECT_EQ(db_obj_check_permission_whole(dbh_, element_, 129, &whole.credentials, 0x1, &granted),
              DB_INCOMPATIBLE);
    tbs_acl_permission_set_t rights = 0;
    EXPECT_EQ(db_obj_get_permission_whole(dbh_, element_, &whole.credentials, &rights), DB_INCOMPATIBLE);
    db_dbid_t *list = nullptr;
    int count = 0;
    EXPECT_EQ(db_security_principal_get_policies_whole(dbh_, user_id(kLocalUser), &whole.credentials, 8192, 0, &list,
                                                       &count),
              DB_INCOMPATIBLE);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(calls(489) + calls(490) + calls(496), 0u);

    // The SID twin answers the same question.
    EXPECT_EQ(db_obj_check_permission(dbh_, element_, 129, &caller, 0x1, &granted), DB_OK);
    EXPECT_TRUE(granted);
}

TEST_F(Credmap, WholeFormProcedureTheServerLacksIsIncompatible) {
    govern_element();
    // This personality makes the server lack the whole-form procedure, which also comes back as
    // DB_INCOMPATIBLE, while the SID form still works.
    control().set_personality("db.older_server", "1");
    WholeCaller whole;
    tbs_boolean_t granted = 0;
    EXPECT_EQ(db_obj_check_permission_whole(dbh_, element_, 129, &whole.credentials, 0x1, &granted),
              DB_INCOMPATIBLE);
    const credutl_sid_credentials_t caller = sid_caller();
    EXPECT_EQ(db_obj_check_permission(dbh_, element_, 129, &caller, 0x1, &granted), DB_OK);
}

TEST_F(Credmap, PolicyWriteStopsAtTheFirstAclThatCannotBeMapped) {
    Acl mapped{{user_id(kLocalUser), 0x1}};
    Acl unmapped{{user_id(kUnmappedLocalUser), 0x1}};
    // The unmapped ACL is second, so mapping stops there. One message is printed, procedure 363 is
    // never called, and fits keeps its 99.
    db_policy_acl_t entries[] = {
        {VOB_MTYPE_VOB, mapped.handle}, {VOB_MTYPE_FILE_ELEM, unmapped.handle}, {DB_MTYPE_POLICY, mapped.handle}};
    const db_policy_info_t acls{entries, 3};
    Messages messages;
    tbs_boolean_t fits = 99;
    EXPECT_EQ(db_policy_set_info(dbh_, policy_, &acls, &fits, nullptr), DB_ERROR);
    EXPECT_EQ(occurrences(messages.err, kLocalFailure), 1u) << messages.err;
    EXPECT_EQ(calls(363), 0u);
    EXPECT_EQ(fits, 99);
    EXPECT_EQ(entries[0].acl, mapped.handle) << "the caller's entries are not changed";
}

TEST_F(Credmap, CredentialMappingFailuresSendNothing) {
    govern_element();
    // Mapping the caller's SID fails, so the permission check and the effective ACL query both
    // stop before sending, and the message is printed twice.
    credmap_test_fail("credmap_local_to_remote_sid", kHost, TBS_ST_NOT_FOUND);
    const credutl_sid_credentials_t caller = sid_caller();
    Messages messages;
    control().reset_calls();
    tbs_boolean_t granted = 0;
    EXPECT_EQ(db_obj_check_permission(dbh_, element_, 0, &caller, 0x1, &granted), DB_ERROR);
    const db_eacl_query_t question{const_cast<credutl_sid_credentials_t *>(&caller), nullptr, nullptr};
    db_policy_info_t acls{};
    db_rcursor_h_t cursor = 0;
    EXPECT_EQ(db_effective_acl_get_info(dbh_, element_, &cursor, &acls, -1, &question), DB_ERROR);
    EXPECT_EQ(occurrences(messages.err, kLocalFailure), 2u) << messages.err;
    EXPECT_EQ(calls(371) + calls(366), 0u);

    // A question without credentials maps nothing.
    const db_eacl_query_t no_caller{};
    EXPECT_EQ(db_effective_acl_get_info(dbh_, element_, &cursor, &acls, -1, &no_caller), DB_OK);
    db_effective_acl_free_data(dbh_, &acls);

    // The principal is mapped after the credentials, and stops the call the same way.
    credmap_test_reset();
    // Now the credentials map but the principal does not, and procedure 485 is still never called.
    credmap_test_fail("credmap_sid_acl_id_local_to_remote", kHost, TBS_ST_NOT_FOUND);
    db_dbid_t *list = nullptr;
    int count = 0;
    EXPECT_EQ(db_security_principal_get_rolemaps(dbh_, group_id(kLocalGroup), &caller, 8192, 0, &list, &count),
              DB_ERROR);
    EXPECT_EQ(calls(485), 0u);
}

TEST_F(Credmap, EffectiveAclReplyWithAnUnmappableAclHandsNothingOver) {
    four_kinds();
    // The third ACL mapping fails after procedure 366 has already replied, so the fourth entry is
    // never mapped and acls.entries stays null.
    g_failing_call = 3;
    Messages messages;
    db_policy_info_t acls{};
    db_rcursor_h_t cursor = 0;
    EXPECT_EQ(db_effective_acl_get_info(dbh_, element_, &cursor, &acls, -1, nullptr), DB_ERROR);
    EXPECT_EQ(g_calls, 3) << "the fourth entry is not mapped";
    EXPECT_EQ(occurrences(messages.err, kRemoteFailure), 1u) << messages.err;
    EXPECT_EQ(acls.entries, nullptr) << "nothing handed over";
    EXPECT_EQ(calls(366), 1u);

    // The same reply maps whole when every entry can be mapped.
    g_failing_call = 0;
    // With no failure armed, the same query returns all 4 entries, which then have to be freed.
    ASSERT_EQ(db_effective_acl_get_info(dbh_, element_, &cursor, &acls, -1, nullptr), DB_OK);
    EXPECT_EQ(acls.count, 4u);
    db_effective_acl_free_data(dbh_, &acls);
}

TEST_F(Credmap, AclEntriesWithoutLocalIdentityAreLeftOut) {
    // The server's ACL names a user that has no local form: mapping drops it and answers
    // 1033, which is taken like success.
    Acl acl{{user_id(kLocalUser), 0x1}, {group_id(kLocalGroup), 0x2}};
    db_policy_acl_t entry{VOB_MTYPE_FILE_ELEM, acl.handle};
    const db_policy_info_t acls{&entry, 1};
    ASSERT_EQ(db_policy_set_info(dbh_, policy_, &acls, nullptr, nullptr), DB_OK);
    write_rules(std::string(kHost) + " S-1-22-2 S-1-5-21-7-2\n");  // user 1000 no longer maps back

    Messages messages;
    db_policy_info_t read{};
    db_rcursor_h_t cursor = 0;
    // The read succeeds with one entry whose ACL now holds only the group's 0x2 right, and nothing
    // is printed.
    ASSERT_EQ(db_policy_get_info(dbh_, policy_, &cursor, &read, -1), DB_OK);
    ASSERT_EQ(read.count, 1u);
    ASSERT_NE(read.entries[0].acl, nullptr);
    Acl expected{{group_id(kLocalGroup), 0x2}};
    EXPECT_TRUE(tbs_sid_acl_cmp_acl(read.entries[0].acl, expected.handle));
    EXPECT_EQ(messages.err, "");
    // The entries filled by db_policy_get_info are released through db_policy_free_data.
    db_policy_free_data(dbh_, &read);
}

TEST_F(Credmap, RoleMapAndOwnerThatCannotBeMappedBackFailTheRead) {
    Rolemap bindings(policy_, {{"reader", group_id(kLocalGroup)}});
    const db_rolemap_info_t info{policy_, bindings.handle};
    ASSERT_EQ(db_rolemap_set_info(dbh_, rolemap_, &info, nullptr), DB_OK);
    const credutl_sid_credentials_t owner = sid_caller();
    ASSERT_EQ(db_vob_set_vob_owner(dbh_, &owner), DB_OK);
    // Both remote-to-local mappings fail, so the role map read and the owner read each fail, print
    // the remote message once and hand back nothing.
    credmap_test_fail("credmap_rolemap_remote_to_local", kHost, TBS_ST_NOT_FOUND);
    credmap_test_fail("credmap_remote_to_local_sid", kHost, TBS_ST_NOT_FOUND);

    Messages messages;
    db_rolemap_info_t read{};
    db_rcursor_h_t cursor = 0;
    EXPECT_EQ(db_rolemap_get_info(dbh_, rolemap_, &cursor, &read, -1), DB_ERROR);
    EXPECT_EQ(read.acl, nullptr);
    credutl_sid_credentials_t read_owner{};
    EXPECT_EQ(db_vob_get_vob_owner(dbh_, &read_owner), DB_ERROR);
    EXPECT_FALSE(credutl_sid_is_set(&read_owner.user)) << "nothing handed over";
    EXPECT_EQ(occurrences(messages.err, kRemoteFailure), 2u) << messages.err;
}

TEST_F(Credmap, FileStatusWithoutLocalOwnerComesBackAsNobody) {
    const db_dbid_t object = create(VOB_MTYPE_FILE_ELEM, "file");
    tbs_fstat_db_t fstat{};
    fstat.type = TBS_FTYPE_FILE;
    fstat.owner = sid(kLocalUser);
    fstat.group = sid(kLocalGroup);
    // A file status written with local SIDs reads back unchanged while the rules still map both of
    // them.
    ASSERT_EQ(db_obj_set_fstat_db(dbh_, object, &fstat), DB_OK);

    tbs_fstat_db_t read{};
    ASSERT_EQ(db_obj_get_fstat_db(dbh_, object, &read), DB_OK);
    EXPECT_EQ(text_of(read.owner), kLocalUser);
    EXPECT_EQ(text_of(read.group), kLocalGroup);

    // The server's owner no longer has a local form; its group still has.
    write_rules(std::string(kHost) + " S-1-22-2 S-1-5-21-7-2\n");
    // dbrpc traces at level 1 record the remote user whose mapping was missing.
    hvtest::Traces traces("dbrpc", 1);
    const credutl_sid_credentials_t caller = sid_caller();
    read = tbs_fstat_db_t{};
    // With no right asked, an owner that has no local form reads as CREDUTL_SID_NOBODY, while the
    // group maps as before.
    ASSERT_EQ(db_obj_get_fstat_db_cred(dbh_, object, 0, &caller, 0, &read), DB_OK) << "no right asked";
    EXPECT_EQ(text_of(read.owner), text_of(CREDUTL_SID_NOBODY));
    EXPECT_EQ(text_of(read.group), kLocalGroup);
    EXPECT_EQ(read.type, TBS_FTYPE_FILE);
    EXPECT_NE(traces.text.find(kRemoteUser), std::string::npos) << traces.text;
}

}  // namespace
