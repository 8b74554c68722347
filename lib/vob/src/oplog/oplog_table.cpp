// The descriptor table of entry bodies. Each record layout is a namespace with the C record
// it fills (R) and its fields in wire order; the table below gives every code from 1 to
// VOB_OPLOG_OP_MAX its row, in code order.
//
// To add a record: declare its C record and union arm in vobstorlib/oplog.h (or reuse the
// record of its operation and add the members the new layout carries), write its field list
// here with the field macros, then replace the code's NONE row (or fill its row) with
// ROW(code, "word", "tag" or nullptr, fields). The field macros check each member's type
// against its encoder at compile time; the sample test then covers the new code by itself.
#include "oplog_table.h"

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

// Adapts a typed XDR routine to the void-pointer form that every descriptor stores. In FIELD,
// OPTIONAL and ARRAY_AS, T comes from the member's declared type or its pointee. A member whose
// type differs from what the routine takes therefore fails to compile.
template <class T, bool_t (*Routine)(XDR *, T *)>
bool_t thunk(XDR *xdrs, void *field) {
    return Routine(xdrs, static_cast<T *>(field));
}

// Strings decode with no length bound, so any length the stream carries is accepted and allocated.
bool_t unbounded_string(XDR *xdrs, char **text) { return xdr_ez_string8(xdrs, text, XDR_EZ_NO_BOUND); }

// A policy ACL entry is its meta type followed by its ACL handle. The && stops at the first
// routine that fails and returns false.
bool_t policy_acl_entry(XDR *xdrs, vob_policy_acl_entry_t *entry) {
    return xdr_vob_mtype_t(xdrs, &entry->mtype) && xdr_tbs_sid_acl_h_t(xdrs, &entry->acl);
}

// Attaches text that describes how the dump prints the field. The field's encoder, offset and size
// are left as the inner macro set them.
constexpr oplog_field_desc note(oplog_field_desc field, const char *text) {
    field.note = text;
    return field;
}

// An array whose elements the dump prints one per line under label.
constexpr oplog_field_desc each(oplog_field_desc field, const char *label) {
    // Only the element label changes. Kind, encoder, element size and count offset stay as
    // ARRAY_AS set them.
    field.element = label;
    return field;
}

// A field the dump prints right after the field labelled name ("" first) instead of in wire order.
constexpr oplog_field_desc printed_after(oplog_field_desc field, const char *name) {
    // name is a dump label, not a member name. checkout places pending after "reserve", and
    // chevent places kind after "comment_p".
    field.after = name;
    return field;
}

// A replica identity printed as its host string in place and its incarnation after the last
// field; absent, nothing.
constexpr oplog_field_desc incarnation_last(oplog_field_desc field) {
    field.dump = oplog_dump_form::incarnation_last;
    return field;
}

// A field the dump leaves out.
constexpr oplog_field_desc hidden(oplog_field_desc field) {
    field.dump = oplog_dump_form::hidden;
    return field;
}

// For OPTIONAL and ARRAY members, which are pointers in R, this gives the pointed-to type. That
// type fixes the encoder's T and the element size stored in the descriptor.
template <class Pointer>
using pointee = std::remove_pointer_t<Pointer>;

}  // namespace

// A field of the record R in scope: name, the type's name in the record tables, its encoder.
#define FIELD(m, name, type, routine, dump)                                                                   \
    oplog_field_desc {                                                                                        \
        name, type, oplog_field_kind::value, &thunk<decltype(R::m), routine>, offsetof(R, m), sizeof(R::m), -1, \
            oplog_dump_form::dump, nullptr, nullptr, nullptr                                                  \
    }
// A string member is described as a char *, with the pointer's size and unbounded_string as
// encoder. T is fixed to char * rather than taken from decltype(R::m), so this macro does not
// check the member's own type. dump chooses plain, lines or hidden printing.
#define STRING_AS(m, name, dump)                                                                              \
    oplog_field_desc {                                                                                        \
        name, "string", oplog_field_kind::string, &thunk<char *, unbounded_string>, offsetof(R, m),          \
            sizeof(char *), -1, oplog_dump_form::dump, nullptr, nullptr, nullptr                              \
    }
// An optional member labelled with its own name. R::m holds a pointer, and the encoder and size
// are those of what it points to.
#define OPTIONAL(m, type, routine)                                                                            \
    oplog_field_desc {                                                                                        \
        #m, type, oplog_field_kind::optional, &thunk<pointee<decltype(R::m)>, routine>, offsetof(R, m),       \
            sizeof(pointee<decltype(R::m)>), -1, oplog_dump_form::plain, nullptr, nullptr, nullptr            \
    }
// As OPTIONAL, but with a separate dump label. replica_info_v2, for instance, prints as
// "replica_info".
#define OPTIONAL_AS(m, name, type, routine)                                                                   \
    oplog_field_desc {                                                                                        \
        name, type, oplog_field_kind::optional, &thunk<pointee<decltype(R::m)>, routine>, offsetof(R, m),     \
            sizeof(pointee<decltype(R::m)>), -1, oplog_dump_form::plain, nullptr, nullptr, nullptr            \
    }
// An array whose count lives in the member named by count, stored as that member's offset cast to
// int32_t; the -1 of the other kinds means no count. For example, epochs records offsetof(R,
// epoch_count). In every layout here the count member is listed before the arrays it sizes.
#define ARRAY_AS(m, name, type, count, routine, dump)                                                         \
    oplog_field_desc {                                                                                        \
        name, type, oplog_field_kind::array, &thunk<pointee<decltype(R::m)>, routine>, offsetof(R, m),        \
            sizeof(pointee<decltype(R::m)>), static_cast<int32_t>(offsetof(R, count)), oplog_dump_form::dump, \
            nullptr, nullptr, nullptr                                                                         \
    }
// OID(replica_oid) expands to FIELD(replica_oid, "replica_oid", "oid", xdr_tbs_oid_t, plain).
// OID_AS changes only the label, and OID_MT only the dump form, printing the oid with its meta
// type.
#define OID(m) FIELD(m, #m, "oid", xdr_tbs_oid_t, plain)
#define OID_AS(m, name) FIELD(m, name, "oid", xdr_tbs_oid_t, plain)
#define OID_MT(m) FIELD(m, #m, "oid", xdr_tbs_oid_t, with_mtype)
#define UUID(m) FIELD(m, #m, "uuid", xdr_tbs_uuid_t, plain)
#define UUID_AS(m, name) FIELD(m, name, "uuid", xdr_tbs_uuid_t, plain)
#define BOOL(m) FIELD(m, #m, "bool", xdr_tbs_boolean_t, plain)
#define BOOL_AS(m, name) FIELD(m, name, "bool", xdr_tbs_boolean_t, plain)
// Signed ints print as signed numbers and unsigned ints as unsigned numbers; both take the
// member's name unless the _AS form gives another.
#define INT(m) FIELD(m, #m, "int", xdr_int, signed_number)
#define INT_AS(m, name) FIELD(m, name, "int", xdr_int, signed_number)
#define UINT(m) FIELD(m, #m, "uint", xdr_u_int, unsigned_number)
#define UINT_AS(m, name) FIELD(m, name, "uint", xdr_u_int, unsigned_number)
// Only an _AS form exists. The encoder is xdr_vob_ver_num_t, so the member must have that type,
// although the table type reads "ulong".
#define ULONG_AS(m, name) FIELD(m, name, "ulong", xdr_vob_ver_num_t, unsigned_number)
#define TIME(m) FIELD(m, #m, "time", xdr_time_t, plain)
#define TIMEVAL(m) FIELD(m, #m, "timeval", xdr_timeval, plain)
#define STR(m) STRING_AS(m, #m, plain)
#define STR_AS(m, name) STRING_AS(m, name, plain)
// FSTAT and FSTAT_DB use different encoders, so a record's fstat and fstat_db members cannot stand
// in for each other. The _AS forms let an fstat_db member print under an fstat label such as
// "obj_fstat".
#define FSTAT(m) FIELD(m, #m, "fstat", xdr_tbs_fstat_t, plain)
#define FSTAT_AS(m, name) FIELD(m, name, "fstat", xdr_tbs_fstat_t, plain)
#define FSTAT_DB(m) FIELD(m, #m, "fstat_db", xdr_tbs_fstat_db_t, plain)
#define FSTAT_DB_AS(m, name) FIELD(m, name, "fstat_db", xdr_tbs_fstat_db_t, plain)
// The encoder name is pasted from the type: ENUM(occurs, vob_occurs_t, word) uses
// xdr_vob_occurs_t, names the table type "vob_occurs_t" and prints the value as a word. A type
// without a matching xdr_ routine fails to compile.
#define ENUM(m, type, dump) FIELD(m, #m, #type, xdr_##type, dump)
#define ENUM_AS(m, name, type, dump) FIELD(m, name, #type, xdr_##type, dump)
// Arrays printed one line per element under the element's label.
#define OIDS(m, name, element, count) each(ARRAY_AS(m, name, "array of oid", count, xdr_tbs_oid_t, plain), element)
// INTS uses xdr_int, so its member must point to int. mkbaseline's counts use ARRAY_AS directly
// because they use other integer encoders.
#define INTS(m, name, element, count) each(ARRAY_AS(m, name, "int array", count, xdr_int, signed_number), element)

namespace {

// Replicas and replica types.

namespace mkreplica_v2 {
using R = vob_oplog_mkreplica_t;
// Fills replica_info_v2 rather than replica_info and carries no file status. epochs is sized by
// epoch_count, which is listed just before it.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), STR(name_p), OID(rptype_oid),
    note(OPTIONAL_AS(replica_info_v2, "replica_info", "optional replica_info_v2", xdr_vob_replica_info_v2_t),
         "printed as its host_id_str"),
    BOOL(preserve), INT(epoch_count),
    note(ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t,
                  plain),
         "each epoch as replica_oid and \"oplog id\""),
};
}  // namespace mkreplica_v2

namespace mkreplica_65 {
using R = vob_oplog_mkreplica_t;
// Has the fields of mkreplica_v2 plus obj_fstat, with no dump notes. Its row, 65, is UNPRINTED, so
// only decoding uses this list.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), STR(name_p), OID(rptype_oid),
    OPTIONAL_AS(replica_info_v2, "replica_info", "optional replica_info_v2", xdr_vob_replica_info_v2_t),
    BOOL(preserve), INT(epoch_count),
    ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t, plain),
    FSTAT(obj_fstat),
};
}  // namespace mkreplica_65

namespace mkreplica_v3 {
using R = vob_oplog_mkreplica_t;
// Moves to the replica_info member, printed with its incarnation after the last field, and keeps
// the fstat member obj_fstat last.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), STR(name_p), OID(rptype_oid),
    incarnation_last(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t)),
    BOOL(preserve), INT(epoch_count),
    note(ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t,
                  plain),
         "each epoch as replica_oid and \"oplog id\""),
    FSTAT(obj_fstat),
};
}  // namespace mkreplica_v3

namespace mkreplica_140 {
using R = vob_oplog_mkreplica_t;
// As mkreplica_v3, except that the file status is the obj_fstat_db member, printed under the
// obj_fstat label and encoded with xdr_tbs_fstat_db_t.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), STR(name_p), OID(rptype_oid),
    incarnation_last(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t)),
    BOOL(preserve), INT(epoch_count),
    note(ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t,
                  plain),
         "each epoch as replica_oid and \"oplog id\""),
    FSTAT_DB_AS(obj_fstat_db, "obj_fstat"),
};
}  // namespace mkreplica_140

