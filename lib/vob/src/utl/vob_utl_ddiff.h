// The DDIFF file codec: one entry line per directory entry, read back into records without
// touching a VOB (the fuzz target runs the reader alone).
#ifndef VOBSTORLIB_SRC_OB_VOB_UTL_DDIFF_H
#define VOBSTORLIB_SRC_OB_VOB_UTL_DDIFF_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tbs_status.h"

namespace vob_ddiff {

inline constexpr int kFormat = 1;
inline constexpr const char *kHeader = "DDIFF_Format:";
inline constexpr std::size_t kMaxCoded = 1023;  // bytes of one coded text
inline constexpr std::size_t kMaxLine = 255;    // header line, rest of an entry line
inline constexpr std::size_t kMaxName = 255;    // an entry name a directory may take

enum Kind { kObject = 0, kDirectory = 1, kLink = 2 };

struct Entry {
    std::string name;
    std::string oid;
    int kind = kObject;
    std::string link;
    int64_t time = -1;  // -1: not recorded
    std::string creator;
};

// The header and the directory line; false when a write failed.
bool write_head(std::FILE *file, const char *directory);
// One entry line; false when a write failed.
bool write_entry(std::FILE *file, const Entry &entry);

// Reads a whole DDIFF file: its directory and its entries. 0, or 1001 after "vob/utl" message
// 196 (not the format; file_name names the file), 197 (a newer format) or 198 (a field that
// cannot be read or does not fit).
tbs_status_t read(std::FILE *file, const char *file_name, std::string *directory, std::vector<Entry> *entries);

// Whether a name read from a file may be cataloged: not empty, not "." or "..", no separator
// or NUL byte, at most kMaxName bytes.
bool is_valid_name(const std::string &name);

}  // namespace vob_ddiff

#endif
