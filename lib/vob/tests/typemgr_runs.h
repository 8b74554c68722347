// The argument vectors the stand-in type manager logged in its directory ("argv": one run a
// line, operation and arguments joined by tabs), oldest first.
#ifndef VOBSTORLIB_TESTS_TYPEMGR_RUNS_H
#define VOBSTORLIB_TESTS_TYPEMGR_RUNS_H

#include <fstream>
#include <string>
#include <vector>

namespace vobtest {

inline std::vector<std::vector<std::string>> typemgr_runs(const std::string &manager_dir) {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(manager_dir + "/argv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> argv;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
            argv.push_back(line.substr(at, tab - at));
        }
        argv.push_back(line.substr(at));
        runs.push_back(argv);
    }
    return runs;
}

}  // namespace vobtest

#endif