namespace mkreplica {
using R = vob_oplog_mkreplica_t;
// The boolean preserve gives way to preserve_mode, an enum printed as a word under the same
// "preserve" label. The other fields keep mkreplica_140's order.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), STR(name_p), OID(rptype_oid),
    incarnation_last(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t)),
    ENUM_AS(preserve_mode, "preserve", vob_fk_preserve_t, word), INT(epoch_count),
    note(ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t,
                  plain),
         "each epoch as replica_oid and \"oplog id\""),
    FSTAT_DB_AS(obj_fstat_db, "obj_fstat"),
};
}  // namespace mkreplica

namespace rmreplica_v2 {
using R = vob_oplog_rmreplica_t;
// The replica oid alone. Row 2 uses it, while row 73 uses rmreplica, which adds force.
constexpr oplog_field_desc fields[] = {OID(replica_oid)};
}  // namespace rmreplica_v2

namespace rmreplica {
using R = vob_oplog_rmreplica_t;
// Appends force after the oid, so a body of this layout is one boolean longer than rmreplica_v2's.
constexpr oplog_field_desc fields[] = {OID(replica_oid), BOOL(force)};
}  // namespace rmreplica

namespace modreplica_v2 {
using R = vob_oplog_modreplica_t;
// Like mkreplica_v2, it carries replica_info_v2 under the replica_info label with a host-id note,
// followed by the preserve boolean.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid),
    note(OPTIONAL_AS(replica_info_v2, "replica_info", "optional replica_info_v2", xdr_vob_replica_info_v2_t),
         "printed as its host_id_str"),
    BOOL(preserve),
};
}  // namespace modreplica_v2

namespace modreplica_v3 {
using R = vob_oplog_modreplica_t;
// Row 78's layout: replica_info replaces replica_info_v2 and prints with its incarnation last,
// followed by preserve.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid),
    incarnation_last(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t)),
    BOOL(preserve),
};
}  // namespace modreplica_v3

// Shared note of modreplica_138 and modreplica, which describes their optional replica_info as
// printed with "{not set}" when absent.
constexpr const char *kNotSetNote = "host_id_str and incarnation; absent: \"{not set}\"";

namespace modreplica_138 {
using R = vob_oplog_modreplica_t;
// Two booleans follow the optional info, set_preserve before preserve; modreplica later replaces
// both with one enum.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid),
    note(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t), kNotSetNote),
    BOOL(set_preserve),
    BOOL(preserve),
};
}  // namespace modreplica_138

namespace modreplica {
using R = vob_oplog_modreplica_t;
// preserve_mode takes the place of modreplica_138's two booleans and prints as a word under
// "preserve".
constexpr oplog_field_desc fields[] = {
    OID(replica_oid),
    note(OPTIONAL(replica_info, "optional replica_info", xdr_vob_replica_info_t), kNotSetNote),
    ENUM_AS(preserve_mode, "preserve", vob_fk_preserve_t, word),
};
}  // namespace modreplica

namespace rnreplica {
using R = vob_oplog_rnreplica_t;
// Row 4 uses this layout: the replica's oid and its new name.
constexpr oplog_field_desc fields[] = {OID(replica_oid), STR(name_p)};
}  // namespace rnreplica

namespace restorereplica {
using R = vob_oplog_restorereplica_t;
// epochs is sized by epoch_count and uses the same element encoder as the mkreplica layouts,
// printed as replica_oid and "oplog id" pairs.
constexpr oplog_field_desc fields[] = {
    OID(replica_oid), INT(epoch_count),
    note(ARRAY_AS(epochs, "epochs", "array of vob_oplog_replica_id_t", epoch_count, xdr_vob_oplog_replica_id_t,
                  plain),
         "each epoch as replica_oid and \"oplog id\""),
};
}  // namespace restorereplica

namespace ackrestorereplica {
using R = vob_oplog_ackrestorereplica_t;
// ackrestorereplica carries op_time and restore_complete carries recovery_time. Both are encoded
// by xdr_time_t after the replica's oid.
constexpr oplog_field_desc fields[] = {OID(replica_oid), TIME(op_time)};
}  // namespace ackrestorereplica

namespace restore_complete {
using R = vob_oplog_restore_complete_t;
constexpr oplog_field_desc fields[] = {OID(replica_oid), TIME(recovery_time)};
}  // namespace restore_complete

namespace raise_family_feature_level {
using R = vob_oplog_raise_feature_level_t;
// Both raise layouts fill the same record. The family form sends only new_flevel, printed as a
// signed number, and the replica form puts the replica's oid first.
constexpr oplog_field_desc fields[] = {ENUM(new_flevel, vob_feature_level_t, signed_number)};
}  // namespace raise_family_feature_level

namespace raise_replica_feature_level {
using R = vob_oplog_raise_feature_level_t;
constexpr oplog_field_desc fields[] = {OID(replica_oid), ENUM(new_flevel, vob_feature_level_t, signed_number)};
}  // namespace raise_replica_feature_level

// Shared note of every replica-type layout's filter array: each element's filter kind and its
// object oid with meta type.
constexpr const char *kFilterNote = "each entry as \"filter\" (its kind, signed) and obj_oid with its meta type";

namespace mkrptype_v2 {
using R = vob_oplog_mkrptype_t;
// No file status here. filter is sized by filter_count, which directly precedes it.
constexpr oplog_field_desc fields[] = {
    OID(rptype_oid), STR(name_p), OID(supertype_oid), OID(gateway_replica_oid), INT(filter_count),
    note(ARRAY_AS(filter, "filter", "array of vob_rptype_filter_entry_t", filter_count,
                  xdr_vob_rptype_filter_entry_t, plain),
         kFilterNote),
};
}  // namespace mkrptype_v2

namespace mkrptype_v3 {
using R = vob_oplog_mkrptype_t;
// Appends obj_fstat after the filter array; row 63 uses it.
constexpr oplog_field_desc fields[] = {
    OID(rptype_oid), STR(name_p), OID(supertype_oid), OID(gateway_replica_oid), INT(filter_count),
    note(ARRAY_AS(filter, "filter", "array of vob_rptype_filter_entry_t", filter_count,
                  xdr_vob_rptype_filter_entry_t, plain),
         kFilterNote),
    FSTAT(obj_fstat),
};
}  // namespace mkrptype_v3

namespace mkrptype {
using R = vob_oplog_mkrptype_t;
// The file status is the obj_fstat_db member, in the position obj_fstat holds in mkrptype_v3,
// printed under the same label.
constexpr oplog_field_desc fields[] = {
    OID(rptype_oid), STR(name_p), OID(supertype_oid), OID(gateway_replica_oid), INT(filter_count),
    note(ARRAY_AS(filter, "filter", "array of vob_rptype_filter_entry_t", filter_count,
                  xdr_vob_rptype_filter_entry_t, plain),
         kFilterNote),
    FSTAT_DB_AS(obj_fstat_db, "obj_fstat"),
};
}  // namespace mkrptype

namespace modrptype {
using R = vob_oplog_modrptype_t;
// Has no name and no supertype: only the type's oid, the gateway replica and the filter list.
constexpr oplog_field_desc fields[] = {
    OID(rptype_oid), OID(gateway_replica_oid), INT(filter_count),
    note(ARRAY_AS(filter, "filter", "array of vob_rptype_filter_entry_t", filter_count,
                  xdr_vob_rptype_filter_entry_t, plain),
         kFilterNote),
};
}  // namespace modrptype

// Type objects.

namespace rmtype {
using R = vob_oplog_rmtype_t;
// One oid-only layout serves codes 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27 and 93, which
// differ only in their row's word and tag.
constexpr oplog_field_desc fields[] = {OID(type_oid)};
}  // namespace rmtype

namespace rntype {
using R = vob_oplog_rntype_t;
constexpr oplog_field_desc fields[] = {OID(type_oid), STR(name_p)};
}  // namespace rntype

// A single value-info field whose note lists the lines the dump prints for it, from vtype through
// the enum values.
#define VINFO(m) note(FIELD(m, #m, "vob_attype_vinfo_t", xdr_vob_attype_vinfo_t, plain), \
                      "vtype, dft_value, low_value and low_gt, high_value and high_lt, enum_value lines")
// Enums printed as words and shared by the type layouts: occurrence, master kind and globalness.
#define OCCURS(m) ENUM(m, vob_occurs_t, word)
#define MASTER_KIND ENUM(master_kind, vob_master_kind_t, word)
#define GLOBALNESS ENUM(globalness, vob_globalness_t, word)

namespace mkattype_v2 {
using R = vob_oplog_mkattype_t;
// Has no file status. The later mkattype layouts append obj_fstat, then globalness, and finally
// put the fstat_db member in obj_fstat's place.
constexpr oplog_field_desc fields[] = {OID(attype_oid), STR(name_p), OCCURS(occurs), VINFO(vinfo), MASTER_KIND};
}  // namespace mkattype_v2

namespace mkattype_58 {
using R = vob_oplog_mkattype_t;
constexpr oplog_field_desc fields[] = {OID(attype_oid), STR(name_p),     OCCURS(occurs),
                                       VINFO(vinfo),    MASTER_KIND,     FSTAT(obj_fstat)};
}  // namespace mkattype_58

namespace mkattype_v3 {
using R = vob_oplog_mkattype_t;
constexpr oplog_field_desc fields[] = {OID(attype_oid), STR(name_p),     OCCURS(occurs), VINFO(vinfo),
                                       MASTER_KIND,     FSTAT(obj_fstat), GLOBALNESS};
}  // namespace mkattype_v3

namespace mkattype {
using R = vob_oplog_mkattype_t;
// obj_fstat_db sits where obj_fstat stands in mkattype_v3, so every other field keeps its position
// on the wire.
constexpr oplog_field_desc fields[] = {OID(attype_oid), STR(name_p),
                                       OCCURS(occurs),  VINFO(vinfo),
                                       MASTER_KIND,     FSTAT_DB_AS(obj_fstat_db, "obj_fstat"),
                                       GLOBALNESS};
}  // namespace mkattype

namespace modattype_v2 {
using R = vob_oplog_modattype_t;
// Neither modattype layout carries a name or a file status; modattype appends globalness.
constexpr oplog_field_desc fields[] = {OID(attype_oid), OCCURS(occurs), VINFO(vinfo), MASTER_KIND};
}  // namespace modattype_v2

namespace modattype {
using R = vob_oplog_modattype_t;
constexpr oplog_field_desc fields[] = {OID(attype_oid), OCCURS(occurs), VINFO(vinfo), MASTER_KIND, GLOBALNESS};
}  // namespace modattype

namespace mkbrtype_v2 {
using R = vob_oplog_mkbrtype_t;
// Unlike the attribute-type and label-type layouts, mkbrtype_v2 and its successors carry no
// master_kind.
constexpr oplog_field_desc fields[] = {OID(brtype_oid), STR(name_p), OCCURS(occurs)};
}  // namespace mkbrtype_v2

