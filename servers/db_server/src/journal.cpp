// Test side of the database stand-in's journal.
#include <fstream>
#include <sstream>

#include "dbstandin/db_program.h"
#include "kssvclib/ks_home.h"

namespace dbstandin {

std::string journal(const std::string &key) {
    char path[4096];
    if (ks_home_path(path, sizeof path, ("db_server/" + key).c_str()) != 0) {
        return {};
    }
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace dbstandin
