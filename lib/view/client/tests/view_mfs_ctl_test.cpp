// Control operations of the stand-in driver: invalidation blocks, tags and the current view,
// caches, audit, statistics, credentials, and interrupted calls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hvtest/fresh_home.h"
#include "hvtest/id_text.h"
#include "hvtest/messages.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_vstat.h"
#include "vvfsclilib/vvfs_standin.h"
#include "vvfsclilib/vvfs_view.h"

namespace {

// Parsed by uuid(); it equals the uuid in the tag line written in SetUp, so results tied to the
// view "mine" carry it.
constexpr const char *kViewUuid = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char *kReplica = "7e1d2c3b-4a59-4687-9a0b-1c2d3e4f5a6b";
// Used only as the VOB oid field of the mount line in the credential-map test.
constexpr const char *kVobOid = "0f3a6c1e-2b4d-4e5f-8a9b-1c2d3e4f5a6b";

using hvtest::text;

// The registered view "mine" of the stand-in driver, on host hvhost2 (not of another kind).
class DriverControl : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        vvfs_standin_reset();
        write_file("config/host", "vvfs_ws_flags=0\n");
        write_file("locd/hosts", "host=hvhost2 os=Linux registry=hvhost2 reachable=1 broker=1\n");
        // Tag line fields, tab-separated: tag, global path, host, local path, view uuid.
        write_file("vvfs/tags", std::string("mine\t/net/stg/mine.vws\thvhost2\t/stg/mine.vws\t") + kViewUuid + "\n");
        write_file("vvfs/view/mine/file.c", "text");
    }
    void TearDown() override {
        vvfs_standin_reset();
        // view_set_current_view sets this variable in the process environment, so it is removed to
        // keep it out of later tests.
        unsetenv("HELVANE_ROOT");
        FreshHome::TearDown();
    }
    // Splits a home file into lines with the newline characters removed; a missing or empty file
    // gives no lines.
    std::vector<std::string> lines(const std::string &name) {
        std::vector<std::string> out;
        std::istringstream in(read_file(name));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    static tbs_uuid_t uuid(const char *value) {
        tbs_uuid_t out{};
        // A failed parse is recorded as a test failure, but the all-zero uuid is still returned.
        EXPECT_EQ(tbs_str_to_uuid(value, &out), TBS_ST_OK);
        return out;
    }
    static ks_sockaddr_storage_t ipv4(const char *address, uint16_t port) {
        ks_sockaddr_storage_t out{};
        out.in.sin_family = AF_INET;
        // The port is stored in network byte order, as sockaddr_in requires.
        out.in.sin_port = htons(port);
        inet_pton(AF_INET, address, &out.in.sin_addr);
        return out;
    }
};

