// Selectors: building, reading, texts, comparison, hashing and replica location.
#include "fkinfo/fkinfo_selector.h"

#include <cstddef>
#include <cstring>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "fkinfo_call_internal.h"

namespace {

using fkinfo::CallTrace;
using fkinfo::print_invalid_argument;

// Clamps a comparison result to -1, 0 or 1 whatever magnitude the underlying compare returns; for
// example, 17 becomes 1 and -4 becomes -1.
int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Only VOB and BB selectors count as known. A null pointer or any other type value fails here,
// which is how the text, compare and hash routines below reject them.
bool is_known_type(const fkinfo_selector_t *selector) {
    return selector != nullptr &&
           (selector->type == FKINFO_COMPONENT_VOB || selector->type == FKINFO_COMPONENT_BB);
}

bool is_vob(const fkinfo_selector_t *selector) {
    return selector != nullptr && selector->type == FKINFO_COMPONENT_VOB;
}

bool is_bb(const fkinfo_selector_t *selector) { return selector != nullptr && selector->type == FKINFO_COMPONENT_BB; }

// Null and empty both count as missing, so the constructors refuse an empty name instead of
// storing it.
bool missing(const char *text) { return text == nullptr || *text == '\0'; }

// Copies the replica set fields; 0, or 1001 when one does not fit.
tbs_status_t fill_replica_set(const char *clan, const char *replica_set, const char *replica_set_uuid,
                              fkinfo_replica_set_selector_t *out) {
    // Stops at the first field that does not fit, so earlier fields of out may already be written.
    // That is why each caller fills a local and copies it out only on success.
    if (strutl_cpy_buf(sizeof out->clan, out->clan, clan) != 0 ||
        strutl_cpy_buf(sizeof out->replica_set, out->replica_set, replica_set) != 0 ||
        strutl_cpy_buf(sizeof out->replica_set_uuid, out->replica_set_uuid, replica_set_uuid) != 0) {
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// A bb field into a caller buffer of size bytes: 0, or 1072 with the invalid-argument message.
tbs_status_t bb_field(const fkinfo_selector_t *selector, const char *function, std::size_t offset,
                      std::size_t size, char *out) {
    // Finds the field by adding the offsetof value to the start of the bb member, so one helper
    // serves all four getters. A wrong type, a null buffer or a text that does not fit in size
    // bytes all give the same invalid-argument result.
    if (!is_bb(selector) || out == nullptr ||
        strutl_cpy_buf(size, out, reinterpret_cast<const char *>(&selector->u.bb) + offset) != 0) {
        print_invalid_argument(function);
        return TBS_ST_INVALID_ARG;
    }
    return TBS_ST_OK;
}

// Joins texts into buffer (FKINFO_TEXT_SIZE bytes); null, after an internal error, when it
// does not fit.
template <typename... Texts>
char *join(const char *function, char *buffer, Texts... texts) {
    // strutl_concat takes a list ended by a null pointer. The cast makes that terminator pass
    // through the variadic list as a char pointer.
    if (strutl_concat(FKINFO_TEXT_SIZE, buffer, texts..., static_cast<const char *>(nullptr)) != 0) {
        LOG_INTERNAL(function, "text does not fit");
        return nullptr;
    }
    return buffer;
}

// Family, replica or whole text of a selector. part: 0 family, 1 replica, 2 whole.
char *selector_text(const fkinfo_selector_t *selector, char *buffer, int part, bool file_name_form,
                    const char *function) {
    // After this check the type is VOB or BB, so everything below the VOB branch deals only with
    // BB.
    if (!is_known_type(selector) || buffer == nullptr) {
        LOG_INTERNAL(function, "selector of an unknown type");
        return nullptr;
    }
    if (selector->type == FKINFO_COMPONENT_VOB) {
        char vob[TBS_ID_STR_SIZE];
        char replica[TBS_ID_STR_SIZE];
        // The file-name form changes only the family part, the vob oid; the replica oid is always
        // formatted with tbs_oid_to_str.
        if (file_name_form) {
            tbs_oid_to_dstr(&selector->u.vob.vob_oid, vob);
        } else {
            tbs_oid_to_str(&selector->u.vob.vob_oid, vob);
        }
        tbs_oid_to_str(&selector->u.vob.replica_oid, replica);
        // Any part value other than 0 or 1 gives the whole text, vob then replica joined by a dot.
        switch (part) {
        case 0:
            return join(function, buffer, vob);
        case 1:
            return join(function, buffer, replica);
        default:
            return join(function, buffer, vob, ".", replica);
        }
    }
    // For BB the family text is family.clan, the replica text is the replica set alone, and the
    // whole text is family.clan.replica_set. The replica set uuid appears in none of them.
    const fkinfo_selector_bb_t &bb = selector->u.bb;
    switch (part) {
    case 0:
        return join(function, buffer, bb.family, ".", bb.clan);
    case 1:
        return join(function, buffer, bb.replica_set);
    default:
        return join(function, buffer, bb.family, ".", bb.clan, ".", bb.replica_set);
    }
}

// Replica comparison of two selectors of one known type.
int replica_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b) {
    // Both callers reach here only after fkinfo_selector_family_cmp returned 0. That guarantees
    // both selectors are known and of the same type, so b's union member matches a's.
    if (a->type == FKINFO_COMPONENT_VOB) {
        return sign(tbs_oid_cmp(&a->u.vob.replica_oid, &b->u.vob.replica_oid));
    }
    // Replica sets are ordered by name first, with whitespace ignored. Only equal names fall
    // through to the uuid, so two sets with the same name but different uuids still compare
    // unequal.
    const int by_set = strutl_cmp_ignore_whitespace(a->u.bb.replica_set, b->u.bb.replica_set);
    if (by_set != 0) {
        return sign(by_set);
    }
    return sign(strutl_cmp_ignore_whitespace(a->u.bb.replica_set_uuid, b->u.bb.replica_set_uuid));
}

// Sum of the first four characters at most, character i as a signed byte shifted by 8*i.
uint32_t text_hash(const char *text) {
    uint32_t hash = 0;
    // Stops at the terminator, so an empty text hashes to 0, and any texts sharing their first
    // four characters always collide. For "ab" the hash is 0x61 + (0x62 << 8) = 0x6261.
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        // The byte is sign-extended before the shift. A byte 0xFF at i=1 therefore adds
        // 0xFFFFFF00, not 0xFF00, and the sum wraps modulo 2^32.
        const auto value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
        hash += value << (8 * i);
    }
    return hash;
}

}  // namespace

