// The test VOB with objects and hyperlinks of its own, the VOB "/vobs/other" (other_) that
// hyperlinks join to it, and the registered VOB "/vobs/gone" that no server serves. Hyperlinks
// into another VOB are made as the writes make them: the hyperlink and its arrow here, the
// far arrow in the end's VOB.
#ifndef VOBSTORLIB_TESTS_HLINK_VOBS_FIXTURE_H
#define VOBSTORLIB_TESTS_HLINK_VOBS_FIXTURE_H

#include <functional>
#include <vector>

#include "obj/obj_rel_fixture.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"

namespace vobtest {

class HlinkVobsTest : public ObjRelTestOn<AdminVobSessionTest> {
protected:
    static constexpr int kWkMerge = 13;
    static constexpr int kWkFromText = 11;
    static constexpr int kWkToText = 12;

    VobOptions vob_options() const override {
        VobOptions options = AdminVobSessionTest::vob_options();
        options.unserved_vob = true;
        return options;
    }
    void SetUp() override {
        ObjRelTestOn<AdminVobSessionTest>::SetUp();
        other_ = admin_;
        merge_ = wk(kWkMerge);
        ASSERT_EQ(map_get_wk_obj(other_, kWkMerge, &other_merge_), TBS_ST_OK);
        // The seeded hyperlink types are predefined and mastered here, as a new VOB's are.
        for (const int index : {13, 23, 24, 25, 26, 28, 29, 30, 31, 32, 35, 36, 66, 67, 68, 69, 76}) {
            ASSERT_NO_FATAL_FAILURE(master_here(vobh_, wk(index)));
            tbs_dbid_t there = 0;
            ASSERT_EQ(map_get_wk_obj(other_, index, &there), TBS_ST_OK);
            ASSERT_NO_FATAL_FAILURE(master_here(other_, there));
        }
        // So are the hyperlink text attribute types, with their string records.
        for (const vob_vob_h_t vobh : {vobh_, other_}) {
            for (const int index : {kWkFromText, kWkToText}) {
                tbs_dbid_t type = 0;
                ASSERT_EQ(map_get_wk_obj(vobh, index, &type), TBS_ST_OK);
                ASSERT_NO_FATAL_FAILURE(master_here(vobh, type));
                write_in(vobh, [&](db_db_h_t token) {
                    ASSERT_EQ(db_type_set_info(token, type, 0, 0, nullptr), DB_OK);
                    ASSERT_EQ(db_attr_type_set_info(token, type, VOB_VTYPE_STRING, 0), DB_OK);
                });
            }
        }
        a_ = add_object(VOB_MTYPE_FILE_ELEM, "a");
        event_.area = STG_AREA_HEAP;
        event_.time.tv_sec = 1'800'000'000;
        event_.login_name = const_cast<char *>("ann");
        event_.group_name = const_cast<char *>("dev");
        event_.host_name = const_cast<char *>("hvhost1");
        ASSERT_EQ(map_get_vob_oid(vobh_, &here_), TBS_ST_OK);
        ASSERT_EQ(map_get_vob_oid(other_, &there_), TBS_ST_OK);
        control().reset_calls();
    }

    // Runs body in one write transaction of vobh.
    void write_in(vob_vob_h_t vobh, const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }

    // Makes vobh's local replica the master of object; predefined: flags it so.
    void master_here(vob_vob_h_t vobh, tbs_dbid_t object, bool predefined = true) {
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        write_in(vobh, [&](db_db_h_t token) {
            ASSERT_EQ(db_obj_set_master(token, object, local), DB_OK);
            if (predefined) {
                ASSERT_EQ(obj_set_flag(vobh, object, VOB_OBJ_FLAG_PREDEFINED, 1), TBS_ST_OK);
            }
        });
    }

