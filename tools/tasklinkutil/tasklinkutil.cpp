// tasklinkutil: the program entry around the generic command loop.
#include <clocale>

#include "clientmeterslib/client_meters.h"
#include "hvtool/tool_main.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/verid.h"
#include "tasklinkutil.h"

int main(int argc, char **argv) {
    static char program[] = "tasklinkutil";
    ks_system_init();
    // The name is fixed before it is stripped, so app_name comes from "tasklinkutil" whatever path
    // started the program.
    argv[0] = program;
    char directory[FILEUTL_MAX_PNAME];
    char app_name[FILEUTL_MAX_LEAF];
    if (fileutl_strip_leaf(argv[0], sizeof directory, directory, sizeof app_name, app_name) != TBS_ST_OK) {
        // If the leaf cannot be split off, messages are printed with an empty application name.
        app_name[0] = '\0';
    }
    imsg_set_app_name(app_name);
    std::setlocale(LC_ALL, "");

    // If the usage meters cannot start, the program exits with 1 before any command runs.
    if (client_meters_start_program(program, argc, argv, 0) != TBS_ST_OK) {
        return 1;
    }
    // Static, so the region is created only on the first pass through main.
    static const client_meters_region_t main_region = client_meters_create_region("main");
    client_meters_enter_region(main_region);
    int status = 1;
    try {
        status = tool_main(argc, argv, tasklinkutil_cmdsyn_get_cmdflags(), tasklinkutil_cmdsyn_proc_table, app_name);
    } catch (const pfm::Raised &) {
        status = 1;  // raised on by tool_main after its message
    }
    client_meters_exit_region(main_region);
    client_meters_finish_program();
    // Any nonzero command status, such as 1001 from a syntax error, becomes exit status 1.
    return status == 0 ? 0 : 1;
}
