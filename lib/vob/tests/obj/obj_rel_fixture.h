// The test VOB with writes that put things on its objects (events, objects, hyperlinks,
// attributes), through the database calls in a write transaction of the handle.
#ifndef VOBSTORLIB_TESTS_OBJ_REL_FIXTURE_H
#define VOBSTORLIB_TESTS_OBJ_REL_FIXTURE_H

#include <functional>
#include <vector>

#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/val.h"
#include "dbwirelib/dbrpc.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace vobtest {

// Base: VobSessionTest or a fixture derived from it.
template <class Base>
class ObjRelTestOn : public Base {
protected:
    using Base::control;
    using Base::vobh_;

    void SetUp() override {
        Base::SetUp();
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

    // A new object; its dbid.
    tbs_dbid_t add_object(vob_mtype_t mtype, const char *name = nullptr, tbs_dbid_t type = 0) {
        db_dbid_t dbid = 0;
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_obj_create(token, nullptr, mtype, name, type, 0, nullptr, &dbid), DB_OK);
        });
        return dbid;
    }
    tbs_oid_t oid_of(tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh_, dbid, &oid), TBS_ST_OK);
        return oid;
    }

    struct Hlink {
        tbs_dbid_t hlink = 0;   // the hyperlink object
        tbs_dbid_t handle = 0;  // its arrow here
    };
    // count hyperlinks of hltype from one object to another of this VOB, in one transaction.
    std::vector<Hlink> add_hlinks(tbs_dbid_t hltype, tbs_dbid_t from, tbs_dbid_t to, int count = 1) {
        tbs_oid_t vob{};
        EXPECT_EQ(map_get_vob_oid(vobh_, &vob), TBS_ST_OK);
        const tbs_oid_t from_oid = oid_of(from);
        const tbs_oid_t to_oid = oid_of(to);
        std::vector<Hlink> made(static_cast<std::size_t>(count));
        write([&](db_db_h_t token) {
            for (Hlink &link : made) {
                ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_HLINK, nullptr, hltype, 0, nullptr, &link.hlink),
                          DB_OK);
                tbs_oid_t hlink_oid{};
                ASSERT_EQ(db_obj_get_oid(token, link.hlink, &hlink_oid), DB_OK);
                ASSERT_EQ(db_arrow_create(token, hltype, &vob, &hlink_oid, &vob, &from_oid, &vob, &to_oid, &link.handle),
                          DB_OK);
            }
        });
        return made;
    }

    // A string attribute of attr_type on object (the type made a string type).
    void set_string_attr(tbs_dbid_t object, tbs_dbid_t attr_type, const char *text) {
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_attr_type_set_info(token, attr_type, VOB_VTYPE_STRING, 0), DB_OK);
            vob_value_t value{};
            value.vtype = VOB_VTYPE_STRING;
            value.value.string = const_cast<char *>(text);
            db_attr_value_t dbvalue{};
            ASSERT_EQ(val_value_to_dbvalue(vobh_, &value, &dbvalue), TBS_ST_OK);
            ASSERT_EQ(db_obj_set_attr(token, object, attr_type, &dbvalue), DB_OK);
        });
    }

    tbs_dbid_t wk(int index) {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, index, &dbid), TBS_ST_OK);
        return dbid;
    }

    tbs_dbid_t root_ = 0;
};

using ObjRelTest = ObjRelTestOn<VobSessionTest>;

// Failure tracing of the object reads on while it lives.
class TraceObj {
public:
    TraceObj() { imsg_set_trace("vob/obj", 1); }
    ~TraceObj() { imsg_reset_trace(); }
    TraceObj(const TraceObj &) = delete;
    TraceObj &operator=(const TraceObj &) = delete;
};

}  // namespace vobtest

#endif