    // count new objects of the other VOB.
    std::vector<tbs_dbid_t> other_objects(int count) {
        std::vector<tbs_dbid_t> made(static_cast<std::size_t>(count));
        write_in(other_, [&](db_db_h_t token) {
            for (tbs_dbid_t &object : made) {
                ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_FILE_ELEM, nullptr, 0, 0, nullptr, &object), DB_OK);
            }
        });
        return made;
    }

    struct Link {
        tbs_dbid_t hlink = 0;  // the hyperlink object here
        tbs_dbid_t handle = 0; // its arrow here
        tbs_dbid_t far = 0;    // its arrow in the end's VOB (0: none)
    };
    // Merge hyperlinks from `from` here to each object of the other VOB, with far arrows
    // unless one_way.
    std::vector<Link> link_to_other(tbs_dbid_t from, const std::vector<tbs_dbid_t> &ends, bool one_way = false) {
        std::vector<tbs_oid_t> end_oids;
        for (const tbs_dbid_t end : ends) {
            tbs_oid_t oid{};
            EXPECT_EQ(map_obj_get_oid(other_, end, &oid), TBS_ST_OK);
            end_oids.push_back(oid);
        }
        std::vector<Link> links = link_out(from, there_, end_oids);
        if (one_way) return links;
        write_in(other_, [&](db_db_h_t token) {
            for (std::size_t i = 0; i < links.size(); ++i) {
                const tbs_oid_t hlink_oid = oid_of(links[i].hlink);
                const tbs_oid_t from_oid = oid_of(from);
                ASSERT_EQ(db_arrow_create(token, other_merge_, &here_, &hlink_oid, &here_, &from_oid, &there_,
                                          &end_oids[i], &links[i].far),
                          DB_OK);
            }
        });
        return links;
    }
    // A Merge hyperlink from `from` here to an object of the VOB that no server serves.
    Link link_to_gone(tbs_dbid_t from) {
        tbs_oid_t end{};
        end.bytes[0] = 0x77;
        return link_out(from, unserved_vob_oid_, {end})[0];
    }

    vob_vob_h_t other_ = nullptr;
    vob_event_info_t event_{};  // the caller's event of the writes
    tbs_dbid_t merge_ = 0;
    tbs_dbid_t other_merge_ = 0;
    tbs_dbid_t a_ = 0;
    tbs_oid_t here_{};
    tbs_oid_t there_{};

private:
    // The hyperlinks and their arrows here, to the end objects in the VOB vob.
    std::vector<Link> link_out(tbs_dbid_t from, const tbs_oid_t &vob, const std::vector<tbs_oid_t> &ends) {
        const tbs_oid_t from_oid = oid_of(from);
        std::vector<Link> links(ends.size());
        write([&](db_db_h_t token) {
            for (std::size_t i = 0; i < ends.size(); ++i) {
                ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, merge_, 0, nullptr, &links[i].hlink),
                          DB_OK);
                tbs_oid_t hlink_oid{};
                ASSERT_EQ(db_obj_get_oid(token, links[i].hlink, &hlink_oid), DB_OK);
                ASSERT_EQ(db_arrow_create(token, merge_, &here_, &hlink_oid, &here_, &from_oid, &vob, &ends[i],
                                          &links[i].handle),
                          DB_OK);
            }
        });
        return links;
    }
};

// Both VOBs replicated (replica(0) is the test VOB, replica(1) "/vobs/other"), the caller
// privileged.
class ReplicatedHlinkVobsTest : public HlinkVobsTest {
protected:
    VobOptions vob_options() const override {
        VobOptions options = HlinkVobsTest::vob_options();
        options.replicated = true;
        return options;
    }
    void SetUp() override {
        HlinkVobsTest::SetUp();
        credutl_set_privileged_override(1);
    }
    void TearDown() override {
        credutl_set_privileged_override(-1);
        HlinkVobsTest::TearDown();
    }
    // The count of vobh's hyperlinks of type on object in direction.
    int arrows_at(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type, int direction) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t hlinks[16] = {};
        int count = 0;
        EXPECT_EQ(obj_next_hlinks(vobh, object, type, direction, &cursor, 16, hlinks, &count), TBS_ST_OK);
        ob_cursor_close(vobh, &cursor);
        return count;
    }
};

}  // namespace vobtest

#endif
