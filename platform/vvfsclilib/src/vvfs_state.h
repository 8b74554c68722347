// Writing the stand-in driver's state files under $HELVANE_HOME/vvfs/, and reading the string
// arguments of its records.
#ifndef VVFSCLILIB_VVFS_STATE_H
#define VVFSCLILIB_VVFS_STATE_H

#include <cstddef>
#include <string>

#include "tbs_status.h"
#include "vvfsclilib/vvfs_mount.h"

namespace vvfsx {

// Replaces $HELVANE_HOME/<name> with text (through a temporary file, mode 0600). 0 or the
// status of the system error.
tbs_status_t write_home_table(const char *name, const std::string &text);
// Appends one line (a line end added). 0 or the status of the system error.
tbs_status_t append_home_line(const char *name, const std::string &line);
// Removes the file; an absent one is no error.
void remove_home_file(const char *name);

// The text of a string argument: false when its pointer is null, its length is not below
// its size, or the text has no terminator at its length. A tab or line end inside the text
// is refused too, as the tables could not hold it.
bool string_arg(const vvfs_strbuf_t &arg, std::string &text);

// The record of an operation when its size is right, else null.
template <class Record>
Record *record_of(void *record, std::size_t size) {
    return record != nullptr && size == sizeof(Record) ? static_cast<Record *>(record) : nullptr;
}

}  // namespace vvfsx

#endif
