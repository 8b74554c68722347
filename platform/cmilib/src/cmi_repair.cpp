// The repair of task links as a recording stand-in.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cmilib/cmilib.h"
#include "kssvclib/ks_home.h"

// Records the call's arguments and answers the configured status; it returns 1, with nothing
// recorded, when either home path cannot be formed.
extern "C" int cmi_repair(int verbose, int preview, int migrate, const char *repair_file) {
    char calls[4096];
    char status_file[4096];
    if (ks_home_path(calls, sizeof calls, CMI_REPAIR_CALLS) != 0 ||
        ks_home_path(status_file, sizeof status_file, CMI_REPAIR_STATUS) != 0) {
        return 1;
    }
    std::error_code ignored;
    // Creating the parent directory lets the first append succeed in a fresh home; any failure is
    // ignored.
    std::filesystem::create_directories(std::filesystem::path(calls).parent_path(), ignored);
    std::ofstream(calls, std::ios::app) << verbose << ' ' << preview << ' ' << migrate << ' '
                                        << (repair_file != nullptr ? repair_file : "-") << '\n';
    int status = 0;
    // An absent file or a missing number leaves the status at 0.
    std::ifstream(status_file) >> status;
    return status;
}
