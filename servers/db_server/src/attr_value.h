// The integer value of an object's attribute, for the families that read one.
#ifndef DBSTANDIN_ATTR_VALUE_H
#define DBSTANDIN_ATTR_VALUE_H

#include "db_core.h"

namespace dbstandin {

// The integer value of the object's attribute of attr_type; false when it has none.
bool attr_int_value(Database &db, sqlite3_int64 object, sqlite3_int64 attr_type, sqlite3_int64 *value);

}  // namespace dbstandin

#endif