TEST_F(DriverControl, InvalidationsSendTheModeAndTargetOfEachOperation) {
    const tbs_uuid_t replica = uuid(kReplica);
    tbs_oid_t oid{};
    oid.bytes[0] = 0x42;
    const std::string zero_uuid = text(TBS_UUID_NULL);
    const std::string zero_oid = text(TBS_OID_NULL);
    const std::string oid_text = text(oid);
    // The starting value -1 is one no call returns, so the check after the loop shows the calls
    // wrote 0.
    int snapshot = -1;
    // Every call runs while the array is being initialized, in array order, so the recorded lines
    // follow this order. The line field is only a prefix of the record.
    const struct {
        const char *name;
        tbs_status_t status;
        std::string line;  // mode, target, uuid, oid, name
    } cases[] = {
        {"name_oid", view_inval_name_oid("mine", &replica, &oid, "leaf.c", 0, &snapshot),
         "1\t1\t" + std::string(kReplica) + "\t" + oid_text + "\tleaf.c"},
        {"name", view_inval_name("mine", &replica, &oid, "leaf.c", 1, &snapshot),
         "2\t1\t" + std::string(kReplica) + "\t" + oid_text + "\tleaf.c"},
        {"view", view_inval_view("mine", 0, &snapshot), "2\t3\t" + zero_uuid + "\t" + zero_oid + "\t"},
        {"vob", view_mfs_inval_vob("mine", &replica, 0), "2\t4\t" + std::string(kReplica) + "\t" + zero_oid + "\t"},
        {"obj 14", view_inval_obj("mine", &replica, &oid, 14, 0, &snapshot),
         "2\t5\t" + std::string(kReplica) + "\t" + oid_text + "\t"},
        {"obj 130", view_inval_obj("mine", &replica, &oid, 130, 0, &snapshot),
         "2\t7\t" + std::string(kReplica) + "\t" + oid_text + "\t"},
        {"obj 131", view_inval_obj("mine", &replica, &oid, 131, 0, &snapshot),
         "2\t6\t" + std::string(kReplica) + "\t" + oid_text + "\t"},
        {"obj other", view_inval_obj("mine", &replica, &oid, 3, 0, &snapshot),
         "2\t2\t" + std::string(kReplica) + "\t" + oid_text + "\t"},
        {"obj_oid", view_mfs_inval_obj_oid("mine", &replica, &oid, 0),
         "1\t2\t" + std::string(kReplica) + "\t" + oid_text + "\t"},
    };
    // By this point all nine calls have already run, during array initialization.
    const std::vector<std::string> recorded = lines("vvfs/invalidations");
    ASSERT_EQ(recorded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].status, TBS_ST_OK);
        // rfind with position 0 checks that the line starts with the expected fields. The added
        // tab requires a further field after them.
        EXPECT_EQ(recorded[i].rfind(cases[i].line + "\t", 0), 0u) << recorded[i];
        EXPECT_NE(recorded[i].find("mine"), std::string::npos) << "sent on the view's root";
    }
    EXPECT_EQ(snapshot, 0);

    // Attributes of a pathname: mode 3 and nothing else.
    const std::string file = path("vvfs/view/mine/file.c");
    // A pathname invalidation records mode 3 and target 0, null ids, an empty name, and then the
    // path as a sixth field.
    EXPECT_EQ(view_invalidate_vvfs_cached_attributes(file.c_str()), TBS_ST_OK);
    EXPECT_EQ(lines("vvfs/invalidations").back(), "3\t0\t" + zero_uuid + "\t" + zero_oid + "\t\t" + file);
    // A null pathname fails with TBS_ST_FAILED.
    EXPECT_EQ(view_invalidate_vvfs_cached_attributes(nullptr), TBS_ST_FAILED);
    // Ten calls reach the driver: the nine cases and one pathname. The null pathname adds none.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_INVALIDATE), std::size(cases) + 1);

    // Driver only: no fallback, the driver's failure.
    write_file("config/host", "vvfs_ws_flags=2\n");
    // Arguments: operation, errno, status and count. Here the next call fails once with the status
    // and no errno.
    vvfs_standin_fail(VVFS_OP_INVALIDATE, 0, TBS_ST_NO_PERMISSION, 1);
    EXPECT_EQ(view_inval_view("mine", 0, &snapshot), TBS_ST_NO_PERMISSION);
}

