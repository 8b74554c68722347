// The stand-in driver's tables for tests that reach VOBs and views by pathname.
#ifndef CM_TESTS_DRIVER_MOUNTS_H
#define CM_TESTS_DRIVER_MOUNTS_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hvtest/id_text.h"
#include "vobstorlib/map.h"

namespace cm_test {

// Mounts each VOB handle at its directory and registers the view tags (lines of
// "tag, storage, host, host storage, uuid" separated by tabs) in the driver of
// $HELVANE_HOME, with the driver in use; returns that home. Call vvfs_standin_reset after.
inline std::string mount_in_driver(const std::vector<std::pair<std::string, vob_vob_h_t>> &mounts,
                                   const std::string &tags) {
    const std::string home = std::getenv("HELVANE_HOME");
    std::filesystem::create_directories(home + "/config");
    std::ofstream(home + "/config/host") << "vvfs_ws_flags=0\n";
    std::filesystem::create_directories(home + "/vvfs");
    std::ofstream table(home + "/vvfs/mounts");
    for (const auto &[dir, vobh] : mounts) {
        table << dir << "\t" << vobh->local_stg_pname << "\t" << vobh->global_stg_pname << "\t" << vobh->host << "\t"
              << hvtest::text(vobh->vob_oid) << "\t" << hvtest::text(vobh->replica_oid) << "\n";
    }
    std::ofstream(home + "/vvfs/tags") << tags;
    return home;
}

}  // namespace cm_test

#endif