namespace mkbrtype_59 {
using R = vob_oplog_mkbrtype_t;
constexpr oplog_field_desc fields[] = {OID(brtype_oid), STR(name_p), OCCURS(occurs), FSTAT(obj_fstat)};
}  // namespace mkbrtype_59

namespace mkbrtype_v3 {
using R = vob_oplog_mkbrtype_t;
constexpr oplog_field_desc fields[] = {OID(brtype_oid), STR(name_p), OCCURS(occurs), FSTAT(obj_fstat), GLOBALNESS};
}  // namespace mkbrtype_v3

namespace mkbrtype {
using R = vob_oplog_mkbrtype_t;
constexpr oplog_field_desc fields[] = {OID(brtype_oid), STR(name_p), OCCURS(occurs),
                                       FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), GLOBALNESS};
}  // namespace mkbrtype

namespace modbrtype_v2 {
using R = vob_oplog_modbrtype_t;
constexpr oplog_field_desc fields[] = {OID(brtype_oid), OCCURS(occurs)};
}  // namespace modbrtype_v2

namespace modbrtype {
using R = vob_oplog_modbrtype_t;
constexpr oplog_field_desc fields[] = {OID(brtype_oid), OCCURS(occurs), GLOBALNESS};
}  // namespace modbrtype

// The part shared by the element-type make and modify layouts: supertype, meta type, manager name
// and time preservation, then attype_oids sized by attype_count.
#define ELTYPE_HEAD                                                                                            \
    OID(supertype_eltype_oid), ENUM(elem_mtype, vob_mtype_t, word), STR(mgr_name_p), BOOL(preserve_time),     \
        INT(attype_count), OIDS(attype_oids, "attype_oids", "attype_oid", attype_count)
// Only the mkeltype and modeltype layouts carry mergetype, and always after globalness.
#define MERGETYPE ENUM(mergetype, vob_mergetype_t, word)

namespace mkeltype_v2 {
using R = vob_oplog_mkeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), STR(name_p), ELTYPE_HEAD};
}  // namespace mkeltype_v2

namespace mkeltype_60 {
using R = vob_oplog_mkeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), STR(name_p), ELTYPE_HEAD, FSTAT(obj_fstat)};
}  // namespace mkeltype_60

namespace mkeltype_v3 {
using R = vob_oplog_mkeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), STR(name_p), ELTYPE_HEAD, FSTAT(obj_fstat), GLOBALNESS};
}  // namespace mkeltype_v3

namespace mkeltype_143 {
using R = vob_oplog_mkeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), STR(name_p), ELTYPE_HEAD,
                                       FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), GLOBALNESS};
}  // namespace mkeltype_143

namespace mkeltype {
using R = vob_oplog_mkeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), STR(name_p), ELTYPE_HEAD,
                                       FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), GLOBALNESS, MERGETYPE};
}  // namespace mkeltype

namespace modeltype_v2 {
using R = vob_oplog_modeltype_t;
// The head alone after the eltype oid: no name, no file status and no globalness.
constexpr oplog_field_desc fields[] = {OID(eltype_oid), ELTYPE_HEAD};
}  // namespace modeltype_v2

namespace modeltype_89 {
using R = vob_oplog_modeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), ELTYPE_HEAD, GLOBALNESS};
}  // namespace modeltype_89

namespace modeltype {
using R = vob_oplog_modeltype_t;
constexpr oplog_field_desc fields[] = {OID(eltype_oid), ELTYPE_HEAD, GLOBALNESS, MERGETYPE};
}  // namespace modeltype

// Both end occurrences, then attype_oids sized by attype_count, shared by every hyperlink-type
// layout.
#define HLTYPE_ENDS                                                                                      \
    OCCURS(from_occurs), OCCURS(to_occurs), INT(attype_count),                                           \
        OIDS(attype_oids, "attype_oids", "attype_oid", attype_count)

namespace mkhltype_v2 {
using R = vob_oplog_mkhltype_t;
// mkhltype_v2 and modhltype_v2 are the only layouts with attypes_only, placed between the ends and
// master_kind.
constexpr oplog_field_desc fields[] = {OID(hltype_oid), STR(name_p), HLTYPE_ENDS, BOOL(attypes_only), MASTER_KIND};
}  // namespace mkhltype_v2

namespace mkhltype_61 {
using R = vob_oplog_mkhltype_t;
constexpr oplog_field_desc fields[] = {OID(hltype_oid), STR(name_p), HLTYPE_ENDS, MASTER_KIND, FSTAT(obj_fstat)};
}  // namespace mkhltype_61

namespace mkhltype_v3 {
using R = vob_oplog_mkhltype_t;
constexpr oplog_field_desc fields[] = {OID(hltype_oid), STR(name_p),     HLTYPE_ENDS,
                                       MASTER_KIND,     FSTAT(obj_fstat), GLOBALNESS};
}  // namespace mkhltype_v3

namespace mkhltype {
using R = vob_oplog_mkhltype_t;
constexpr oplog_field_desc fields[] = {OID(hltype_oid), STR(name_p), HLTYPE_ENDS, MASTER_KIND,
                                       FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), GLOBALNESS};
}  // namespace mkhltype

namespace modhltype_v2 {
using R = vob_oplog_modhltype_t;
constexpr oplog_field_desc fields[] = {OID(hltype_oid), HLTYPE_ENDS, BOOL(attypes_only), MASTER_KIND};
}  // namespace modhltype_v2

namespace modhltype {
using R = vob_oplog_modhltype_t;
constexpr oplog_field_desc fields[] = {OID(hltype_oid), HLTYPE_ENDS, MASTER_KIND, GLOBALNESS};
}  // namespace modhltype

namespace mklbtype_v2 {
using R = vob_oplog_mklbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), STR(name_p), OCCURS(occurs), MASTER_KIND};
}  // namespace mklbtype_v2

namespace mklbtype_62 {
using R = vob_oplog_mklbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), STR(name_p), OCCURS(occurs), MASTER_KIND, FSTAT(obj_fstat)};
}  // namespace mklbtype_62

namespace mklbtype_v3 {
using R = vob_oplog_mklbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), STR(name_p),     OCCURS(occurs),
                                       MASTER_KIND,     FSTAT(obj_fstat), GLOBALNESS};
}  // namespace mklbtype_v3

namespace mklbtype {
using R = vob_oplog_mklbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), STR(name_p), OCCURS(occurs), MASTER_KIND,
                                       FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), GLOBALNESS};
}  // namespace mklbtype

namespace modlbtype_v2 {
using R = vob_oplog_modlbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), OCCURS(occurs), MASTER_KIND};
}  // namespace modlbtype_v2

namespace modlbtype {
using R = vob_oplog_modlbtype_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid), OCCURS(occurs), MASTER_KIND, GLOBALNESS};
}  // namespace modlbtype

// Elements, branches, versions and directories.

namespace mkslink_v3 {
using R = vob_oplog_mkslink_t;
// The symbolic link's file status comes second, before the name and link text. The parent
// directory version and its mtime close the list.
constexpr oplog_field_desc fields[] = {OID(slink_oid),     FSTAT(slink_fstat), STR(name_p),
                                       STR(link_text_p),   OID(nsdir_ver_oid), TIMEVAL(nsdir_ver_fstat_mtime)};
}  // namespace mkslink_v3

namespace mkslink {
using R = vob_oplog_mkslink_t;
constexpr oplog_field_desc fields[] = {OID(slink_oid),   FSTAT_DB_AS(slink_fstat_db, "slink_fstat"),
                                       STR(name_p),      STR(link_text_p),
                                       OID(nsdir_ver_oid), TIMEVAL(nsdir_ver_fstat_mtime)};
}  // namespace mkslink

namespace rmslink {
using R = vob_oplog_rmslink_t;
constexpr oplog_field_desc fields[] = {OID(slink_oid)};
}  // namespace rmslink

// The fstat form of element creation: the element, its main branch and that branch's zero version,
// each followed by an fstat, interleaved with the type, the name and the directory version with
// its mtime.
#define MKELEM_OLDER_HEAD                                                                                   \
    OID(elem_oid), FSTAT(elem_fstat), OID(eltype_oid), STR(name_p), OID(nsdir_ver_oid),                     \
        TIMEVAL(nsdir_ver_fstat_mtime), OID(main_branch_oid), FSTAT(main_branch_fstat), OID(main_zero_ver_oid), \
        FSTAT(main_zero_ver_fstat)

namespace mkelem_v2 {
using R = vob_oplog_mkelem_t;
constexpr oplog_field_desc fields[] = {MKELEM_OLDER_HEAD};
}  // namespace mkelem_v2

namespace mkelem_v3 {
using R = vob_oplog_mkelem_t;
constexpr oplog_field_desc fields[] = {MKELEM_OLDER_HEAD, BOOL(set_master)};
}  // namespace mkelem_v3

namespace mkelem_v4 {
using R = vob_oplog_mkelem_t;
// Keeps MKELEM_OLDER_HEAD's order plus set_master, but swaps each fstat for its fstat_db member
// under the unchanged label.
constexpr oplog_field_desc fields[] = {
    OID(elem_oid),          FSTAT_DB_AS(elem_fstat_db, "elem_fstat"),
    OID(eltype_oid),        STR(name_p),
    OID(nsdir_ver_oid),     TIMEVAL(nsdir_ver_fstat_mtime),
    OID(main_branch_oid),   FSTAT_DB_AS(main_branch_fstat_db, "main_branch_fstat"),
    OID(main_zero_ver_oid), FSTAT_DB_AS(main_zero_ver_fstat_db, "main_zero_ver_fstat"),
    BOOL(set_master),
};
}  // namespace mkelem_v4

namespace mkelem {
using R = vob_oplog_mkelem_t;
// Inserts nsdir_rolemap_oid between nsdir_ver_oid and the mtime, and appends rolemap_oid and
// preserve_mode. Its wire order therefore departs from mkelem_v4's after nsdir_ver_oid.
constexpr oplog_field_desc fields[] = {
    OID(elem_oid),
    FSTAT_DB_AS(elem_fstat_db, "elem_fstat"),
    OID(eltype_oid),
    STR(name_p),
    OID(nsdir_ver_oid),
    OID(nsdir_rolemap_oid),
    TIMEVAL(nsdir_ver_fstat_mtime),
    OID(main_branch_oid),
    FSTAT_DB_AS(main_branch_fstat_db, "main_branch_fstat"),
    OID(main_zero_ver_oid),
    FSTAT_DB_AS(main_zero_ver_fstat_db, "main_zero_ver_fstat"),
    BOOL(set_master),
    OID(rolemap_oid),
    ENUM(preserve_mode, vob_fk_preserve_t, word),
};
}  // namespace mkelem

namespace rmelem {
using R = vob_oplog_rmelem_t;
constexpr oplog_field_desc fields[] = {OID(elem_oid)};
}  // namespace rmelem

namespace chtype_elem {
using R = vob_oplog_chtype_elem_t;
constexpr oplog_field_desc fields[] = {OID(elem_oid), OID(eltype_oid)};
}  // namespace chtype_elem

namespace elem_set_crde {
using R = vob_oplog_elem_set_crde_t;
constexpr oplog_field_desc fields[] = {OID(elem_oid), OID(crde_oid)};
}  // namespace elem_set_crde