TEST_F(DriverControl, TagRegistrationTriesEachAddressUntilOneIsDelivered) {
    const tbs_uuid_t view = uuid(kViewUuid);
    const ks_sockaddr_storage_t addrs[] = {ipv4("127.0.0.1", 371), ipv4("127.0.0.2", 372)};
    // count chooses how many of the two addresses are passed; the list points at addrs.
    const auto register_tag = [&](uint32_t count) {
        const view_mfs_addr_list_t list{count, addrs};
        return view_mfs_register_tag("added", "/net/stg/added.vws", "hvhost2", "/stg/added.vws", &view, &list, 0);
    };
    // An empty address list succeeds without any call to the driver.
    EXPECT_EQ(register_tag(0), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 0u);

    // The IPv4-mapped form goes first and is accepted.
    EXPECT_EQ(register_tag(2), TBS_ST_OK);
    // Only one record is written, because the first form tried is accepted.
    EXPECT_EQ(lines("vvfs/registered"), std::vector<std::string>{"added\t23\t371\t1"});
    EXPECT_EQ(lines("vvfs/tags").back().rfind("added\t/net/stg/added.vws\thvhost2\t/stg/added.vws\t", 0), 0u);

    // A status ends the loop with it; an undelivered call makes the plain address be tried.
    vvfs_standin_reset();
    // A status from the driver ends the loop at once: one call, and that status is returned.
    vvfs_standin_fail(VVFS_OP_REGISTER_TAG, 0, TBS_ST_NO_PERMISSION, 1);
    EXPECT_EQ(register_tag(2), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 1u);
    // EIO once: the first address's IPv4-mapped form is not delivered, and its plain form is. That
    // makes two calls, for a total of 3, and the record now carries 2 where the accepted mapped
    // form carried 23.
    vvfs_standin_fail(VVFS_OP_REGISTER_TAG, EIO, TBS_ST_OK, 1);
    EXPECT_EQ(register_tag(2), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 3u);
    EXPECT_EQ(lines("vvfs/registered").back(), "added\t2\t371\t1");
    // Nothing delivered at any address: the last failure.
    vvfs_standin_fail(VVFS_OP_REGISTER_TAG, EIO, TBS_ST_OK, -1);
    // When nothing is delivered, the errno of the last failure is returned as a status.
    EXPECT_EQ(register_tag(2), tbs_errno2status(EIO));
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 7u);
    // The reset clears the endless failure and the counts before the extended form is tried.
    vvfs_standin_reset();

    // The extended form carries the additional pathname.
    const view_mfs_addr_list_t list{1, addrs};
    EXPECT_EQ(view_mfs_register_tag_ex("more", "/net/stg/more.vws", "hvhost2", "/stg/more.vws", "/net/extra", &view,
                                       &list, 0),
              TBS_ST_OK);
    // The extended form is counted under its own operation.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG_EX), 1u);
    // An unknown host is refused before anything is sent.
    EXPECT_NE(view_mfs_register_tag("x", "/s", "nohost", "/s", &view, &list, 0), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_REGISTER_TAG), 0u);
}

TEST_F(DriverControl, TagOperationsAnswerNotFoundForUnknownTags) {
    int id = 0;
    // A registered tag that was never exported still answers not found.
    EXPECT_EQ(view_mfs_get_tag_exportid("mine", 0, &id), TBS_ST_NOT_FOUND) << "not exported";
    EXPECT_EQ(view_mfs_export_tag("mine", 17, 0), TBS_ST_OK);
    EXPECT_EQ(view_mfs_get_tag_exportid("mine", 0, &id), TBS_ST_OK);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(view_mfs_unexport_tag("mine", 0), TBS_ST_OK);
    EXPECT_EQ(view_mfs_get_tag_exportid("mine", 0, &id), TBS_ST_NOT_FOUND);
    // All four calls in the braced list run before the loop checks their results.
    for (const auto &status : {view_mfs_unregister_tag("nope", 0), view_mfs_export_tag("nope", 1, 0),
                               view_mfs_unexport_tag("nope", 0), view_mfs_get_tag_exportid("nope", 0, &id)}) {
        EXPECT_EQ(status, TBS_ST_NOT_FOUND);
    }
    // After the unregister with 1 the tag is gone, so the next unregister does not find it.
    EXPECT_EQ(view_mfs_unregister_tag("mine", 1), TBS_ST_OK);
    EXPECT_EQ(view_mfs_unregister_tag("mine", 0), TBS_ST_NOT_FOUND);
    // The tag file is replaced with a single entry; unregistering all tags leaves it empty.
    write_file("vvfs/tags", "a\t/s\th\t/s\t" + std::string(kViewUuid) + "\n");
    EXPECT_EQ(view_mfs_unregister_alltags(), TBS_ST_OK);
    EXPECT_EQ(read_file("vvfs/tags"), "");
}

TEST_F(DriverControl, TheCurrentViewSetsAndRemovesTheRootVariable) {
    hvtest::Messages messages;
    ASSERT_EQ(view_set_current_view("mine"), TBS_ST_OK);
    ASSERT_NE(std::getenv("HELVANE_ROOT"), nullptr);
    // The root variable is the view root with "\\mine" appended.
    EXPECT_EQ(std::string(std::getenv("HELVANE_ROOT")), path("vvfs/view") + "\\mine");
    char tag[16] = "";
    // Only the tag is requested; the other outputs are passed as null with zero size.
    EXPECT_EQ(view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), TBS_ST_OK);
    EXPECT_STREQ(tag, "mine");
    // A null tag unsets the current view and removes the variable.
    EXPECT_EQ(view_set_current_view_chdir(nullptr), TBS_ST_OK);
    EXPECT_EQ(std::getenv("HELVANE_ROOT"), nullptr);
    EXPECT_EQ(messages.err, "");

    // An unknown tag fails, reports an error naming it, and leaves the variable unset.
    EXPECT_EQ(view_set_current_view("nope"), TBS_ST_NOT_FOUND);
    EXPECT_NE(messages.err.find("Couldn't set view tag nope: "), std::string::npos) << messages.err;
    EXPECT_EQ(std::getenv("HELVANE_ROOT"), nullptr);
    // The unset itself can fail; it returns the driver's status with its own message.
    vvfs_standin_fail(VVFS_OP_SET_CURRENT_VIEW, 0, TBS_ST_NO_PERMISSION, 1);
    EXPECT_EQ(view_set_current_view(nullptr), TBS_ST_NO_PERMISSION);
    EXPECT_NE(messages.err.find("Couldn't unset view: "), std::string::npos) << messages.err;
}

