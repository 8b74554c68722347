// Stand-in of the outside database dumper and loader. Installed as a copy under
// server/db_dumper, server/dumpers/db_dumper.<schema> or server/db_loader; with P the path of
// the copy it writes its argument vector to P.argv (each argument ended by a NUL byte) and
// its working directory to P.cwd, then exits with the number in P.status (0 when absent)
// without further work when that is not 0. Otherwise:
//   db_dumper R                       copies the files of database directory R into the
//                                     working directory (the dump)
//   db_dumper -mkreplica DIR DB       copies the files of database directory DB into DIR
//   db_loader [-schema N] DB          copies the files of the working directory into DB;
//                                     with P.mkdone present also makes DB/done, as an
//                                     earlier, interrupted load would have
// Pathnames may use "\" as separator. Any other form of arguments exits with 64.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string host_form(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Copies the regular files of from into to; false on any failure.
bool copy_files(const fs::path &from, const fs::path &to) {
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(from, error)) {
        if (!entry.is_regular_file()) continue;
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return !error;
}

}  // namespace

int main(int argc, char *argv[]) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 120;
    const std::string path(self, static_cast<std::size_t>(length));
    const std::vector<std::string> args(argv, argv + argc);
    std::ofstream arguments(path + ".argv", std::ios::binary);
    for (const std::string &arg : args) arguments << arg << '\0';
    std::error_code error;
    std::ofstream(path + ".cwd") << fs::current_path(error).string();
    int status = 0;
    std::ifstream(path + ".status") >> status;
    if (status != 0) return status;

    const std::string name = fs::path(path).filename().string();
    if (name.starts_with("db_dumper")) {
        if (args.size() == 4 && args[1] == "-mkreplica") {
            return copy_files(host_form(args[3]), host_form(args[2])) ? 0 : 1;
        }
        if (args.size() == 2) return copy_files(host_form(args[1]), fs::current_path(error)) ? 0 : 1;
        return 64;
    }
    if (name == "db_loader") {
        if (args.size() != 2 && !(args.size() == 4 && args[1] == "-schema")) return 64;
        const fs::path target = host_form(args.back());
        if (!copy_files(fs::current_path(error), target)) return 1;
        if (fs::exists(path + ".mkdone")) fs::create_directory(target / "done", error);
        return 0;
    }
    return 64;
}
