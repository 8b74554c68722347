// The text form of a registry file, read and written by the registry calls and by the
// registry fuzz target.
#ifndef NTCOMPATLIB_WINREG_TEXT_H
#define NTCOMPATLIB_WINREG_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace ntcompat {

// One line of a registry file: a value, or a key that has none.
struct RegEntry {
    std::string path;
    std::string name;
    std::string data;
    bool key_only = false;

    bool operator==(const RegEntry &) const = default;
};

// The well-formed lines of a file's text; other lines are skipped.
std::vector<RegEntry> reg_parse(std::string_view text);

// The file text of entries, one line each.
std::string reg_format(const std::vector<RegEntry> &entries);

// Whether a key or value of entries lies at or below key (case folded; "" holds everything).
bool reg_key_exists(const std::vector<RegEntry> &entries, std::string_view key);

}  // namespace ntcompat

#endif
