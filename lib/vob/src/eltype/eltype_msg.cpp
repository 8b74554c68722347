// The "vob/eltype" catalog of the element-type modules.
#include "hv_catalogs.h"
#include "vobstorlib/type.h"

namespace {

// The texts are indexed from 0. Each %s is filled in order by the arguments passed to imsg_print
// or imsg_snprintf; the renaming text, for example, takes the old name and then the new one. The
// texts that describe predefined types are used as their creation comments.
constexpr const char *kTexts[] = {
    /*  0 */ "There are elements of type \"%s\".\n",
    /*  1 */ "Attribute of type \"%s\" is not allowed on element of type \"%s\".\n",
    /*  2 */ "Type manager must be supplied.\n",
    /*  3 */ "Destroyed element type \"%s\".",
    /*  4 */ "Predefined element type used to represent a file system object.",
    /*  5 */ "Predefined element type used to represent a file.",
    /*  6 */ "Predefined element type used to represent a subtree.",
    /*  7 */ "Predefined element type used to represent a directory.",
    /*  8 */ "Predefined element type used to represent a text file.",
    /*  9 */ "Predefined element type used to represent a file in compressed format.",
    /* 10 */ "Predefined element type used to represent a text file in compressed format.",
    /* 11 */ "Changed definition of type.\n",
    /* 12 */ "Can't change type manager if elements of type exist.\n",
    /* 13 */ "Element type \"%s\" has subtypes.\n",
    /* 14 */ "Can't delete element type \"%s\" because of references to it in trigger type restriction lists.\n",
    /* 15 */ "Can't delete element types when VOB is replicated.\n",
    /* 16 */ "Must specify -rmall when removing element types in a replicated vob.\n",
    /* 17 */ "Predefined element type used to represent a file in binary delta format.",
    /* 18 */ "Predefined element type used to represent a process definition object file.",
    /* 19 */ "Predefined element type used to represent an XML file.",
    /* 20 */ "Predefined element type used to represent an HTML file.",
    /* 21 */ "Predefined element type used to represent a Microsoft Word document.",
    /* 22 */ "Predefined element type used to represent a Quoril Mirth model.",
    /* 23 */ "Can't redefine element types when VOB is replicated.\n",
    /* 24 */ "Can't change type manager.  Elements of subtype \"%s\" exist.\n",
    /* 25 */ "Deprecated element type used to represent an XML file.",
    /* 26 */ "Deprecated element type used to represent an HTML file.",
    /* 27 */ "Deprecated element type used to represent a Quoril Mirth model.",
    /* 28 */ "Predefined element type used to represent a Quoril QDM file.",
    /* 29 */ "Predefined element type used to represent a Quoril Mirth RealTime model.",
    /* 30 */ "Renaming element type \"%s\" to \"%s\".\n",
    /* 31 */ "Predefined element type used to represent a UTF8 file.",
    /* 32 */ "Predefined element type used to represent a UTF16LE file.",
    /* 33 */ "Predefined element type used to represent a UTF16BE file.",
    /* 34 */ "Predefined element type used to represent a UTF32LE file.",
    /* 35 */ "Predefined element type used to represent a UTF32BE file.",
};

// Message numbers are paired with kTexts by position. Each number is its index plus one: text 0
// carries number 1 and text 35 carries number 36. A text added at the end needs 37 appended here.
constexpr unsigned short kNumbers[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                       19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// This keeps the two arrays paired entry for entry, so a text added without a number, or a number
// without a text, fails to compile.
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kNumbers / sizeof kNumbers[0]);
// This pins the count at 36, so adding or removing a message also means updating this assert.
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 36);

// This is the catalog given to every imsg call of the element-type code. Its count comes from
// kNumbers, which the asserts tie to kTexts.
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/eltype", HV_FACILITY_VOB_ELTYPE,
                                       sizeof kNumbers / sizeof kNumbers[0], kTexts, kNumbers};

}  // namespace

// The function returns the address of the one static catalog, so all callers share it. C linkage
// lets both element-type source files reach it through the same name.
extern "C" const imsg_msg_table_t *_eltype_vob_msg_table_adr(void) { return &kCatalog; }
