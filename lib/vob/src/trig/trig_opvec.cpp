// The event mask of an operation: its own bit and the bits of the groups it belongs to.
#include <algorithm>
#include <initializer_list>

#include "trig_internal.h"
#include "vobstorlib/trig.h"

namespace {

using trig_env::kModule;

// The group bits sit in the low bits of the mask's first word, the same positions set_bit gives
// the own bits of operations 1 to 4.
constexpr unsigned kModifyType = 1u << 0;
constexpr unsigned kModifyElem = 1u << 1;
constexpr unsigned kModifyData = 1u << 2;
constexpr unsigned kModifyMd = 1u << 3;
// By set_bit's arithmetic this lands in word 2, bit 23: (88 - 1) / 32 = 2 and (88 - 1) % 32 = 23.
constexpr vob_op_t kPflGroupOp = 88;  // the process-layer group's bit is this kind's

bool one_of(vob_op_t op, std::initializer_list<vob_op_t> ops) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

// Op n takes bit (n - 1) % 32 of word (n - 1) / 32, so op 35 is word 1, bit 2, and op 131 reaches
// word 4.
void set_bit(vob_opvec_t *mask, vob_op_t op) { mask->words[(op - 1) / 32] |= 1u << ((op - 1) % 32); }

}  // namespace

// Exactly the operations whose groups in add_op_bits depend on type_object, so only these make
// trig_build_opvec read the object's mtype.
bool trig_env::type_or_element_op(vob_op_t op) { return one_of(op, {8, 9, 20, 21, 24, 25, 30, 44, 49, 111}); }

bool trig_env::is_type_object(vob_mtype_t mtype) {
    return (mtype >= 13 && mtype <= 18) || one_of(mtype, {20, 27, 29, 43, 44});
}

// Only ORs bits in and never clears; on false the mask is untouched. Example: op 8 on a non-type
// object sets its own bit (word 0, bit 7) plus kModifyElem and kModifyData.
bool trig_env::add_op_bits(vob_op_t op, bool type_object, int feature_level, vob_opvec_t *mask) {
    unsigned groups = 0;
    bool pfl = false;
    if (one_of(op, {5, 6, 7, 35, 123, 124, 125, 126, 127})) {
        groups = kModifyType;
    } else if (one_of(op, {130, 131})) {
        if (feature_level < 8) return false;
        groups = kModifyType;
    } else if (one_of(op, {8, 9})) {
        groups = type_object ? kModifyType : kModifyElem | kModifyData;
    } else if (one_of(op, {10, 27, 37, 41})) {
        groups = kModifyElem;
    } else if ((op >= 11 && op <= 18) || one_of(op, {32, 33})) {
        groups = kModifyElem | kModifyData;
    } else if (one_of(op, {19, 22, 23, 26})) {
        groups = kModifyElem | kModifyMd;
    } else if (one_of(op, {20, 21, 24, 25, 30, 49, 111})) {
        groups = type_object ? kModifyType : kModifyElem | kModifyMd;
    } else if (op == 44) {
        groups = type_object ? kModifyType : kModifyElem;
    } else if (one_of(op, {58, 63, 75, 112, 113, 115}) || (op >= 89 && op <= 110)) {
        pfl = true;
    } else {
        return false;
    }
    set_bit(mask, op);
    mask->words[0] |= groups;
    if (pfl) set_bit(mask, kPflGroupOp);
    return true;
}

// The caller's mask is not cleared first, so bits from earlier calls stay set.
extern "C" tbs_status_t trig_build_opvec(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_opvec_t *mask) {
    vob_read::trace_called(kModule, "trig_build_opvec");
    if (mask == nullptr) return vob_read::invalid_arg(kModule, "trig_build_opvec", __LINE__);
    vob_mtype_t mtype = 0;
    if (trig_env::type_or_element_op(op) && map_obj_get_mtype(vobh, object, &mtype) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // Starting at 8 lets every operation except 130 and 131 pass the level check without reading
    // the feature level.
    int level = 8;
    if ((op == 130 || op == 131) && map_get_feature_level(vobh, &level) != TBS_ST_OK) return TBS_ST_FAILED;
    if (!trig_env::add_op_bits(op, trig_env::is_type_object(mtype), level, mask)) {
        tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_UNKNOWN_OP, kModule.source, __LINE__, 0,
                          utl_op_to_str(op));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
