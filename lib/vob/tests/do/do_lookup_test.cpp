// Derived objects by id string: the name part against the names the object is cataloged
// under, whatever the directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "do/cataloged_do.h"
#include "ver/version_tree.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map_db.h"

namespace {

// The procedure number under DB_PROGRAM counted below, to tell whether a lookup asked the database
// at all.
constexpr u_int kDoGetInfo = 86;

class DoLookup : public vobtest::VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        dir_ = create(VOB_MTYPE_DIR_ELEM);
        other_dir_ = create(VOB_MTYPE_DIR_ELEM);
        // The same object is cataloged as "obj\\hello.o" in dir_ and as "hello.o" in other_dir_,
        // so a lookup in dir_ can match either name.
        do_ = vobtest::cataloged_do(vobh_, {{dir_, "obj\\hello.o"}, {other_dir_, "hello.o"}});
    }
    std::string idstr_name(tbs_dbid_t object, const std::string &name) {
        // The text is a name, "@@", then the object's id string, as the length check below
        // expects.
        return vobtest::do_pname(vobh_, object, name);
    }
    tbs_dbid_t dir_ = 0;
    tbs_dbid_t other_dir_ = 0;
    tbs_dbid_t do_ = 0;
};

TEST_F(DoLookup, TheNamePartMustBeOneOfTheCatalogedNames) {
    const struct {
        std::string text;
        tbs_status_t status;
        bool found;
    } cases[] = {
        {idstr_name(do_, "obj\\hello.o"), TBS_ST_OK, true},
        {idstr_name(do_, "obj/hello.o"), TBS_ST_OK, true},  // either separator
        {idstr_name(do_, "hello.o"), TBS_ST_OK, true},      // the name in another directory
        {idstr_name(do_, "Obj/hello.o"), TBS_ST_NOT_FOUND, false},
        {idstr_name(do_, "obj/hello"), TBS_ST_NOT_FOUND, false},
        {idstr_name(do_, "obj/hello.o.x"), TBS_ST_NOT_FOUND, false},
        {std::string(1100, 'x') + "@@do.1.6543210f", TBS_ST_NAME_TOO_LONG, false},  // never compared cut short
        {std::string(1024, 'x') + "@@do.1.6543210f", TBS_ST_NAME_TOO_LONG, false},
        {idstr_name(do_, std::string(1023, 'x')), TBS_ST_NOT_FOUND, false},  // the longest name compared
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The sentinel of 77 shows that every outcome, failure included, writes the found object,
        // with 0 when nothing matches.
        tbs_dbid_t found = 77;
        int length = 0;
        EXPECT_EQ(do_lookup_idstr(vobh_, dir_, c.text.c_str(), &found, &length), c.status);
        EXPECT_EQ(found, c.found ? do_ : 0u);
        // The length is the length of the name part, e.g. 11 for "obj\\hello.o", and -1 on
        // NAME_TOO_LONG.
        EXPECT_EQ(length, c.status == TBS_ST_NAME_TOO_LONG ? -1 : static_cast<int>(c.text.find("@@")));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(DoLookup, TheIdMustNameAnExistingDerivedObject) {
    char missing[64];
    // A dbid 1000 past the object's, so well-formed but naming nothing.
    std::snprintf(missing, sizeof missing, "hello.o@@do.%u.6543210f", static_cast<unsigned>(do_ + 1000));
    // The element of the version tree carries the name "hello.c".
    char element[64];
    std::snprintf(element, sizeof element, "hello.c@@do.%u.6543210f", static_cast<unsigned>(element_));
    for (const char *text :
         {static_cast<const char *>(missing), static_cast<const char *>(element), "hello.o@@do.0.6543210f"}) {
        SCOPED_TRACE(text);
        tbs_dbid_t found = 77;
        int length = 0;
        // A missing dbid, a dbid that is an element, and dbid 0 all give NOT_FOUND.
        EXPECT_EQ(do_lookup_idstr(vobh_, dir_, text, &found, &length), TBS_ST_NOT_FOUND);
        EXPECT_EQ(found, 0u);
        // The text still decodes, so the length of "hello.o", which is 7, is reported even though
        // nothing is found.
        EXPECT_EQ(length, 7);
    }
}

TEST_F(DoLookup, NoIdStringAndTheDecodeOnlyForm) {
    // Texts with no "@@", nothing after it, a short time field, an empty name, empty text, or a
    // version path after "@@".
    for (const char *text : {"hello.o", "hello.o@@", "hello.o@@do.12.654321", "@@do.12.6543210f", "", "x@@\\main\\1"}) {
        SCOPED_TRACE(text);
        tbs_dbid_t found = 77;
        int length = 0;
        EXPECT_EQ(do_lookup_idstr(vobh_, dir_, text, &found, &length), TBS_ST_NOT_FOUND);
        EXPECT_EQ(found, 0u);
        // None of these is an id string, so the length is -1 and found is 0.
        EXPECT_EQ(length, -1);
    }
    // Without an output for the object, or without a handle, the text is only decoded.
    control().reset_calls();
    int length = 0;
    // With no output for the object, only the text is decoded: "dir/x.o" gives length 7.
    EXPECT_EQ(do_lookup_idstr(vobh_, dir_, "dir/x.o@@do.99999.00000000", nullptr, &length), TBS_ST_OK);
    EXPECT_EQ(length, 7);
    tbs_dbid_t found = 77;
    // With a null handle, "y.o" gives length 3 and found is set to 0.
    EXPECT_EQ(do_lookup_idstr(nullptr, 0, "y.o@@do.99999.00000000", &found, &length), TBS_ST_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(found, 0u);
    // Neither decode-only form reached the database; the full lookup below makes exactly one call.
    EXPECT_EQ(control().calls(DB_PROGRAM, kDoGetInfo), 0u);
    ASSERT_EQ(do_lookup_idstr(vobh_, dir_, idstr_name(do_, "hello.o").c_str(), &found, &length), TBS_ST_OK);
    EXPECT_EQ(control().calls(DB_PROGRAM, kDoGetInfo), 1u);
}

}  // namespace
