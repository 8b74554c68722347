/* The replica, epoch-row, export-row and operation-log procedures with their release calls:
 * db_replica_procs.h, made from the declarations. */
#ifndef DBWIRELIB_DB_REPLICA_H
#define DBWIRELIB_DB_REPLICA_H

#include "dbwirelib/db_replica_procs.h"

#endif
