// Pathname joining, the string forms of snapshot-view states and flags, and the transfers
// that cannot be made.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "viewclilib/view_ws_xfer.h"

namespace {

using WsTransfer = FreshHome;

// Each case starts the buffer at "stale", so a case expecting "" shows the join writes a result
// even when both parts are null; a null or empty part counts as absent, and a first part already
// ending in a separator gets no second one.
TEST_F(WsTransfer, JoiningTwoPathnameParts) {
    struct Case {
        const char *first;
        const char *second;
        const char *joined;
    };
    const Case cases[] = {
        {"C:\\ws", "vob\\f", "C:\\ws\\vob\\f"}, {"C:\\ws\\", "f", "C:\\ws\\f"}, {"/ws/", "f", "/ws/f"},
        {"", "f", "f"},                          {nullptr, "f", "f"},           {"/ws", "", "/ws"},
        {"/ws", nullptr, "/ws"},                 {nullptr, nullptr, ""},
    };
    for (const Case &c : cases) {
        char buffer[64] = "stale";
        EXPECT_EQ(ws_concat_pname_sz(buffer, sizeof buffer, c.first, c.second), 0);
        EXPECT_STREQ(buffer, c.joined);
    }
    // The result and its end must fit.
    const std::string first(1000, 'a');
    const std::string second(22, 'b');
    char buffer[1024];
    EXPECT_EQ(ws_concat_pname_sz(buffer, sizeof buffer, first.c_str(), second.c_str()), 0);
    EXPECT_EQ(ws_concat_pname_sz(buffer, sizeof buffer, first.c_str(), (second + "b").c_str()), 1);
}

TEST_F(WsTransfer, StateTexts) {
    EXPECT_STREQ(view_frz_state_to_str(0), "no load rules");
    EXPECT_STREQ(view_frz_state_to_str(1), "loaded");
    EXPECT_STREQ(view_frz_state_to_str(2), "needs full update");
    EXPECT_STREQ(view_frz_state_to_str(3), "updating");
    // A state outside the known ones is rendered with its number in parentheses.
    EXPECT_STREQ(view_frz_state_to_str(7), "<unrecognized> (7)");
    EXPECT_STREQ(view_ws_wso_upd_action_to_str(2), "RENAME");
    EXPECT_STREQ(view_ws_wso_upd_action_to_str(4), "UNKNOWN");
    EXPECT_STREQ(view_ws_name_state_to_str(9), "CHECKEDOUT");
    // Values past either end of the name states, above or negative, fall back to the same text.
    EXPECT_STREQ(view_ws_name_state_to_str(10), "REALLY_UNKNOWN");
    EXPECT_STREQ(view_ws_name_state_to_str(-1), "REALLY_UNKNOWN");
}

TEST_F(WsTransfer, FlagTextsNameTheSetBitsInTableOrder) {
    EXPECT_STREQ(view_ws_wso_upd_flags_to_str(WS_WSO_UPD_CHECKEDOUT | WS_WSO_UPD_NEED_CKSUM_CHK),
                 "NEED_CKSUM_CHK CHECKEDOUT");
    EXPECT_STREQ(view_ws_wso_upd_flags_to_str(0), "");
    // The table's order, not the bits' order.
    EXPECT_STREQ(ws_flags_to_str(WS_LOAD_PREF_SLINK_NFOLLOW | WS_LOAD_PREF_SESS_FORCE_LOAD, ws_load_pref_names,
                                 WS_LOAD_PREF_NAME_COUNT),
                 "SESS_FORCE_LOAD SLINK_NFOLLOW");
    // A set bit with no table entry follows the named ones as hexadecimal.
    EXPECT_STREQ(ws_flags_to_str(WS_LOAD_PREF_UPDATE_FOR_MKELEM | 0x40000000u, ws_load_pref_names,
                                 WS_LOAD_PREF_NAME_COUNT),
                 "UPDATE_FOR_MKELEM 0x40000000");
    // Every name of both tables, each bit once.
    unsigned int all = 0;
    for (const strutl_flag_name_t &entry : ws_load_pref_names) {
        EXPECT_EQ(all & entry.bit, 0u) << entry.name;
        all |= entry.bit;
    }
    // The count restarts, so the final check covers only the update-flag table: together its
    // entries set exactly the low 18 bits.
    all = 0;
    for (const strutl_flag_name_t &entry : ws_wso_upd_flag_names) {
        EXPECT_EQ(all & entry.bit, 0u) << entry.name;
        all |= entry.bit;
    }
    EXPECT_EQ(all, 0x3ffffu);
}

TEST_F(WsTransfer, AViewPrivateObjectIsNotTransferred) {
    hvtest::Messages messages;
    ws_xfer_cache_t *cache = nullptr;
    const tbs_uuid_t replica{{1}};
    // A refused transfer also hands back no cache.
    EXPECT_EQ(ws_xfer_recvfile(0, &replica, "s/c", path("local").c_str(), &cache), TBS_ST_FAILED);
    EXPECT_EQ(cache, nullptr);
    EXPECT_NE(messages.err.find("NYI: xfering view private objects."), std::string::npos) << messages.err;
}

}  // namespace
