// The public object reads: each call against its inner read on the same objects, the lock of
// a local copy of a global type, pending reserved checkouts and the end-of-call check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "dbwirelib/db_procdef_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/pfm.h"
#include "obj/obj_rel_fixture.h"
#include "ver/version_tree.h"
#include "ver/whole_copy_element.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/type.h"
#include "vobstorlib/vob_obj.h"

namespace {

using ::testing::HasSubstr;

// The well-known object number SetUp resolves to merge_ through wk(); the vob_obj_find_wk_hlink
// row passes this same number, so that lookup reaches the object the other hyperlink rows name
// directly as merge_.
constexpr int kWkMerge = 13;
// Operation code stored with the modify event that SetUp adds to element_; the
// vob_obj_find_md_event row searches for it with rel1_ as the further object, so a match depends
// on both values agreeing.
constexpr vob_op_t kOpMklabel = 19;
// Length of every name buffer handed to the name reads; the rows pass it as the buffer size, so
// both sides of a row get the same limit.
constexpr size_t kSize = 256;

// What a read answered: its status and its outputs as text.
struct Outcome {
    // Status the call returned; the main test compares it with the row's expected status and with
    // the inner read's status.
    tbs_status_t status;
    // Each output rendered by put() and followed by one space; two outcomes match only if every
    // output renders the same text in the same order.
    std::string outputs;
};

// These overloads are declared ahead of the templates below. The generic and vector templates call
// put() on members and elements, and plain global C structs bring no associated namespace to find
// them through, so the overloads must already be visible where the templates are defined.
void put(std::ostream &out, const std::string &text);
void put(std::ostream &out, const vob_value_t &value);
void put(std::ostream &out, const vob_lock_info_t &lock);
void put(std::ostream &out, const vob_event_info_t &event);
void put(std::ostream &out, const vob_event_long_info_t &event);

// Numbers as numbers, strings as quoted text, handles as addresses, other records as bytes.
template <class T>
void put(std::ostream &out, const T &value) {
    // Character pointers are tested before the general pointer case, so strings print as quoted
    // text, or as null, instead of as addresses.
    if constexpr (std::is_same_v<T, char *> || std::is_same_v<T, const char *>) {
        out << (value != nullptr ? '"' + std::string(value) + '"' : std::string("null"));
    } else if constexpr (std::is_pointer_v<T>) {
        // Handles and other pointers print as addresses, so two outcomes agree only when both
        // calls answer the very same handle.
        out << static_cast<const void *>(value);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        // Unary plus promotes char-sized numbers and enums to int, so they print as digits instead
        // of as raw characters.
        out << +value;
    } else {
        // Any other record, such as an oid, an fstat record or a reqmaster check, is compared byte
        // for byte. The static assertion keeps the memcpy below limited to types whose bytes make
        // up their value.
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        // std::setw applies to one insertion only, so it is set again for each byte; every byte
        // prints as two hex digits, for example 0x0a as "0a".
        for (const unsigned char byte : bytes) out << std::hex << std::setw(2) << std::setfill('0') << +byte;
        // Restores decimal output so numbers put later in the same stream do not print in hex.
        out << std::dec;
    }
    // The trailing space keeps adjacent outputs apart, so "1" followed by "23" cannot be confused
    // with "12" followed by "3".
    out << ' ';
}
template <class T>
void put(std::ostream &out, const std::vector<T> &values) {
    // The brackets make a difference in element count show up in the text, not only a difference
    // in values.
    out << '[';
    for (const T &value : values) put(out, value);
    out << "] ";
}
// A std::string goes through the char pointer case, so it prints quoted just as a C string would.
void put(std::ostream &out, const std::string &text) { put(out, text.c_str()); }
void put(std::ostream &out, const vob_value_t &value) {
    // The value type is always compared; the payload is compared only for string values, and for
    // every other type only the type is checked.
    put(out, value.vtype);
    if (value.vtype == VOB_VTYPE_STRING) put(out, value.value.string);
}
void put(std::ostream &out, const vob_lock_info_t &lock) {
    // A lock renders as its obsolete flag followed by the first nusers_count names of its user
    // list.
    put(out, lock.obsolete);
    put(out, std::vector<const char *>(lock.nusers, lock.nusers + lock.nusers_count));
}
void put(std::ostream &out, const vob_event_info_t &event) {
    // Each numeric field is brace-converted to int64_t so all of them fit one initializer list;
    // brace conversion also rejects any field that would narrow.
    for (const auto number : {int64_t{event.kind}, int64_t{event.time.tv_sec}, int64_t{event.time.tv_usec},
                              int64_t{event.further_dbid}, int64_t{event.op}}) {
        put(out, number);
    }
    // The text fields print quoted, or as null, through the char pointer case.
    for (const char *text : {event.login_name, event.group_name, event.full_name, event.host_name, event.comment}) {
        put(out, text);
    }
}
void put(std::ostream &out, const vob_event_long_info_t &event) {
    // A long event renders as its two dbids and its meta type, followed by its nested event record
    // through the overload above.
    put(out, event.event_dbid);
    put(out, event.obj_dbid);
    put(out, event.mtype);
    put(out, event.event);
}

template <class... T>
Outcome answer(tbs_status_t status, const T &...outputs) {
    std::ostringstream out;
    (put(out, outputs), ...);
    return {status, out.str()};
}

// The first count entries of an output array.
template <class T>
std::vector<T> first(const T *values, int count) {
    // A negative count gives an empty vector, so a count left at its -1 initial value reads no
    // entries. For example, count -1 yields [] and count 2 yields the first two entries.
    return std::vector<T>(values, values + (count > 0 ? count : 0));
}

// The first trace line of the "vob" tag itself (its modules trace as "vob/...").
std::string first_public_trace(const std::string &traces) {
    // Splits the captured trace text into lines and scans them in order.
    std::istringstream lines(traces);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 is a prefix test. "vob: x" matches, but a module line such as
        // "vob/obj: x" does not, because a slash follows "vob" there.
        if (line.rfind("vob: ", 0) == 0) return line;
    }
    // When no line matches, the empty answer fails the comparison in the main test, and that test
    // prints the full trace text alongside it.
    return "";
}

