/* Directories of data files named by their creation time: seconds since the epoch written as
 * a decimal number. Only names of decimal digits that fit 64 bits are data files; any other
 * name is left alone. */
#ifndef KSSVCLIB_STAMP_FILES_H
#define KSSVCLIB_STAMP_FILES_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kssvclib/stg.h"
#include "tbs_status.h"

namespace stamp_files {

/* The stamp the name gives, or none for a name that is not a data file's. */
std::optional<int64_t> stamp_of(const char *name);

/* The name of the newest data file of directory ("\" or "/" separators); on equal stamps the
 * first one read. "" when there is none or the directory cannot be read. */
std::string newest(const std::string &directory);

/* The pathname of the data file of directory with the stamp (0: the newest), when it is a
 * regular file; "" otherwise. */
std::string file_of(const std::string &directory, int64_t stamp);

/* The stamps of the data files of directory, in directory order, as a growable array
 * (grow_array.h, first capacity 5) in area. A directory that cannot be read gives count 0
 * and a null array. 0, or 1062 (nothing returned) when memory runs out. */
tbs_status_t list(const std::string &directory, stg_area_t area, int *count, int64_t **stamps);

/* Deletes the data files older than days (stamp at or before now - days x 86400) except the
 * newest of each group: group(stamp) names it, none keeps the file out of every group. On
 * equal stamps the one read last stays. Deletions are not checked. 0; 1072 for a negative
 * age (nothing deleted); 0 when the directory cannot be read. */
tbs_status_t prune(const std::string &directory, int days, const std::function<std::optional<int64_t>(int64_t)> &group);

}  // namespace stamp_files

#endif
