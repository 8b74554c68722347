#include "xdrlib/xdrlib.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kssvclib/imsg.h"

namespace {

void collect(void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }

TEST(Verid, PrintsNameVersionAndDateAsOnePlainLine) {
    std::string out;
    imsg_redirect_output(collect, &out, nullptr, nullptr);
    xdrlib_print_verid();
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
    // The date is the library's build date, which need not be this file's.
    EXPECT_TRUE(std::regex_match(out, std::regex("xdrlib {27} 0\\.1\\.0 \\([A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\\)\n"))) << out;
}

}  // namespace
