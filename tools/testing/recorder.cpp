// Stand-in of an outside program (type manager, launch command, interpreter, notification
// command). Installed as a copy under any name; with P the path of the copy it writes its
// argument vector to P.argv and its environment to P.env (each text ended by a NUL byte), its
// standard input to P.stdin, prints its arguments one per line, and exits with the number in
// P.status (0 when that file is absent).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern char **environ;

int main(int argc, char *argv[]) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return 120;
    }
    const std::string path(self, static_cast<size_t>(length));
    std::ofstream arguments(path + ".argv", std::ios::binary);
    for (int index = 0; index < argc; ++index) {
        arguments << argv[index] << '\0';
        std::cout << argv[index] << '\n';
    }
    std::ofstream environment(path + ".env", std::ios::binary);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        environment << *entry << '\0';
    }
    std::ofstream input(path + ".stdin", std::ios::binary);
    input << std::cin.rdbuf();
    int status = 0;
    std::ifstream(path + ".status") >> status;
    return status;
}