namespace mkbranch_v3 {
using R = vob_oplog_mkbranch_t;
// Has no master flag. mkbranch_v6 appends explicit_master under the label "mkelem_master".
constexpr oplog_field_desc fields[] = {OID(elem_oid),     OID(branch_oid),   FSTAT(branch_fstat),  OID(brtype_oid),
                                       OID(from_ver_oid), OID(zero_ver_oid), FSTAT(zero_ver_fstat)};
}  // namespace mkbranch_v3

namespace mkbranch_v6 {
using R = vob_oplog_mkbranch_t;
constexpr oplog_field_desc fields[] = {OID(elem_oid),       OID(branch_oid),
                                       FSTAT(branch_fstat), OID(brtype_oid),
                                       OID(from_ver_oid),   OID(zero_ver_oid),
                                       FSTAT(zero_ver_fstat), BOOL_AS(explicit_master, "mkelem_master")};
}  // namespace mkbranch_v6

// mkbranch_v6's fields with each fstat swapped for its fstat_db member, shared by mkbranch_v7 and
// mkbranch.
#define MKBRANCH_STORED_HEAD                                                                                   \
    OID(elem_oid), OID(branch_oid), FSTAT_DB_AS(branch_fstat_db, "branch_fstat"), OID(brtype_oid),             \
        OID(from_ver_oid), OID(zero_ver_oid), FSTAT_DB_AS(zero_ver_fstat_db, "zero_ver_fstat"),                \
        BOOL_AS(explicit_master, "mkelem_master")

namespace mkbranch_v7 {
using R = vob_oplog_mkbranch_t;
constexpr oplog_field_desc fields[] = {MKBRANCH_STORED_HEAD};
}  // namespace mkbranch_v7

namespace mkbranch {
using R = vob_oplog_mkbranch_t;
// Appends two booleans: pending prints as set_pending and resolved as clear_pending.
constexpr oplog_field_desc fields[] = {MKBRANCH_STORED_HEAD, BOOL_AS(pending, "set_pending"),
                                       BOOL_AS(resolved, "clear_pending")};
}  // namespace mkbranch

namespace rmbranch {
using R = vob_oplog_rmbranch_t;
constexpr oplog_field_desc fields[] = {OID(branch_oid)};
}  // namespace rmbranch

namespace chtype_branch {
using R = vob_oplog_chtype_branch_t;
constexpr oplog_field_desc fields[] = {OID(branch_oid), OID(brtype_oid)};
}  // namespace chtype_branch

// The fstat_field parameter lets the fstat and fstat_db checkout layouts share the head. view_host
// and view_stg_path print as view_hostname_p and view_host_pname_p.
#define CHECKOUT_HEAD(fstat_field)                                                                             \
    OID(ckout_ver_oid), fstat_field, OID(branch_oid), OID(pred_ver_oid), ULONG_AS(pred_ver_num, "pred_ver_num"), \
        STR_AS(view_host, "view_hostname_p"), STR_AS(view_stg_path, "view_host_pname_p"), UUID(view_uuid)

namespace checkout_v2 {
using R = vob_oplog_checkout_t;
// Codes 36 and 113 both decode with this list, although their rows carry different tags.
constexpr oplog_field_desc fields[] = {CHECKOUT_HEAD(FSTAT_AS(fstat, "ver_fstat")), BOOL_AS(reserved, "reserve")};
}  // namespace checkout_v2

namespace checkout_v6 {
using R = vob_oplog_checkout_t;
constexpr oplog_field_desc fields[] = {CHECKOUT_HEAD(FSTAT_AS(fstat, "ver_fstat")), BOOL_AS(reserved, "reserve"),
                                       BOOL_AS(non_mastered, "not_master_ok")};
}  // namespace checkout_v6

namespace checkout_171 {
using R = vob_oplog_checkout_t;
constexpr oplog_field_desc fields[] = {CHECKOUT_HEAD(FSTAT_DB_AS(fstat_db, "ver_fstat")),
                                       BOOL_AS(reserved, "reserve"), BOOL_AS(non_mastered, "not_master_ok")};
}  // namespace checkout_171

namespace checkout {
using R = vob_oplog_checkout_t;
// pending comes first after the head on the wire but prints after reserve, labelled
// pending_reserve.
constexpr oplog_field_desc fields[] = {CHECKOUT_HEAD(FSTAT_DB_AS(fstat_db, "ver_fstat")),
                                       printed_after(BOOL_AS(pending, "pending_reserve"), "reserve"),
                                       BOOL_AS(reserved, "reserve"), BOOL_AS(non_mastered, "not_master_ok")};
}  // namespace checkout

namespace uncheckout_37 {
using R = vob_oplog_uncheckout_t;
constexpr oplog_field_desc fields[] = {OID(ckout_ver_oid)};
}  // namespace uncheckout_37

namespace uncheckout {
using R = vob_oplog_uncheckout_t;
// Adds srfm, printed as clear_pending_reserve; code 37 uses uncheckout_37, which lacks it.
constexpr oplog_field_desc fields[] = {OID(ckout_ver_oid), BOOL_AS(srfm, "clear_pending_reserve")};
}  // namespace uncheckout

namespace reserve {
using R = vob_oplog_reserve_t;
// Serves both reserve (40) and unreserve (41): the checked-out version's oid alone.
constexpr oplog_field_desc fields[] = {OID(ckout_ver_oid)};
}  // namespace reserve

// The derived-object names: their count, their directories, then the names.
#define CHECKIN_DO_NAMES                                                                                       \
    INT_AS(name_count, "ent_count"),                                                                           \
        note(OIDS(dir_oids, "nsdir_elem_oids", "nsdir_elem_oid", name_count), "per element: nsdir_elem_oid and name_p"), \
        each(ARRAY_AS(names, "names", "array of string", name_count, unbounded_string, plain), "name_p")

namespace checkin_v6 {
using R = vob_oplog_checkin_t;
// The _v6 checkin forms differ from checkin and checkin_do only in using fstat instead of
// fstat_db. The _do forms append the derived-object names.
constexpr oplog_field_desc fields[] = {OID(ver_oid), ULONG_AS(ver_num, "ver_num"), FSTAT_AS(fstat, "ver_fstat"),
                                       OID(ckout_ver_oid)};
}  // namespace checkin_v6

namespace checkin {
using R = vob_oplog_checkin_t;
constexpr oplog_field_desc fields[] = {OID(ver_oid), ULONG_AS(ver_num, "ver_num"),
                                       FSTAT_DB_AS(fstat_db, "ver_fstat"), OID(ckout_ver_oid)};
}  // namespace checkin

namespace checkin_do_v6 {
using R = vob_oplog_checkin_t;
constexpr oplog_field_desc fields[] = {OID(ver_oid), ULONG_AS(ver_num, "ver_num"), FSTAT_AS(fstat, "ver_fstat"),
                                       OID(ckout_ver_oid), CHECKIN_DO_NAMES};
}  // namespace checkin_do_v6

namespace checkin_do {
using R = vob_oplog_checkin_t;
constexpr oplog_field_desc fields[] = {OID(ver_oid), ULONG_AS(ver_num, "ver_num"),
                                       FSTAT_DB_AS(fstat_db, "ver_fstat"), OID(ckout_ver_oid), CHECKIN_DO_NAMES};
}  // namespace checkin_do

namespace rmver {
using R = vob_oplog_rmver_t;
// ver_oids is sized by ver_count, then data_only follows.
constexpr oplog_field_desc fields[] = {
    INT(ver_count), OIDS(ver_oids, "ver_oids", "ver_oid", ver_count), BOOL(data_only)};
}  // namespace rmver

namespace lnname {
using R = vob_oplog_lnname_t;
// obj_oid prints with its meta type. The name and the directory's mtime follow it.
constexpr oplog_field_desc fields[] = {OID(nsdir_ver_oid), OID_MT(obj_oid), STR(name_p),
                                       TIMEVAL(nsdir_ver_fstat_mtime)};
}  // namespace lnname

namespace rmname {
using R = vob_oplog_rmname_t;
// Members dir_ver_oid and name print under lnname's labels, nsdir_ver_oid and name_p.
constexpr oplog_field_desc fields[] = {OID_AS(dir_ver_oid, "nsdir_ver_oid"), STR_AS(name, "name_p"),
                                       TIMEVAL(nsdir_ver_fstat_mtime)};
}  // namespace rmname

// Labels, attributes, hyperlinks and generic objects.

namespace mklabel {
using R = vob_oplog_mklabel_t;
// Serves mklabel (44) and rmlabel (45), with the object printed with its meta type.
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), OID(lbtype_oid)};
}  // namespace mklabel

namespace mkattr {
using R = vob_oplog_mkattr_t;
constexpr oplog_field_desc fields[] = {
    OID_MT(obj_oid), OID(attype_oid),
    note(FIELD(value, "value", "vob_value_t", xdr_vob_value_t, plain), "the value's text, \"?\" when it has none")};
}  // namespace mkattr

namespace rmattr {
using R = vob_oplog_mkattr_t;
// Reuses the mkattr record without its value field.
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), OID(attype_oid)};
}  // namespace rmattr

namespace rename {
using R = vob_oplog_rename_t;
constexpr oplog_field_desc fields[] = {OID(obj_oid), STR(name_p)};
}  // namespace rename

namespace chevent {
using R = vob_oplog_chevent_t;
// kind is encoded before comment_p but printed after it.
constexpr oplog_field_desc fields[] = {OID(object_oid), printed_after(ENUM(kind, vob_evkind_t, word), "comment_p"),
                                       STR(comment_p)};
}  // namespace chevent

// Both ends, each with its VOB, its object printed with meta type, its type and its text, then
// unidirectional as "unidir".
#define MKHLINK_ENDS                                                                                          \
    OID(hlink_vob_oid), OID(hlink_oid), OID(from_vob_oid), OID_MT(from_obj_oid),                              \
        OID_AS(from_type_oid, "from_hltype_oid"), STR_AS(from_text, "from_text_p"), OID(to_vob_oid),          \
        OID_MT(to_obj_oid), OID_AS(to_type_oid, "to_hltype_oid"), STR_AS(to_text, "to_text_p"),               \
        BOOL_AS(unidirectional, "unidir")

namespace mkhlink_v2 {
using R = vob_oplog_mkhlink_t;
constexpr oplog_field_desc fields[] = {MKHLINK_ENDS};
}  // namespace mkhlink_v2

namespace mkhlink_v3bl4 {
using R = vob_oplog_mkhlink_t;
// mkhlink_v3bl4 appends an fstat, mkhlink_v3 adds create_time after it, and mkhlink swaps in the
// fstat_db member.
constexpr oplog_field_desc fields[] = {MKHLINK_ENDS, FSTAT_AS(fstat, "obj_fstat")};
}  // namespace mkhlink_v3bl4

namespace mkhlink_v3 {
using R = vob_oplog_mkhlink_t;
constexpr oplog_field_desc fields[] = {MKHLINK_ENDS, FSTAT_AS(fstat, "obj_fstat"), TIME(create_time)};
}  // namespace mkhlink_v3

namespace mkhlink {
using R = vob_oplog_mkhlink_t;
constexpr oplog_field_desc fields[] = {MKHLINK_ENDS, FSTAT_DB_AS(fstat_db, "obj_fstat"), TIME(create_time)};
}  // namespace mkhlink