// A public call and the inner read it stands for, run by one body each.
struct Row {
    // Public name shown by SCOPED_TRACE when a row fails.
    const char *call;
    // Can differ from the call's name; the vob_obj_next_long_events row, for example, traces as
    // vob_elem_next_long_events.
    const char *trace;  // the name the call traces under
    // Status the public call must answer; most rows expect TBS_ST_OK, and a few expect a failure
    // status such as TBS_ST_NO_PERMISSION.
    tbs_status_t status;
    std::function<Outcome()> through_barrier;
    std::function<Outcome()> inner;
};

// body(fn) calls fn with the row's arguments and answers its outcome; fn is first the public
// call, then the inner read (or an adapter with the public call's arguments).
template <class Public, class Inner, class Body>
Row row(const char *call, const char *trace, tbs_status_t status, Public through_barrier, Inner inner, Body body) {
    // Both closures copy the same body and differ only in the function handed to it. The public
    // call and the inner read therefore get identical arguments and identically initialised
    // outputs.
    return {call, trace, status, [=] { return body(through_barrier); }, [=] { return body(inner); }};
}

// Fixture whose SetUp adds the attribute, hyperlinks, event, lock, flag bits and activity that the
// rows read.
class VobObjCalls : public vobtest::ObjRelTestOn<vobtest::VersionTree> {
protected:
    void SetUp() override {
        ObjRelTestOn::SetUp();
        // Area that the area-taking rows allocate their outputs in; it is deleted in TearDown
        // before the base fixture is torn down.
        area_ = stg_create_area(4096);
        local_ = wk(MAP_WKOBJ_LOCAL_REPLICA);
        vob_object_ = wk(MAP_WKOBJ_VOB);
        merge_ = wk(kWkMerge);
        // Attribute type "Note", set on element_ as the string "reviewed"; the get_attr, has_attr
        // and next_attrs rows read it.
        note_ = add_object(VOB_MTYPE_ATTR_TYPE, "Note");
        set_string_attr(element_, note_, "reviewed");
        // Hyperlinks of type merge_ between v1_ and dev0_; the hlink rows search them from v1_ and
        // toward dev0_.
        add_hlinks(merge_, v1_, dev0_);
        add_event(element_, VOB_EVKIND_MODIFY_MD, kOpMklabel, rel1_, "labelled");
        write([&](db_db_h_t token) {
            const vob_lock_info_t lock{0, nullptr, 0};
            // Marks rel2_ obsolete with an empty user list; the get_lock and get_obsolete rows
            // read this lock.
            ASSERT_EQ(db_obj_set_lock(token, rel2_, &lock, OBJ_FLAG_OBSOLETE), DB_OK);
            // Flag bits the flag reads answer.
            const std::pair<tbs_dbid_t, vob_object_flags_t> flags[] = {
                {dev_, OBJ_FLAG_PENDING_RESERVED_CKOUT | OBJ_FLAG_LOCAL_SRFM_CKOUT | OBJ_FLAG_REQMASTER_DENY_OBJ},
                {dev_type_, OBJ_FLAG_MOD_MASTER | OBJ_FLAG_REQMASTER_DENY_TYPE},
                {element_, OBJ_FLAG_GUARDED},
                {merge_, OBJ_FLAG_PREDEFINED},
                {local_, OBJ_FLAG_REQMASTER_ENABLE},
            };
            for (const auto &[object, bits] : flags) ASSERT_EQ(db_obj_set_info(token, object, bits), DB_OK);
            // Its versions' data then have a path name.
            ASSERT_EQ(vobtest::make_whole_copy_element(vobh_, token, element_), DB_OK);
        });
        // Flushes the object-flag cache after the bits are written; the pending-checkout test does
        // the same after each of its writes.
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // Activity with a create event, an "owner" process variable set to "ann", and local_ as
        // its master; the process-variable rows and the permission-check row read it.
        activity_ = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
        add_event(activity_, VOB_EVKIND_CREATE);
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_process_set_var(token, activity_, "owner", 1, 0, "ann"), DB_OK);
            ASSERT_EQ(db_obj_set_master(token, activity_, local_), DB_OK);
        });
        control().reset_calls();
    }
    void TearDown() override {
        stg_delete_area(area_);
        ObjRelTestOn::TearDown();
    }

    // Closes a cursor only when a call opened one; a call that never opened a cursor leaves it
    // null.
    void close(ob_cursor_t *cursor) {
        if (cursor != nullptr) {
            EXPECT_EQ(ob_cursor_close(vobh_, &cursor), TBS_ST_OK);
        }
    }

    std::vector<Row> rows();

    stg_area_t area_ = STG_AREA_NULL;
    tbs_dbid_t local_ = 0;
    tbs_dbid_t vob_object_ = 0;
    tbs_dbid_t merge_ = 0;
    tbs_dbid_t note_ = 0;
    tbs_dbid_t activity_ = 0;
};