// An interruption is sent again a hundred times, not forever.
TEST_F(DriverControl, AnEndlesslyInterruptedCallGivesUp) {
    // 100 interruptions then success: 101 calls in all, and OK is returned.
    vvfs_standin_fail(VVFS_OP_FLUSH, EINTR, TBS_ST_OK, 100);
    EXPECT_EQ(view_mfs_flush_mnode(), TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_FLUSH), 101u);

    vvfs_standin_reset();
    // With endless interruptions the call gives up after 101 tries and returns the EINTR status.
    // Both the flush and audit start paths do this, and each names its own command in the message.
    vvfs_standin_fail(VVFS_OP_FLUSH, EINTR, TBS_ST_OK, -1);
    vvfs_standin_fail(VVFS_OP_AUDIT_START, EINTR, TBS_ST_OK, -1);
    hvtest::Messages messages;
    EXPECT_EQ(view_mfs_flush_mnode(), tbs_errno2status(EINTR));
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_FLUSH), 101u);
    EXPECT_NE(messages.err.find("vvfs_mcb_cmd"), std::string::npos) << messages.err;
    EXPECT_EQ(view_audit_start(path("audit.log").c_str(), 0), tbs_errno2status(EINTR));
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_AUDIT_START), 101u);
    EXPECT_NE(messages.err.find("vvfs_cmd"), std::string::npos) << messages.err;
}

TEST_F(DriverControl, CacheSizesAndStates) {
    int states[VIEW_MFS_CACHE_STATES] = {};
    // Every state reads 1 before any change.
    ASSERT_EQ(view_mfs_get_cache_states(states), TBS_ST_OK);
    for (const int state : states) EXPECT_EQ(state, 1);
    // Entries 2 and 1 are taken as given. Entries 0 and 7 leave their slots at 1, giving
    // {2,1,2,1,1,2}.
    const int change[VIEW_MFS_CACHE_STATES] = {2, 0, 2, 1, 7, 2};
    ASSERT_EQ(view_mfs_set_cache_states(change), TBS_ST_OK);
    ASSERT_EQ(view_mfs_get_cache_states(states), TBS_ST_OK);
    EXPECT_EQ(std::vector<int>(states, states + 6), (std::vector<int>{2, 1, 2, 1, 1, 2}));

    int32_t tunables[24] = {};
    ASSERT_EQ(view_mfs_get_cache_defaults(tunables), TBS_ST_OK);
    EXPECT_EQ(tunables[0], 7);
    EXPECT_EQ(tunables[2], 400);  // slot 0 at the default scale 4
    // Setting slot 2 (mask bit 0x4) flushes first.
    int32_t set[24] = {};
    // Layout: set[1] is a mask with bit 1<<k for slot k, and slot k's value sits at index k+2.
    // Here bit 0x4 selects slot 2, whose value is at set[4].
    set[1] = 0x4;
    set[4] = 12345;
    ASSERT_EQ(view_mfs_set_cache_sizes(set), TBS_ST_OK);
    // Setting slot 2 wrote one flush record before the sizes.
    EXPECT_EQ(read_file("vvfs/flushes"), "2\n");
    int32_t got[24] = {};
    ASSERT_EQ(view_mfs_get_cache_sizes(got), TBS_ST_OK);
    EXPECT_EQ(got[4], 12345);
    // Slot 0 (index 2) was not in the mask, so it keeps its default of 400.
    EXPECT_EQ(got[2], 400);
    // Slot 16 only (mask bit 0x10000): no flush.
    set[1] = 0x10000;
    // Bit 0x10000 is slot 16, whose value is at index 18.
    set[18] = 5;
    ASSERT_EQ(view_mfs_set_cache_sizes(set), TBS_ST_OK);
    EXPECT_EQ(read_file("vvfs/flushes"), "2\n");
    vvfs_standin_fail(VVFS_OP_FLUSH, 0, TBS_ST_NO_PERMISSION, 1);
    // Mask 0x8 selects slot 3, which needs a flush. The flush fails once, so the set is never sent
    // and the count stays at the two earlier sets.
    set[1] = 0x8;
    EXPECT_EQ(view_mfs_set_cache_sizes(set), TBS_ST_NO_PERMISSION);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_SET_CACHE_SIZES), 2u) << "a failed flush ends it";
    EXPECT_EQ(view_mfs_flush_mnode(), TBS_ST_OK);
    EXPECT_EQ(view_invalidate_cache_bhandle(), TBS_ST_OK);
}