namespace rmhlink {
using R = vob_oplog_rmhlink_t;
constexpr oplog_field_desc fields[] = {OID(hlink_oid)};
}  // namespace rmhlink

namespace lock {
using R = vob_oplog_lock_t;
constexpr oplog_field_desc fields[] = {
    OID_MT(obj_oid),
    note(ENUM(lock_kind, vob_lock_kind_t, word), "\"full\" 1, \"obsolete\" 2, \"*null value*\" 0, else \"unknown\"")};
}  // namespace lock

namespace unlock {
using R = vob_oplog_lock_t;
// Reuses the lock record without lock_kind.
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid)};
}  // namespace unlock

namespace protect_v3 {
using R = vob_oplog_protect_t;
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), FSTAT(obj_fstat)};
}  // namespace protect_v3

namespace protect {
using R = vob_oplog_protect_t;
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), FSTAT_DB_AS(obj_fstat_db, "obj_fstat")};
}  // namespace protect

namespace chmaster_v2 {
using R = vob_oplog_chmaster_t;
// The chmaster layouts grow only by appending booleans: set_default, then clear_pending.
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), OID(replica_oid)};
}  // namespace chmaster_v2

namespace chmaster_v3 {
using R = vob_oplog_chmaster_t;
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), OID(replica_oid), BOOL(set_default)};
}  // namespace chmaster_v3

namespace chmaster {
using R = vob_oplog_chmaster_t;
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), OID(replica_oid), BOOL(set_default), BOOL(clear_pending)};
}  // namespace chmaster

namespace set_wk_obj {
using R = vob_oplog_set_wk_obj_t;
// The wkobj enum prints as an unsigned number, followed by the object's oid.
constexpr oplog_field_desc fields[] = {ENUM(wkobj, vob_wkobj_t, unsigned_number), OID(obj_oid)};
}  // namespace set_wk_obj

namespace mkvermap {
using R = vob_oplog_mkvermap_t;
// name_p is first on the wire but printed after backstop_oid.
constexpr oplog_field_desc fields[] = {printed_after(STR(name_p), "backstop_oid"),
                                       OID(lbtype_oid), OID(backstop_oid)};
}  // namespace mkvermap

namespace promotevermap {
using R = vob_oplog_promotevermap_t;
constexpr oplog_field_desc fields[] = {OID(vermap_oid)};
}  // namespace promotevermap

namespace importvermap {
using R = vob_oplog_importvermap_t;
constexpr oplog_field_desc fields[] = {OID(lbtype_oid)};
}  // namespace importvermap

namespace vermap_labels {
using R = vob_oplog_vermap_labels_t;
// Shared by mkvermap_labels (162) and rmvermap_labels (163). version_oids is sized by
// version_count.
constexpr oplog_field_desc fields[] = {
    OID(lbtype_oid), INT(version_count),
    OIDS(version_oids, "version_oids", "version_oid", version_count)};
}  // namespace vermap_labels

namespace mktask {
using R = vob_oplog_mktask_t;
// Both fields after obj_oid are decoded but hidden from the dump. mktask (201) and rmtask (202)
// share this layout.
constexpr oplog_field_desc fields[] = {OID_MT(obj_oid), FIELD(task_kind, "task_kind", "int", xdr_int, hidden),
                                       STRING_AS(task_text_p, "task_text_p", hidden)};
}  // namespace mktask

// The process model.

#define ACTYPE_TAIL(fstat_field)                                                                               \
    fstat_field, MASTER_KIND, ENUM(namegen_rule, vob_namegen_rule_t, word), STR(namegen_format_p),             \
        OID(proc_elem_oid), STR(proc_ver_sel_p), GLOBALNESS

namespace mkactype_v3 {
using R = vob_oplog_mkactype_t;
constexpr oplog_field_desc fields[] = {OID(actype_oid), STR(name_p), OID(supertype_oid),
                                       ACTYPE_TAIL(FSTAT(obj_fstat))};
}  // namespace mkactype_v3

namespace mkactype {
using R = vob_oplog_mkactype_t;
constexpr oplog_field_desc fields[] = {OID(actype_oid), STR(name_p), OID(supertype_oid),
                                       ACTYPE_TAIL(FSTAT_DB_AS(obj_fstat_db, "obj_fstat"))};
}  // namespace mkactype

namespace modactype {
using R = vob_oplog_modactype_t;
// Has the supertype followed by ACTYPE_TAIL's fields without the file status.
constexpr oplog_field_desc fields[] = {OID(actype_oid),          OID(supertype_oid), MASTER_KIND,
                                       ENUM(namegen_rule, vob_namegen_rule_t, word), STR(namegen_format_p),
                                       OID(proc_elem_oid),       STR(proc_ver_sel_p), GLOBALNESS};
}  // namespace modactype

namespace mkrole_v3 {
using R = vob_oplog_mkrole_t;
constexpr oplog_field_desc fields[] = {OID(role_oid), STR(name_p), FSTAT(obj_fstat)};
}  // namespace mkrole_v3

namespace mkrole {
using R = vob_oplog_mkrole_t;
constexpr oplog_field_desc fields[] = {OID(role_oid), STR(name_p), FSTAT_DB_AS(obj_fstat_db, "obj_fstat")};
}  // namespace mkrole

namespace rmrole {
using R = vob_oplog_rmobj_t;
// Reads the generic rmobj record and prints its obj_oid as role_oid.
constexpr oplog_field_desc fields[] = {OID_AS(obj_oid, "role_oid")};
}  // namespace rmrole

namespace mkstate_v3 {
using R = vob_oplog_mkstate_v1_t;
// Fills its own record type, vob_oplog_mkstate_v1_t, with an fstat member, while mkstate uses
// vob_oplog_mkstate_t.
constexpr oplog_field_desc fields[] = {OID(state_oid), STR(name_p), OID(sttype_oid), FSTAT(obj_fstat)};
}  // namespace mkstate_v3

namespace mkstate {
using R = vob_oplog_mkstate_t;
// FSTAT_DB on a member named obj_fstat: the member's name alone does not say which encoder it
// takes.
constexpr oplog_field_desc fields[] = {OID(state_oid), STR(name_p), OID(sttype_oid), FSTAT_DB(obj_fstat)};
}  // namespace mkstate

namespace rmstate {
using R = vob_oplog_rmstate_t;
constexpr oplog_field_desc fields[] = {OID(state_oid)};
}  // namespace rmstate

namespace mksttype_v3 {
using R = vob_oplog_mksttype_v1_t;
constexpr oplog_field_desc fields[] = {OID(sttype_oid), STR(name_p), OID(supertype_oid), MASTER_KIND,
                                       FSTAT(obj_fstat)};
}  // namespace mksttype_v3

namespace mksttype {
using R = vob_oplog_mksttype_t;
constexpr oplog_field_desc fields[] = {OID(sttype_oid), STR(name_p), OID(supertype_oid), MASTER_KIND,
                                       FSTAT_DB(obj_fstat)};
}  // namespace mksttype

namespace modsttype {
using R = vob_oplog_modsttype_t;
constexpr oplog_field_desc fields[] = {OID(sttype_oid), OID(supertype_oid), MASTER_KIND};
}  // namespace modsttype

namespace rmsttype {
using R = vob_oplog_rmsttype_t;
constexpr oplog_field_desc fields[] = {OID_AS(sttype_oid, "type_oid")};
}  // namespace rmsttype

#define PRIORITY ENUM(priority, vob_sched_priority_t, signed_number)

// user_oids is sized by user_count. proc_instance_uuid and priority are decoded but hidden from
// the dump. fstat_field is the only difference between the two layouts.
#define MKACTIVITY_PM(fstat_field)                                                                             \
    OID(activity_oid), STR(name_p), STR(title_p), OID(actype_oid), OID(parent_activity_oid), OID(role_oid),    \
        INT(user_count), OIDS(user_oids, "user_oids", "user_oid", user_count),      \
        OID(proc_ver_oid), FIELD(proc_instance_uuid, "proc_instance_uuid", "uuid", xdr_tbs_uuid_t, hidden),    \
        OID(state_oid), UINT(planned_duration), TIME(planned_start), TIME(planned_end),                        \
        FIELD(priority, "priority", "vob_sched_priority_t", xdr_vob_sched_priority_t, hidden), BOOL(isolated), \
        fstat_field, TIME(dtsm)

namespace mkactivity_v3 {
using R = vob_oplog_mkactivity_pm_t;
constexpr oplog_field_desc fields[] = {MKACTIVITY_PM(FSTAT(obj_fstat))};
}  // namespace mkactivity_v3

namespace mkactivity_v4 {
using R = vob_oplog_mkactivity_pm_t;
constexpr oplog_field_desc fields[] = {MKACTIVITY_PM(FSTAT_DB_AS(obj_fstat_db, "obj_fstat"))};
}  // namespace mkactivity_v4

namespace modactivity_v4 {
using R = vob_oplog_modactivity_pm_t;
// Carries two arrays, user_oids sized by user_count and map_obj_oids by map_count. config_spec_p
// uses the lines dump form.
constexpr oplog_field_desc fields[] = {
    OID(activity_oid),
    ENUM(update, vob_act_update_t, unsigned_number),
    STR(title_p),
    OID(role_oid),
    INT(user_count),
    OIDS(user_oids, "user_oids", "user_oid", user_count),
    STRING_AS(config_spec_p, "config_spec_p", lines),
    STR(view_p),
    UINT(planned_duration),
    TIME(planned_start),
    TIME(planned_end),
    UINT(actual_duration),
    PRIORITY,
    OID(rm_map_role_oid),
    OID(map_role_oid),
    INT(map_count),
    OIDS(map_obj_oids, "map_obj_oids", "map_obj_oid", map_count),
};
}  // namespace modactivity_v4

namespace rmactivity {
using R = vob_oplog_rmactivity_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid)};
}  // namespace rmactivity

namespace chtype_activity {
using R = vob_oplog_chtype_activity_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), OID(actype_oid), OID(proc_ver_oid)};
}  // namespace chtype_activity

namespace mvactivity {
using R = vob_oplog_mvactivity_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), OID(parent_activity_oid)};
}  // namespace mvactivity

namespace modactivity_state {
using R = vob_oplog_modactivity_state_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), OID(state_oid), TIME(actual_start), TIME(actual_end),
                                       TIME(dtsm)};
}  // namespace modactivity_state

namespace modactivity_process {
using R = vob_oplog_modactivity_process_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), OID(proc_ver_oid), UUID(proc_instance_uuid),
                                       OID(state_oid)};
}  // namespace modactivity_process

namespace setpvar {
using R = vob_oplog_setpvar_t;
// Members obj_oid, name_p and value_p print as activity_oid, var_name_p and var_value_p.
constexpr oplog_field_desc fields[] = {OID_AS(obj_oid, "activity_oid"), STR_AS(name_p, "var_name_p"),
                                       STR_AS(value_p, "var_value_p")};
}  // namespace setpvar

namespace delpvar {
using R = vob_oplog_delpvar_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), STR(var_name_p)};
}  // namespace delpvar

namespace modactivity_cset_modcnt {
using R = vob_oplog_modactivity_cset_modcnt_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), UINT(mod_cnt)};
}  // namespace modactivity_cset_modcnt

