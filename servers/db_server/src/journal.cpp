// Test side of the database stand-in's journal.
#include "dbstandin/db_program.h"
#include "standin/journal.h"

namespace dbstandin {

std::string journal(const std::string &key) { return standin::read_journal("db_server", key); }

}  // namespace dbstandin