TEST_F(DriverControl, AuditStatisticsAndObjects) {
    // A null log path is refused before any driver call.
    EXPECT_EQ(view_audit_start(nullptr, 0), TBS_ST_INVALID_ARG);
    const std::string log = path("audit.log");
    ASSERT_EQ(view_audit_start(log.c_str(), 3), TBS_ST_OK);
    EXPECT_EQ(view_audit_set_flags(5), TBS_ST_OK);
    EXPECT_EQ(view_audit_marker(9), TBS_ST_OK);
    uint32_t handle[2] = {};
    char name[256] = "";
    unsigned int flags = 0;
    ASSERT_EQ(view_audit_get_state(handle, name, sizeof name, &flags), TBS_ST_OK);
    EXPECT_NE(std::string(name).find("audit.log"), std::string::npos) << name;
    EXPECT_EQ(flags, 5u);
    const view_bhandle_t build{4, 2};
    EXPECT_EQ(view_audit_set_bhandle(handle, &build), TBS_ST_OK);
    EXPECT_EQ(view_audit_sync(), TBS_ST_OK);
    EXPECT_EQ(view_audit_stop(), TBS_ST_OK);
    // Once auditing has stopped there is nothing to sync, so the call answers not found.
    EXPECT_EQ(view_audit_sync(), TBS_ST_NOT_FOUND);
    char small[4];
    ASSERT_EQ(view_audit_start(log.c_str(), 0), TBS_ST_OK);
    // A 4-byte buffer cannot hold the log name, so the call fails with TBS_ST_NAME_TOO_LONG. Null
    // handle and flags are allowed.
    EXPECT_EQ(view_audit_get_state(nullptr, small, sizeof small, nullptr), TBS_ST_NAME_TOO_LONG);

    uint32_t first[51] = {};
    uint32_t second[32] = {};
    ASSERT_EQ(view_mfs_get_statistics(1, first, second), TBS_ST_OK);
    EXPECT_EQ(first[50], 51u);
    EXPECT_EQ(second[0], 100u);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_CLEAR_STATISTICS), 1u);
    // The next read shows the cleared counter; a null second array is accepted.
    ASSERT_EQ(view_mfs_get_statistics(0, first, nullptr), TBS_ST_OK);
    EXPECT_EQ(first[50], 0u) << "cleared";
    vvfs_view_statistics_t view{};
    EXPECT_EQ(view_vvfs_get_view_statistics("mine", &view), TBS_ST_OK);
    EXPECT_EQ(view.counters[1], 2u);
    // An unknown view tag gives not found.
    EXPECT_EQ(view_vvfs_get_view_statistics("nope", &view), TBS_ST_NOT_FOUND);

    const std::string file = path("vvfs/view/mine/file.c");
    view_fhandle_t fhandle{};
    ASSERT_EQ(view_get_fhandle(file.c_str(), 0, &fhandle), TBS_ST_OK);
    // The file handle carries the uuid of the view from the tag file, plus words that are not both
    // zero.
    EXPECT_EQ(text(fhandle.uuid), kViewUuid);
    EXPECT_NE(fhandle.words[0] | fhandle.words[1], 0u);
    // The lget form on a missing file answers no such file.
    EXPECT_EQ(view_lget_fhandle((file + ".missing").c_str(), 1, &fhandle), TBS_ST_NO_SUCH_FILE);
    // Not in a view: the driverless lookup answers instead, and knows no snapshot view yet.
    EXPECT_EQ(view_get_fhandle(path("config/host").c_str(), 0, &fhandle), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(view_mfs_change_mtype(file.c_str(), VOB_MTYPE_VERSION, 0), TBS_ST_OK);
    EXPECT_EQ(view_mfs_set_audited_obj(file.c_str(), 1), TBS_ST_OK);
    // No driver: the driverless lookup, which knows no snapshot view yet.
    write_file("config/host", "vvfs_ws_flags=1\n");
    EXPECT_EQ(view_get_fhandle(file.c_str(), 0, &fhandle), TBS_ST_NOT_APPLICABLE);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_FHANDLE), 3u);
}

