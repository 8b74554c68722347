// Work contexts of a view against the view-server stand-in: the set-work and hyperlink VOB
// lists, with the order of their steps as the server saw them; and a call of each family over
// datagrams.
#include <gtest/gtest.h>

#include <string>

#include "standin/journal.h"
#include "view_standin_test.h"
#include "viewclilib/view_admin.h"
#include "viewclilib/view_dos.h"
#include "viewclilib/view_names.h"
#include "viewclilib/view_work.h"
#include "viewclilib/view_ws_state.h"

namespace {

class ViewWork : public ViewStandinTest {};

// Each row describes one work list. set is the procedure number that fault injection targets for
// set_vobs, and the four calls follow the set, cleanup, read and free pattern the test drives.
struct ListCalls {
    const char *name;
    u_int set;
    tbs_status_t (*set_vobs)(view_clnt_h_t *, const tbs_uuid_t *, u_int, int *);
    tbs_status_t (*cleanup)(view_clnt_h_t *, int);
    tbs_status_t (*get_vobs)(view_clnt_h_t *, tbs_uuid_t **, u_int *);
    int (*free_vobs)(view_clnt_h_t *, tbs_uuid_t *, u_int);
};

// setwork uses procedure 63 and hlink uses 65.
const ListCalls kLists[] = {
    {"setwork", 63, view_setwork_set_vobs, view_setwork_cleanup, view_setwork_get_vobs, view_setwork_free_vobs},
    {"hlink", 65, view_hlink_set_vobs, view_hlink_cleanup, view_hlink_get_vobs, view_hlink_free_vobs},
};

TEST_F(ViewWork, ASetIsCommittedByItsCleanupAndReadBack) {
    unsigned char last = 1;
    for (const ListCalls &list : kLists) {
        SCOPED_TRACE(list.name);
        // last++ gives each family its own view, so one list's state cannot show up in the other.
        view_clnt_h_t *view = view_at(0x4e, last++);
        ASSERT_NE(view, nullptr);
        const tbs_uuid_t vobs[] = {{{0x01}}, {{0x02}}};
        int cookie = 0;
        ASSERT_EQ(list.set_vobs(view, vobs, 2, &cookie), TBS_ST_OK);
        tbs_uuid_t *got = nullptr;
        // count starts at 9, so the 0 below proves that get_vobs wrote it.
        u_int count = 9;
        ASSERT_EQ(list.get_vobs(view, &got, &count), TBS_ST_OK);
        EXPECT_EQ(count, 0u) << "nothing committed before the clean-up";
        EXPECT_NE(list.free_vobs(view, got, count), 0);

        // The cleanup with the set's cookie commits the two uuids, and get_vobs then returns them
        // in order.
        ASSERT_EQ(list.cleanup(view, cookie), TBS_ST_OK);
        ASSERT_EQ(list.get_vobs(view, &got, &count), TBS_ST_OK);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(got[1].bytes[0], 0x02);
        EXPECT_NE(list.free_vobs(view, got, count), 0);

        const std::string steps = standin::read_journal("view_server", "work_list");
        const std::string expected = std::string(list.name) + " set " + std::to_string(cookie) + "\n" + list.name +
                                     " cleanup " + std::to_string(cookie) + "\n";
        EXPECT_NE(steps.find(expected), std::string::npos) << steps;

        // A failed set still hands back the cookie, which the caller's clean-up needs.
        control().inject(standin::Fault::status(VIEW_PROGRAM, list.set, TBS_ST_NO_PERMISSION));
        // The preset -1 lets the 0 below show that the cookie came from the failed reply.
        int failed_cookie = -1;
        EXPECT_EQ(list.set_vobs(view, vobs, 1, &failed_cookie), TBS_ST_NO_PERMISSION);
        EXPECT_EQ(failed_cookie, 0) << "the reply's cookie, not the caller's value";
        // Clearing the fault keeps the next family's set from failing too.
        control().clear_faults();
        view_free_handle(view);
    }
}

// One call of each family over datagrams, whose replies must fit one datagram.
TEST_F(ViewWork, EachFamilyAnswersOverDatagrams) {
    view_clnt_h_t *view = view_at(0x4e, 9, "10", 0);
    ASSERT_NE(view, nullptr);
    const tbs_uuid_t vobs[] = {{{0x07}}};
    int cookie = 0;
    ASSERT_EQ(view_setwork_set_vobs(view, vobs, 1, &cookie), TBS_ST_OK);
    ASSERT_EQ(view_setwork_cleanup(view, cookie), TBS_ST_OK);
    tbs_uuid_t *got = nullptr;
    u_int count = 0;
    ASSERT_EQ(view_setwork_get_vobs(view, &got, &count), TBS_ST_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(view_setwork_free_vobs(view, got, count), 0);

    u_int *values = nullptr;
    u_int pairs = 0;
    ASSERT_EQ(view_statistics(view, &values, &pairs), TBS_ST_OK);
    EXPECT_EQ(pairs, 3u);
    EXPECT_NE(view_free_statistics(view, values, pairs), 0);

    credutl_whole_credentials_t owner{};
    ASSERT_EQ(view_getown_whole(view, &owner), TBS_ST_OK);
    credutl_free_whole_credentials(&owner);

    view_build_session_t session = 0;
    ASSERT_EQ(view_bld_session_flags(view, nullptr, 0, &session), TBS_ST_OK);
    EXPECT_EQ(view_bld_session_free(view, session), TBS_ST_OK);

    // The load and getattr calls succeed with a zeroed directory handle.
    const view_fhandle_t dir{};
    view_ws_wso_upd_info_t update{};
    view_fhandle_t fhandle{};
    EXPECT_EQ(view_ws_load_one_object(view, nullptr, &dir, "\\src", "a.c", 0, 0, nullptr, nullptr, &update, &fhandle),
              TBS_ST_OK);
    int frozen = 0;
    ASSERT_EQ(view_ws_is_frozen_object(view, "\\src", "a.c", &frozen), TBS_ST_OK);
    EXPECT_EQ(frozen, 1);

    view_vstat_t vstat{};
    view_fhandle_t object{};
    struct timeval time {};
    EXPECT_EQ(view_getattr(view, &dir, &object, &vstat, &time, nullptr, nullptr), TBS_ST_OK);
    view_free_handle(view);
}

}  // namespace
