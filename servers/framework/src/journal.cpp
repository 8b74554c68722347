#include "standin/journal.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kssvclib/ks_home.h"

namespace standin {

void write_journal(const std::string &directory, const std::string &key, const std::string &value) {
    char path[4096];
    if (ks_home_path(path, sizeof path, directory.c_str()) != 0) return;
    mkdir(path, 0700);
    const std::string file = std::string(path) + "/" + key;
    std::ofstream(file + ".tmp", std::ios::trunc) << value;
    std::error_code error;
    std::filesystem::rename(file + ".tmp", file, error);
}

std::string read_journal(const std::string &directory, const std::string &key) {
    char path[4096];
    if (ks_home_path(path, sizeof path, (directory + "/" + key).c_str()) != 0) return {};
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace standin