TEST_F(DriverControl, NoDriverModeAsksNothingOfTheDriver) {
    write_file("config/host", "vvfs_ws_flags=1\n");
    char tag[16];
    // Without the driver, view info is not applicable, and credential registration succeeds.
    EXPECT_EQ(view_cdview_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr),
              TBS_ST_NOT_APPLICABLE);
    const credutl_sid_t user = {};
    EXPECT_EQ(view_vvfs_register_user_cred("hvhost2", &user, 0), TBS_ST_OK);
    EXPECT_EQ(view_vvfs_register_all_logon_credentials("hvhost2"), TBS_ST_OK);
    // The sum shows that neither view info nor credential registration reached the driver.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VIEW_INFO) + vvfs_standin_calls(VVFS_OP_REGISTER_CRED), 0u);
}

TEST_F(DriverControl, CredentialsAndGroupOrders) {
    const view_posix_cred_t credentials{501, 20, 18, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    // The final argument 3 appears as the fifth field of the record.
    ASSERT_EQ(vvfs_register_cred("hvhost2", "S-1-22-1-501", &credentials, 3), TBS_ST_OK);
    EXPECT_EQ(lines("vvfs/creds"),
              std::vector<std::string>{"S-1-22-1-501\t501\t20\t1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\t3\thvhost2"});
    EXPECT_EQ(vvfs_unregister_cred("S-1-22-1-501"), TBS_ST_OK);
    EXPECT_EQ(read_file("vvfs/creds"), "");

    // A user known at the host registers with its own ids, or else nobody's with a warning.
    credutl_sid_t user{};
    credutl_uid_to_sid(getuid(), &user);
    hvtest::Messages messages;
    // The calling user is known at the host, so the record carries its own uid.
    ASSERT_EQ(view_vvfs_register_user_cred("hvhost2", &user, 0), TBS_ST_OK);
    char user_text[CREDUTL_SID_STR_SIZE];
    ASSERT_EQ(credutl_sid_to_str(&user, user_text, sizeof user_text), TBS_ST_OK);
    EXPECT_EQ(lines("vvfs/creds").at(0).rfind(std::string(user_text) + "\t" + std::to_string(getuid()) + "\t", 0), 0u);
    credutl_sid_t stranger{};
    // Uid 987654 is unknown, so it is registered with 65534/65534, an empty group list and 0, and
    // a warning is issued.
    credutl_uid_to_sid(987654, &stranger);
    ASSERT_EQ(view_vvfs_register_user_cred("hvhost2", &stranger, 0), TBS_ST_OK);
    EXPECT_NE(messages.err.find("Using NOBODY credentials for user S-1-22-1-987654 on machine hvhost2"),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(lines("vvfs/creds").at(1), "S-1-22-1-987654\t65534\t65534\t\t0\thvhost2");

    // A group order longer than the record: the first 32 go, with a warning.
    std::vector<credutl_sid_t> groups(40);
    for (size_t i = 0; i < groups.size(); ++i) credutl_gid_to_sid(static_cast<gid_t>(1000 + i), &groups[i]);
    ASSERT_EQ(view_mfs::send_group_order(77, user, &groups[0], groups.data(), 40), TBS_ST_OK);
    EXPECT_NE(messages.err.find("40 groups; the last 8 of them"), std::string::npos) << messages.err;
    const std::string order = lines("vvfs/grplists").at(0);
    EXPECT_EQ(order.rfind("77\tS-1-22-1-", 0), 0u);
    EXPECT_NE(order.find("\tS-1-22-2-1031"), std::string::npos);
    EXPECT_EQ(order.find("S-1-22-2-1032"), std::string::npos);
    // Unregistering order 77 removes its only line.
    EXPECT_EQ(vvfs_unregister_grplist_order(77), TBS_ST_OK);
    EXPECT_EQ(read_file("vvfs/grplists"), "");
    EXPECT_EQ(view_vvfs_register_grplist_order(), TBS_ST_OK);
    EXPECT_EQ(lines("vvfs/grplists").size(), 1u);
}

TEST_F(DriverControl, RegisteredViewsAreScannedUnderTheViewRoot) {
    write_file("vvfs/view/other/x", "");
    std::vector<std::string> seen;
    // The lambda captures nothing, so it converts to the plain function pointer the scan expects.
    // It appends each name to the vector passed as data.
    const auto collect = [](const char *name, void *data) -> tbs_status_t {
        static_cast<std::vector<std::string> *>(data)->push_back(name);
        return TBS_ST_OK;
    };
    ASSERT_EQ(view_vvfs_scan_registered_views(collect, &seen), TBS_ST_OK);
    // Both view directories are reported, mine first and then other.
    EXPECT_EQ(seen, (std::vector<std::string>{"mine", "other"}));
    // A callback status other than OK stops the scan and is returned.
    const auto stop = [](const char *, void *) -> tbs_status_t { return TBS_ST_NO_PERMISSION; };
    EXPECT_EQ(view_vvfs_scan_registered_views(stop, nullptr), TBS_ST_NO_PERMISSION);

    // Logon credentials: this host, then a view whose server host is of another kind.
    write_file("locd/hosts", "host=hvhost2 os=Other hetero=1 reachable=1 broker=1\n");
    ASSERT_EQ(view_vvfs_register_logon_credentials(1), TBS_ST_OK);
    std::vector<std::string> hosts;
    // The host is the last tab-separated field of each credential line.
    for (const std::string &line : lines("vvfs/creds")) hosts.push_back(line.substr(line.rfind('\t') + 1));
    EXPECT_EQ(hosts.back(), "hvhost2");
}

// Two threads map the status of two pathnames of one view: the host is asked once.
TEST_F(DriverControl, CredentialMappedStatusKeepsTheViewsHost) {
    constexpr const char *kOwnView = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3ccc";
    // The tag file now holds only "own", whose uuid differs from kViewUuid.
    write_file("vvfs/tags", std::string("own\t/net/stg/own.vws\thvhost2\t/stg/own.vws\t") + kOwnView + "\n");
    // Mount line fields: VOB path, global path, local path, host, VOB oid, replica.
    write_file("vvfs/mounts", std::string("/vobs/p\t/net/stg/p.vbs\t/stg/p.vbs\thvhost1\t") + kVobOid + "\t" +
                                  kReplica + "\n");
    write_file("vvfs/view/own/vobs/p/a.c", "a");
    write_file("vvfs/view/own/vobs/p/b.c", "b");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const char *leaf : {"a.c", "b.c"}) {
        // leaf is captured by value because the loop variable changes before the thread runs.
        threads.emplace_back([&, leaf] {
            const std::string pname = path("vvfs/view/own/vobs/p/") + leaf;
            for (int i = 0; i < 5; ++i) {
                view_vstat_t vstat{};
                tbs_uuid_t view{};
                // A run counts as a failure if the call fails or if it reports a view other than
                // "own".
                if (view_get_xstat_credmap(pname.c_str(), 0, &vstat, nullptr, &view, nullptr, nullptr) != TBS_ST_OK ||
                    text(view) != kOwnView) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    // Ten lookups across two threads ask for view info only once, so the view's host is shared
    // between them.
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VIEW_INFO), 1u);
    view_vstat_t vstat{};
    // The lget form is served from the same stored view info and adds no call.
    EXPECT_EQ(view_lget_xstat_credmap(path("vvfs/view/own/vobs/p/a.c").c_str(), 0, &vstat, nullptr, nullptr, nullptr,
                                      nullptr),
              TBS_ST_OK);
    EXPECT_EQ(vvfs_standin_calls(VVFS_OP_VIEW_INFO), 1u);
}

}  // namespace
