// The "cm/cfs" message catalog shared by the config-spec modules.
#include <array>

#include "cm/cfs.h"
#include "hv_catalogs.h"

namespace {

// Each text's position is the message index that callers pass along with this catalog. Moving or
// inserting an entry changes which text every later index prints. The texts are printf formats, so
// the arguments callers pass must match their conversions.
constexpr const char *kTexts[] = {
    "Config spec parsing failed: \"%s\".\n",
    "Unable to process include directive on line %d, file \"%s\"\n",
    "Syntax error on line %d, near column %d, file \"%s\".\n",
    "Invalid pattern: \"%s\".\n",
    "Invalid date format: \"%s\".\n",
    "Config spec semantic processing failed.\n",
    "No registered VOB tag in path: \"%s\".\n",
    "Cannot get configuration record for \"%s\".\n",
    "Trouble saving compiled configuration specification.\n",
    "Trouble loading compiled configuration specification.\n",
    "Error at byte %d of file.\n",
    "Compiled config spec format (%d) is newer than software (%d).\n",
    "Compiled config spec format (%d) is older than software (%d).\n",
    "**null rule kind**",
    "element",
    "Stack of MKBRANCH, TIME or PFL rules exceeds limit of %d.\n",
    "end time",
    "end mkbranch",
    "END MKBRANCH %s (rule %d) doesn't match MKBRANCH %s (rule %d).\n",
    "END TIME %s (rule %d) doesn't match TIME %s (rule %d).\n",
    "time",
    "**unknown kind of rule (%ld)**",
    "**null version selector kind**",
    "CHECKEDOUT",
    "-config",
    "-none",
    "-error",
    "**unknown version selector (%ld)**",
    "-file",
    "-directory",
    "-type %s",
    "-nocheckout",
    "-mkbranch %s",
    "area: 0x%08x\n",
    "view: %s\n",
    "num_rules: %d\n",
    "%d:  ",
    "pattern: \"%s\" \"%s\" %d %s\n",
    "time: %d\n",
    "Cannot get config record info for \"%s\" \x01\x01"
    "1B[skipped]\x01\x01"
    "0B\n",
    "Unable to unput text into input buffer.\n",
    "Line of config spec too long for internal buffer\n",
    "Syntax error near the end of line %d, file \"%s\".\n",
    "-select %s",
    "-ci",
    "Config record data is no longer available for \"%s\"\n",
    "Can't make a pathname to refer to %s.\n",
    "Multiple mkbranch options near line %d, file \"%s\".\n",
    "Multiple time options near line %d, file \"%s\".\n",
    "mkbranch",
    "-override",
    "inherited time: %d\n",
    "inherited mkbranch: %s\n",
    "Extra END MKBRANCH (rule %d).\n",
    "Extra END TIME (rule %d).\n",
    "[-mkbranch %s]",
    "[-time %s]",
    "-time %s",
    "load",
    "-nocopy",
    "Load: nocopy\n",
    "Load List:",
    " \"%s\"",
    "<rule info unavailable>",
    "Unable to resolve VOB tag in path \"%s\": %s\n",
    "Config spec string \"%s\"... exceeds limit of %d bytes.\n",
    "Trouble determining whether this view is a snapshot view.\n",
    "The first element rule of a snapshot view's config spec must be \"element * CHECKEDOUT\".\n",
    "Extra END PFL (rule %d).\n",
    "identity",
    "pfl",
    "end pfl",
    "-pfl",
    "Multiple identity rules (rule %d).\n",
    "identity: kind: \"%s\" id: \"%s\" version: %d\n",
    "Illegal identity version specification \"%s\" (rule %d).\n",
    "Illegal identity kind string specification \"%s\" (rule %d).\n",
    "Illegal identity kind string specification \"%s\" (rule %d).\n",
};
// Ties the array to CFS_MSG_COUNT, so adding or removing a text without changing the count fails
// to compile.
static_assert(std::size(kTexts) == CFS_MSG_COUNT);

// The per-slot message numbers come from hv_catalog::slot_numbers at compile time, with one number
// for each text.
constexpr std::array<unsigned short, CFS_MSG_COUNT> kNumbers = hv_catalog::slot_numbers<CFS_MSG_COUNT>();

// A constexpr object with static storage, so the pointer handed out below stays valid for the
// whole run. It names this catalog's component, catalog name, facility, message count, texts and
// numbers.
constexpr imsg_msg_table_t kCatalog = {
    "cm_lib", "cm/cfs", HV_FACILITY_CM_CFS, CFS_MSG_COUNT, kTexts, kNumbers.data(),
};

}  // namespace

// Returns the same table on every call. It has C linkage, so both C callers and the config-spec
// modules here print through it.
extern "C" const imsg_msg_table_t *_cfs_cm_msg_table_adr(void) { return &kCatalog; }
