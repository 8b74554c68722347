// The test VOB with writes that put things on its objects: events, through the database
// calls in a write transaction of the handle.
#ifndef VOBSTORLIB_TESTS_OBJ_REL_FIXTURE_H
#define VOBSTORLIB_TESTS_OBJ_REL_FIXTURE_H

#include <functional>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/dbrpc.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace vobtest {

class ObjRelTest : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root_), TBS_ST_OK);
        control().reset_calls();
    }

    // Runs body in one write transaction of the handle; the transaction commits.
    void write(const std::function<void(db_db_h_t)> &body) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        body(token);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    }

    // A new event on object; its dbid.
    tbs_dbid_t add_event(tbs_dbid_t object, vob_evkind_t kind, vob_op_t op = 0, tbs_dbid_t further = 0,
                         const char *comment = "note", long usec = 250) {
        vob_event_info_t info{};
        info.kind = kind;
        info.time.tv_sec = 1'700'000'000;
        info.time.tv_usec = usec;
        info.login_name = const_cast<char *>("ann");
        info.group_name = const_cast<char *>("dev");
        info.full_name = const_cast<char *>("");
        info.host_name = const_cast<char *>("hvhost1");
        info.comment = const_cast<char *>(comment);
        info.further_dbid = further;
        info.op = op;
        db_dbid_t event = 0;
        write([&](db_db_h_t token) { ASSERT_EQ(db_event_create(token, object, object, &info, &event), DB_OK); });
        return event;
    }

    tbs_dbid_t root_ = 0;
};

}  // namespace vobtest

#endif
