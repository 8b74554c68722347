#include "xdrlib/xdrlib.h"

#include <gtest/gtest.h>

#include <string>

#include "kssvclib/imsg.h"

namespace {

void collect(void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }

TEST(Verid, PrintsNameVersionAndDateAsOnePlainLine) {
    std::string out;
    imsg_redirect_output(collect, &out, nullptr, nullptr);
    xdrlib_print_verid();
    imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(out, "xdrlib" + std::string(27, ' ') + " 0.1.0 (" + __DATE__ + ")\n");
}

}  // namespace
