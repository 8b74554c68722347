// Encoders of the ACL records.

#include <cstring>

#include "kssvclib/stg.h"
#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_acl.h"

namespace {

// A bounded XDR string; a null text travels as "".
bool_t text(XDR *xdrs, char **value, u_int bound) {
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && *value == nullptr) {
        // The empty buffer lives only for this call. *value stays null, so the encode never gives
        // the caller a pointer to it.
        char empty[] = "";
        char *pointer = empty;
        return xdr_string(xdrs, &pointer, bound);
    }
    return xdr_string(xdrs, value, bound);
}

// Zero-filled so every pointer inside the elements starts null. After a partial decode, the free
// path then sees null strings for the elements not yet read.
template <class T>
T *zeroed(size_t count) {
    auto *block = static_cast<T *>(stg_malloc(count * sizeof(T)));
    if (block != nullptr) std::memset(static_cast<void *>(block), 0, count * sizeof(T));
    return block;
}

// Wire order: the role string, then the principal id. Decode reads them back in this order.
bool_t xdr_binding(XDR *xdrs, tbs_rolemap_binding_t *binding) {
    return text(xdrs, &binding->role, TBS_SID_ACL_NAME_MAX) && xdr_tbs_sid_acl_id_t(xdrs, &binding->principal);
}

// Both element codecs are cast to the generic xdrproc_t shape that xdr_ez_vector and xdr_ez_parray
// take for per-element calls.
const auto kEntryProc = reinterpret_cast<xdrproc_t>(xdr_tbs_sid_acl_entry_t);
const auto kBindingProc = reinterpret_cast<xdrproc_t>(xdr_binding);

// The count word of a handle that may be null; decode refuses a count above max.
bool_t handle_count(XDR *xdrs, bool present, uint32_t *count, uint32_t max) {
    u_int wire = present ? *count : TBS_SID_ACL_NULL_COUNT;
    if (ks_xdr_getop(xdrs) == KS_XDR_ENCODE && present && wire > max) return 0;
    if (!xdr_u_int(xdrs, &wire)) return 0;
    if (wire != TBS_SID_ACL_NULL_COUNT && wire > max) return 0;
    *count = wire;
    return 1;
}

}  // namespace

extern "C" bool_t xdr_tbs_sid_acl_id_t(XDR *xdrs, tbs_sid_acl_id_t *id) {
    return xdr_u_int(xdrs, &id->kind) && text(xdrs, &id->domain, TBS_SID_ACL_DOMAIN_MAX) &&
           text(xdrs, &id->name, TBS_SID_ACL_NAME_MAX) && xdr_credutl_sid_t(xdrs, &id->sid);
}

extern "C" bool_t xdr_tbs_sid_acl_entry_t(XDR *xdrs, tbs_sid_acl_entry_t *entry) {
    return xdr_tbs_sid_acl_id_t(xdrs, &entry->id) && xdr_u_int(xdrs, &entry->mask);
}

// Any op other than FREE or ENCODE is handled as decode. A decoded handle is built in full before
// *acl is set, so on failure *acl is left null.
extern "C" bool_t xdr_tbs_sid_acl_h_t(XDR *xdrs, tbs_sid_acl_h_t *acl) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_FREE:
        if (*acl != nullptr) {
            // The FREE pass over the entries releases the strings inside each entry before the
            // array and the handle go.
            xdr_ez_vector(xdrs, reinterpret_cast<char *>((*acl)->entries), (*acl)->count, sizeof(tbs_sid_acl_entry_t),
                          kEntryProc);
            stg_free((*acl)->entries);
            stg_free(*acl);
            *acl = nullptr;
        }
        return 1;
    case KS_XDR_ENCODE: {
        uint32_t count = *acl != nullptr ? (*acl)->count : 0;
        // A null handle encodes as just the null-marker count. An empty handle sends count 0 and
        // no entries.
        return handle_count(xdrs, *acl != nullptr, &count, TBS_SID_ACL_MAX_ENTRIES) &&
               (*acl == nullptr || xdr_ez_vector(xdrs, reinterpret_cast<char *>((*acl)->entries), count,
                                                 sizeof(tbs_sid_acl_entry_t), kEntryProc));
    }
    default: {
        *acl = nullptr;
        uint32_t count = 0;
        if (!handle_count(xdrs, false, &count, TBS_SID_ACL_MAX_ENTRIES)) return 0;
        if (count == TBS_SID_ACL_NULL_COUNT) return 1;
        tbs_sid_acl_h_t decoded = zeroed<tbs_sid_acl_t>(1);
        if (decoded == nullptr) return 0;
        if (count > 0) {
            decoded->entries = zeroed<tbs_sid_acl_entry_t>(count);
            if (decoded->entries == nullptr) {
                stg_free(decoded);
                return 0;
            }
            // count is set only after the array exists, so tbs_sid_acl_free never sees a count
            // without its array.
            decoded->count = count;
        }
        if (!xdr_ez_vector(xdrs, reinterpret_cast<char *>(decoded->entries), count, sizeof(tbs_sid_acl_entry_t),
                           kEntryProc)) {
            tbs_sid_acl_free(decoded);
            return 0;
        }
        *acl = decoded;
        return 1;
    }
    }
}

