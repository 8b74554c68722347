// Calls of command tools into cmdlib, answered from the configuration script.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cmdlib/cmdlib.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"

namespace {

std::atomic<int> g_tool_main{0};

// No view gives the object a pathname.
constexpr tbs_status_t kNoPathname = 1;

}  // namespace

extern "C" {

void cmd_utl_set_tool_main(int flag) { g_tool_main = flag; }

int cmd_utl_get_tool_main(void) { return g_tool_main; }

tbs_status_t cmd_utl_get_vob_ext_pname(int, struct vob_vob_h_t_struct *, tbs_dbid_t object, int, int, size_t size,
                                       char *buffer) {
    if (buffer == nullptr || size == 0) {
        return TBS_ST_INVALID_ARG;
    }
    buffer[0] = '\0';
    char script[4096];
    if (ks_home_path(script, sizeof script, CMD_UTL_SCRIPT) != 0) {
        return kNoPathname;
    }
    std::ifstream in(script);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        unsigned long dbid = 0;
        if (!(words >> keyword >> dbid) || keyword != "ext_pname" || dbid != object) {
            continue;
        }
        std::string pname;
        std::getline(words >> std::ws, pname);
        if (pname.empty()) {
            continue;
        }
        if (strutl_cpy_buf(size, buffer, pname.c_str()) != 0) {
            buffer[0] = '\0';
            return TBS_ST_NAME_TOO_LONG;
        }
        return TBS_ST_OK;
    }
    return kNoPathname;
}

}  // extern "C"
