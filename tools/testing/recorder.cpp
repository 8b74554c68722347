// Stand-in of an outside program (type manager, launch command, interpreter, notification
// command). Installed as a copy under any name; with P the path of the copy it writes its
// argument vector to P.argv and its environment to P.env (each text ended by a NUL byte), its
// standard input to P.stdin, prints its arguments one per line, and exits with the number in
// P.status (0 when that file is absent), after sleeping the milliseconds in P.sleep (none when
// absent).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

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
    long sleep_ms = 0;
    std::ifstream(path + ".sleep") >> sleep_ms;
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    int status = 0;
    std::ifstream(path + ".status") >> status;
    return status;
}
