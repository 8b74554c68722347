// Trigger types for tests: made through the test's database writes, with one action that runs
// a program, and attached to an object.
#ifndef VOBSTORLIB_TESTS_TRIG_TRIGGER_TYPE_H
#define VOBSTORLIB_TESTS_TRIG_TRIGGER_TYPE_H

#include <string>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"

namespace trigtest {

// A trigger type whose one action runs a program: kind 1 before the operation, 2 after it.
struct TriggerType {
    const char *name;
    uint32_t kind;
    uint32_t trclass;
    std::vector<vob_op_t> ops;
    std::vector<vob_trtype_restriction_t> restrictions;
    std::string program;
};

// Makes the trigger type through write (a callable taking a database call) and attaches it to
// attach_to (0: not attached); its dbid.
template <class Write>
tbs_dbid_t make_trigger_type(Write &&write, const TriggerType &type, tbs_dbid_t attach_to) {
    tbs_dbid_t trtype = 0;
    write([&](db_db_h_t dbh) {
        return db_obj_create(dbh, nullptr, VOB_MTYPE_TRIGGER_TYPE, type.name, 0, 0, nullptr, &trtype);
    });
    std::string text = type.program;
    vob_trtype_action_t action{1, text.data()};
    std::vector<vob_trtype_restriction_t> restrictions = type.restrictions;
    vob_trtype_info_t info{};
    info.kind = type.kind;
    info.trclass = type.trclass;
    for (const vob_op_t op : type.ops) info.opvec.words[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    info.action_count = 1;
    info.actions = &action;
    info.restriction_count = static_cast<u_int>(restrictions.size());
    info.restrictions = restrictions.data();
    write([&](db_db_h_t dbh) { return db_trtype_set_info(dbh, trtype, &info); });
    if (attach_to != 0) write([&](db_db_h_t dbh) { return db_obj_add_trtype(dbh, attach_to, trtype, 1); });
    return trtype;
}

}  // namespace trigtest

#endif
