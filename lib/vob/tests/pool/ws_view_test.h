// Base fixture of the snapshot-view tests that need the real VOB: the view-server stand-in
// beside the VOB's, registry entries made by hand, and the VOB handle the view client opened
// for the replica dropped at the end.
#ifndef VOBSTORLIB_TESTS_POOL_WS_VIEW_TEST_H
#define VOBSTORLIB_TESTS_POOL_WS_VIEW_TEST_H

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_ws.h"
#include "vob_standin_test.h"
#include "vobstorlib/map.h"
#include "xdrlib/rgy.h"

class WsVobViewTest : public vobtest::VobStandinTest {
protected:
    standin::StandinOptions standin_options() const override {
        standin::StandinOptions options = VobStandinTest::standin_options();
        options.programs.push_back("view");
        return options;
    }
    void TearDown() override {
        vob_vob_h_t vobh = map_find_vobinfo_by_replica(&replica().uuid);
        if (vobh != nullptr) map_unregister_vob(&vobh);
        VobStandinTest::TearDown();
    }

    // A registry entry of the class, in the default region unless in_region is false.
    static void add_entry(int rgy_class, std::initializer_list<std::pair<int, std::string>> texts,
                          std::initializer_list<std::pair<int, const tbs_uuid_t *>> uuids, bool in_region = true) {
        char region[RGY_REGION_LEN] = "";
        if (in_region) ASSERT_EQ(rgy_get_default_region(sizeof region, region), TBS_ST_OK);
        rgy_entry_t entry = nullptr;
        ASSERT_EQ(rgy_create_entry(rgy_class, &entry), TBS_ST_OK);
        for (const auto &[item, text] : texts) rgy_setstring_in_entry(entry, item, text.c_str());
        for (const auto &[item, uuid] : uuids) rgy_setuuid_in_entry(entry, item, uuid);
        const tbs_status_t added = rgy_add_entry(entry, in_region ? region : nullptr);
        rgy_delete_entry(entry);
        ASSERT_EQ(added, TBS_ST_OK);
    }

    static std::string text_of(const tbs_uuid_t &uuid) {
        char text[TBS_ID_STR_SIZE];
        return tbs_uuid_to_str(&uuid, text);
    }

    std::string home(const std::string &leaf) { return standins().home() + "/" + leaf; }

    // A snapshot view at home(name) of a view registered under the tag, its name space the
    // test VOB's with the lines ("<kind> <path> ..." without the replica).
    ws_h_t *snapshot_view(const tbs_uuid_t &view, const std::string &tag, const std::string &gpath,
                          const std::string &lines, const std::string &name) {
        const std::string storage = "/views/" + tag + ".vws";
        control().register_server(VIEW_PROGRAM, view, storage, "view_server");
        add_entry(RGY_CLASS_VIEW_TAG, {{RGY_ITEM_TAG, tag}, {RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_GLOBAL_PATH, gpath}},
                  {{RGY_ITEM_VIEW_UUID, &view}});
        add_entry(RGY_CLASS_VIEW_OBJECT,
                  {{RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_HOST_PATH, storage}, {RGY_ITEM_ATTRIBUTES, "snapshot"}},
                  {{RGY_ITEM_VIEW_UUID, &view}});
        tbs_uuid_t family{};
        tbs_oid_to_uuid(&vob_oid_, &family);
        const std::string r = text_of(replica().uuid);
        std::string table = "vob " + text_of(family) + " " + r + "\n";
        std::istringstream in(lines);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t blank = line.find(' ');
            table += line.substr(0, blank) + " " + r + line.substr(blank) + "\n";
        }
        const std::string directory = home("view_server/" + text_of(view));
        std::filesystem::create_directories(directory);
        std::ofstream(directory + "/namespace") << table;
        view_clnt_h_t *view_h = nullptr;
        EXPECT_EQ(view_get_handle_by_uuid(&view, "", "", 1, &view_h), TBS_ST_OK);
        ws_h_t *handle = nullptr;
        EXPECT_EQ(ws_create(home(name).c_str(), view_h, 0, 0, &handle), TBS_ST_OK);
        view_free_handle(view_h);
        EXPECT_NE(handle, nullptr);
        return handle;
    }

    // Gives the test VOB the one-word tag (the tag lookup of a view pathname goes by its first
    // component).
    void one_word_tag(const std::string &tag) {
        ASSERT_EQ(rgy_remove_by_string(RGY_CLASS_VOB_TAG, 0, nullptr, RGY_ITEM_TAG, "/vobs/test"), TBS_ST_OK);
        add_entry(RGY_CLASS_VOB_TAG, {{RGY_ITEM_TAG, tag}, {RGY_ITEM_HOST, "hvhost1"}, {RGY_ITEM_GLOBAL_PATH, replica().stg}},
                  {{RGY_ITEM_REPLICA_UUID, &replica().uuid}});
    }
};

#endif
