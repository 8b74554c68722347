// Types, attribute types, attribute values kept at the server, attributes of objects,
// symbolic links and the early release of a cursor.
#include <map>

#include "dbwirelib/db_type_procs.h"
#include "attr_value.h"
#include "family_support.h"

namespace dbstandin {
namespace {

using Rows = std::vector<Database::Row>;
using Bytes = std::vector<unsigned char>;

// Values kept at the server, by handle, and the last handle given. Handlers run under the
// program's lock.
struct ValueHandles {
    // Bytes of each kept value by handle. The free handler erases entries and never renumbers the
    // rest.
    std::map<db_attr_value_h_t, Bytes> values;
    // Handles count up from 1 and are not reused until the next reset, so 0 never names a kept
    // value; store reads handle 0 as having no bytes.
    db_attr_value_h_t last = 0;
};
// The function-local static is built on first use and reset by add_type_family.
ValueHandles &kept_values() {
    static ValueHandles kept;
    return kept;
}
std::map<db_attr_value_h_t, Bytes> &value_handles() { return kept_values().values; }
db_attr_value_h_t new_value_handle(Bytes bytes) {
    ValueHandles &kept = kept_values();
    // Pre-increment gives the next unused number; for example, after handles 1 and 2 the next is
    // 3, even if 1 was freed.
    kept.values[++kept.last] = std::move(bytes);
    return kept.last;
}

// A value as stored: its numbers, then the bytes of its handle's value when it has one.
struct StoredHeader {
    // The header goes into blobs and comes back out as raw bytes through memcpy. Changing its
    // layout would make blobs already stored read back wrongly.
    int32_t int_value;
    double real_value;
    int64_t seconds;
    int64_t microseconds;
    // When 1, the blob continues after the header with the value's bytes.
    unsigned char has_bytes;
};

// The stored form of a value sent by the client; false when its handle is unknown.
bool store(const db_attr_value_t *value, Bytes *blob) {
    // Value-initialised, so a null value stores an all-zero header with no bytes.
    StoredHeader header{};
    const Bytes *bytes = nullptr;
    if (value != nullptr) {
        header.int_value = value->int_value;
        header.real_value = value->real_value;
        header.seconds = value->time_value.tv_sec;
        header.microseconds = value->time_value.tv_usec;
        // Bytes are found through the client's handle and copied into the blob, so freeing the
        // handle later does not change the stored value.
        if (value->value_handle != 0) {
            const auto found = value_handles().find(value->value_handle);
            if (found == value_handles().end()) {
                // Callers answer DB_NOT_FOUND for an unknown handle.
                return false;
            }
            bytes = &found->second;
            header.has_bytes = 1;
        }
    }
    *blob = records_blob(&header, 1);
    if (bytes != nullptr) {
        blob->insert(blob->end(), bytes->begin(), bytes->end());
    }
    return true;
}

// A blob shorter than the header reads as all zeros instead of failing.
StoredHeader header_of(const Bytes &blob) {
    StoredHeader header{};
    if (blob.size() >= sizeof header) {
        std::memcpy(&header, blob.data(), sizeof header);
    }
    return header;
}

// A stored value as sent to the client; its bytes get a new handle, which the client frees.
db_attr_value_t load(const Bytes &blob) {
    const StoredHeader header = header_of(blob);
    db_attr_value_t value{};
    value.int_value = header.int_value;
    value.real_value = header.real_value;
    value.time_value.tv_sec = header.seconds;
    value.time_value.tv_usec = header.microseconds;
    // Every load of a value with bytes makes a new handle. For example, reading the same attribute
    // twice gives two handles, and each must be freed.
    if (header.has_bytes) {
        value.value_handle = new_value_handle(Bytes(blob.begin() + sizeof header, blob.end()));
    }
    return value;
}

// Whether two stored values are equal under the value type.
bool same_value(sqlite3_int64 vtype, const Bytes &left, const Bytes &right) {
    const StoredHeader a = header_of(left);
    const StoredHeader b = header_of(right);
    // Integer, real and time values compare only their own fields. Every other vtype, including an
    // unknown one, compares the has_bytes flag and the trailing bytes exactly.
    switch (vtype) {
    case VOB_VTYPE_INTEGER:
        return a.int_value == b.int_value;
    case VOB_VTYPE_REAL:
        return a.real_value == b.real_value;
    case VOB_VTYPE_TIME:
        return a.seconds == b.seconds && a.microseconds == b.microseconds;
    default:
        // In this branch both blobs must hold a full header; a shorter blob is never equal to
        // anything.
        return left.size() >= sizeof a && right.size() >= sizeof b && a.has_bytes == b.has_bytes &&
               Bytes(left.begin() + sizeof a, left.end()) == Bytes(right.begin() + sizeof b, right.end());
    }
}

db_status_t status_of(bool ok) { return ok ? DB_OK : DB_ERROR; }

// Runs a write whose rows must exist: 2 when none changed.
db_status_t change(Session &session, const char *sql, const std::vector<sqlite3_int64> &key) {
    if (!session.db().query(sql, key, nullptr)) {
        return DB_ERROR;
    }
    return session.db().changes() > 0 ? DB_OK : DB_NOT_FOUND;
}

// The range test assumes the bound kinds run contiguously from DB_BOUND_NONE to
// DB_BOUND_INCLUSIVE.
bool valid_bound_kind(db_bound_kind_t kind) { return kind >= DB_BOUND_NONE && kind <= DB_BOUND_INCLUSIVE; }

}  // namespace

// Reads the integer part of an object's attribute value from its stored header. Returns false when
// first_row gives anything but DB_OK, and leaves *value unwritten in that case.
bool attr_int_value(Database &db, sqlite3_int64 object, sqlite3_int64 attr_type, sqlite3_int64 *value) {
    Database::Row row;
    if (first_row(db, "SELECT value FROM obj_attrs WHERE object = ? AND attr_type = ?", {object, attr_type}, &row) !=
        DB_OK) {
        return false;
    }
    *value = header_of(row.blobs[0]).int_value;
    return true;
}

void add_type_family(Core &core) {
    // One database program per process at a time: a new one (made again after a park) starts
    // with no values kept, as in a new process.
    kept_values() = ValueHandles{};
    // attr_defaults, attr_enums, attr_bounds and obj_attrs hold values in the stored form made by
    // store. obj_attrs keeps one value per object and attribute type.
    core.add_schema(
        "CREATE TABLE types (type INTEGER PRIMARY KEY, occurs INTEGER, elem_mtype INTEGER, manager TEXT);"
        "CREATE TABLE supertypes (type INTEGER, position INTEGER, supertype INTEGER, PRIMARY KEY (type, position));"
        "CREATE TABLE type_attr_types (type INTEGER, attr_type INTEGER, PRIMARY KEY (type, attr_type));"
        "CREATE TABLE attr_types (attr_type INTEGER PRIMARY KEY, vtype INTEGER, flag INTEGER);"
        "CREATE TABLE attr_defaults (attr_type INTEGER PRIMARY KEY, value BLOB);"
        "CREATE TABLE attr_enums (attr_type INTEGER, position INTEGER, value BLOB, PRIMARY KEY (attr_type, position));"
        "CREATE TABLE attr_bounds (attr_type INTEGER PRIMARY KEY, lower_kind INTEGER, lower BLOB, upper_kind INTEGER,"
        " upper BLOB);"
        "CREATE TABLE obj_attrs (object INTEGER, attr_type INTEGER, value BLOB, PRIMARY KEY (object, attr_type));"
        "CREATE TABLE slinks (slink INTEGER PRIMARY KEY, text TEXT);");

    // Types.
    core.serve_write<103>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Numbered parameters bind the three numbers as ?1 to ?3 and the manager text as ?4. A
        // null manager is stored as empty text.
        result.status = status_of(session.db().query_texts(
            "INSERT OR REPLACE INTO types VALUES (?1, ?2, ?3, ?4)", {args.type, args.occurs, args.elem_mtype},
            {args.manager != nullptr ? args.manager : ""}, nullptr));
    });
    core.serve_read<105>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        if ((result.status = first_row(session.db(), "SELECT occurs, elem_mtype, manager FROM types WHERE type = ?",
                                       {args.type}, &row)) != DB_OK) {
            return;
        }
        const std::string &manager = row.texts[2];
        result.occurs = reply.make<vob_occurs_t>(static_cast<vob_occurs_t>(row.numbers[0]));
        result.elem_mtype = reply.make<vob_mtype_t>(static_cast<vob_mtype_t>(row.numbers[1]));
        result.length = static_cast<int>(manager.size());
        // The manager must fit with a terminator, so a size equal to buffer_size already fails.
        // For example, 8 characters with buffer_size 8 answers DB_NAME_TOO_LONG. length always
        // reports the real size. When call.oversize() is set, the check is skipped and the full
        // text is sent.
        if (!call.oversize() && static_cast<long>(manager.size()) >= args.buffer_size) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        result.manager = reply.text(manager);
    });
    core.serve_write<106>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // The whole list is replaced: old rows are deleted first, then each entry is written with
        // its index as position. Zero entries are skipped but keep their index, so [5, 0, 7]
        // stores positions 0 and 2.
        if (!session.db().query("DELETE FROM supertypes WHERE type = ?", {args.type}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        for (u_int i = 0; i < args.supertypes_len; ++i) {
            if (args.supertypes[i] != 0 &&
                !session.db().query("INSERT INTO supertypes VALUES (?, ?, ?)", {args.type, i, args.supertypes[i]},
                                    nullptr)) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_read<107>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply, "SELECT supertype FROM supertypes WHERE type = ? ORDER BY position",
                     {args.type}, args.cursor, args.most_wanted, result.supertype_count, result.supertypes_len,
                     result.supertypes);
    });
    core.serve_write<108>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Adding a pair that already exists answers DB_OK without a change.
        result.status = status_of(session.db().query("INSERT OR IGNORE INTO type_attr_types VALUES (?, ?)",
                                                     {args.type, args.attr_type}, nullptr));
    });
    core.serve_write<109>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Removing a pair that is absent answers DB_NOT_FOUND.
        result.status = change(session, "DELETE FROM type_attr_types WHERE type = ? AND attr_type = ?",
                               {args.type, args.attr_type});
    });
    core.serve_read<110>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply,
                     "SELECT attr_type FROM type_attr_types WHERE type = ? ORDER BY attr_type", {args.type},
                     args.cursor, args.most_wanted, result.attr_type_count, result.attr_types_len,
                     result.attr_types);
    });
    core.serve_read<136>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        answer_dbids(session, call, result, reply, "SELECT type FROM type_attr_types WHERE attr_type = ? ORDER BY type",
                     {args.attr_type}, args.cursor, args.most_wanted, result.type_count, result.types_len,
                     result.types);
    });

    // Attribute types.
    core.serve_write<115>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO attr_types VALUES (?, ?, ?)",
                                                     {args.attr_type, args.vtype, args.flag}, nullptr));
    });
    core.serve_read<116>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        // The subquery counts show whether a default, enumeration rows and bounds exist for the
        // attribute type.
        if ((result.status =
                 first_row(session.db(),
                           "SELECT vtype, flag, (SELECT COUNT(*) FROM attr_defaults d WHERE d.attr_type = a.attr_type),"
                           " (SELECT COUNT(*) FROM attr_enums e WHERE e.attr_type = a.attr_type),"
                           " (SELECT COUNT(*) FROM attr_bounds b WHERE b.attr_type = a.attr_type)"
                           " FROM attr_types a WHERE attr_type = ?",
                           {args.attr_type}, &row)) != DB_OK) {
            return;
        }
        const auto &counts = row.numbers;
        // Enumeration wins over bounds: an attribute type with both reports DB_VALID_ENUM, and one
        // with neither reports DB_VALID_ANY.
        const db_valid_kind_t kind = counts[3] > 0 ? DB_VALID_ENUM : counts[4] > 0 ? DB_VALID_BOUNDS : DB_VALID_ANY;
        result.vtype = reply.make<vob_vtype_t>(static_cast<vob_vtype_t>(counts[0]));
        result.valid_kind = reply.make<db_valid_kind_t>(kind);
        result.has_default = reply.make<tbs_boolean_t>(counts[2] > 0);
        result.flag = reply.make<tbs_boolean_t>(counts[1] != 0);
    });
    core.serve_write<120>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Bytes value;
        // A null value answers DB_ERROR; a value with an unknown handle answers DB_NOT_FOUND.
        if (args.value == nullptr || !store(args.value, &value)) {
            result.status = args.value == nullptr ? DB_ERROR : DB_NOT_FOUND;
            return;
        }
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO attr_defaults VALUES (?, ?)",
                                                     {args.attr_type}, nullptr, {value}));
    });
    core.serve_read<121>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        if ((result.status = first_row(session.db(), "SELECT value FROM attr_defaults WHERE attr_type = ?",
                                       {args.attr_type}, &row)) != DB_OK) {
            return;
        }
        // A default with bytes goes back under a fresh handle that the client frees.
        result.value = reply.make(load(row.blobs[0]));
    });
    core.serve_write<122>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Removing a default that does not exist still answers DB_OK, unlike the deletes done
        // through change.
        result.status = status_of(session.db().query("DELETE FROM attr_defaults WHERE attr_type = ?", {args.attr_type},
                                                     nullptr));
    });
    core.serve_write<123>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        if (!session.db().query("DELETE FROM attr_enums WHERE attr_type = ?", {args.attr_type}, nullptr)) {
            result.status = DB_ERROR;
            return;
        }
        // Entries take positions from 0 in argument order. An unknown handle stops the loop with
        // DB_NOT_FOUND.
        for (u_int i = 0; i < args.values_len; ++i) {
            Bytes value;
            if (!store(&args.values[i], &value)) {
                result.status = DB_NOT_FOUND;
                return;
            }
            if (!session.db().query("INSERT INTO attr_enums VALUES (?, ?, ?)", {args.attr_type, i}, nullptr, {value})) {
                result.status = DB_ERROR;
                return;
            }
        }
    });
    core.serve_read<124>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        // Ordering by position returns the enumeration in the order it was set.
        if (!session.db().query("SELECT value FROM attr_enums WHERE attr_type = ? ORDER BY position", {args.attr_type},
                                &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<Bytes> stored;
        for (const auto &row : rows) {
            stored.push_back(row.blobs[0]);
        }
        Batch batch;
        std::vector<db_attr_value_t> values;
        // Only the batch picked by cursor and most_wanted is loaded, so handles are made only for
        // values actually sent.
        for (const Bytes &blob : batch_of(call, stored, args.cursor, args.most_wanted, &batch)) {
            values.push_back(load(blob));
        }
        answer_batch(reply, batch, values, result, result.value_count, result.values_len, result.values);
    });
    core.serve_write<125>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = status_of(session.db().query("DELETE FROM attr_enums WHERE attr_type = ?", {args.attr_type},
                                                     nullptr));
    });
    core.serve_write<126>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Bytes lower;
        Bytes upper;
        // Bound kinds outside the enumeration's range are rejected before anything is stored.
        if (!valid_bound_kind(args.lower_kind) || !valid_bound_kind(args.upper_kind)) {
            result.status = DB_ERROR;
            return;
        }
        // A side of kind DB_BOUND_NONE stores an all-zero header, whatever value was sent for it.
        if (!store(args.lower_kind != DB_BOUND_NONE ? args.lower : nullptr, &lower) ||
            !store(args.upper_kind != DB_BOUND_NONE ? args.upper : nullptr, &upper)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // Numbers bind as ?1 to ?3 and blobs as ?4 and ?5, so the order ?1, ?2, ?4, ?3, ?5 fills
        // the columns as attr_type, lower_kind, lower, upper_kind, upper.
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO attr_bounds VALUES (?1, ?2, ?4, ?3, ?5)",
                                                     {args.attr_type, args.lower_kind, args.upper_kind}, nullptr,
                                                     {lower, upper}));
    });
    // A side without a bound answers kind 1 and a value of zeros.
    core.serve_read<127>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        if ((result.status = first_row(
                 session.db(), "SELECT lower_kind, lower, upper_kind, upper FROM attr_bounds WHERE attr_type = ?",
                 {args.attr_type}, &row)) != DB_OK) {
            return;
        }
        const auto lower_kind = static_cast<db_bound_kind_t>(row.numbers[0]);
        const auto upper_kind = static_cast<db_bound_kind_t>(row.numbers[2]);
        result.lower_kind = reply.make(lower_kind);
        // Only a bounded side is loaded, so only it can receive a new value handle.
        result.lower = reply.make(lower_kind != DB_BOUND_NONE ? load(row.blobs[1]) : db_attr_value_t{});
        result.upper_kind = reply.make(upper_kind);
        result.upper = reply.make(upper_kind != DB_BOUND_NONE ? load(row.blobs[3]) : db_attr_value_t{});
    });
    core.serve_write<128>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        result.status = status_of(session.db().query("DELETE FROM attr_bounds WHERE attr_type = ?", {args.attr_type},
                                                     nullptr));
    });

    // Values kept at the server.
    core.serve_read<117>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        // A null value keeps an empty byte string, and a handle is returned in either case.
        const auto *bytes = reinterpret_cast<const unsigned char *>(args.value);
        result.value_handle = reply.make(new_value_handle(Bytes(bytes, bytes + (bytes != nullptr ? args.value_len : 0))));
    });
    core.serve_read<118>([](Session &, CallContext &, auto &args, auto &result, Reply &) {
        // Freeing an unknown or already freed handle answers DB_NOT_FOUND.
        result.status = value_handles().erase(args.value_handle) != 0 ? DB_OK : DB_NOT_FOUND;
    });
    // Under an oversize fault the stated number disagrees with the bytes sent.
    core.serve_read<119>([](Session &, CallContext &call, auto &args, auto &result, Reply &reply) {
        const auto found = value_handles().find(args.value_handle);
        // An unknown handle takes precedence and answers DB_NOT_FOUND; a negative offset or
        // most_wanted answers DB_ERROR.
        if (found == value_handles().end() || args.offset < 0 || args.most_wanted < 0) {
            result.status = found == value_handles().end() ? DB_NOT_FOUND : DB_ERROR;
            return;
        }
        const Bytes &value = found->second;
        // Both ends clamp to the value's size. For a 10-byte value, offset 8 with most_wanted 5
        // returns bytes 8 to 10, which is 2 bytes; offset 12 returns none.
        const std::size_t start = std::min(value.size(), static_cast<std::size_t>(args.offset));
        const std::size_t end = std::min(value.size(), start + static_cast<std::size_t>(args.most_wanted));
        const std::vector<char> bytes(value.begin() + static_cast<std::ptrdiff_t>(start),
                                      value.begin() + static_cast<std::ptrdiff_t>(end));
        // byte_count is the slice length, plus one when call.oversize() is set.
        result.byte_count = reply.make<int>(static_cast<int>(bytes.size()) + (call.oversize() ? 1 : 0));
        // bound is never below most_wanted.
        result.bound = std::max(args.most_wanted, static_cast<int>(bytes.size()));
        answer_array(reply, result.bytes_len, result.bytes, bytes);
    });
    core.serve_read<135>([](Session &, CallContext &, auto &args, auto &result, Reply &reply) {
        const auto found = value_handles().find(args.value_handle);
        if (found == value_handles().end()) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // size is the length of the whole value, regardless of any read offset.
        result.size = reply.make<int>(static_cast<int>(found->second.size()));
    });

    // Attributes of objects.
    core.serve_write<129>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        Bytes value;
        // The same rule as for defaults: a null value answers DB_ERROR and an unknown handle
        // answers DB_NOT_FOUND.
        if (args.value == nullptr || !store(args.value, &value)) {
            result.status = args.value == nullptr ? DB_ERROR : DB_NOT_FOUND;
            return;
        }
        result.status = status_of(session.db().query("INSERT OR REPLACE INTO obj_attrs VALUES (?, ?, ?)",
                                                     {args.object, args.attr_type}, nullptr, {value}));
    });
    core.serve_read<130>([](Session &session, CallContext &, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        if ((result.status = first_row(session.db(), "SELECT value FROM obj_attrs WHERE object = ? AND attr_type = ?",
                                       {args.object, args.attr_type}, &row)) != DB_OK) {
            return;
        }
        result.value = reply.make(load(row.blobs[0]));
    });
    core.serve_write<131>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // Removing an attribute the object does not have answers DB_NOT_FOUND.
        result.status = change(session, "DELETE FROM obj_attrs WHERE object = ? AND attr_type = ?",
                               {args.object, args.attr_type});
    });
    core.serve_read<132>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Rows rows;
        if (!session.db().query("SELECT attr_type, value FROM obj_attrs WHERE object = ? ORDER BY attr_type",
                                {args.object}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        Batch batch;
        // Rows are paged before any value is loaded, so handles are made only for values sent.
        // attr_types and values stay equal in length and order.
        const auto picked = batch_of(call, rows, args.cursor, args.most_wanted, &batch);
        std::vector<db_dbid_t> attr_types;
        std::vector<db_attr_value_t> values;
        for (const auto &row : picked) {
            attr_types.push_back(row.numbers.empty() ? 0 : static_cast<db_dbid_t>(row.numbers[0]));
            values.push_back(row.blobs.empty() ? db_attr_value_t{} : load(row.blobs[1]));
        }
        answer_batch(reply, batch, attr_types, result, result.attr_count, result.attr_types_len, result.attr_types);
        answer_array(reply, result.values_len, result.values, values);
    });
    // Both listings narrow to their scope object and what lies within it.
    core.serve_read<133>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        // The within_scope condition on the object column reads parameter ?2, which is bound to
        // args.scope.
        answer_dbids(session, call, result, reply,
                     "SELECT object FROM obj_attrs WHERE attr_type = ?1 AND " + within_scope("object", 2) +
                         " ORDER BY object",
                     {args.attr_type, args.scope}, args.cursor, args.most_wanted, result.object_count,
                     result.objects_len, result.objects);
    });
    core.serve_read<134>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Bytes wanted;
        sqlite3_int64 vtype = 0;
        Rows rows;
        // The wanted value is put into stored form, so same_value compares it with stored blobs on
        // equal terms; an unknown handle answers DB_NOT_FOUND.
        if (!store(args.value, &wanted)) {
            result.status = DB_NOT_FOUND;
            return;
        }
        // The comparison rule follows the attribute type's vtype; the result of this lookup is not
        // checked.
        session.db().scalar("SELECT vtype FROM attr_types WHERE attr_type = ?", {args.attr_type}, &vtype);
        if (!session.db().query("SELECT object, value FROM obj_attrs WHERE attr_type = ?1 AND " +
                                    within_scope("object", 2) + " ORDER BY object",
                                {args.attr_type, args.scope}, &rows)) {
            result.status = DB_ERROR;
            return;
        }
        std::vector<db_dbid_t> objects;
        // Matching happens before paging, so cursor positions count only matching objects.
        for (const auto &row : rows) {
            if (same_value(vtype, row.blobs[1], wanted)) {
                objects.push_back(static_cast<db_dbid_t>(row.numbers[0]));
            }
        }
        answer_listing(call, reply, objects, args.cursor, args.most_wanted, result, result.object_count,
                       result.objects_len, result.objects);
    });

    // Symbolic links.
    core.serve_write<25>([](Session &session, CallContext &, auto &args, auto &result, Reply &) {
        // A null text is stored as empty text.
        result.status = status_of(session.db().query_texts("INSERT OR REPLACE INTO slinks VALUES (?1, ?2)",
                                                           {args.slink}, {args.text != nullptr ? args.text : ""},
                                                           nullptr));
    });
    core.serve_read<24>([](Session &session, CallContext &call, auto &args, auto &result, Reply &reply) {
        Database::Row row;
        if ((result.status = first_row(session.db(), "SELECT text FROM slinks WHERE slink = ?", {args.slink}, &row)) !=
            DB_OK) {
            return;
        }
        const std::string &text = row.texts[0];
        result.size = static_cast<long>(text.size());
        // The same terminator rule as for the manager: the text must be shorter than buffer_size
        // unless call.oversize() is set, and size always reports the real length.
        if (!call.oversize() && static_cast<long>(text.size()) >= args.buffer_size) {
            result.status = DB_NAME_TOO_LONG;
            return;
        }
        result.text = reply.text(text);
    });

    // Cursors are positions in a listing: nothing is held for them.
    core.serve_read<6>([](Session &, CallContext &, auto &, auto &result, Reply &reply) {
        // The answer is always cursor 0, since listings are sliced by position and keep nothing
        // per cursor.
        result.cursor = reply.make<db_rcursor_h_t>(0);
    });
}

}  // namespace dbstandin
