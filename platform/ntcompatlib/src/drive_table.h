// The text form of the drive table, read and written by the drive calls and by the registry
// fuzz target.
#ifndef NTCOMPATLIB_DRIVE_TABLE_H
#define NTCOMPATLIB_DRIVE_TABLE_H

#include <string>
#include <string_view>
#include <vector>

namespace ntcompat {

// One line of the table: "X: target", or a line that names no letter, kept as it is.
struct DriveLine {
    char letter = 0;  // upper case; 0 for a line that names no letter
    std::string target;
    std::string text;

    bool operator==(const DriveLine &) const = default;
};

std::vector<DriveLine> drive_table_parse(std::string_view text);
std::string drive_table_format(const std::vector<DriveLine> &lines);

}  // namespace ntcompat

#endif
