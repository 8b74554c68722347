// The stand-in calls' script file and the record of their calls, shared by the modules.
#ifndef CMDLIB_CMD_SCRIPT_H
#define CMDLIB_CMD_SCRIPT_H

#include <string>
#include <vector>

namespace cmdlib {

// The words after the keyword of each script line that starts with it, in file order; rest
// is the remainder of the line after the first `fixed` words (blanks trimmed).
struct ScriptLine {
    std::vector<std::string> words;
    std::string rest;
};
std::vector<ScriptLine> script_lines(const char *keyword, std::size_t fixed);

// Appends one call record: the fields joined by tabs (tabs and line breaks inside a field
// become blanks).
void record_call(const std::vector<std::string> &fields);

}  // namespace cmdlib

#endif
