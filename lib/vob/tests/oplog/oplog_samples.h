// Filled entry bodies for every code with a record, made from the descriptor table: each
// field gets a value of its type (distinct per field), each array two elements, each
// optional record one; the empty form has null strings, empty arrays and absent optionals.
// The values live as long as the sampler.
#ifndef VOBSTORLIB_TESTS_OPLOG_SAMPLES_H
#define VOBSTORLIB_TESTS_OPLOG_SAMPLES_H

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "kssvclib/credutl.h"
#include "oplog/oplog_table.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/oplog.h"

namespace oplog_test {

// A file status in the stored form (owner and group as identities) and in the older form.
inline tbs_fstat_db_t stored_fstat() {
    // The size needs more than 32 bits, and owner and group are converted from uid 501 and gid 20,
    // so each part of the stored form carries a recognizable value.
    tbs_fstat_db_t stored{};
    stored.type = 1;
    stored.mode = 0640;
    stored.size = 0x100000007ull;
    credutl_uid_to_sid(501, &stored.owner);
    credutl_gid_to_sid(20, &stored.group);
    stored.mtime = {1700000000, 12};
    return stored;
}

inline tbs_fstat_t older_fstat() {
    // gid -2 is negative, so sign handling of the older form is exercised.
    tbs_fstat_t older{};
    older.mode = 0644;
    older.uid = 501;
    older.gid = -2;
    older.size = 9;
    older.ctime = {1600000000, 3};
    return older;
}

// Holds every string, block and handle the filled bodies point into; copying is deleted because
// the destructor frees the handles that bodies keep pointers to.
class Sampler {
public:
    Sampler() {
        // The ACL gets a single entry for everyone, and the role map a single "dev" binding to
        // everyone with policy 77; both are shared by every full sample.
        tbs_sid_acl_create(&acl_);
        tbs_sid_acl_id_t everyone{};
        everyone.kind = TBS_SID_ACL_KIND_EVERYONE;
        const tbs_sid_acl_entry_t entry{everyone, 0x4000};
        tbs_sid_acl_set_entry(acl_, &entry);
        char role[] = "dev";
        tbs_rolemap_binding_t binding{role, everyone};
        tbs_rolemap_acl_set_bindings(&rolemap_, 1, &binding);
        rolemap_->policy = 77;
    }
    ~Sampler() {
        tbs_sid_acl_free(acl_);
        tbs_rolemap_acl_free(rolemap_);
    }
    Sampler(const Sampler &) = delete;
    Sampler &operator=(const Sampler &) = delete;

    // Fills *body with a sample of op (a code with a record); full: every string, array and
    // optional record set, else all of them null or empty.
    void fill(vob_oplog_op_t op, bool full, vob_oplog_data_t *body) {
        // The body is zeroed first, so any field fill_field does not recognize stays zero.
        std::memset(body, 0, sizeof *body);
        body->op = op;
        const oplog_record_desc *desc = oplog_record_of(op);
        // Field offsets in the descriptor are relative to body->body.
        auto *record = reinterpret_cast<char *>(&body->body);
        for (uint32_t i = 0; i < desc->field_count; ++i) {
            // The field's index is its seed, so two fields of the same type still get different
            // values.
            fill_field(desc->fields[i], static_cast<int>(i), full, record);
        }
        // Counts are fields of their own: they take their arrays' length last.
        for (uint32_t i = 0; i < desc->field_count; ++i) {
            const oplog_field_desc &field = desc->fields[i];
            if (field.kind == oplog_field_kind::array) {
                // Matches the two elements fill_field writes for a full array, or 0 for the empty
                // form.
                const int32_t count = full ? 2 : 0;
                std::memcpy(record + field.count_offset, &count, sizeof count);
            }
        }
    }

private:
    template <class T>
    void put(char *at, const T &value) {
        // memcpy lets a descriptor offset be written whatever its alignment for T.
        std::memcpy(at, &value, sizeof value);
    }

