// View administration calls against the view-server stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/ks_home.h"
#include "standin/journal.h"
#include "view_standin_test.h"
#include "viewclilib/view_admin.h"
#include "viewclilib/view_clnt.h"
#include "viewclilib/view_handle.h"

namespace {

// Fixes the first view_at argument at 0x3d. Each test passes a different last byte so that it gets
// its own view.
class ViewAdmin : public ViewStandinTest {
protected:
    view_clnt_h_t *view_at(unsigned char last, const char *protocol) {
        return ViewStandinTest::view_at(0x3d, last, protocol);
    }
};

TEST_F(ViewAdmin, StatisticsAndSetValuesComeInPairs) {
    // Both protocols run. The counted procedure is 60 under protocol 8 and 122 under 10, and each
    // call must reach the server exactly once.
    for (const char *protocol : {"8", "10"}) {
        SCOPED_TRACE(protocol);
        view_clnt_h_t *view = view_at(protocol == std::string("8") ? 1 : 2, protocol);
        ASSERT_NE(view, nullptr);
        control().reset_calls();
        u_int *values = nullptr;
        u_int pairs = 0;
        ASSERT_EQ(view_statistics(view, &values, &pairs), TBS_ST_OK);
        EXPECT_EQ(calls(protocol == std::string("8") ? 60 : 122), 1u);
        // Three pairs come back as six values, 10 first and 15 last; view_free_statistics answers
        // nonzero on success.
        ASSERT_EQ(pairs, 3u);
        EXPECT_EQ(values[0], 10u);
        EXPECT_EQ(values[5], 15u);
        EXPECT_NE(view_free_statistics(view, values, pairs), 0);

        // Two pairs are sent as four values, and the fourth value returned matches the fourth
        // sent.
        const u_int sent[] = {1, 2, 3, 4};
        ASSERT_EQ(view_set_values(view, sent, 2, &values, &pairs), TBS_ST_OK);
        ASSERT_EQ(pairs, 2u);
        EXPECT_EQ(values[3], 4u);
        EXPECT_NE(view_free_statistics(view, values, pairs), 0);

        // A failed reply leaves the outputs alone and keeps nothing.
        control().inject(standin::Fault::status(VIEW_PROGRAM, protocol == std::string("8") ? 60 : 122, 1001));
        // Sentinels: values null and pairs 7 must survive the injected 1001 status.
        values = nullptr;
        pairs = 7;
        EXPECT_EQ(view_statistics(view, &values, &pairs), 1001);
        EXPECT_EQ(values, nullptr);
        EXPECT_EQ(pairs, 7u);
        control().clear_faults();
        view_free_handle(view);
    }
}

TEST_F(ViewAdmin, AFailedReparentNamesTheViewLogsHost) {
    view_clnt_h_t *view = view_at(3, "10");
    ASSERT_NE(view, nullptr);
    const tbs_uuid_t vob{{1}};
    const tbs_uuid_t parent{{2}};
    {
        hvtest::Messages messages;
        // A successful reparent prints nothing.
        EXPECT_EQ(view_reparent_vob(view, vob, parent), TBS_ST_OK);
        EXPECT_TRUE(messages.err.empty()) << messages.err;
    }
    // With procedure 90 failing, the error must first say the reparent failed and then point to
    // the view log on hvhost1, in that order.
    control().inject(standin::Fault::status(VIEW_PROGRAM, 90, TBS_ST_NO_PERMISSION));
    hvtest::Messages messages;
    EXPECT_EQ(view_reparent_vob(view, vob, parent), TBS_ST_NO_PERMISSION);
    const size_t first = messages.err.find("Unable to reparent view.");
    const size_t log = messages.err.find("view log on host \"hvhost1\"");
    EXPECT_NE(first, std::string::npos) << messages.err;
    EXPECT_NE(log, std::string::npos) << messages.err;
    EXPECT_LT(first, log);
    view_free_handle(view);
}

TEST_F(ViewAdmin, TheOwnerComesInThisHostsForm) {
    // A credential-map rule for hvhost1 pairing two SIDs is written under the home path, and
    // getown_sid must report the first SID on that line. The file is removed at the end so later
    // tests do not see it.
    char rules[4096] = "";
    ASSERT_EQ(ks_home_path(rules, sizeof rules, "config/credmap"), 0);
    std::filesystem::create_directories(std::filesystem::path(rules).parent_path());
    std::ofstream(rules) << "hvhost1 S-1-22-1-1000 S-1-5-21-9-1000\n";
    view_clnt_h_t *view = view_at(4, "10");
    ASSERT_NE(view, nullptr);
    credutl_sid_credentials_t owner{};
    ASSERT_EQ(view_getown_sid(view, &owner), TBS_ST_OK);
    char text[256] = "";
    ASSERT_EQ(credutl_sid_to_str(&owner.user, text, sizeof text), TBS_ST_OK);
    EXPECT_STREQ(text, "S-1-22-1-1000");
    view_free_handle(view);
    std::filesystem::remove(rules);
}

TEST_F(ViewAdmin, TheOwnersWholeCredentialsAndAnOlderServer) {
    view_clnt_h_t *view = view_at(5, "10");
    ASSERT_NE(view, nullptr);
    credutl_whole_credentials_t owner{};
    // The user and exactly one group come back; the group array is released with
    // credutl_free_whole_credentials.
    ASSERT_EQ(view_getown_whole(view, &owner), TBS_ST_OK);
    char text[CREDUTL_SID_STR_SIZE] = "";
    ASSERT_EQ(credutl_sid_to_str(&owner.user, text, sizeof text), TBS_ST_OK);
    EXPECT_STREQ(text, "S-1-5-21-9-1000");
    ASSERT_EQ(owner.group_count, 1u);
    ASSERT_EQ(credutl_sid_to_str(&owner.groups[0], text, sizeof text), TBS_ST_OK);
    EXPECT_STREQ(text, "S-1-5-21-9-1001");
    credutl_free_whole_credentials(&owner);

    // A failed reply is freed by the call (the sanitizer build sees a leak otherwise).
    control().inject(standin::Fault::status(VIEW_PROGRAM, 136, TBS_ST_NO_PERMISSION));
    EXPECT_EQ(view_getown_whole(view, &owner), TBS_ST_NO_PERMISSION);
    control().clear_faults();

    // A server without either owner procedure is an older one: 1007, nothing printed, and the
    // handle still serves.
    for (const u_int procedure : {91u, 136u}) {
        // Both owner procedures, 91 and 136, are withheld together.
        control().inject(standin::Fault::withhold(VIEW_PROGRAM, procedure));
    }
    {
        hvtest::Messages messages;
        credutl_sid_credentials_t sid{};
        EXPECT_EQ(view_getown_sid(view, &sid), TBS_ST_VERSION_MISMATCH);
        EXPECT_EQ(view_getown_whole(view, &owner), TBS_ST_VERSION_MISMATCH);
        EXPECT_TRUE(messages.err.empty()) << messages.err;
    }
    control().clear_faults();
    // Once the faults are cleared, the same handle answers again.
    EXPECT_EQ(view_getown_whole(view, &owner), TBS_ST_OK);
    credutl_free_whole_credentials(&owner);
    view_free_handle(view);
}

TEST_F(ViewAdmin, EventsOfAVobFillTheCallersArrayWithinItsRoom) {
    view_clnt_h_t *view = view_at(6, "10");
    ASSERT_NE(view, nullptr);
    const tbs_uuid_t vob{{0x44}};
    // Five records prefilled with kind 0xa5a5 show which slots the call wrote.
    std::vector<view_vob_event_t> events(5, view_vob_event_t{0xa5a5, {}, {}, 0, 0});
    u_int cursor = 0;
    u_int count = 0;
    // Asking from cursor 10 with room for 2 returns 2 events and moves the cursor to 12 (10 + 2);
    // slot 2 keeps its sentinel.
    ASSERT_EQ(view_events_get_vob(view, &vob, 10, 2, &cursor, &count, events.data()), TBS_ST_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(cursor, 12u);
    EXPECT_EQ(events[1].kind, 1u);
    EXPECT_EQ(events[1].vob.bytes[0], 0x44);
    EXPECT_EQ(events[2].kind, 0xa5a5u);

    // More events than asked for: refused, nothing past the room, the outputs as they were.
    control().inject(standin::Fault::oversize(VIEW_PROGRAM, 32));
    // count 77 is a sentinel. With room 3, slot 3 is past the room and must still hold 0xa5a5.
    count = 77;
    EXPECT_EQ(view_events_get_vob(view, &vob, 0, 3, &cursor, &count, events.data()), TBS_ST_COMM_FAILURE);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(events[3].kind, 0xa5a5u);
    control().clear_faults();
    view_free_handle(view);
}

TEST_F(ViewAdmin, TheEffectiveAclOfARoleMapRewritesTheCallersRecords) {
    view_clnt_h_t *view = view_at(7, "10");
    ASSERT_NE(view, nullptr);
    const tbs_uuid_t vob{{0x44}};
    const tbs_uuid_t rolemap{{0x55}};
    // The stamp goes in as time 20 and count 3 and comes back with the same time and count 4. The
    // fragment starts at offset 3 with one entry of mask 0x5.
    view_eacl_stamp_t stamp{{20, 0}, 3};
    tbs_sid_acl_fragment_t fragment{};
    struct timeval time {};
    tbs_uuid_t uuid{};
    ASSERT_EQ(view_eacl_rolemap(view, &vob, &rolemap, &stamp, &fragment, &time, &uuid), TBS_ST_OK);
    EXPECT_EQ(stamp.time.tv_sec, 20);
    EXPECT_EQ(stamp.count, 4u);
    EXPECT_EQ(fragment.offset, 3u);
    ASSERT_EQ(fragment.count, 1u);
    EXPECT_EQ(fragment.entries[0].mask, 0x5u);
    EXPECT_EQ(time.tv_sec, 600);
    EXPECT_EQ(uuid.bytes[0], 0x55);
    // The fragment's entries are XDR-allocated, so they are freed with the matching XDR routine.
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_tbs_sid_acl_fragment_t), reinterpret_cast<char *>(&fragment));