#define CSET_KIND note(ENUM(kind, vob_cset_ent_kind_t, word), "\"addition\" 1, \"removal\" 2, else \"unknown\"")

namespace modactivity_cset_list_130 {
using R = vob_oplog_modactivity_cset_list_t;
// Lacks crde_oid, which modactivity_cset_list inserts before is_checked_out.
constexpr oplog_field_desc fields[] = {OID(activity_oid), CSET_KIND, OID(hlink_oid), OID_AS(vob_oid, "ver_vob_oid"),
                                       BOOL_AS(checkout, "is_checked_out")};
}  // namespace modactivity_cset_list_130

namespace modactivity_cset_list {
using R = vob_oplog_modactivity_cset_list_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid),
                                       CSET_KIND,
                                       OID(hlink_oid),
                                       OID_AS(vob_oid, "ver_vob_oid"),
                                       OID_AS(crde_oid, "ver_crd_oid"),
                                       BOOL_AS(checkout, "is_checked_out")};
}  // namespace modactivity_cset_list

// act_count sizes both activity_oids and mod_cnts.
#define CHECKPOINT_ACTIVITIES                                                                                  \
    UINT(act_count),                                                                                           \
        note(OIDS(activity_oids, "activity_oids", "activity_oid", act_count), "per element: activity_oid, then mod_cnt"), \
        INTS(mod_cnts, "mod_cnts", "mod_cnt", act_count)

// config_kind prints as a signed number, and the activities follow config_spec.
#define MKCHECKPOINT_HEAD                                                                                      \
    OID(checkpoint_oid), STR(name_p), STR(title_p), OID(act_oid),                                              \
        ENUM(config_kind, vob_config_kind_t, signed_number), STR(config_spec), CHECKPOINT_ACTIVITIES

namespace mkcheckpoint_v3 {
using R = vob_oplog_mkcheckpoint_t;
constexpr oplog_field_desc fields[] = {MKCHECKPOINT_HEAD, FSTAT(obj_fstat)};
}  // namespace mkcheckpoint_v3

namespace mkcheckpoint_v4 {
using R = vob_oplog_mkcheckpoint_t;
constexpr oplog_field_desc fields[] = {MKCHECKPOINT_HEAD, FSTAT_DB_AS(obj_fstat_db, "obj_fstat")};
}  // namespace mkcheckpoint_v4

namespace mkcheckpoint_v5 {
using R = vob_oplog_mkcheckpoint_t;
constexpr oplog_field_desc fields[] = {MKCHECKPOINT_HEAD, FSTAT_DB_AS(obj_fstat_db, "obj_fstat"),
                                       INT(enter_at_index)};
}  // namespace mkcheckpoint_v5

namespace mkcheckpoint {
using R = vob_oplog_mkcheckpoint_t;
// Appends num_reorder_ents and reorder_ents_p after enter_at_index, with the array sized by that
// count.
constexpr oplog_field_desc fields[] = {
    MKCHECKPOINT_HEAD, FSTAT_DB_AS(obj_fstat_db, "obj_fstat"), INT(enter_at_index), UINT(num_reorder_ents),
    INTS(reorder_ents_p, "reorder_ents_p", "reorder_ents_p", num_reorder_ents)};
}  // namespace mkcheckpoint

namespace modcheckpoint {
using R = vob_oplog_modcheckpoint_t;
// Sends config_spec after the activities, the reverse of MKCHECKPOINT_HEAD, and carries an update
// enum printed unsigned.
constexpr oplog_field_desc fields[] = {OID(checkpoint_oid),
                                       ENUM(update, vob_chkpnt_update_t, unsigned_number),
                                       STR(title_p),
                                       ENUM(config_kind, vob_config_kind_t, signed_number),
                                       CHECKPOINT_ACTIVITIES,
                                       STR(config_spec)};
}  // namespace modcheckpoint

namespace rmcheckpoint {
using R = vob_oplog_rmobj_t;
constexpr oplog_field_desc fields[] = {OID_AS(obj_oid, "checkpoint_oid")};
}  // namespace rmcheckpoint

// identities is sized by identity_count.
#define MKUSER_HEAD                                                                                            \
    OID(user_oid), STR(name_p), STR(full_name_p), STR(email_addr_p), INT(identity_count),                     \
        note(ARRAY_AS(identities, "identities", "array of vob_user_identity_t", identity_count,               \
                      xdr_vob_user_identity_t, plain),                                                         \
             "per identity: domain_oid, login_name, identity")

namespace mkuser_v3 {
using R = vob_oplog_mkuser_t;
constexpr oplog_field_desc fields[] = {MKUSER_HEAD, FSTAT(obj_fstat)};
}  // namespace mkuser_v3

namespace mkuser {
using R = vob_oplog_mkuser_t;
constexpr oplog_field_desc fields[] = {MKUSER_HEAD, FSTAT_DB_AS(obj_fstat_db, "obj_fstat")};
}  // namespace mkuser

namespace moduser {
using R = vob_oplog_moduser_t;
// One optional identity follows the name and address fields, then rm_domain_oid.
constexpr oplog_field_desc fields[] = {
    OID(user_oid),
    ENUM(update, vob_user_update_t, unsigned_number),
    STR(full_name_p),
    STR(email_addr_p),
    note(OPTIONAL(identity_p, "optional vob_user_identity_t", xdr_vob_user_identity_t),
         "present: domain_oid, login_name, identity"),
    OID(rm_domain_oid),
};
}  // namespace moduser

namespace rmuser {
using R = vob_oplog_rmobj_t;
constexpr oplog_field_desc fields[] = {OID_AS(obj_oid, "user_oid")};
}  // namespace rmuser

namespace setwork {
using R = vob_oplog_setwork_t;
// setwork and unsetwork share this record, and unsetwork omits the two view strings. obj_oids is
// sized by obj_count.
constexpr oplog_field_desc fields[] = {
    OID(user_oid),   UUID(view_uuid), STR(view_hostname_p), STR(view_host_pname_p),
    INT(obj_count),  OIDS(obj_oids, "obj_oids", "obj_oid", obj_count)};
}  // namespace setwork

namespace unsetwork {
using R = vob_oplog_setwork_t;
constexpr oplog_field_desc fields[] = {OID(user_oid), UUID(view_uuid), INT(obj_count),
                                       OIDS(obj_oids, "obj_oids", "obj_oid", obj_count)};
}  // namespace unsetwork

namespace store_procdef {
using R = vob_oplog_set_procdef_t;
// procdef is optional and hidden from the dump, while the instance uuid prints as procdef_uuid.
constexpr oplog_field_desc fields[] = {OID(ver_oid), UUID_AS(instance_uuid, "procdef_uuid"),
                                       hidden(OPTIONAL(procdef, "optional vob_procdef_rec_t", xdr_vob_procdef_rec_t))};
}  // namespace store_procdef

// The process layer.

namespace mkproject {
using R = vob_oplog_mkproject_t;
constexpr oplog_field_desc fields[] = {OID(project_oid), STR(name_p), OID_AS(folder_oid, "parent_oid"),
                                       FSTAT_DB(obj_fstat), BOOL_AS(is_template, "is_template_prj")};
}  // namespace mkproject

namespace rmproject {
using R = vob_oplog_rmproject_t;
constexpr oplog_field_desc fields[] = {OID(project_oid)};
}  // namespace rmproject

namespace chproject {
using R = vob_oplog_chproject_t;
constexpr oplog_field_desc fields[] = {OID(project_oid), OID_AS(folder_oid, "parent_folder_oid")};
}  // namespace chproject

namespace mkfolder {
using R = vob_oplog_mkfolder_t;
// parent_oid precedes folder_oid on the wire, labelled parent_folder_oid and new_folder_oid.
constexpr oplog_field_desc fields[] = {OID_AS(parent_oid, "parent_folder_oid"), OID_AS(folder_oid, "new_folder_oid"),
                                       STR(name_p), FSTAT_DB(obj_fstat)};
}  // namespace mkfolder

namespace rmfolder {
using R = vob_oplog_rmfolder_t;
constexpr oplog_field_desc fields[] = {OID(folder_oid)};
}  // namespace rmfolder

namespace chfolder {
using R = vob_oplog_chfolder_t;
constexpr oplog_field_desc fields[] = {OID(folder_oid), OID_AS(parent_oid, "parent_folder_oid")};
}  // namespace chfolder

namespace mkstream {
using R = vob_oplog_mkstream_t;
constexpr oplog_field_desc fields[] = {OID(stream_oid),          STR(name_p),
                                       OID(parent_oid),          OID(stream_folder_oid),
                                       OID(activity_folder_oid), OID(timeline_folder_oid),
                                       FSTAT_DB(obj_fstat),      BOOL_AS(is_template, "is_template_stream")};
}  // namespace mkstream

namespace rmstream {
using R = vob_oplog_rmstream_t;
constexpr oplog_field_desc fields[] = {OID(stream_oid)};
}  // namespace rmstream

namespace modstream_cspec {
using R = vob_oplog_modstream_cspec_t;
constexpr oplog_field_desc fields[] = {OID(stream_oid), STRING_AS(cspec_p, "config_spec_p", lines)};
}  // namespace modstream_cspec

namespace mkcomponent {
using R = vob_oplog_mkcomponent_t;
constexpr oplog_field_desc fields[] = {OID(component_oid), STR(name_p), FSTAT_DB(obj_fstat)};
}  // namespace mkcomponent

namespace rmcomponent {
using R = vob_oplog_rmcomponent_t;
constexpr oplog_field_desc fields[] = {OID(component_oid)};
}  // namespace rmcomponent

namespace mkactivity {
using R = vob_oplog_mkactivity_t;
// obj_fstat is encoded before state_oid but printed after it.
constexpr oplog_field_desc fields[] = {OID(activity_oid),  STR(name_p),         STR(headline_p),
                                       OID_AS(stream_oid, "parent_stream_oid"),
                                       printed_after(FSTAT_DB(obj_fstat), "state_oid"), OID(state_oid)};
}  // namespace mkactivity

namespace modactivity {
using R = vob_oplog_modactivity_t;
constexpr oplog_field_desc fields[] = {OID(activity_oid), STR(headline_p), OID(state_oid)};
}  // namespace modactivity

namespace mkbaseline {
using R = vob_oplog_mkbaseline_t;
// cset_count sizes both activity_oids and modcnts, and move_count sizes moves. modcnts decodes
// with xdr_u_int32_t and moves with xdr_int32_t, so those members must point to exactly these
// types.
constexpr oplog_field_desc fields[] = {
    OID(baseline_oid),
    STR(name_p),
    STR_AS(description_p, "desc_p"),
    OID(parent_oid),
    STR_AS(dep_list_p, "dependencies"),
    INT_AS(cset_count, "num_activities"),
    note(OIDS(activity_oids, "activity_oids", "activity_oid", cset_count), "per element: activity_oid, then mod_cnt"),
    each(ARRAY_AS(modcnts, "mod_cnts", "int array", cset_count, xdr_u_int32_t, signed_number), "mod_cnt"),
    FSTAT_DB(obj_fstat),
    INT_AS(position, "enter_at_index"),
    INT_AS(move_count, "num_reorder_ents"),
    each(ARRAY_AS(moves, "reorder_ents_p", "int array", move_count, xdr_int32_t, signed_number), "reorder_ents_p"),
};
}  // namespace mkbaseline

