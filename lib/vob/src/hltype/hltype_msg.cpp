// The "vob/hltype" catalog of the hyperlink-type modules.
#include "hv_catalogs.h"
#include "vobstorlib/hltype.h"

namespace {

// Message texts in catalog order; entries with %s take a type name, and some end in a newline
// while others do not.
constexpr const char *kTexts[] = {
    /*  0 */ "There are hyperlinks of type \"%s\".\n",
    /*  1 */ "Destroyed hyperlink type \"%s\".",
    /*  2 */ "Predefined hyperlink type used to represent merges.",
    /*  3 */ "Changed definition of type.\n",
    /*  4 */ "Can't delete hyperlink type \"%s\" because of references to it in trigger type restriction lists.\n",
    /*  5 */ "Predefined hyperlink type used to link a local type to its global definition.",
    /*  6 */ "Predefined hyperlink type used to link a VOB to another VOB with administrative information.",
    /*  7 */ "Predefined hyperlink type used to link a VOB containing relocated objects to the VOB that originally "
             "contained them.",
    /*  8 */ "Must specify -rmall when removing hyperlink types in a replicated vob.\n",
    /*  9 */ "Predefined hyperlink type used to link a change set to its contents.",
    /* 10 */ "Predefined hyperlink type used to link an independent guardian activity to an object it guards.",
    /* 11 */ "Predefined hyperlink type used to link a checkpoint to an activity using that checkpoint as its "
             "foundation.",
    /* 12 */ "Predefined hyperlink type used to link a checkpoint to an activity to which that checkpoint has been "
             "integrated.",
    /* 13 */ "Predefined hyperlink type indicating that the from-activity must start before the to-activity can "
             "start.",
    /* 14 */ "Predefined hyperlink type indicating that the from-activity must start before the to-activity can end.",
    /* 15 */ "Predefined hyperlink type indicating that the from-activity must end before the to-activity can start.",
    /* 16 */ "Predefined hyperlink type indicating that the from-activity must end before the to-activity can end.",
    /* 17 */ "Predefined hyperlink type used to link a stream to the baselines it is currently using.",
    /* 18 */ "Predefined hyperlink type used to link a composite baseline to its sub-baselines.",
    /* 19 */ "Predefined hyperlink type used to link a component to its root directory element.",
    /* 20 */ "Predefined hyperlink type used to link a baseline to its label type.",
    /* 21 */ "Predefined hyperlink type used to indicate a baseline - DO NOT MODIFY.",
};

// The message number of each text, matched by position: the text at index i has number i+1, so
// index 0 ("There are hyperlinks…") is message 1 and index 21 is message 22.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};

// Keeps the two arrays parallel, so adding a text without a number, or the reverse, fails to
// compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// Pins the catalog at 22 messages; adding or removing a text means updating this count as well.
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 22);

// Ties the facility, the message count and the two parallel arrays into one table; the count comes
// from kNumbers and is therefore guarded by the asserts above.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/hltype", HV_FACILITY_VOB_HLTYPE,
                                       sizeof kNumbers / sizeof kNumbers[0], kTexts, kNumbers};

}  // namespace

// Returns the address of the static table. hltype_w.cpp passes it when building event comments and
// delete messages, so the HLTYPE_MSG_* values used there must index this table.
extern "C" const imsg_msg_table_t *_hltype_vob_msg_table_adr(void) { return &kCatalog; }
