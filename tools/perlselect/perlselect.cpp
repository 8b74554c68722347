// perlselect: starts the product's Perl interpreter "Common/qorlperl" with this process's
// argument vector unchanged (the interpreter sees this program's name as argv[0]), waits for
// it and exits with its status. The interpreter lies beside the last component of the
// product directory ($HELVANE_PRODUCT_HOME "/opt/q/Helvane" gives "/opt/q/Common/qorlperl";
// a directory ending with a separator gets "Common/qorlperl" inside it).
//
// HVANE_USEPERL5 set and not empty: a warning that only qorlperl is distributed.
// HVANE_USEPERL5_DEBUG set and not empty: a trace of the start on standard error.
//
// Exit status: the interpreter's; 999 when it cannot be started; 1 when the product
// directory gives no interpreter location. A POSIX parent sees the status modulo 256: 999
// arrives as 231.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_product.h"

namespace {

const char *const kTexts[] = {
    "CreateProcess(%s) failed\n",
    "GetExitCodeProcess(%s) failed to return message\n",
    "execvp(%s) failed\n",
    "Unable to determine qorlperl location in %s\n",
    "You have set the EV HVANE_USEPERL5 to try to use hvperl\n or Helvane Perl. This is obsolete in Quoril "
    "Helvane release 7.0. \n Beginning with this release, Quoril Helvane distributes qorlperl only. \n You are "
    "using qorlperl now.\n",
};
const unsigned short kNumbers[] = {1, 2, 3, 4, 5};
const imsg_msg_table_t kCatalog = {"perlselect_bin", "perlselect", 1, 5, kTexts, kNumbers};

enum { MSG_CANT_START = 0, MSG_NO_LOCATION = 3, MSG_OBSOLETE = 4 };

constexpr int kCannotStart = 999;
constexpr const char *kInterpreter = "Common/qorlperl";

// The command line as one text, for the trace.
std::string command_line(int argc, char *argv[]) {
    std::string line;
    for (int index = 0; index < argc; ++index) {
        if (index > 0) line += ' ';
        line += argv[index];
    }
    return line;
}

}  // namespace

/* The program's catalog. */
extern "C" const imsg_msg_table_t *_perlselect_perlselect_msg_table_adr(void) { return &kCatalog; }

int main(int argc, char *argv[]) {
    ks_system_init();
    std::setlocale(LC_ALL, "");
    const char *perl_env = std::getenv("HVANE_USEPERL5");
    const char *debug_env = std::getenv("HVANE_USEPERL5_DEBUG");
    const bool trace = debug_env != nullptr && *debug_env != '\0';
    imsg_set_app_name("hvperl");
    if (perl_env != nullptr && *perl_env != '\0') {
        imsg_print(IMSG_WARNING, &kCatalog, MSG_OBSOLETE);
    }

    char directory[TBS_PRODUCT_PATH_MAX];
    if (tbs_product_dir(directory, nullptr) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_LOCATION, "");
        return 1;
    }
    const int separator = std::max(strutl_right_char(directory, '\\'), strutl_right_char(directory, '/'));
    if (separator < 0) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_NO_LOCATION, directory);
        return 1;
    }
    std::string interpreter = std::string(directory, static_cast<size_t>(separator) + 1) + kInterpreter;
    strutl_xlate_pname_sep(interpreter.data());

    if (trace) {
        std::fprintf(stderr, "perlEnv %s (len %d) debugEnv %s (len %d)\n", perl_env != nullptr ? perl_env : "NULL",
                     perl_env != nullptr ? static_cast<int>(std::strlen(perl_env)) : -1, debug_env,
                     static_cast<int>(std::strlen(debug_env)));
        std::fprintf(stderr, "invoke %s %s\n", interpreter.c_str(), command_line(argc, argv).c_str());
    }
    int error = 0;
    int result = sysutl_invokev_redirect(interpreter.c_str(), argv, &error);
    if (result < 0) {
        imsg_print(IMSG_ERROR, &kCatalog, MSG_CANT_START, interpreter.c_str());
        result = kCannotStart;
    }
    if (trace) {
        std::fprintf(stderr, "\nresult = %d\n", result);
    }
    return result;
}
