// Build sessions, config records and derived-object calls against the view-server stand-in:
// derived-object replies fill the caller's arrays within their room, and replies that do not
// match the request are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/journal.h"
#include "view_standin_test.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_handle.h"

namespace {

class ViewDos : public ViewStandinTest {
protected:
    void SetUp() override {
        ViewStandinTest::SetUp();
        const tbs_uuid_t uuid{{0x7a, 0x11, 0x7e, 0x4d, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1}};
        control().register_server(VIEW_PROGRAM, uuid, "/views/dos.vws", "view_server");
        ASSERT_EQ(view_get_handle_config("/views/dos.vws", "hvhost1", "/views/dos.vws", &uuid, 1, &view_), TBS_ST_OK);
    }
    void TearDown() override {
        // The handle is freed before the base fixture's own teardown runs.
        view_free_handle(view_);
        ViewStandinTest::TearDown();
    }
    view_clnt_h_t *view_ = nullptr;
};

TEST_F(ViewDos, GetDosFillsTheArraysWithinTheirRoom) {
    const tbs_uuid_t vob{{0x33}};
    // Room for 4 in arrays of 6: the last two entries must stay as they were.
    std::vector<tbs_uuid_t> dos(6, tbs_uuid_t{{0xa5}});
    std::vector<u_int> kinds(6, 0xa5a5);
    std::vector<u_int> sizes(6, 0xa5a5);
    u_int count = 99;
    u_int cursor = 0;
    int flag = -1;
    ASSERT_EQ(view_get_dos(view_, 5, 1, &vob, 4, dos.data(), kinds.data(), sizes.data(), &count, &cursor, &flag),
              TBS_ST_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(cursor, 8u);
    EXPECT_EQ(dos[2].bytes[0], 0x33);
    EXPECT_EQ(kinds[2], 2u);
    EXPECT_EQ(sizes[2], 200u);

    // Each case injects one fault on call 103 of VIEW_PROGRAM and names the status the client must
    // return for it.
    struct Case {
        const char *what;
        standin::Fault fault;
        tbs_status_t status;
    } cases[] = {
        {"failed reply", standin::Fault::status(VIEW_PROGRAM, 103, TBS_ST_NOT_FOUND, 1), TBS_ST_NOT_FOUND},
        {"more entries than the room", standin::Fault::oversize(VIEW_PROGRAM, 103, 1), TBS_ST_COMM_FAILURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The sentinels are written again because the checks below rely on the values from before
        // the call, not those from the previous case.
        std::fill(dos.begin(), dos.end(), tbs_uuid_t{{0xa5}});
        std::fill(kinds.begin(), kinds.end(), 0xa5a5);
        std::fill(sizes.begin(), sizes.end(), 0xa5a5);
        control().inject(c.fault);
        // The count is reset to 99 so that the zero check proves the failure path clears it.
        count = 99;
        EXPECT_EQ(view_get_dos(view_, 5, 1, &vob, 4, dos.data(), kinds.data(), sizes.data(), &count, &cursor, &flag),
                  c.status);
        // A failed or refused reply leaves the count at 0 and reports no entries.
        EXPECT_EQ(count, 0u);
        // Slots 4 and 5 lie past the room of 4. They must keep their sentinels even when the reply
        // holds more entries than the room.
        for (size_t i = 4; i < 6; ++i) {
            EXPECT_EQ(dos[i].bytes[0], 0xa5) << i;
            EXPECT_EQ(kinds[i], 0xa5a5u) << i;
            EXPECT_EQ(sizes[i], 0xa5a5u) << i;
        }
        // Faults are cleared after each case, so the next case sees only its own fault.
        control().clear_faults();
    }
}

TEST_F(ViewDos, DosFoundTakesOneValuePerUuidSentAndNoOther) {
    const std::vector<tbs_uuid_t> dos(4, tbs_uuid_t{{0x44}});
    // Six slots for four uuids sent: slots 4 and 5 must keep -7.
    std::vector<int> found(6, -7);
    ASSERT_EQ(view_dos_found(view_, dos.data(), 4, found.data()), TBS_ST_OK);
    // In the normal reply found[0] is 0 and found[3] is 1; found[4] stays -7 because only four
    // values are taken.
    EXPECT_EQ(found[0], 0);
    EXPECT_EQ(found[3], 1);
    EXPECT_EQ(found[4], -7);

    // More values than uuids sent, or fewer: refused, nothing past the array.
    control().inject(standin::Fault::oversize(VIEW_PROGRAM, 104, 1));
    // The sentinels are refilled so that any write during the refused call can be seen.
    std::fill(found.begin(), found.end(), -7);
    // A reply with more values than uuids sent is refused with TBS_ST_COMM_FAILURE.
    EXPECT_EQ(view_dos_found(view_, dos.data(), 4, found.data()), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(found[4], -7);
    EXPECT_EQ(found[5], -7);
    control().clear_faults();

    control().set_personality("view.dos_found_short", "1");
    EXPECT_EQ(view_dos_found(view_, dos.data(), 4, found.data()), TBS_ST_COMM_FAILURE);
    control().set_personality("view.dos_found_short", "0");
}

TEST_F(ViewDos, ABuildSessionIsNamedByTheHandleOrByItsFree) {
    const struct timeval ref_time {1234, 5};
    view_build_session_t session = 0;
    // The call returns a nonzero session id; the reference time is stored with that session.
    ASSERT_EQ(view_bld_session_flags(view_, &ref_time, 0x2, &session), TBS_ST_OK);
    EXPECT_NE(session, 0u);

    // The reference time belongs to the session the handle is in.
    struct timeval got {};
    // The handle is not yet in any session, so no reference time is found.
    EXPECT_EQ(view_bld_get_ref_time(view_, &got), TBS_ST_NOT_FOUND);
    // The handle is put into the new session; the second member is 0.
    const view_bhandle_t in_session{session, 0};
    view_set_bhandle(view_, &in_session);
    ASSERT_EQ(view_bld_get_ref_time(view_, &got), TBS_ST_OK);
    EXPECT_EQ(got.tv_sec, 1234);
    EXPECT_EQ(got.tv_usec, 5);

    // The free names the session in its header too, whatever session the handle is in.
    const view_bhandle_t none{0, 0};
    // The handle is moved out of the session before the free, to show that the free names the
    // session itself.
    view_set_bhandle(view_, &none);
    ASSERT_EQ(view_bld_session_free(view_, session), TBS_ST_OK);
    // The journal line holds the session twice, once from the header and once as the argument. For
    // example, session 7 gives "7 7".
    EXPECT_EQ(standin::read_journal("view_server", "bld_session_free"),
              std::to_string(session) + " " + std::to_string(session));
    view_bhandle_t after{};
    view_get_bhandle(view_, &after);
    // Freeing a session does not change the session the handle is in.
    EXPECT_EQ(after.session, 0u) << "the handle's own session is left alone";
    // The session is gone after the first free, so a second free of it is not found.
    EXPECT_EQ(view_bld_session_free(view_, session), TBS_ST_NOT_FOUND);
}

TEST_F(ViewDos, ConfigRecordsAndTheirVobReferences) {
    const tbs_oid_t dos[] = {{{0xd1}}, {{0xd2}}};
    const tbs_oid_t replicas[] = {{{0xe1}}, {{0xe1}}};
    const tbs_oid_t objects[] = {{{0x0b}}};
    const tbs_oid_t other_replica{{0xe2}};
    const tbs_oid_t unknown{{0xd9}};
    // sizeof bytes counts the terminating NUL: 17 characters plus 1 gives 18.
    char bytes[] = "compressed record";
    const tbs_cr_compressed_t cr{3, sizeof bytes, bytes};

    tbs_cr_compressed_t *got = nullptr;
    // Before any save, the lookup fails and leaves the output pointer null.
    EXPECT_EQ(view_cr_get(view_, dos, 1, &got), TBS_ST_NOT_FOUND);
    EXPECT_EQ(got, nullptr);
    // One record is saved for both derived objects, each paired with its replica, and for one
    // object.
    ASSERT_EQ(view_cr_save(view_, dos, replicas, 2, objects, 1, &cr), TBS_ST_OK);
    // The lookup uses the second derived object, which shows the record can be found under each
    // one saved with it.
    ASSERT_EQ(view_cr_get(view_, &dos[1], 1, &got), TBS_ST_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->format, 3u);
    // The length of 18 includes the NUL, so the bytes can be compared as a C string.
    ASSERT_EQ(got->length, sizeof bytes);
    EXPECT_STREQ(got->bytes, "compressed record");
    // Freeing the returned record is expected to report a nonzero result.
    EXPECT_NE(view_cr_free(view_, got), 0);

    const struct {
        const char *what;
        // One pointer type fits both the add and the remove calls, so a single table can drive
        // them.
        tbs_status_t (*call)(view_clnt_h_t *, const tbs_oid_t *, u_int, const tbs_oid_t *);
        const tbs_oid_t *oid;
        const tbs_oid_t *replica;
        tbs_status_t expected;
    } cases[] = {
        {"add a new replica", view_cr_add_vob_ref, &dos[0], &other_replica, TBS_ST_OK},
        {"add it again", view_cr_add_vob_ref, &dos[0], &other_replica, TBS_ST_EXISTS},
        {"add to no record", view_cr_add_vob_ref, &unknown, &other_replica, TBS_ST_NOT_FOUND},
        {"remove it", view_cr_rm_vob_ref, &dos[0], &other_replica, TBS_ST_OK},
        {"remove it again", view_cr_rm_vob_ref, &dos[0], &other_replica, TBS_ST_NO_PERMISSION},
    };
    // The cases run in table order and each depends on the one before it. The second add finds the
    // replica already present, and the second remove is refused once it is gone.
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(view_, c.oid, 1, c.replica), c.expected) << c.what;
    }
}

}  // namespace