extern "C" bool_t xdr_tbs_sid_acl_fragment_t(XDR *xdrs, tbs_sid_acl_fragment_t *fragment) {
    // The offset word comes first, then the entry array, which is bounded by
    // TBS_SID_ACL_MAX_ENTRIES.
    return xdr_u_int(xdrs, &fragment->offset) &&
           xdr_ez_parray(xdrs, reinterpret_cast<char **>(&fragment->entries), &fragment->count, TBS_SID_ACL_MAX_ENTRIES,
                         sizeof(tbs_sid_acl_entry_t), kEntryProc, 0);
}

// Same scheme as the SID ACL handle, except that a policy word comes before the count.
extern "C" bool_t xdr_tbs_rolemap_acl_h_t(XDR *xdrs, tbs_rolemap_acl_h_t *acl) {
    switch (ks_xdr_getop(xdrs)) {
    case KS_XDR_FREE:
        if (*acl != nullptr) {
            xdr_ez_vector(xdrs, reinterpret_cast<char *>((*acl)->bindings), (*acl)->count, sizeof(tbs_rolemap_binding_t),
                          kBindingProc);
            stg_free((*acl)->bindings);
            stg_free(*acl);
            *acl = nullptr;
        }
        return 1;
    case KS_XDR_ENCODE: {
        // The policy word is always sent, as 0 for a null handle, so decode can always read it
        // before the count.
        tbs_dbid_t policy = *acl != nullptr ? (*acl)->policy : 0;
        uint32_t count = *acl != nullptr ? (*acl)->count : 0;
        return xdr_u_int(xdrs, &policy) && handle_count(xdrs, *acl != nullptr, &count, TBS_ROLEMAP_ACL_MAX_BINDINGS) &&
               (*acl == nullptr || xdr_ez_vector(xdrs, reinterpret_cast<char *>((*acl)->bindings), count,
                                                 sizeof(tbs_rolemap_binding_t), kBindingProc));
    }
    default: {
        *acl = nullptr;
        tbs_dbid_t policy = 0;
        uint32_t count = 0;
        if (!xdr_u_int(xdrs, &policy) || !handle_count(xdrs, false, &count, TBS_ROLEMAP_ACL_MAX_BINDINGS)) return 0;
        // The decoded policy is dropped when the count marks a null handle.
        if (count == TBS_SID_ACL_NULL_COUNT) return 1;
        tbs_rolemap_acl_h_t decoded = zeroed<tbs_rolemap_acl_t>(1);
        if (decoded == nullptr) return 0;
        decoded->policy = policy;
        if (count > 0) {
            decoded->bindings = zeroed<tbs_rolemap_binding_t>(count);
            if (decoded->bindings == nullptr) {
                stg_free(decoded);
                return 0;
            }
            decoded->count = count;
        }
        if (!xdr_ez_vector(xdrs, reinterpret_cast<char *>(decoded->bindings), count, sizeof(tbs_rolemap_binding_t),
                           kBindingProc)) {
            tbs_rolemap_acl_free(decoded);
            return 0;
        }
        *acl = decoded;
        return 1;
    }
    }
}

extern "C" bool_t xdr_tbs_acl_permission_set_t(XDR *xdrs, tbs_acl_permission_set_t *set) {
    // The permission set travels as a single unsigned word.
    return xdr_u_int(xdrs, set);
}