std::vector<Row> VobObjCalls::rows() {
    // The oids are computed once and captured by value, so both sides of a row look up the same
    // oid.
    const tbs_oid_t v1_oid = oid_of(v1_);
    const tbs_oid_t checkedout_oid = oid_of(checkedout_);
    const tbs_oid_t element_oid = oid_of(element_);
    // Calls answering one output after the object.
    const auto one = [this](tbs_dbid_t object, auto initial) {
        return [this, object, initial](auto fn) {
            auto out = initial;
            const tbs_status_t status = fn(vobh_, object, &out);
            return answer(status, out);
        };
    };
    const auto name_into_buffer = [this](tbs_dbid_t object) {
        return [this, object](auto fn) {
            // The buffer is pre-filled with "untouched", so a call that writes nothing renders as
            // "untouched" and still has to match the other side.
            char buffer[kSize] = "untouched";
            const tbs_status_t status = fn(vobh_, object, kSize, buffer);
            return answer(status, std::string(buffer));
        };
    };
    const auto flag = [](vob_object_flags_t mask) {
        // Adapter standing in for the public single-flag reads: obj_get_flag with the bit mask the
        // public call is compared against.
        return [mask](vob_vob_h_t vobh, tbs_dbid_t object, int *set) { return obj_get_flag(vobh, object, mask, set); };
    };
    // The extra arguments go between the handle and the area; for example, the find_md_event row
    // passes the object, the operation and the further object.
    const auto event_info = [this](auto fn, auto... arguments) {
        vob_event_info_t info{};
        const tbs_status_t status = fn(vobh_, arguments..., area_, &info);
        return answer(status, info);
    };
    // Body shared by both hlink-object rows; it reads one batch of at most four objects and then
    // closes the cursor.
    const auto hlink_objs = [this](auto fn) {
        ob_cursor_t *cursor = nullptr;
        vob_vob_h_t vobhs[4] = {};
        tbs_dbid_t dbids[4] = {};
        int unavailable[4] = {};
        int count = -1;
        const tbs_status_t status =
            fn(vobh_, v1_, merge_, OBJ_HLINK_FROM_OBJ, &cursor, 4, vobhs, dbids, unavailable, &count);
        close(cursor);
        return answer(status, count, first(vobhs, count), first(dbids, count), first(unavailable, count));
    };
    // A batch of dbids after (object, ...arguments, cursor, maximum).
    const auto batch = [this](auto fn, tbs_dbid_t object, auto... arguments) {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t dbids[8] = {};
        int count = -1;
        const tbs_status_t status = fn(vobh_, object, arguments..., &cursor, 8, dbids, &count);
        close(cursor);
        return answer(status, count, first(dbids, count));
    };

    return {
        row("vob_obj_exists", "vob_obj_exists", TBS_ST_OK, vob_obj_exists, obj_exists, one(v1_, -1)),
        row("vob_obj_oid_to_dbid", "vob_obj_oid_to_dbid", TBS_ST_OK, vob_obj_oid_to_dbid, map_obj_oid_to_dbid,
            [=, this](auto fn) {
                tbs_dbid_t dbid = 0;
                const tbs_status_t status = fn(vobh_, &v1_oid, &dbid);
                return answer(status, dbid);
            }),
        row("vob_obj_oids_to_dbids", "vob_obj_oids_to_dbids", TBS_ST_OK, vob_obj_oids_to_dbids, obj_oids_to_dbids,
            [=, this](auto fn) {
                const tbs_oid_t oids[] = {v1_oid, element_oid};
                tbs_dbid_t dbids[2] = {};
                const tbs_status_t status = fn(vobh_, oids, 2, dbids);
                return answer(status, first(dbids, 2));
            }),
        row("vob_obj_get_oid", "vob_obj_get_oid", TBS_ST_OK, vob_obj_get_oid, map_obj_get_oid,
            one(element_, tbs_oid_t{})),
        row("vob_obj_get_name", "vob_obj_get_name", TBS_ST_OK, vob_obj_get_name, map_obj_get_name,
            name_into_buffer(rel1_)),
        row("vob_obj_get_name_ext", "vob_obj_get_name_ext", TBS_ST_OK, vob_obj_get_name_ext, obj_get_name_ext,
            name_into_buffer(dev0_)),
        row("vob_obj_get_name_exts", "vob_obj_get_name_exts", TBS_ST_OK, vob_obj_get_name_exts, obj_get_name_exts,
            [=, this](auto fn) {
                // The dbid list mixes a zero dbid with real objects, so the way each side answers
                // an invalid entry is compared too.
                const tbs_dbid_t dbids[] = {v1_, 0, fix_};
                char *names[3] = {};
                const tbs_status_t status = fn(vobh_, dbids, 3, area_, names);
                return answer(status, first(names, 3));
            }),
        row("vob_obj_get_selector", "vob_obj_get_selector", TBS_ST_OK, vob_obj_get_selector, obj_get_selector,
            name_into_buffer(rel1_)),
        row("vob_obj_get_uselector", "vob_obj_get_uselector", TBS_ST_OK, vob_obj_get_uselector, obj_get_uselector,
            name_into_buffer(rel1_)),
        row("vob_obj_get_selector_kind", "vob_obj_get_selector_kind", TBS_ST_OK, vob_obj_get_selector_kind,
            obj_get_selector_kind, one(rel1_, int{})),
        row("vob_obj_get_mtype", "vob_obj_get_mtype", TBS_ST_OK, vob_obj_get_mtype, map_obj_get_mtype,
            one(checkedout_, vob_mtype_t{})),
        row("vob_obj_get_mtypes", "vob_obj_get_mtypes", TBS_ST_OK, vob_obj_get_mtypes, obj_get_mtypes,
            [=, this](auto fn) {
                // Here too a zero dbid sits among real objects, so both sides must treat it alike
                // in the returned meta types.
                const tbs_dbid_t dbids[] = {element_, dev_, 0, rel1_};
                vob_mtype_t mtypes[4] = {};
                const tbs_status_t status = fn(vobh_, dbids, 4, mtypes);
                return answer(status, first(mtypes, 4));
            }),
        row("vob_obj_get_type", "vob_obj_get_type", TBS_ST_OK, vob_obj_get_type, map_obj_get_type,
            one(dev_, tbs_dbid_t{})),
        row("vob_obj_resolve", "vob_obj_resolve", TBS_ST_OK, vob_obj_resolve, map_obj_resolve_name, [=, this](auto fn) {
            tbs_dbid_t dbid = 0;
            // Resolves the label type named "REL2" by meta type and name.
            const tbs_status_t status = fn(vobh_, VOB_MTYPE_LABEL_TYPE, "REL2", &dbid);
            return answer(status, dbid);
        }),
        row("vob_obj_find_wkobj", "vob_obj_find_wkobj", TBS_ST_OK, vob_obj_find_wkobj, obj_find_wkobj,
            one(merge_, -1)),
        row("vob_obj_is_predefined", "vob_obj_is_predefined", TBS_ST_OK, vob_obj_is_predefined,
            flag(OBJ_FLAG_PREDEFINED), one(merge_, -1)),
        row("vob_obj_is_file", "vob_obj_is_file", TBS_ST_OK, vob_obj_is_file, obj_is_file, one(v1_, -1)),
        row("vob_obj_is_dir", "vob_obj_is_dir", TBS_ST_OK, vob_obj_is_dir, obj_is_dir, one(dev_, -1)),
        row("vob_obj_is_slink", "vob_obj_is_slink", TBS_ST_OK, vob_obj_is_slink, obj_is_slink, one(element_, -1)),
        row("vob_obj_refd_by_trtype", "vob_obj_refd_by_trtype", TBS_ST_OK, vob_obj_refd_by_trtype,
            type_refd_by_trtype, one(dev_type_, -1)),
        row("vob_obj_get_fstat_db", "vob_obj_get_fstat_db", TBS_ST_OK, vob_obj_get_fstat_db, obj_get_fstat_db,
            [=, this](auto fn) {
                tbs_fstat_db_t fstat{};
                const tbs_status_t status = fn(vobh_, v1_, OBJ_LINE_COUNT_GROW, &fstat);
                return answer(status, fstat);
            }),
        row("vob_obj_get_stored_fstat_db", "vob_obj_get_stored_fstat_db", TBS_ST_OK, vob_obj_get_stored_fstat_db,
            obj_get_stored_fstat_db, one(v1_, tbs_fstat_db_t{})),
        row("vob_obj_get_view_info", "vob_obj_get_view_info", TBS_ST_OK, vob_obj_get_view_info, obj_get_view_info,
            [=, this](auto fn) {
                tbs_oid_t oid{};
                vob_mtype_t mtype = 0;
                tbs_dbid_t element = 0;
                tbs_fstat_db_t fstat{};
                int checked_out = -1;
                const tbs_status_t status =
                    fn(vobh_, checkedout_, 1, view_, OBJ_LINE_COUNT_GROW, &oid, &mtype, &element, &fstat, &checked_out);
                return answer(status, oid, mtype, element, fstat, checked_out);
            }),
        row("vob_obj_get_view_info_by_oid", "vob_obj_get_view_info_by_oid", TBS_ST_OK, vob_obj_get_view_info_by_oid,
            obj_get_view_info_by_oid, [=, this](auto fn) {
                tbs_dbid_t dbid = 0;
                vob_mtype_t mtype = 0;
                tbs_dbid_t element = 0;
                tbs_fstat_db_t fstat{};
                int checked_out = -1;
                const tbs_status_t status = fn(vobh_, &checkedout_oid, 1, view_, OBJ_LINE_COUNT_STORED, &dbid, &mtype,
                                               &element, &fstat, &checked_out);
                return answer(status, dbid, mtype, element, fstat, checked_out);
            }),
        row("vob_obj_get_data_pname", "vob_obj_get_data_pname", TBS_ST_OK, vob_obj_get_data_pname,
            obj_get_data_pname, [=, this](auto fn) {
                char buffer[kSize] = "untouched";
                const tbs_status_t status = fn(vobh_, v1_, nullptr, 0, 1, kSize, buffer);
                return answer(status, std::string(buffer));
            }),
        row("vob_obj_get_lock", "vob_obj_get_lock", TBS_ST_OK, vob_obj_get_lock,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int, stg_area_t area, vob_lock_info_t *lock) {
                return obj_get_lock(vobh, object, area, lock);
            },
            [=, this](auto fn) {
                vob_lock_info_t lock{};
                const tbs_status_t status = fn(vobh_, rel2_, 0, area_, &lock);
                return answer(status, lock);
            }),
        row("vob_obj_get_obsolete", "vob_obj_get_obsolete", TBS_ST_OK, vob_obj_get_obsolete,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int, int *obsolete) {
                return obj_get_obsolete(vobh, object, obsolete);
            },
            [=, this](auto fn) {
                int obsolete = -1;
                const tbs_status_t status = fn(vobh_, rel2_, 0, &obsolete);
                return answer(status, obsolete);
            }),
        row("vob_obj_get_attr", "vob_obj_get_attr", TBS_ST_OK, vob_obj_get_attr, obj_get_attr, [=, this](auto fn) {
            vob_value_t value{};
            const tbs_status_t status = fn(vobh_, element_, note_, area_, &value);
            return answer(status, value);
        }),
        row("vob_obj_has_attr", "vob_obj_has_attr", TBS_ST_OK, vob_obj_has_attr, obj_has_attr, [=, this](auto fn) {
            int has = -1;
            const tbs_status_t status = fn(vobh_, element_, note_, &has);
            return answer(status, has);
        }),
        row("vob_obj_next_attrs", "vob_obj_next_attrs", TBS_ST_OK, vob_obj_next_attrs, obj_next_attrs, [=, this](auto fn) {
            ob_cursor_t *cursor = nullptr;
            tbs_dbid_t types[4] = {};
            vob_value_t values[4] = {};
            int count = -1;
            const tbs_status_t status = fn(vobh_, element_, &cursor, 4, area_, types, values, &count);
            close(cursor);
            return answer(status, count, first(types, count), first(values, count));
        }),
        row("vob_obj_has_hlink", "vob_obj_has_hlink", TBS_ST_OK, vob_obj_has_hlink, obj_has_hlink, [=, this](auto fn) {
            int has = -1;
            const tbs_status_t status = fn(vobh_, dev0_, merge_, OBJ_HLINK_TO_OBJ, &has);
            return answer(status, has);
        }),
        row("vob_obj_find_hlink", "vob_obj_find_hlink", TBS_ST_OK, vob_obj_find_hlink, obj_find_hlink, [=, this](auto fn) {
            vob_vob_h_t hlink_vobh = nullptr;
            tbs_dbid_t hlink = 0;
            const tbs_status_t status = fn(vobh_, v1_, vobh_, dev0_, merge_, &hlink_vobh, &hlink);
            return answer(status, hlink_vobh, hlink);
        }),
        row("vob_obj_find_wk_hlink", "vob_obj_find_wk_hlink", TBS_ST_OK, vob_obj_find_wk_hlink, obj_find_wk_hlink,
            [=, this](auto fn) {
                vob_vob_h_t hlink_vobh = nullptr;
                tbs_dbid_t hlink = 0;
                const tbs_status_t status = fn(vobh_, v1_, vobh_, dev0_, kWkMerge, &hlink_vobh, &hlink);
                return answer(status, hlink_vobh, hlink);
            }),
        row("vob_obj_next_hlinks", "vob_obj_next_hlinks", TBS_ST_OK, vob_obj_next_hlinks, obj_next_hlinks,
            [=, this](auto fn) { return batch(fn, v1_, merge_, OBJ_HLINK_FROM_OBJ); }),
        row("vob_obj_next_batch_hlinks", "vob_obj_next_batch_hlinks", TBS_ST_OK, vob_obj_next_batch_hlinks,
            obj_next_batch_hlinks, [=, this](auto fn) {
                ob_cursor_t *cursor = nullptr;
                tbs_dbid_t hlinks[4] = {};
                int count = -1;
                // The two numeric arguments are passed unchanged to both sides, with four slots
                // for hyperlinks.
                const tbs_status_t status = fn(vobh_, v1_, 0, OBJ_HLINK_FROM_OBJ, &cursor, 4, 2, hlinks, &count);
                close(cursor);
                return answer(status, count, first(hlinks, count));
            }),
        row("vob_obj_next_hlink_objs_always_true", "vob_obj_next_hlink_objs_always_true", TBS_ST_OK,
            vob_obj_next_hlink_objs_always_true,
            [](vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction, ob_cursor_t **cursor, int max,
               vob_vob_h_t *vobhs, tbs_dbid_t *dbids, int *unavailable, int *count) {
                // Adapter: obj_next_hlink_objs_genl called with the fixed arguments shown,
                // compared against the public call that carries no such arguments.
                return obj_next_hlink_objs_genl(vobh, object, hltype, 0, direction, 1, 0, cursor, max, vobhs, dbids,
                                                unavailable, count);
            },
            hlink_objs),
        row("vob_obj_next_hlink_objs", "vob_obj_next_hlink_objs", TBS_ST_OK, vob_obj_next_hlink_objs,
            obj_next_hlink_objs, hlink_objs),
        row("vob_obj_has_trigger", "vob_obj_has_trigger", TBS_ST_OK, vob_obj_has_trigger, obj_has_trigger,
            [=, this](auto fn) {
                int has = -1;
                const tbs_status_t status = fn(vobh_, element_, rel1_, OBJ_TRIGGERS_ATTACHED, &has);
                return answer(status, has);
            }),
        row("vob_obj_next_triggers", "vob_obj_next_triggers", TBS_ST_OK, vob_obj_next_triggers, obj_next_triggers,
            [=, this](auto fn) { return batch(fn, element_, OBJ_TRIGGERS_ATTACHED); }),
        row("vob_obj_next_parent_nsdirs", "vob_obj_next_parent_nsdirs", TBS_ST_OK, vob_obj_next_parent_nsdirs,
            obj_next_parent_nsdirs, [=, this](auto fn) { return batch(fn, element_, 0); }),
        row("vob_obj_next_parent_nsdir_vers_byelem", "vob_obj_next_parent_nsdir_vers_byelem", TBS_ST_OK,
            vob_obj_next_parent_nsdir_vers_byelem, obj_next_parent_nsdir_vers_byelem,
            [=, this](auto fn) { return batch(fn, element_, root_); }),
        row("vob_obj_next_evenths", "vob_obj_next_evenths", TBS_ST_OK, vob_obj_next_evenths, obj_next_evenths,
            [=, this](auto fn) { return batch(fn, element_, 0); }),
        row("vob_obj_next_long_events", "vob_elem_next_long_events", TBS_ST_OK, vob_obj_next_long_events,
            obj_next_long_events, [=, this](auto fn) {
                ob_cursor_t *cursor = nullptr;
                vob_event_long_info_t events[4] = {};
                int count = -1;
                const tbs_status_t status =
                    fn(vobh_, element_, VOB_MTYPE_FILE_ELEM, &cursor, 0, 0, 4, 0, events, &count);
                close(cursor);
                Outcome outcome = answer(status, count, first(events, count));
                // Each returned event's nested record is freed only after answer() has rendered
                // it, so the text already holds the values.
                for (int i = 0; i < count; ++i) db_event_free(nullptr, &events[i].event);
                return outcome;
            }),
        row("vob_obj_find_event", "vob_obj_find_event", TBS_ST_OK, vob_obj_find_event,
            [](vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, stg_area_t area, vob_event_info_t *info) {
                // Adapter: the generic event search with a null dbid output, so only the event
                // record is filled in.
                return obj_find_event(vobh, object, kind, area, nullptr, info);
            },
            [=, this](auto fn) { return event_info(fn, v1_, vob_evkind_t{VOB_EVKIND_CREATE}); }),
        row("vob_obj_find_md_event", "vob_obj_find_md_event", TBS_ST_OK, vob_obj_find_md_event,
            [](vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, tbs_dbid_t further, stg_area_t area,
               vob_event_info_t *info) { return obj_find_md_event(vobh, object, op, further, area, nullptr, info); },
            [=, this](auto fn) { return event_info(fn, element_, kOpMklabel, rel1_); }),
        row("vob_obj_find_eventh", "vob_obj_find_eventh", TBS_ST_OK, vob_obj_find_eventh,
            [](vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, tbs_dbid_t *event) {
                // Adapter: the same search with no area and no record output, so only the event
                // dbid is filled in.
                return obj_find_event(vobh, object, kind, STG_AREA_NULL, event, nullptr);
            },
            [=, this](auto fn) {
                tbs_dbid_t event = 0;
                const tbs_status_t status = fn(vobh_, checkedout_, VOB_EVKIND_CHECKOUT, &event);
                return answer(status, event);
            }),
        row("vob_obj_get_master", "vob_obj_get_master", TBS_ST_OK, vob_obj_get_master, obj_get_master, [=, this](auto fn) {
            tbs_dbid_t replica = 0;
            const tbs_status_t status = fn(vobh_, checkedout_, 0, &replica);
            return answer(status, replica);
        }),
        row("vob_obj_has_local_mastership", "vob_obj_has_local_mastership", TBS_ST_OK, vob_obj_has_local_mastership,
            obj_has_local_mastership, one(dev_, -1)),
        row("vob_obj_get_guard_flag", "vob_obj_get_guarded", TBS_ST_OK, vob_obj_get_guard_flag, obj_get_guard_flag,
            one(element_, -1)),
        row("vob_obj_get_msdos_flag", "vob_obj_get_msdos_flag", TBS_ST_OK, vob_obj_get_msdos_flag,
            obj_get_msdos_flag, one(vob_object_, -1)),
        row("vob_obj_get_mod_master", "vob_obj_get_mod_master", TBS_ST_OK, vob_obj_get_mod_master,
            obj_get_mod_master, one(dev_type_, -1)),
        row("vob_obj_chk_req_master_genl", "vob_obj_chk_req_master_genl", TBS_ST_ALREADY_MASTER, vob_obj_chk_req_master_genl,
            obj_chk_req_master_genl, [=, this](auto fn) {
                obj_reqmaster_check_t result{};
                // Asks about dev_ against local_; the row expects TBS_ST_ALREADY_MASTER from both
                // sides.
                const tbs_status_t status = fn(vobh_, dev_, local_, 1, &result);
                return answer(status, result);
            }),
        row("vob_obj_reqmaster_is_denied_instances", "vob_obj_reqmaster_is_denied_instances", TBS_ST_OK,
            vob_obj_reqmaster_is_denied_instances, flag(OBJ_FLAG_REQMASTER_DENY_TYPE), one(dev_type_, -1)),
        row("vob_obj_reqmaster_is_denied_object", "vob_obj_reqmaster_is_denied_object", TBS_ST_OK,
            vob_obj_reqmaster_is_denied_object, flag(OBJ_FLAG_REQMASTER_DENY_OBJ), one(dev_, -1)),
        row("vob_obj_reqmaster_is_enabled_replica", "vob_obj_reqmaster_is_enabled_replica", TBS_ST_OK,
            vob_obj_reqmaster_is_enabled_replica, flag(OBJ_FLAG_REQMASTER_ENABLE), one(local_, -1)),
        row("vob_obj_has_pending_res_ckout", "vob_obj_has_pending_res_ckout", TBS_ST_OK,
            vob_obj_has_pending_res_ckout,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int *pending, int *local) {
                *local = 0;
                // Adapter for the pending-checkout call: local is cleared first, and the local bit
                // is read only when pending is exactly 1. Flags holding only the local bit
                // therefore give 0 and 0.
                const tbs_status_t status = obj_get_flag(vobh, object, OBJ_FLAG_PENDING_RESERVED_CKOUT, pending);
                if (status != TBS_ST_OK || *pending != 1) return status;
                return obj_get_flag(vobh, object, OBJ_FLAG_LOCAL_SRFM_CKOUT, local);
            },
            [=, this](auto fn) {
                int pending = -1;
                int local = -1;
                const tbs_status_t status = fn(vobh_, dev_, &pending, &local);
                return answer(status, pending, local);
            }),
        row("vob_obj_is_readable", "vob_obj_is_readable", TBS_ST_OK, vob_obj_is_readable,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int *readable) {
                // Adapter: obj_is_readable with the version meta type fixed.
                return obj_is_readable(vobh, object, VOB_MTYPE_VERSION, readable);
            },
            one(v1_, -1)),
        row("vob_obj_get_permission", "vob_obj_get_permission", TBS_ST_OK, vob_obj_get_permission,
            obj_get_permission, one(element_, tbs_acl_permission_set_t{})),
        row("vob_obj_get_rolemap", "vob_obj_get_rolemap", TBS_ST_NO_PERMISSION, vob_obj_get_rolemap,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int quiet, int use_default, tbs_dbid_t *rolemap) {
                // Adapter that adds the fixed 0 argument; the row expects TBS_ST_NO_PERMISSION
                // from both sides.
                return obj_get_rolemap(vobh, object, 0, quiet, use_default, rolemap);
            },
            [=, this](auto fn) {
                tbs_dbid_t rolemap = 0;
                const tbs_status_t status = fn(vobh_, element_, 1, 1, &rolemap);
                return answer(status, rolemap);
            }),
        row("vob_obj_get_rolemap_oid", "vob_obj_get_rolemap_oid", TBS_ST_NO_PERMISSION, vob_obj_get_rolemap_oid,
            [](vob_vob_h_t vobh, tbs_dbid_t object, int quiet, tbs_oid_t *oid) {
                tbs_dbid_t rolemap = 0;
                const tbs_status_t status = obj_get_rolemap(vobh, object, 0, quiet, 1, &rolemap);
                // Converts to an oid only after the rolemap read succeeds; otherwise the read's
                // own status is returned and the oid stays zeroed.
                return status != TBS_ST_OK ? status : map_obj_get_oid(vobh, rolemap, oid);
            },
            [=, this](auto fn) {
                tbs_oid_t oid{};
                const tbs_status_t status = fn(vobh_, element_, 1, &oid);
                return answer(status, oid);
            }),
        row("vob_obj_get_policy", "vob_obj_get_policy", TBS_ST_OK, vob_obj_get_policy, obj_get_policy,
            one(element_, tbs_dbid_t{1})),
        row("vob_obj_pfl_check_permission", "vob_obj_check_permission", TBS_ST_OK, vob_obj_pfl_check_permission,
            acc_check_sum_permission, [=, this](auto fn) {
                // A zero dbid next to the activity; only the status is compared.
                const tbs_dbid_t objects[] = {0, activity_};
                return answer(fn(vobh_, 2, objects));
            }),
        row("vob_obj_get_process_var", "vob_obj_get_process_var", TBS_ST_OK, vob_obj_get_process_var,
            obj_get_process_var, [=, this](auto fn) {
                char *text = nullptr;
                const tbs_status_t status = fn(vobh_, activity_, "owner", area_, &text);
                return answer(status, text);
            }),
        row("vob_obj_free_process_var", "vob_obj_free_process_var", TBS_ST_OK, vob_obj_free_process_var,
            obj_free_process_var, [=, this](auto fn) {
                char *text = nullptr;
                // Each side reads its own heap copy of the variable first, so each free call
                // releases a separate string.
                EXPECT_EQ(obj_get_process_var(vobh_, activity_, "owner", STG_AREA_HEAP, &text), TBS_ST_OK);
                return answer(fn(vobh_, text));
            }),
        row("vob_obj_next_process_var", "vob_obj_next_process_var", TBS_ST_OK, vob_obj_next_process_var,
            obj_next_process_var, [=, this](auto fn) {
                ob_cursor_t *cursor = nullptr;
                char *name = nullptr;
                char *text = nullptr;
                const tbs_status_t status = fn(vobh_, activity_, &cursor, area_, &name, &text);
                close(cursor);
                return answer(status, name, text);
            }),
        row("vob_obj_free_next_process_var", "vob_obj_free_next_process_var", TBS_ST_OK,
            vob_obj_free_next_process_var, obj_free_next_process_var, [=, this](auto fn) {
                ob_cursor_t *cursor = nullptr;
                char *name = nullptr;
                char *text = nullptr;
                // As above: each side opens its own heap copies of a name and a value for the free
                // call to release.
                EXPECT_EQ(obj_next_process_var(vobh_, activity_, &cursor, STG_AREA_HEAP, &name, &text), TBS_ST_OK);
                close(cursor);
                return answer(fn(vobh_, name, text));
            }),
        row("vob_obj_test_process_var", "vob_obj_test_process_var", TBS_ST_OK, vob_obj_test_process_var,
            obj_test_process_var, [=, this](auto fn) { return answer(fn(vobh_, activity_, "owner", "ann")); }),
    };
}

