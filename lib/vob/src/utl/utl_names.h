// Shared by the modules of object names, type eclipsing and type managers: their trace tag,
// the source their internal errors name, and their texts in the "vob/utl" catalog.
#ifndef VOBSTORLIB_UTL_NAMES_H
#define VOBSTORLIB_UTL_NAMES_H

#include <functional>
#include <string>

#include "tbs_status.h"
#include "vobstorlib/map.h"

namespace utl_names {

inline constexpr const char *kTag = "vob/utl";
inline constexpr const char *kSource = "lib/vob/utl_d";

inline constexpr int k_msg_name_missing = 740;
inline constexpr int k_msg_name_too_long = 741;           // maximum, name
inline constexpr int k_msg_name_invalid = 742;            // name
inline constexpr int k_msg_name_integer = 743;            // name
inline constexpr int k_msg_name_generated = 744;          // name, meta-type word
inline constexpr int k_msg_bad_separator = 745;           // separator
inline constexpr int k_msg_name_exists = 746;             // name or selector
inline constexpr int k_msg_brtype_as_lbtype = 747;        // name
inline constexpr int k_msg_lbtype_as_brtype = 748;        // name
inline constexpr int k_msg_eclipse_in_trans = 749;
inline constexpr int k_msg_would_eclipse = 750;           // meta-type word, name, VOB
inline constexpr int k_msg_eclipses = 794;                // meta-type word, name, VOB
inline constexpr int k_msg_global_definition = 795;       // meta-type word, name, VOB
inline constexpr int k_msg_would_conflict = 796;          // meta-type word, name, VOB
inline constexpr int k_msg_conflicts = 797;               // meta-type word, name, VOB
inline constexpr int k_msg_with_global_definition = 755;  // meta-type word, name, VOB
inline constexpr int k_msg_would_be_eclipsed = 756;       // meta-type word, name, VOB
inline constexpr int k_msg_is_eclipsed = 757;             // meta-type word, name, VOB
inline constexpr int k_msg_eclipsing_definition = 758;    // meta-type word, name, VOB
inline constexpr int k_msg_mgrid_conflict = 759;          // new name, id, existing name
inline constexpr int k_msg_pick_new_mgr = 760;
inline constexpr int k_msg_mgr_renamed = 761;             // name
inline constexpr int k_msg_mgr_not_installed = 762;
inline constexpr int k_msg_mgrid_malformed = 763;         // id
inline constexpr int k_msg_mgrid_no_match = 764;          // id
inline constexpr int k_msg_mgrid_unmapped = 765;

// Walks the manager names of the VOB's element types (a type without one is passed over)
// until stop(name) is true: that name in *manager, else *manager untouched. 0, or a failed read.
tbs_status_t lookup_mgr(vob_vob_h_t vobh, const std::function<bool(const char *)> &stop, std::string *manager);

// Test hook: the name-conflict separator is read again at its next need.
void forget_name_separator();

}  // namespace utl_names

#endif
