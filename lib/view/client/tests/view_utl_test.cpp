// Extended names of non-shareable derived objects, and active views.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "hvtest/fresh_home.h"
#include "hvtest/messages.h"
#include "viewclilib/view_utl.h"

namespace {

TEST(ViewUtl, NonShareableExtendedNames) {
    struct Case {
        const char *pname;
        size_t size;
        int result;
        const char *name;
    };
    // With size 8 the prefix /vobs/a/out.o is cut to 7 characters plus the terminating zero, which
    // gives /vobs/a.
    const Case cases[] = {
        {"/vobs/a/out.o", 64, 0, ""},
        {"/vobs/a/out.o@@do.5.0000abcd", 64, 0, ""},          // shareable
        {"/vobs/a/out.o@@do.2147483653.0000abcd", 64, 1, "/vobs/a/out.o"},
        {"/vobs/a/out.o@@do.4294967295.ffffffff", 8, 1, "/vobs/a"}, // cut to the buffer
        {"/vobs/a/out.o@@do.2147483653", 64, 0, ""},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty buffer, so an expected empty name shows that nothing was
        // written into it.
        char name[64] = "";
        // Only the cases whose do. part carries one of the large numbers and a trailing hex field
        // return 1 and copy the part before the @@, bounded by size; the 5 case and the case
        // without the hex field return 0.
        EXPECT_EQ(view_looks_like_nshareable_do_ext_name(c.pname, c.size, name), c.result) << c.pname;
        EXPECT_STREQ(name, c.name) << c.pname;
    }
    hvtest::Messages messages;
    char out[1024];
    struct vob_vob_h_t_struct *vobh = nullptr;
    view_vstat_t vstat{};
    // Resolving fails for a name under a root that does not exist, and also for an 1100-character
    // name that is longer than the 1024-byte output.
    EXPECT_NE(view_resolve_nshareable_do("/nowhere/out.o@@do.2147483653.0000abcd", 0, sizeof out, out, &vobh, &vstat),
              TBS_ST_OK);
    EXPECT_NE(view_resolve_nshareable_do(std::string(1100, 'x').c_str(), 0, sizeof out, out, &vobh, &vstat), TBS_ST_OK);
}

class ViewActive : public FreshHome {};

// A view counts as active once vvfs/view/<name> exists under the fresh home; a null name or an
// 1100-character name gives 0 rather than an error.
TEST_F(ViewActive, AViewIsActiveWhenItsRootExists) {
    EXPECT_EQ(view_is_active("alpha"), 0);
    std::filesystem::create_directories(path("vvfs/view/alpha"));
    EXPECT_EQ(view_is_active("alpha"), 1);
    EXPECT_EQ(view_is_active(nullptr), 0);
    EXPECT_EQ(view_is_active(std::string(1100, 'x').c_str()), 0);
}

}  // namespace