TEST_F(VobObjCalls, EachCallAnswersAsItsInnerReadOnTheSameObjects) {
    // Frame depth before any call; every public call must return to this depth.
    const int depth = pfm_frame_depth();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.call);
        Outcome public_outcome;
        {
            // The trace capture lives only for this block, so the inner read that follows is not
            // traced into it.
            hvtest::Traces traces("vob", 3);
            public_outcome = row.through_barrier();
            // The first "vob: " line must name the row's trace name, followed by "called".
            EXPECT_EQ(first_public_trace(traces.text), std::string("vob: ") + row.trace + " called") << traces.text;
        }
        // The public call must leave no transaction open on the handle.
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        EXPECT_EQ(pfm_frame_depth(), depth);
        // The inner read runs second, on the same objects, so both sides see the state SetUp
        // built.
        const Outcome inner_outcome = row.inner();
        EXPECT_EQ(public_outcome.status, row.status);
        EXPECT_EQ(public_outcome.status, inner_outcome.status);
        EXPECT_EQ(public_outcome.outputs, inner_outcome.outputs);
    }
}

TEST_F(VobObjCalls, APendingReservedCheckoutIsLocalOnlyWhenItIsPending) {
    // Each case lists the flag bits written, then the pending and local answers expected. Local is
    // 1 only in the last case, where both bits are set.
    const struct {
        vob_object_flags_t flags;
        int pending;
        int local;
    } cases[] = {
        {0, 0, 0},
        {OBJ_FLAG_LOCAL_SRFM_CKOUT, 0, 0},
        {OBJ_FLAG_PENDING_RESERVED_CKOUT, 1, 0},
        {OBJ_FLAG_PENDING_RESERVED_CKOUT | OBJ_FLAG_LOCAL_SRFM_CKOUT, 1, 1},
    };
    for (const auto &c : cases) {
        // The object's flags are rewritten for each case, and the cache is flushed before the
        // read.
        write([&](db_db_h_t token) { ASSERT_EQ(db_obj_set_info(token, fix_, c.flags), DB_OK); });
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        int pending = -1;
        int local = -1;
        EXPECT_EQ(vob_obj_has_pending_res_ckout(vobh_, fix_, &pending, &local), TBS_ST_OK) << c.flags;
        EXPECT_EQ(pending, c.pending) << c.flags;
        EXPECT_EQ(local, c.local) << c.flags;
    }
}

