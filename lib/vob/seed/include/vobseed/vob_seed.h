// What a new VOB starts with: the predefined objects in their well-known slots, the records
// of the predefined pools and element types, the pool directories with their identity files
// and the root directory element's main branch and version 0.
#ifndef VOBSEED_VOB_SEED_H
#define VOBSEED_VOB_SEED_H

#include <map>
#include <string>
#include <vector>

#include "dbwirelib/dbrpc.h"
#include "tbssvclib/tbs_ids.h"

namespace vobseed {

// A predefined object: its meta type, name and well-known slot.
struct PredefinedObject {
    vob_mtype_t mtype;
    const char *name;
    ks_uint32_t slot;
};

// The predefined objects of a new VOB but its replica object (slot 21), in slot order of
// their making.
const std::vector<PredefinedObject> &predefined_objects();

// What fill_database writes besides the predefined objects.
struct Contents {
    // The VOB type a created VOB gets in its VOB object's flags: 0 ordinary, 1 process VOB
    // (0x20000), 2 project VOB (0x20000 and 0x100000).
    int vob_type = 0;
    bool default_policy = true;     // DefaultPolicy and DefaultRolemap (slots 80, 81)
    bool predefined_states = true;  // the state types and states (slots 37-40, 45, 46-50)
    // The predefined types of the kinds whose define-default writes can make them: the label
    // types (slots 9, 10, 75) and the element types.
    bool predefined_types = true;
    bool pool_records = false;      // the kinds of the predefined pools
    bool type_records = false;      // element meta types, managers and supertypes
    // The root directory element "." of type "directory" with the predefined pools, owned
    // by this process's user and group, its main branch and its version 0. Needs
    // type_records.
    bool root_version = false;
};

// In the open write transaction of dbh: the VOB object in slot 1, flagged predefined and of
// contents.vob_type (its other flags kept), the predefined objects and the replica object
// named replica_name in theirs, with what contents asks for. *created
// receives every object made, by name. The first failure.
db_status_t fill_database(db_db_h_t dbh, db_dbid_t vob_object, const std::string &replica_name,
                          const Contents &contents, std::map<std::string, db_dbid_t> *created);

// The kinds of the predefined pools.
db_status_t fill_pool_records(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created);

// The element meta types, managers and supertypes of the predefined element types.
db_status_t fill_type_records(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created);

// The root directory element's type, pools, status, main branch and version 0.
db_status_t make_root_version(db_db_h_t dbh, const std::map<std::string, db_dbid_t> &created);

// The directories of the predefined pools under the storage stg ("s/sdft", "d/ddft",
// "c/cdft"), each with its "pool_id" file naming its kind, a new pool oid, the replica and
// the VOB. false when one cannot be made.
bool make_pool_dirs(const std::string &stg, const tbs_oid_t &vob_oid, const tbs_uuid_t &replica_uuid);

}  // namespace vobseed

#endif