extern "C" {

tbs_status_t fkinfo_new_vob_selector(const tbs_oid_t *replica_oid, const tbs_oid_t *vob_oid,
                                     fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    // Unlike the BB constructor, this refusal prints nothing.
    if (replica_oid == nullptr || vob_oid == nullptr || selector == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    // Every byte, including the unused part of the union, is zeroed before the oids are stored, so
    // nothing of an earlier value remains.
    std::memset(selector, 0, sizeof *selector);
    selector->type = FKINFO_COMPONENT_VOB;
    selector->u.vob.vob_oid = *vob_oid;
    selector->u.vob.replica_oid = *replica_oid;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_new_bb_selector(const char *family, const char *clan, const char *replica_set,
                                    const char *replica_set_uuid, fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    if (missing(family) || missing(clan) || missing(replica_set) || missing(replica_set_uuid) ||
        selector == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return TBS_ST_INVALID_ARG;
    }
    // Built in a local so that *selector stays untouched when any of the four copies fails.
    fkinfo_selector_t made{};
    made.type = FKINFO_COMPONENT_BB;
    fkinfo_selector_bb_t &bb = made.u.bb;
    if (strutl_cpy_buf(sizeof bb.family, bb.family, family) != 0 ||
        strutl_cpy_buf(sizeof bb.clan, bb.clan, clan) != 0 ||
        strutl_cpy_buf(sizeof bb.replica_set, bb.replica_set, replica_set) != 0 ||
        strutl_cpy_buf(sizeof bb.replica_set_uuid, bb.replica_set_uuid, replica_set_uuid) != 0) {
        LOG_INTERNAL(__func__, "text too long");
        return TBS_ST_FAILED;
    }
    *selector = made;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_new_replica_set_selector(const char *clan, const char *replica_set, const char *replica_set_uuid,
                                             fkinfo_replica_set_selector_t *out) {
    CallTrace trace(__func__);
    if (missing(clan) || missing(replica_set) || missing(replica_set_uuid) || out == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return TBS_ST_INVALID_ARG;
    }
    // Same local-then-copy pattern: on a too-long field *out keeps its old contents.
    fkinfo_replica_set_selector_t made{};
    if (fill_replica_set(clan, replica_set, replica_set_uuid, &made) != TBS_ST_OK) {
        LOG_INTERNAL(__func__, "text too long");
        return TBS_ST_FAILED;
    }
    *out = made;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_selector_get_replica_set(const fkinfo_selector_t *selector, fkinfo_replica_set_selector_t *out) {
    CallTrace trace(__func__);
    if (selector == nullptr || out == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    fkinfo_replica_set_selector_t made{};
    // The fields are read from the bb member without a type test, so the result has meaning only
    // for a BB selector. On a too-long field *out is left as it was and the fill status is
    // returned.
    const tbs_status_t status =
        fill_replica_set(selector->u.bb.clan, selector->u.bb.replica_set, selector->u.bb.replica_set_uuid, &made);
    if (status == TBS_ST_OK) {
        *out = made;
    }
    return status;
}

void fkinfo_selector_nullify(fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    if (selector != nullptr) {
        // Zeroes every byte. A null pointer is simply ignored.
        std::memset(selector, 0, sizeof *selector);
    }
}

int fkinfo_selector_is_null(const fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    // A null pointer is reported as a null selector, the same as a selector whose type is
    // FKINFO_COMPONENT_NULL.
    return selector == nullptr || selector->type == FKINFO_COMPONENT_NULL ? 1 : 0;
}

fkinfo_component_type_t fkinfo_get_selector_type(const fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    // Any type value other than VOB or BB is reported as FKINFO_COMPONENT_NULL, so callers never
    // see an unrecognised type.
    return is_known_type(selector) ? selector->type : FKINFO_COMPONENT_NULL;
}

tbs_status_t fkinfo_selector_to_vob_oid(const fkinfo_selector_t *selector, tbs_oid_t *vob_oid) {
    CallTrace trace(__func__);
    // A BB selector is refused with the invalid-argument message instead of being converted.
    if (!is_vob(selector) || vob_oid == nullptr) {
        print_invalid_argument(__func__);
        return TBS_ST_INVALID_ARG;
    }
    *vob_oid = selector->u.vob.vob_oid;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_selector_to_replica_oid(const fkinfo_selector_t *selector, tbs_oid_t *replica_oid) {
    CallTrace trace(__func__);
    if (!is_vob(selector) || replica_oid == nullptr) {
        print_invalid_argument(__func__);
        return TBS_ST_INVALID_ARG;
    }
    *replica_oid = selector->u.vob.replica_oid;
    return TBS_ST_OK;
}

tbs_status_t fkinfo_selector_to_oids(const fkinfo_selector_t *selector, tbs_oid_t *replica_oid, tbs_oid_t *vob_oid) {
    CallTrace trace(__func__);
    // The replica is fetched first. If that fails, *vob_oid is not written; if only the vob step
    // fails, *replica_oid is already set.
    const tbs_status_t status = fkinfo_selector_to_replica_oid(selector, replica_oid);
    if (status != TBS_ST_OK) {
        return status;
    }
    return fkinfo_selector_to_vob_oid(selector, vob_oid);
}

tbs_status_t fkinfo_selector_to_bb_family_str(const fkinfo_selector_t *selector, char *family) {
    CallTrace trace(__func__);
    // The family and clan buffers must hold FKINFO_NAME_SIZE bytes, and the uuid buffer
    // FKINFO_UUID_STR_SIZE.
    return bb_field(selector, __func__, offsetof(fkinfo_selector_bb_t, family), FKINFO_NAME_SIZE, family);
}

tbs_status_t fkinfo_selector_to_bb_clan_str(const fkinfo_selector_t *selector, char *clan) {
    CallTrace trace(__func__);
    return bb_field(selector, __func__, offsetof(fkinfo_selector_bb_t, clan), FKINFO_NAME_SIZE, clan);
}

tbs_status_t fkinfo_selector_to_bb_replica_set_str(const fkinfo_selector_t *selector, char *replica_set) {
    CallTrace trace(__func__);
    return bb_field(selector, __func__, offsetof(fkinfo_selector_bb_t, replica_set), FKINFO_NAME_SIZE,
                    replica_set);
}

tbs_status_t fkinfo_selector_to_bb_replica_set_uuid_str(const fkinfo_selector_t *selector, char *replica_set_uuid) {
    CallTrace trace(__func__);
    return bb_field(selector, __func__, offsetof(fkinfo_selector_bb_t, replica_set_uuid), FKINFO_UUID_STR_SIZE,
                    replica_set_uuid);
}

tbs_status_t fkinfo_selector_to_bb_strs(const fkinfo_selector_t *selector, char *family, char *clan,
                                        char *replica_set, char *replica_set_uuid) {
    CallTrace trace(__func__);
    // Each getter runs only if the previous one succeeded. On failure the earlier buffers are
    // filled, the later ones are untouched, and the first failure's status is returned.
    tbs_status_t status = fkinfo_selector_to_bb_family_str(selector, family);
    if (status == TBS_ST_OK) {
        status = fkinfo_selector_to_bb_clan_str(selector, clan);
    }
    if (status == TBS_ST_OK) {
        status = fkinfo_selector_to_bb_replica_set_str(selector, replica_set);
    }
    if (status == TBS_ST_OK) {
        status = fkinfo_selector_to_bb_replica_set_uuid_str(selector, replica_set_uuid);
    }
    return status;
}

char *fkinfo_selector_to_family_str(const fkinfo_selector_t *selector, char *buffer) {
    CallTrace trace(__func__);
    return selector_text(selector, buffer, 0, false, __func__);
}

char *fkinfo_selector_to_family_dstr(const fkinfo_selector_t *selector, char *buffer) {
    CallTrace trace(__func__);
    // Differs from the plain family text only for VOB, whose oid goes through tbs_oid_to_dstr. For
    // BB both functions give family.clan.
    return selector_text(selector, buffer, 0, true, __func__);
}

char *fkinfo_selector_to_replica_str(const fkinfo_selector_t *selector, char *buffer) {
    CallTrace trace(__func__);
    return selector_text(selector, buffer, 1, false, __func__);
}

char *fkinfo_selector_to_str(const fkinfo_selector_t *selector, char *buffer) {
    CallTrace trace(__func__);
    return selector_text(selector, buffer, 2, false, __func__);
}

char *fkinfo_replica_set_selector_to_str(const fkinfo_replica_set_selector_t *selector, char *buffer) {
    CallTrace trace(__func__);
    if (selector == nullptr || buffer == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return nullptr;
    }
    // Gives clan.replica_set only; the uuid is not included. buffer must hold FKINFO_TEXT_SIZE
    // bytes.
    return join(__func__, buffer, selector->clan, ".", selector->replica_set);
}

int fkinfo_selector_family_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b) {
    CallTrace trace(__func__);
    // Null or unknown selectors give FKINFO_CMP_ERROR, which callers must test for before reading
    // the result as an ordering.
    if (!is_known_type(a) || !is_known_type(b)) {
        LOG_INTERNAL(__func__, "selector of an unknown type");
        return FKINFO_CMP_ERROR;
    }
    if (a->type != b->type) {
        // Selectors of different types are ordered by type alone: every VOB selector sorts before
        // every BB selector.
        return a->type == FKINFO_COMPONENT_VOB ? -1 : 1;
    }
    if (a->type == FKINFO_COMPONENT_VOB) {
        return sign(tbs_oid_cmp(&a->u.vob.vob_oid, &b->u.vob.vob_oid));
    }
    // BB families are ordered by clan first, then family name, with whitespace ignored, even
    // though the family text prints the family before the clan.
    const int by_clan = strutl_cmp_ignore_whitespace(a->u.bb.clan, b->u.bb.clan);
    if (by_clan != 0) {
        return sign(by_clan);
    }
    return sign(strutl_cmp_ignore_whitespace(a->u.bb.family, b->u.bb.family));
}

int fkinfo_selector_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b) {
    CallTrace trace(__func__);
    // A nonzero family result is returned as it is. Only equal families go on to replica_cmp,
    // which relies on both being of one type.
    const int by_family = fkinfo_selector_family_cmp(a, b);
    if (by_family != 0) {
        return by_family;
    }
    return replica_cmp(a, b);
}

int fkinfo_selector_replica_cmp(const fkinfo_selector_t *a, const fkinfo_selector_t *b) {
    CallTrace trace(__func__);
    const int by_family = fkinfo_selector_family_cmp(a, b);
    // Unlike fkinfo_selector_cmp, selectors of different families are an error here, not an
    // ordering.
    if (by_family == FKINFO_CMP_ERROR) {
        return FKINFO_CMP_ERROR;
    }
    if (by_family != 0) {
        LOG_INTERNAL("trusted_fkinfo_selector_replica_cmp", "selectors of different families");
        return FKINFO_CMP_ERROR;
    }
    return replica_cmp(a, b);
}

int fkinfo_selector_eq(const fkinfo_selector_t *a, const fkinfo_selector_t *b) {
    CallTrace trace(__func__);
    // Equality follows fkinfo_selector_cmp, so BB texts that differ only in whitespace still count
    // as equal.
    return fkinfo_selector_cmp(a, b) == 0 ? 1 : 0;
}

int fkinfo_replica_set_selector_cmp(const fkinfo_replica_set_selector_t *a, const fkinfo_replica_set_selector_t *b) {
    CallTrace trace(__func__);
    if (a == nullptr || b == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return FKINFO_CMP_ERROR;
    }
    fkinfo_selector_t as_bb_a{};
    fkinfo_selector_t as_bb_b{};
    // Each set is wrapped in a BB selector with the same dummy family, so the family step compares
    // only clans. The result is clan, then replica set, then uuid. An empty field makes the wrap
    // fail, and the pair compares as an error.
    if (fkinfo_new_bb_selector(FKINFO_DUMMY_FAMILY, a->clan, a->replica_set, a->replica_set_uuid, &as_bb_a) !=
            TBS_ST_OK ||
        fkinfo_new_bb_selector(FKINFO_DUMMY_FAMILY, b->clan, b->replica_set, b->replica_set_uuid, &as_bb_b) !=
            TBS_ST_OK) {
        return FKINFO_CMP_ERROR;
    }
    return fkinfo_selector_cmp(&as_bb_a, &as_bb_b);
}

int fkinfo_replica_set_selector_eq(const fkinfo_replica_set_selector_t *a, const fkinfo_replica_set_selector_t *b) {
    CallTrace trace(__func__);
    return fkinfo_replica_set_selector_cmp(a, b) == 0 ? 1 : 0;
}

uint32_t fkinfo_selector_to_family_hash(const fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    if (!is_known_type(selector)) {
        LOG_INTERNAL(__func__, "selector of an unknown type");
        return 0;
    }
    // A BB family hashes only the family name's first four characters and ignores the clan.
    // Families that fkinfo_selector_family_cmp tells apart by clan can therefore share a hash.
    return selector->type == FKINFO_COMPONENT_VOB ? tbs_oid_to_hash32(&selector->u.vob.vob_oid)
                                                  : text_hash(selector->u.bb.family);
}

uint32_t fkinfo_selector_to_replica_hash(const fkinfo_selector_t *selector) {
    CallTrace trace(__func__);
    if (!is_known_type(selector)) {
        LOG_INTERNAL(__func__, "selector of an unknown type");
        return 0;
    }
    return selector->type == FKINFO_COMPONENT_VOB ? tbs_oid_to_hash32(&selector->u.vob.replica_oid)
                                                  : text_hash(selector->u.bb.replica_set);
}

tbs_status_t fkinfo_is_local_vob_replica(const fkinfo_selector_t *selector, int *is_local, rgy_entry_t *entry) {
    CallTrace trace(__func__);
    // is_local is required and entry is optional. When given, entry is set to null first so that
    // every early return leaves it defined.
    if (is_local == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    *is_local = 0;
    if (entry != nullptr) {
        *entry = nullptr;
    }
    tbs_oid_t replica_oid{};
    tbs_status_t status = fkinfo_selector_to_replica_oid(selector, &replica_oid);
    if (status != TBS_ST_OK) {
        return status;
    }
    tbs_uuid_t replica_uuid{};
    // The registry is searched by uuid, so the replica oid is converted before the loop.
    tbs_oid_to_uuid(&replica_oid, &replica_uuid);
    if (imsg_should_trace(fkinfo::kTraceTag, 4)) {
        char replica_text[TBS_ID_STR_SIZE];
        char vob_text[TBS_ID_STR_SIZE];
        imsg_print_shared(IMSG_TRACE, fkinfo::kTraceTag, nullptr, IMSG_LITERAL,
                          "check rgy for replica: %s in family: %s\n", tbs_oid_to_str(&selector->u.vob.replica_oid, replica_text),
                          tbs_oid_to_str(&selector->u.vob.vob_oid, vob_text));
    }

    rgy_cursor_t cursor = nullptr;
    rgy_entry_t local_entry = nullptr;
    // Each call fetches at most one entry and advances the cursor. The loop runs until the cursor
    // comes back null or a call fails.
    do {
        rgy_entry_t found = nullptr;
        u_int count = 0;
        status = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, 0, RGY_ITEM_REPLICA_UUID, &replica_uuid,
                                      &cursor, 1, &found, &count);
        if (status != TBS_ST_OK) {
            FKINFO_TRACE_FAILURE("rgy_findbyuuid_entry", status);
            break;
        }
        // A call that yields no entry goes straight to the loop test, which ends the loop only
        // when the cursor is null.
        if (count != 1) {
            continue;
        }
        const char *host = rgy_getstring_from_entry_const(found, RGY_ITEM_HOST);
        // When several entries name a local host, the last one found is kept and the earlier one
        // is deleted, so at most one entry is ever held.
        if (host != nullptr && fileutl_is_localhost(host)) {
            *is_local = 1;
            rgy_delete_entry(local_entry);
            local_entry = found;
        } else {
            rgy_delete_entry(found);
        }
    } while (cursor != nullptr);
    // The cursor is closed on every path out of the loop, including after a failed find.
    rgy_close_cursor(cursor);

    // Ownership of the local entry passes to the caller only on success with entry given;
    // otherwise it is deleted here. *is_local can still be 1 when a later registry call failed.
    if (status == TBS_ST_OK && entry != nullptr && local_entry != nullptr) {
        *entry = local_entry;
    } else {
        rgy_delete_entry(local_entry);
    }
    return status;
}

}  // extern "C"