namespace rmbaseline {
using R = vob_oplog_rmbaseline_t;
constexpr oplog_field_desc fields[] = {OID(baseline_oid)};
}  // namespace rmbaseline

namespace modbaseline_dep_list {
using R = vob_oplog_modbaseline_t;
// Both modbaseline layouts read text_p of the same record, labelled dependencies here and desc_p
// in modbaseline_desc.
constexpr oplog_field_desc fields[] = {OID(baseline_oid), STR_AS(text_p, "dependencies")};
}  // namespace modbaseline_dep_list

namespace modbaseline_desc {
using R = vob_oplog_modbaseline_t;
constexpr oplog_field_desc fields[] = {OID(baseline_oid), STR_AS(text_p, "desc_p")};
}  // namespace modbaseline_desc

namespace mktimeline {
using R = vob_oplog_mktimeline_t;
// name_p comes before the timeline oid.
constexpr oplog_field_desc fields[] = {STR(name_p), OID(timeline_oid), OID(stream_oid), FSTAT_DB(obj_fstat)};
}  // namespace mktimeline

namespace rmtimeline {
using R = vob_oplog_rmtimeline_t;
constexpr oplog_field_desc fields[] = {OID(timeline_oid)};
}  // namespace rmtimeline

namespace modtimeline_list {
using R = vob_oplog_modtimeline_list_t;
// position is encoded before kind but printed after it, labelled index.
constexpr oplog_field_desc fields[] = {OID(timeline_oid), OID(hlink_oid),
                                       printed_after(INT_AS(position, "index"), "kind"),
                                       ENUM(kind, vob_timeline_kind_t, signed_number)};
}  // namespace modtimeline_list

namespace setactivity {
using R = vob_oplog_setactivity_t;
// view_uuid comes first on the wire but prints after "activity oid".
constexpr oplog_field_desc fields[] = {
    printed_after(UUID(view_uuid), "activity oid"), OID_AS(activity_oid, "activity oid")};
}  // namespace setactivity

namespace unset_activity {
using R = vob_oplog_unset_activity_t;
// Shared by unset_activity (190) and unsetstream (192).
constexpr oplog_field_desc fields[] = {UUID(view_uuid)};
}  // namespace unset_activity

namespace setstream {
using R = vob_oplog_setstream_t;
constexpr oplog_field_desc fields[] = {OID(stream_oid), UUID(view_uuid)};
}  // namespace setstream

namespace mkview_stream_db {
using R = vob_oplog_mkview_stream_db_t;
constexpr oplog_field_desc fields[] = {UUID(view_uuid), STR_AS(host_p, "view_hostname_p"),
                                       STR_AS(host_path_p, "view_host_pname_p")};
}  // namespace mkview_stream_db

// Access control and VOB protection.

namespace mkdomain_v3 {
using R = vob_oplog_mkdomain_v3_t;
// Fills its own record type with an fstat member, while mkdomain uses the fstat_db encoder.
constexpr oplog_field_desc fields[] = {OID(domain_oid), STR(name_p), STR(domain_id_p), FSTAT(obj_fstat)};
}  // namespace mkdomain_v3

namespace mkdomain {
using R = vob_oplog_mkdomain_t;
constexpr oplog_field_desc fields[] = {OID(domain_oid), STR(name_p), STR(domain_id_p), FSTAT_DB(obj_fstat)};
}  // namespace mkdomain

namespace moddomain {
using R = vob_oplog_moddomain_t;
constexpr oplog_field_desc fields[] = {OID(domain_oid), STR(domain_id_p)};
}  // namespace moddomain

namespace rmdomain {
using R = vob_oplog_rmdomain_t;
constexpr oplog_field_desc fields[] = {OID(domain_oid)};
}  // namespace rmdomain

#define PRESERVE_MODE ENUM(preserve_mode, vob_fk_preserve_t, word)
// acls is sized by num_acls, and each element is decoded by policy_acl_entry.
#define POLICY_ACLS                                                                                            \
    INT(num_acls), note(ARRAY_AS(acls, "acls", "array of vob_policy_acl_entry_t", num_acls, policy_acl_entry, \
                                 plain),                                                                       \
                        "per entry: \"obj mtype\" and the ACL printed with the meta type's permission names")

namespace mkpolicy {
using R = vob_oplog_mkpolicy_t;
constexpr oplog_field_desc fields[] = {OID(policy_oid), OID(cont_rolemap_oid), STR(name_p), GLOBALNESS,
                                       PRESERVE_MODE,   BOOL(default_wk),      POLICY_ACLS};
}  // namespace mkpolicy

namespace modpolicy {
using R = vob_oplog_modpolicy_t;
constexpr oplog_field_desc fields[] = {OID(policy_oid), GLOBALNESS, PRESERVE_MODE, POLICY_ACLS};
}  // namespace modpolicy

namespace rmpolicy {
using R = vob_oplog_rmpolicy_t;
constexpr oplog_field_desc fields[] = {OID(policy_oid)};
}  // namespace rmpolicy

// The role-map ACL is a single handle field, not an array.
#define ROLEMAP_ACL                                                                                           \
    note(FIELD(rolemap_acl, "rolemap_acl", "tbs_rolemap_acl_h_t", xdr_tbs_rolemap_acl_h_t, plain),            \
         "printed by the role-map printer")

namespace mkrolemap {
using R = vob_oplog_mkrolemap_t;
constexpr oplog_field_desc fields[] = {OID(rolemap_oid), OID(policy_oid),  OID(cont_rolemap_oid), STR(name_p),
                                       GLOBALNESS,       PRESERVE_MODE,    BOOL(default_wk),      ROLEMAP_ACL};
}  // namespace mkrolemap

namespace modrolemap {
using R = vob_oplog_modrolemap_t;
constexpr oplog_field_desc fields[] = {OID(rolemap_oid), OID(policy_oid), GLOBALNESS, PRESERVE_MODE, ROLEMAP_ACL};
}  // namespace modrolemap

namespace setrolemap {
using R = vob_oplog_setrolemap_t;
constexpr oplog_field_desc fields[] = {OID(object_oid), OID(rolemap_oid), PRESERVE_MODE};
}  // namespace setrolemap

namespace protectvob {
using R = vob_oplog_protectvob_t;
// The evil-twin enforcement level prints as a signed number, followed by the case flag.
constexpr oplog_field_desc fields[] = {
    OID(vob_oid),
    ENUM(evil_twin_enforcement_level, vob_evil_twin_enforcement_t, signed_number),
    BOOL(evil_twin_case_sensitive)};
}  // namespace protectvob

namespace protectvob_acl {
using R = vob_oplog_protectvob_acl_t;
constexpr oplog_field_desc fields[] = {
    OID(vob_oid),
    note(ENUM(acl_enforcement_level, vob_acl_enforced_t, word), "\"none\" 1, \"fl8\" 2, \"fl10\" 3, else \"unknown\""),
    PRESERVE_MODE};
}  // namespace protectvob_acl

}  // namespace

// The final true marks a row the dump prints. std::size takes the field count from the layout's
// array, so the count cannot drift from the list.
#define ROW(code, word, tag, layout) \
    oplog_record_desc { code, word, tag, layout::fields, std::size(layout::fields), true }
// A layout the vocabulary has no word for: decoded, but not printed by the dump.
#define UNPRINTED(code, word, tag, layout) \
    oplog_record_desc { code, word, tag, layout::fields, std::size(layout::fields), false }
// A code with no layout: null word, tag and fields, a count of 0, and not printed. The codes given
// NONE are 66, 67, 69, 70, 86, 91, 97, 99, 107, 122 to 124, 158, 208 and 212.
#define NONE(code) \
    oplog_record_desc { code, nullptr, nullptr, nullptr, 0, false }

