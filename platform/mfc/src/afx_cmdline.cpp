// The program's command line and its parse.
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "mfc/afxwin.h"

namespace {

// g_mutex guards g_set and g_arguments, which AfxSetCommandLine writes and ParseCommandLine reads,
// possibly from different threads.
std::mutex g_mutex;
// Once true, ParseCommandLine takes g_arguments and no longer reads the process's own command
// line.
bool g_set = false;
std::vector<std::string> g_arguments;

// The arguments of this process, from the kernel's record of its command line.
std::vector<std::string> process_arguments() {
    // The file holds the arguments separated by NUL bytes: "app\0-x\0file\0" splits into app, -x
    // and file, and the trailing NUL ends the loop because start then equals the size, so no empty
    // last argument is added; an unreadable file gives no arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        const std::string::size_type end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return arguments;
}

}  // namespace

void AfxSetCommandLine(int argc, const char *const *argv) {
    std::lock_guard lock(g_mutex);
    g_arguments.clear();
    // Earlier arguments are replaced; a null entry becomes an empty string, and a null argv leaves
    // the list empty but still set.
    for (int i = 0; i < argc && argv != nullptr; ++i) g_arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    g_set = true;
}

void CCommandLineInfo::ParseParam(const char *param, BOOL flag, BOOL) {
    // Only the first plain parameter becomes the file name; flags and later names are ignored.
    if (!flag && m_strFileName.IsEmpty()) m_strFileName = param;
}

void CWinApp::ParseCommandLine(CCommandLineInfo &info) {
    std::vector<std::string> arguments;
    {
        std::lock_guard lock(g_mutex);
        // The arguments are copied under the lock so ParseParam runs without g_mutex held.
        arguments = g_set ? g_arguments : process_arguments();
    }
    // Index 0, the program, is skipped. A leading '/' or '-' marks a flag and is stripped, so
    // "-nosplash" arrives as "nosplash" with flag TRUE; the last argument gets TRUE as its third
    // parameter.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        const bool flag = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        info.ParseParam(flag ? argument.c_str() + 1 : argument.c_str(), flag ? TRUE : FALSE,
                        i + 1 == arguments.size() ? TRUE : FALSE);
    }
}