    // Storage for one element of type (of an array or optional field), distinct per seed.
    void element(std::string_view type, int seed, char *at) {
        // seed is 0 or 1; a type not listed here leaves the storage zero, because block()
        // zero-initializes it.
        if (type == "oid") {
            std::memset(at, 0x40 + seed, sizeof(tbs_oid_t));
        } else if (type == "string") {
            put(at, text("n" + std::to_string(seed)));
        } else if (type == "int") {
            put(at, seed == 0 ? int32_t{3} : int32_t{-1});
        } else if (type == "vob_oplog_replica_id_t") {
            vob_oplog_replica_id_t id{};
            std::memset(&id.replica_oid, 0x50 + seed, sizeof id.replica_oid);
            id.oplog_id = 1000u + static_cast<u_int>(seed);
            put(at, id);
        } else if (type == "vob_rptype_filter_entry_t") {
            vob_rptype_filter_entry_t entry{};
            entry.kind = 1u + static_cast<u_int>(seed);
            std::memset(&entry.obj_oid, 0x60 + seed, sizeof entry.obj_oid);
            put(at, entry);
        } else if (type == "vob_user_identity_t") {
            vob_user_identity_t identity{};
            std::memset(&identity.domain_oid, 0x70 + seed, sizeof identity.domain_oid);
            identity.login_name = text("login" + std::to_string(seed));
            // Only the first element carries an identity, so both the set and the null case
            // appear.
            identity.identity = seed == 0 ? text("S-1-22-1-501") : nullptr;
            put(at, identity);
        } else if (type == "vob_policy_acl_entry_t") {
            // Only the first element carries the ACL handle; the second has a different value and
            // none.
            put(at, vob_policy_acl_entry_t{seed == 0 ? 5u : 44u, seed == 0 ? acl_ : nullptr});
        } else if (type == "replica_info") {
            put(at, vob_replica_info_t{text("host-" + std::to_string(seed)), 1700000001});
        } else if (type == "replica_info_v2") {
            put(at, vob_replica_info_v2_t{text("old-host")});
        } else if (type == "vob_procdef_rec_t") {
            vob_procdef_rec_t procdef{};
            procdef.format_version = 1;
            std::memset(&procdef.id, 0x33, sizeof procdef.id);
            procdef.help_text = text("help");
            put(at, procdef);
        }
    }

    void fill_field(const oplog_field_desc &field, int index, bool full, char *record) {
        char *at = record + field.offset;
        const std::string_view type = field.type;
        switch (field.kind) {
        case oplog_field_kind::string:
            put(at, full ? text("t" + std::to_string(index)) : static_cast<char *>(nullptr));
            return;
        case oplog_field_kind::optional: {
            // In the empty form the pointer stays null from the memset in fill().
            if (!full) return;
            char *one = block(field.size);
            // The element type is the text after the first space of field.type.
            element(type.substr(type.find(' ') + 1), 0, one);
            put(at, one);
            return;
        }
        case oplog_field_kind::array: {
            if (!full) return;
            char *two = block(2 * field.size);
            // "int array" gives "int"; for other types the element type is the text after the last
            // space.
            const std::string_view of = type == "int array" ? "int" : type.substr(type.rfind(' ') + 1);
            element(of, 0, two);
            element(of, 1, two + field.size);
            put(at, two);
            return;
        }
        case oplog_field_kind::value:
            break;
        }
        // Seeds start at 1, so an oid or uuid field is never all zero bytes.
        const auto seed = static_cast<unsigned char>(index + 1);
        if (type == "oid" || type == "uuid") {
            std::memset(at, seed, field.size);
        } else if (type == "int") {
            // For example index 0 gives -2 and index 3 gives -5.
            put(at, -static_cast<int32_t>(index) - 2);
        } else if (type == "time") {
            // The value needs more than 32 bits, for example index 2 gives 0x100000002.
            put(at, int64_t{0x100000000} + index);
        } else if (type == "timeval") {
            put(at, timeval{1700000000 + index, 123456});
        } else if (type == "fstat") {
            put(at, older_);
        } else if (type == "fstat_db") {
            put(at, stored_);
        } else if (type == "bool") {
            put(at, int32_t{1});
        } else if (type == "vob_attype_vinfo_t") {
            vob_attype_vinfo_t vinfo{};
            vinfo.vtype = VOB_VTYPE_STRING;
            // The default value exists only in the full form; the empty form keeps it null.
            if (full) {
                auto *value = reinterpret_cast<vob_value_t *>(block(sizeof(vob_value_t)));
                value->vtype = VOB_VTYPE_STRING;
                value->value.string = text("default");
                vinfo.default_value = value;
            }
            put(at, vinfo);
        } else if (type == "vob_value_t") {
            vob_value_t value{};
            value.vtype = VOB_VTYPE_INTEGER;
            value.value.integer = -7;
            put(at, value);
        } else if (type == "tbs_rolemap_acl_h_t") {
            put(at, full ? rolemap_ : static_cast<tbs_rolemap_acl_h_t>(nullptr));
        } else if (field.size == sizeof(uint32_t)) {
            // uint, ulong and the enumerations: one word each.
            put(at, uint32_t{0x100} + static_cast<uint32_t>(index));
        }
    }

    // A deque keeps its elements in place on emplace_back, so earlier returned pointers stay
    // valid.
    char *text(std::string value) { return texts_.emplace_back(std::move(value)).data(); }
    // Zero-initialized storage, released with the sampler.
    char *block(std::size_t size) { return blocks_.emplace_back(new char[size]()).get(); }

    tbs_fstat_db_t stored_ = stored_fstat();
    tbs_fstat_t older_ = older_fstat();
    tbs_sid_acl_h_t acl_ = nullptr;
    tbs_rolemap_acl_h_t rolemap_ = nullptr;
    std::deque<std::string> texts_;
    std::deque<std::unique_ptr<char[]>> blocks_;
};

}  // namespace oplog_test

#endif