namespace {

// Row i describes code i + 1. A tag labels the row, not its layout: codes 36 and 113 both decode
// with checkout_v2, under tags V2 and V3. Codes 58 to 62 and 65 decode but are not printed.
constexpr oplog_record_desc kRecords[] = {
    ROW(1, "mkreplica", "V2", mkreplica_v2),
    ROW(2, "rmreplica", "V2", rmreplica_v2),
    ROW(3, "modreplica", "V2", modreplica_v2),
    ROW(4, "rnreplica", "V2", rnreplica),
    ROW(5, "mkattype", "V2", mkattype_v2),
    ROW(6, "rmattype", nullptr, rmtype),
    ROW(7, "rmall_of_attype", "V2", rmtype),
    ROW(8, "modattype", "V2", modattype_v2),
    ROW(9, "mkbrtype", "V2", mkbrtype_v2),
    ROW(10, "rmbrtype", nullptr, rmtype),
    ROW(11, "rmall_of_brtype", "V2", rmtype),
    ROW(12, "modbrtype", "V2", modbrtype_v2),
    ROW(13, "mkeltype", "V2", mkeltype_v2),
    ROW(14, "rmeltype", nullptr, rmtype),
    ROW(15, "rmall_of_eltype", "V2", rmtype),
    ROW(16, "modeltype", "V2", modeltype_v2),
    ROW(17, "mkhltype", "V2", mkhltype_v2),
    ROW(18, "rmhltype", nullptr, rmtype),
    ROW(19, "rmall_of_hltype", "V2", rmtype),
    ROW(20, "modhltype", "V2", modhltype_v2),
    ROW(21, "mklbtype", "V2", mklbtype_v2),
    ROW(22, "rmlbtype", nullptr, rmtype),
    ROW(23, "rmall_of_lbtype", "V2", rmtype),
    ROW(24, "modlbtype", "V2", modlbtype_v2),
    ROW(25, "mkrptype", "V2", mkrptype_v2),
    ROW(26, "rmrptype", nullptr, rmtype),
    ROW(27, "rmall_of_rptype", "V2", rmtype),
    ROW(28, "modrptype", nullptr, modrptype),
    ROW(29, "rntype", "V2", rntype),
    ROW(30, "mkslink", "V3", mkslink_v3),
    ROW(31, "mkelem", "V2", mkelem_v2),
    ROW(32, "rmelem", nullptr, rmelem),
    ROW(33, "mkbranch", "V3", mkbranch_v3),
    ROW(34, "rmbranch", nullptr, rmbranch),
    ROW(35, "rmver", nullptr, rmver),
    ROW(36, "checkout", "V2", checkout_v2),
    ROW(37, "uncheckout", nullptr, uncheckout_37),
    ROW(38, "checkin", "V6", checkin_v6),
    ROW(39, "checkin_do", "V6", checkin_do_v6),
    ROW(40, "reserve", nullptr, reserve),
    ROW(41, "unreserve", nullptr, reserve),
    ROW(42, "lnname", nullptr, lnname),
    ROW(43, "rmname", nullptr, rmname),
    ROW(44, "mklabel", nullptr, mklabel),
    ROW(45, "rmlabel", nullptr, mklabel),
    ROW(46, "mkattr", nullptr, mkattr),
    ROW(47, "rmattr", nullptr, rmattr),
    ROW(48, "mkhlink", "V2", mkhlink_v2),
    ROW(49, "rmhlink", nullptr, rmhlink),
    ROW(50, "chtype_elem", nullptr, chtype_elem),
    ROW(51, "chtype_branch", nullptr, chtype_branch),
    ROW(52, "lock", nullptr, lock),
    ROW(53, "unlock", nullptr, unlock),
    ROW(54, "protect", "V3", protect_v3),
    ROW(55, "chmaster", "V2", chmaster_v2),
    ROW(56, "restorereplica", nullptr, restorereplica),
    ROW(57, "ackrestorereplica", nullptr, ackrestorereplica),
    UNPRINTED(58, nullptr, nullptr, mkattype_58),
    UNPRINTED(59, nullptr, nullptr, mkbrtype_59),
    UNPRINTED(60, nullptr, nullptr, mkeltype_60),
    UNPRINTED(61, nullptr, nullptr, mkhltype_61),
    UNPRINTED(62, nullptr, nullptr, mklbtype_62),
    ROW(63, "mkrptype", "V3", mkrptype_v3),
    ROW(64, "mkhlink", "V3BL4", mkhlink_v3bl4),
    UNPRINTED(65, nullptr, nullptr, mkreplica_65),
    NONE(66),
    NONE(67),
    ROW(68, "setwork", "V4", setwork),
    NONE(69),
    NONE(70),
    ROW(71, "rename", nullptr, rename),
    ROW(72, "modhltype", nullptr, modhltype),
    ROW(73, "rmreplica", nullptr, rmreplica),
    ROW(74, "rmslink", nullptr, rmslink),
    ROW(75, "chmaster", "V3", chmaster_v3),
    ROW(76, "mkelem", "V3", mkelem_v3),
    ROW(77, "mkreplica", "V3", mkreplica_v3),
    ROW(78, "modreplica", "V3", modreplica_v3),
    ROW(79, "restore complete", nullptr, restore_complete),
    ROW(80, "chevent", nullptr, chevent),
    ROW(81, "mkattype", "V3", mkattype_v3),
    ROW(82, "mkbrtype", "V3", mkbrtype_v3),
    ROW(83, "mkeltype", "V3", mkeltype_v3),
    ROW(84, "mkhltype", "V3", mkhltype_v3),
    ROW(85, "mklbtype", "V3", mklbtype_v3),
    NONE(86),
    ROW(87, "modattype", nullptr, modattype),
    ROW(88, "modbrtype", nullptr, modbrtype),
    ROW(89, "modeltype", nullptr, modeltype_89),
    ROW(90, "modlbtype", nullptr, modlbtype),
    NONE(91),
    ROW(92, "mkactype", "V3", mkactype_v3),
    ROW(93, "rmactype", nullptr, rmtype),
    ROW(94, "mkuser", "V3", mkuser_v3),
    ROW(95, "modactype", nullptr, modactype),
    ROW(96, "mkactivity", "V3", mkactivity_v3),
    NONE(97),
    ROW(98, "modactivity", "V4", modactivity_v4),
    NONE(99),
    ROW(100, "mkdomain", "V3", mkdomain_v3),
    ROW(101, "moddomain", nullptr, moddomain),
    ROW(102, "mkrole", "V3", mkrole_v3),
    ROW(103, "mkstate", "V3", mkstate_v3),
    ROW(104, "mksttype", "V3", mksttype_v3),
    ROW(105, "rmsttype", nullptr, rmsttype),
    ROW(106, "modsttype", nullptr, modsttype),
    NONE(107),
    ROW(108, "chtype_activity", nullptr, chtype_activity),
    ROW(109, "mvactivity", nullptr, mvactivity),
    ROW(110, "mkcheckpoint", "V3", mkcheckpoint_v3),
    ROW(111, "modcheckpoint", nullptr, modcheckpoint),
    ROW(112, "mkhlink", "V3", mkhlink_v3),
    ROW(113, "checkout", "V3", checkout_v2),
    ROW(114, "setpvar", nullptr, setpvar),
    ROW(115, "store_procdef", nullptr, store_procdef),
    ROW(116, "rmactivity", "V3", rmactivity),
    ROW(117, "rmcheckpoint", nullptr, rmcheckpoint),
    ROW(118, "modactivity_state", nullptr, modactivity_state),
    ROW(119, "modactivity_process", nullptr, modactivity_process),
    ROW(120, "moduser", nullptr, moduser),
    ROW(121, "unsetwork", "V4", unsetwork),
    NONE(122),
    NONE(123),
    NONE(124),
    ROW(125, "rmdomain", nullptr, rmdomain),
    ROW(126, "rmuser", nullptr, rmuser),
    ROW(127, "rmrole", nullptr, rmrole),
    ROW(128, "rmstate", nullptr, rmstate),
    ROW(129, "modactivity_cset_modcnt", nullptr, modactivity_cset_modcnt),
    ROW(130, "modactivity_cset_list", nullptr, modactivity_cset_list_130),
    ROW(131, "raise_family_feature_level", nullptr, raise_family_feature_level),
    ROW(132, "raise_replica_feature_level", nullptr, raise_replica_feature_level),
    ROW(133, "set_wk_obj", nullptr, set_wk_obj),
    ROW(134, "checkout", "V6", checkout_v6),
    ROW(135, "mkvermap", nullptr, mkvermap),
    ROW(136, "promotevermap", nullptr, promotevermap),
    ROW(137, "importvermap", nullptr, importvermap),
    ROW(138, "modreplica", nullptr, modreplica_138),
    ROW(139, "mkbranch", "V6", mkbranch_v6),
    ROW(140, "mkreplica", nullptr, mkreplica_140),
    ROW(141, "mkattype", nullptr, mkattype),
    ROW(142, "mkbrtype", nullptr, mkbrtype),
    ROW(143, "mkeltype", nullptr, mkeltype_143),
    ROW(144, "mkhltype", nullptr, mkhltype),
    ROW(145, "mklbtype", nullptr, mklbtype),
    ROW(146, "mkrptype", nullptr, mkrptype),
    ROW(147, "mkslink", nullptr, mkslink),
    ROW(148, "mkelem", "V4", mkelem_v4),
    ROW(149, "protect", nullptr, protect),
    ROW(150, "mkactype", nullptr, mkactype),
    ROW(151, "mkactivity", "V4", mkactivity_v4),
    ROW(152, "mkdomain", nullptr, mkdomain),
    ROW(153, "mkrole", nullptr, mkrole),
    ROW(154, "mkstate", nullptr, mkstate),
    ROW(155, "mksttype", nullptr, mksttype),
    ROW(156, "mkuser", nullptr, mkuser),
    ROW(157, "mkcheckpoint", "V4", mkcheckpoint_v4),
    NONE(158),
    ROW(159, "mkhlink", nullptr, mkhlink),
    ROW(160, "mkeltype", nullptr, mkeltype),
    ROW(161, "modeltype", nullptr, modeltype),
    ROW(162, "mkvermap_labels", nullptr, vermap_labels),
    ROW(163, "rmvermap_labels", nullptr, vermap_labels),
    ROW(164, "modactivity_cset_list", "V5", modactivity_cset_list),
    ROW(165, "elem_set_crde", nullptr, elem_set_crde),
    ROW(166, "delpvar", nullptr, delpvar),
    ROW(167, "mkcheckpoint", "V5", mkcheckpoint_v5),
    ROW(168, "modreplica", nullptr, modreplica),
    ROW(169, "mkreplica", nullptr, mkreplica),
    ROW(170, "mkbranch", "V7", mkbranch_v7),
    ROW(171, "checkout", nullptr, checkout_171),
    ROW(172, "checkin", nullptr, checkin),
    ROW(173, "checkin_do", nullptr, checkin_do),
    ROW(174, "mkcheckpoint", nullptr, mkcheckpoint),
    ROW(175, "checkout", nullptr, checkout),
    ROW(176, "uncheckout", nullptr, uncheckout),
    ROW(177, "modstream_cspec", nullptr, modstream_cspec),
    ROW(178, "mkproject", nullptr, mkproject),
    ROW(179, "rmproject", nullptr, rmproject),
    ROW(180, "mktimeline", nullptr, mktimeline),
    ROW(181, "rmtimeline", nullptr, rmtimeline),
    ROW(182, "rmfolder", nullptr, rmfolder),
    ROW(183, "mkfolder", nullptr, mkfolder),
    ROW(184, "chfolder", nullptr, chfolder),
    ROW(185, "chproject", nullptr, chproject),
    ROW(186, "mkactivity", nullptr, mkactivity),
    ROW(187, "rmactivity", nullptr, rmactivity),
    ROW(188, "modactivity", nullptr, modactivity),
    ROW(189, "setactivity", nullptr, setactivity),
    ROW(190, "unset_activity", nullptr, unset_activity),
    ROW(191, "setstream", nullptr, setstream),
    ROW(192, "unsetstream", nullptr, unset_activity),
    ROW(193, "mkview_stream_db", nullptr, mkview_stream_db),
    ROW(194, "mkcomponent", nullptr, mkcomponent),
    ROW(195, "mkbaseline", nullptr, mkbaseline),
    ROW(196, "modactivity_cset_list", nullptr, modactivity_cset_list),
    ROW(197, "rmcomponent", nullptr, rmcomponent),
    ROW(198, "rmbaseline", nullptr, rmbaseline),
    ROW(199, "modbaseline_dep_list", nullptr, modbaseline_dep_list),
    ROW(200, "modbaseline_desc", nullptr, modbaseline_desc),
    ROW(201, "mktask", nullptr, mktask),
    ROW(202, "rmtask", nullptr, mktask),
    ROW(203, "protectvob", nullptr, protectvob),
    ROW(204, "mkstream", nullptr, mkstream),
    ROW(205, "rmstream", nullptr, rmstream),
    ROW(206, "mkpolicy", nullptr, mkpolicy),
    ROW(207, "modpolicy", nullptr, modpolicy),
    NONE(208),
    ROW(209, "rmpolicy", nullptr, rmpolicy),
    ROW(210, "mkrolemap", nullptr, mkrolemap),
    ROW(211, "modrolemap", nullptr, modrolemap),
    NONE(212),
    ROW(213, "setrolemap", nullptr, setrolemap),
    ROW(214, "mkelem", nullptr, mkelem),
    ROW(215, "protectvob_acl", nullptr, protectvob_acl),
    ROW(216, "modtimeline_list", nullptr, modtimeline_list),
    ROW(217, "chmaster", nullptr, chmaster),
    ROW(218, "mkbranch", nullptr, mkbranch),
};

// Together with the next assertion, this lets oplog_record_of find a code by index alone.
static_assert(std::size(kRecords) == VOB_OPLOG_OP_MAX, "one row per code");
static_assert(
    [] {
        for (std::size_t i = 0; i < std::size(kRecords); ++i) {
            // Code 36, for example, must sit at index 35, or compilation fails.
            if (kRecords[i].op != i + 1) return false;
        }
        return true;
    }(),
    "rows in code order");

}  // namespace

// Returns null outside VOB_OPLOG_OP_MIN to VOB_OPLOG_OP_MAX. A NONE code yields a row with null
// fields and a count of 0, not null, so callers check fields as well.
const oplog_record_desc *oplog_record_of(vob_oplog_op_t op) {
    if (op < VOB_OPLOG_OP_MIN || op > VOB_OPLOG_OP_MAX) return nullptr;
    return &kRecords[op - 1];
}