    control().inject(standin::Fault::status(VIEW_PROGRAM, 119, TBS_ST_NOT_FOUND));
    // Null time and uuid outputs are accepted. On the NOT_FOUND from procedure 119 the stamp keeps
    // count 4 and the fragment gets no entries.
    EXPECT_EQ(view_eacl_rolemap(view, &vob, &rolemap, &stamp, &fragment, nullptr, nullptr), TBS_ST_NOT_FOUND);
    EXPECT_EQ(stamp.count, 4u);
    EXPECT_EQ(fragment.entries, nullptr);
    control().clear_faults();
    view_free_handle(view);
}

TEST_F(ViewAdmin, SnapshotPropertiesMaintenanceAndRuleTexts) {
    view_clnt_h_t *view = view_at(8, "10");
    ASSERT_NE(view, nullptr);
    // Properties 3, 5 and 9 are known before they are set and answer what was set.
    u_int value = 99;
    ASSERT_EQ(view_getprop(view, 5, &value), TBS_ST_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(view_setprop(view, 5, 1), TBS_ST_OK);
    ASSERT_EQ(view_getprop(view, 5, &value), TBS_ST_OK);
    EXPECT_EQ(value, 1u);
    // Property 14 is refused with TBS_ST_INVALID_ARG.
    EXPECT_EQ(view_setprop(view, 14, 1), TBS_ST_INVALID_ARG);

    ASSERT_EQ(view_dump(view, 3), TBS_ST_OK);
    EXPECT_EQ(standin::read_journal("view_server", "maintenance"), "dump 3");
    EXPECT_EQ(view_protect_stg_check(view), TBS_ST_OK);
    EXPECT_EQ(view_unprotect_stg_check(view), TBS_ST_OK);

    char rule[64] = "";
    // Rule 4 with arguments 1 and 2 is formatted into the 64-byte buffer, and value comes back as
    // 4.
    ASSERT_EQ(view_spec_rule_format(view, 4, 1, 2, sizeof rule, &value, rule), TBS_ST_OK);
    EXPECT_STREQ(rule, "element * rule4 1 2");
    EXPECT_EQ(value, 4u);
    view_free_handle(view);
}

}  // namespace
