// Base fixture of the snapshot-view tests: the view-server stand-in, views registered by tag
// and uuid with a name space of their own, VOB tags in the registry, and snapshot-view roots
// under the test's home. The process-wide snapshot-view state starts afresh in every test.
#ifndef VIEWCLILIB_TESTS_WS_STANDIN_TEST_H
#define VIEWCLILIB_TESTS_WS_STANDIN_TEST_H

#include <filesystem>
#include <fstream>
#include <string>

#include "kssvclib/ks_home.h"
#include "tbssvclib/tbs_ids.h"
#include "view_standin_test.h"
#include "viewclilib/view_ws.h"
#include "ws_handle.h"
#include "xdrlib/rgy.h"

class WsStandinTest : public ViewStandinTest {
protected:
    void SetUp() override {
        ViewStandinTest::SetUp();
        ws_internal::reset_for_test();
    }
    void TearDown() override {
        ws_internal::reset_for_test();
        ViewStandinTest::TearDown();
    }

    static std::string text_of(const tbs_uuid_t &uuid) {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&uuid, text);
    }

    // A pathname below the test's home.
    static std::string home(const std::string &relative) {
        char path[4096] = "";
        EXPECT_EQ(ks_home_path(path, sizeof path, relative.c_str()), 0);
        return path;
    }

    static void add_entry(int rgy_class, std::initializer_list<std::pair<int, std::string>> texts,
                          std::initializer_list<std::pair<int, const tbs_uuid_t *>> uuids) {
        char region[RGY_REGION_LEN];
        ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        for (const auto &[item, text] : texts) rgy_setstring_in_entry(entry, item, text.c_str());
        for (const auto &[item, uuid] : uuids) rgy_setuuid_in_entry(entry, item, uuid);
        const tbs_status_t added = rgy_add_entry(entry, region);
        rgy_delete_entry(entry);
        ASSERT_EQ(added, TBS_ST_OK);
    }

    // A VOB replica registered under tag ("\vob") on host "hvhost1".
    static void register_vob(const std::string &tag, const tbs_uuid_t &vob, const tbs_uuid_t &replica) {
        ASSERT_EQ(rgy_add_vob_object(nullptr, &replica, "hvhost1", ("/vobs" + tag.substr(1)).c_str(), &vob, 0, nullptr),
                  TBS_ST_OK);
        add_entry(RGY_CLASS_VOB_TAG, {{RGY_ITEM_TAG, tag}, {RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_GLOBAL_PATH, "/vobs" + tag.substr(1)}},
                  {{RGY_ITEM_REPLICA_UUID, &replica}});
    }

    // A view of the family registered by tag and uuid and served by the stand-in, its name
    // space seeded from table (may be empty: no name space). gpath: the global path of its
    // storage ("<no-gpath>": the config spec goes through the server); empty: a network path.
    tbs_uuid_t register_view(unsigned char family, unsigned char last, const std::string &tag,
                             const std::string &table = "", const std::string &gpath = "") {
        const tbs_uuid_t uuid = view_uuid(family, last);
        const std::string storage = "/views/" + tag + ".vws";
        control().register_server(VIEW_PROGRAM, uuid, storage, "view_server");
        add_entry(RGY_CLASS_VIEW_TAG,
                  {{RGY_ITEM_TAG, tag},
                   {RGY_ITEM_HOST, "hvhost1"},
                   {RGY_ITEM_GLOBAL_PATH, gpath.empty() ? "\\\\net" + storage : gpath}},
                  {{RGY_ITEM_VIEW_UUID, &uuid}});
        add_entry(RGY_CLASS_VIEW_OBJECT,
                  {{RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_HOST_PATH, storage}, {RGY_ITEM_ATTRIBUTES, "snapshot"}},
                  {{RGY_ITEM_VIEW_UUID, &uuid}});
        if (!table.empty()) {
            const std::filesystem::path directory = home("view_server/" + text_of(uuid));
            std::filesystem::create_directories(directory);
            std::ofstream(directory / "namespace") << table;
        }
        return uuid;
    }

    // A handle on a registered view.
    static view_clnt_h_t *open_view(const tbs_uuid_t &uuid) {
        view_clnt_h_t *view = nullptr;
        EXPECT_EQ(view_get_handle_by_uuid(&uuid, "", "", 1, &view), TBS_ST_OK);
        return view;
    }

    // A snapshot view of the registered view made at home/ws/<name>; its root.
    std::string make_snapshot(const tbs_uuid_t &uuid, const std::string &name) {
        std::filesystem::create_directories(home("ws"));
        const std::string root = home("ws/" + name);
        view_clnt_h_t *view = open_view(uuid);
        ws_h_t *handle = nullptr;
        EXPECT_EQ(ws_create(root.c_str(), view, 0, 0, &handle), TBS_ST_OK);
        ws_free_handle(&handle);
        view_free_handle(view);
        return root;
    }
};

#endif
