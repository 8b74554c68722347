/* The process-layer procedures with their release calls: db_pfl_procs.h, made from the
 * declarations. */
#ifndef DBWIRELIB_DB_PFL_H
#define DBWIRELIB_DB_PFL_H

#include "dbwirelib/db_pfl_procs.h"

#endif