TEST_F(VobObjCalls, ATransactionLeftOpenIsAbortedAndFailsTheCall) {
    // Each read nests inside the transaction the caller opened outside a user transaction;
    // the end-of-call check finds it still open.
    const std::vector<std::function<tbs_status_t()>> calls = {
        [&] {
            int exists = 0;
            return vob_obj_exists(vobh_, v1_, &exists);
        },
        [&] {
            char buffer[256];
            return vob_obj_get_name_ext(vobh_, dev0_, sizeof buffer, buffer);
        },
        [&] {
            int pending = 0;
            int local = 0;
            return vob_obj_has_pending_res_ckout(vobh_, dev_, &pending, &local);
        },
    };
    for (const auto &call : calls) {
        db_db_h_t token = nullptr;
        // A read transaction opened by the test and never ended by it, so each call below starts
        // inside an open transaction.
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        hvtest::Messages messages;
        // The call fails, reports the forced abort with the VOB's path, and leaves no transaction
        // in progress.
        EXPECT_EQ(call(), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Transaction in progress -- forcing abort: \"/vobs/test\"."));
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// The test VOB with its administrative VOB, which holds the global label type.
class VobObjGlobalLock : public vobtest::AdminVobSessionTest {
protected:
    void SetUp() override {
        AdminVobSessionTest::SetUp();
        // Area for the lock user lists read in these tests.
        area_ = stg_create_area(1024);
    }
    void TearDown() override {
        stg_delete_area(area_);
        AdminVobSessionTest::TearDown();
    }
    // Sets a lock with the given flags and no users on an object, in a write transaction of its
    // own on the given handle.
    static void lock(vob_vob_h_t vobh, tbs_dbid_t object, vob_object_flags_t flags) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        const vob_lock_info_t lock{0, nullptr, 0};
        ASSERT_EQ(db_obj_set_lock(token, object, &lock, flags), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }

    stg_area_t area_ = STG_AREA_NULL;
};

TEST_F(VobObjGlobalLock, ALocalCopyAnswersTheLockOfItsGlobalDefinition) {
    // Locks the global label type in the administrative VOB; the local copy in the test VOB is
    // then read through vobh_.
    lock(admin_, global_lbtype_, OBJ_FLAG_OBSOLETE);
    vob_lock_info_t lock{};
    EXPECT_EQ(vob_obj_get_lock(vobh_, local_lbtype_, 0, area_, &lock), TBS_ST_OK);
    // With local_only set to 0, the copy answers the obsolete lock of its global definition.
    EXPECT_EQ(lock.obsolete, 1);
    int obsolete = -1;
    EXPECT_EQ(vob_obj_get_obsolete(vobh_, local_lbtype_, 0, &obsolete), TBS_ST_OK);
    EXPECT_EQ(obsolete, 1);

    // Local only: the copy itself is not locked.
    EXPECT_EQ(vob_obj_get_lock(vobh_, local_lbtype_, 1, area_, &lock), TBS_ST_NOT_FOUND);
    EXPECT_EQ(vob_obj_get_obsolete(vobh_, local_lbtype_, 1, &obsolete), TBS_ST_OK);
    EXPECT_EQ(obsolete, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    EXPECT_EQ(map_db_trans_in_progress(admin_), 0);
}

TEST_F(VobObjGlobalLock, TheEndOfCallCheckRunsWhereTheLockWasRead) {
    // Opens a read transaction on the administrative handle, then reads the local copy's lock with
    // the given local_only value.
    const auto left_open_in_admin = [&](int local_only) {
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(admin_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        vob_lock_info_t lock{};
        hvtest::Messages messages;
        const tbs_status_t status = vob_obj_get_lock(vobh_, local_lbtype_, local_only, area_, &lock);
        const bool forced = messages.err.find("Transaction in progress -- forcing abort: \"/vobs/other\".") !=
                            std::string::npos;
        // Closes the transaction the test opened, whatever the call did to it.
        map_db_abort_trans(admin_, &token);
        return std::make_pair(tbs_status_t{status}, forced);
    };
    // A global read reaches the administrative VOB, so the end-of-call check finds the open
    // transaction there, forces its abort and fails the call.
    EXPECT_EQ(left_open_in_admin(0), std::make_pair(tbs_status_t{TBS_ST_FAILED}, true));
    // A local-only read never touches the administrative VOB, so the transaction there is not
    // forced, and the copy answers TBS_ST_NOT_FOUND.
    EXPECT_EQ(left_open_in_admin(1), std::make_pair(tbs_status_t{TBS_ST_NOT_FOUND}, false)) << "the test VOB's handle is checked";
}

TEST_F(VobObjGlobalLock, ALocalCopyWithoutItsDefinitionHasNoKnownLock) {
    tbs_dbid_t orphan = 0;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // Creates a label type "ORPHAN" and flags it local, with no global definition behind it.
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_LABEL_TYPE, "ORPHAN", 0, 0, nullptr, &orphan), DB_OK);
    ASSERT_EQ(db_obj_set_info(token, orphan, OBJ_FLAG_LOCAL), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    hvtest::Messages messages;
    vob_lock_info_t lock{};
    EXPECT_EQ(vob_obj_get_lock(vobh_, orphan, 0, area_, &lock), TBS_ST_FAILED) << "not 1002, which reads as unlocked";
    int obsolete = -1;
    // Both reads fail, and the error names the type whose global definition could not be found.
    EXPECT_EQ(vob_obj_get_obsolete(vobh_, orphan, 0, &obsolete), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Trouble finding the global definition for local type \"ORPHAN\"."));
    // A local-only read does not look for the definition, so it answers TBS_ST_NOT_FOUND just as
    // an unlocked copy does.
    EXPECT_EQ(vob_obj_get_lock(vobh_, orphan, 1, area_, &lock), TBS_ST_NOT_FOUND);
}

}  // namespace
