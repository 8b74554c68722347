// A type named by a write: found in the VOB by name, or reported missing.
#include <gtest/gtest.h>

#include <string>

#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vob_type.h"

namespace {

// Inherits `add_object` and `vobh_` from the object-relation fixture and adds nothing, so each
// test starts from that fixture's VOB.
class TypeAutoMktype : public vobtest::ObjRelTest {};

// The public form finds the label type `REL1` by its name, returns the same dbid that `add_object`
// produced, and sets `existed` to 1.
TEST_F(TypeAutoMktype, ALocalTypeIsFoundByNameAndMarkedExisting) {
    const tbs_dbid_t rel1 = add_object(VOB_MTYPE_LABEL_TYPE, "REL1");
    int existed = 0;
    tbs_dbid_t type = 0;
    ASSERT_EQ(vob_type_auto_mktype(vobh_, "REL1", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &type), TBS_ST_OK);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(type, rel1);
    // A plain lookup must return with no database transaction still open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // Asked to go on past an existing type, the first form has nothing to copy.
    EXPECT_EQ(type_auto_mktype(vobh_, "REL1", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_GO_ON_IF_EXISTS, nullptr, &existed,
                               &type),
              TBS_ST_NOT_FOUND);
    // `existed` was 1 before this call and is written back to 0, so this path clears the flag and
    // does not leave it as it was.
    EXPECT_EQ(existed, 0);
}

// `REL1` exists only as an attribute type, so a label type of that name misses: the lookup matches
// kind and name together.
TEST_F(TypeAutoMktype, AMissingTypeIsReportedByThePublicCallUnlessQuiet) {
    add_object(VOB_MTYPE_ATTR_TYPE, "REL1");
    // The nonzero starting values show that the not-found path clears both outputs.
    int existed = 1;
    tbs_dbid_t type = 9;
    {
        // Each `Messages` object captures error output only while it is in scope, so each block
        // checks one call on its own.
        hvtest::Messages messages;
        EXPECT_EQ(type_auto_mktype(vobh_, "REL1", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &type),
                  TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "") << "the inner call is silent";
        EXPECT_EQ(existed, 0);
        EXPECT_EQ(type, 0u);
    }
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_type_auto_mktype(vobh_, "REL1", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &type),
                  TBS_ST_NOT_FOUND);
        // The text is built from the kind's display string and the VOB name; `find` is used
        // because other text may come before or after it.
        const std::string expected = std::string(utl_mtype_to_str(VOB_MTYPE_LABEL_TYPE)) +
                                     " \"REL1\" not found in VOB \"" + map_get_any_vob_name(vobh_) +
                                     "\" and no global type definition can be found.";
        EXPECT_NE(messages.err.find(expected), std::string::npos) << messages.err;
    }
    {
        hvtest::Messages messages;
        // `TYPE_AUTO_QUIET` suppresses the message but keeps the `NOT_FOUND` status.
        EXPECT_EQ(vob_type_auto_mktype(vobh_, "REL1", VOB_MTYPE_LABEL_TYPE, TYPE_AUTO_QUIET, nullptr, &existed, &type),
                  TBS_ST_NOT_FOUND);
        EXPECT_EQ(messages.err, "");
    }
    // Neither the silent form nor the reporting form leaves a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A kind that is not a type (a version), a null VOB handle, a null name and a null `existed`
// pointer each give `TBS_ST_INVALID_ARG`.
TEST_F(TypeAutoMktype, AnObjectKindThatIsNoTypeOrANullArgumentIsAnInternalError) {
    int existed = 0;
    tbs_dbid_t type = 0;
    hvtest::Messages messages;
    EXPECT_EQ(type_auto_mktype(vobh_, "x", VOB_MTYPE_VERSION, 0, nullptr, &existed, &type), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_auto_mktype(nullptr, "x", VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &type), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_auto_mktype(vobh_, nullptr, VOB_MTYPE_LABEL_TYPE, 0, nullptr, &existed, &type), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_auto_mktype(vobh_, "x", VOB_MTYPE_LABEL_TYPE, 0, nullptr, nullptr, &type), TBS_ST_INVALID_ARG);
    // One capture spans all four calls, so this shows only that at least one of them wrote an
    // error.
    EXPECT_NE(messages.err, "");
}

}  // namespace
