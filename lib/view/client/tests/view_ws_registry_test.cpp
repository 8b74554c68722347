/*
 * Checks view_ws_is_ws_uuid against view objects written to the registry through the rgy calls. A
 * view counts as snapshot when its attributes text holds snapshot, alone or after another
 * comma-separated item; other text, empty text or no attributes item give 0. An unregistered uuid
 * gives TBS_ST_NOT_FOUND with snapshot set to 0, and a null argument gives TBS_ST_FAILED. SetUp
 * first writes a locd/hosts line that names this host as its own registry and as reachable, before
 * any entry is added.
 */
#include <gtest/gtest.h>

#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/sysutl.h"
#include "viewclilib/view_ws.h"
#include "xdrlib/rgy.h"

namespace {

class ViewWsRegistry : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        const std::string host = sysutl_myhostname();
        write_file("locd/hosts", "host=" + host + " os=Linux registry=" + host + " reachable=1 broker=1\n");
    }

    // A view object for uuid; attributes null leaves the item out.
    static void add_view(const tbs_uuid_t &uuid, const char *attributes) {
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(RGY_CLASS_VIEW_OBJECT, &entry), TBS_ST_OK);
        ASSERT_EQ(rgy_setuuid_in_entry(entry, RGY_ITEM_VIEW_UUID, &uuid), TBS_ST_OK);
        if (attributes != nullptr) {
            ASSERT_EQ(rgy_setstring_in_entry(entry, RGY_ITEM_ATTRIBUTES, attributes), TBS_ST_OK);
        }
        ASSERT_EQ(rgy_add_entry(entry, nullptr), TBS_ST_OK);
        rgy_delete_entry(entry);
    }
};

TEST_F(ViewWsRegistry, SnapshotFromTheViewObjectsAttributes) {
    struct Case {
        const char *attributes;
        int snapshot;
    };
    // The empty text and the missing item both read as not snapshot.
    const Case cases[] = {{"snapshot", 1}, {"ucmview,snapshot", 1}, {"ucmview", 0}, {"", 0}, {nullptr, 0}};
    unsigned char byte = 1;
    for (const Case &c : cases) {
        tbs_uuid_t uuid{};
        // A distinct first byte gives every case its own view object in the same registry.
        reinterpret_cast<unsigned char *>(&uuid)[0] = byte++;
        add_view(uuid, c.attributes);
        int snapshot = -1;
        EXPECT_EQ(view_ws_is_ws_uuid(&uuid, &snapshot), TBS_ST_OK) << (c.attributes ? c.attributes : "(none)");
        EXPECT_EQ(snapshot, c.snapshot) << (c.attributes ? c.attributes : "(none)");
    }
}

TEST_F(ViewWsRegistry, UnregisteredViewAndBadArguments) {
    tbs_uuid_t uuid{};
    reinterpret_cast<unsigned char *>(&uuid)[3] = 9;
    int snapshot = -1;
    // snapshot starts at -1, so the 0 shows the lookup writes it even when the view is not found.
    EXPECT_EQ(view_ws_is_ws_uuid(&uuid, &snapshot), TBS_ST_NOT_FOUND);
    EXPECT_EQ(snapshot, 0);
    EXPECT_EQ(view_ws_is_ws_uuid(nullptr, &snapshot), TBS_ST_FAILED);
    EXPECT_EQ(view_ws_is_ws_uuid(&uuid, nullptr), TBS_ST_FAILED);
}

}  // namespace
