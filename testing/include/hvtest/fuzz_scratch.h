// Fuzz helper: a scratch directory for a fuzz run's files, in memory when the host has a
// memory file system (a file written and read per input costs a disk write otherwise).
#ifndef HVTEST_FUZZ_SCRATCH_H
#define HVTEST_FUZZ_SCRATCH_H

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace hvtest {

/* A new directory named prefix plus a unique suffix, under /dev/shm when it exists, else
 * under the temporary directory; empty when it cannot be made. The caller removes it. */
inline std::string fuzz_scratch_dir(const char *prefix) {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path(error);
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace hvtest

#endif
