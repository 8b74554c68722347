// View tags registered with the file-system driver, their exports, and the process's current
// view.
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_pname.h"
#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "viewclilib/view_msg.h"
#include "xdrlib/locd.h"

namespace {

// Registers, unregisters and exports view tags with the file-system driver and sets the process's
// current view. register_tag checks arguments, sets up logon credentials for a hetero server, and
// fills a tag record whose string buffers point at the caller's strings and at a caller-owned
// object-storage buffer. It then hands the record to register_at, which tries each address until
// one call is delivered. Tag requests go through send, which reports a driver no-such-file as
// not-found. The string buffers carry pointer, length and length plus one, so each string must
// stay alive until the driver call returns.
vvfs_strbuf_t argument(const char *text) {
    if (text == nullptr) return vvfs_strbuf_t{};
    const auto length = static_cast<uint32_t>(std::strlen(text));
    return vvfs_strbuf_t{const_cast<char *>(text), length, length + 1};
}

// A driver answer 1052 (no such tag) becomes 1002.
tbs_status_t tag_status(tbs_status_t status) { return status == TBS_ST_NO_SUCH_FILE ? TBS_ST_NOT_FOUND : status; }

tbs_status_t send(int operation, unsigned int flags, void *record, size_t size) {
    // No pathname and a non-silent root open; a delivery failure takes precedence over the
    // driver's status.
    return tag_status(view_mfs::call_driver(operation, flags, nullptr, record, size, false).result());
}

// Option 1 gives the option flag; every other value gives 0.
unsigned int option_flag(int option) { return option == 1 ? VIEW_MFS_OPTION : 0u; }

// The IPv4-mapped IPv6 form of an IPv4 address, same port.
ks_sockaddr_storage_t mapped(const ks_sockaddr_storage_t &ipv4) {
    ks_sockaddr_storage_t out{};
    out.in6.sin6_family = AF_INET6;
    out.in6.sin6_port = ipv4.in.sin_port;
    // Bytes 0 to 9 stay zero from the initialization, bytes 10 and 11 become 0xff and the four
    // IPv4 bytes follow, giving the ::ffff:a.b.c.d form.
    out.in6.sin6_addr.s6_addr[10] = 0xff;
    out.in6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&out.in6.sin6_addr.s6_addr[12], &ipv4.in.sin_addr, 4);
    return out;
}

// Sends the tag record at each address in turn until a call is delivered.
template <class Record>
tbs_status_t register_at(Record &record, int operation, unsigned int flags, const view_mfs_addr_list_t &addrs) {
    // Stays a failure if no address leads to a delivered call; register_tag returns before count
    // could be 0.
    tbs_status_t result = TBS_ST_FAILED;
    for (uint32_t i = 0; i < addrs.count; ++i) {
        const ks_sockaddr_storage_t &addr = addrs.addrs[i];
        if (addr.sa.sa_family == AF_INET) {
            // An IPv4 address is first tried in its mapped IPv6 form; a delivered call ends the
            // loop with the driver's status.
            record.addr = mapped(addr);
            const view_mfs::DriverCall call =
                view_mfs::call_driver(operation, flags, nullptr, &record, sizeof record, false);
            if (call.delivery == TBS_ST_OK) return call.status;
        }
        // Any family other than IPv4 or IPv6 stops the whole loop with a failure, whatever
        // addresses follow.
        if (addr.sa.sa_family != AF_INET && addr.sa.sa_family != AF_INET6) return TBS_ST_FAILED;
        // The address is then sent as given, which for IPv4 is a second try in its own form.
        sysutl_copy_sockaddr(&record.addr, &addr);
        const view_mfs::DriverCall call =
            view_mfs::call_driver(operation, flags, nullptr, &record, sizeof record, false);
        if (call.delivery == TBS_ST_OK) return call.status;
        // An undelivered call is remembered and the next address tried.
        result = call.delivery;
    }
    return result;
}

// An empty or absent address list returns 0 without registering anything, before the other
// pointers are checked. objstg belongs to the caller so the object-storage form outlives the sends
// that point at it.
template <class Record>
tbs_status_t register_tag(Record &record, int operation, const char *tag, const char *stg_pname, const char *host,
                          const char *host_pname, const tbs_uuid_t *view_uuid, const view_mfs_addr_list_t *addrs,
                          int option, char (&objstg)[FILEUTL_MAX_PNAME]) {
    if (addrs == nullptr || addrs->count == 0) return TBS_ST_OK;
    if (tag == nullptr || stg_pname == nullptr || host == nullptr || host_pname == nullptr || view_uuid == nullptr ||
        addrs->addrs == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    const int hetero = locd_is_hetero_server(host);
    // A negative answer is a status with its sign flipped.
    if (hetero < 0) return static_cast<tbs_status_t>(-hetero);
    if (hetero != 0) {
        // For a hetero server the process's logon credentials and then all those for the host are
        // registered first; either failure stops the registration.
        if (const tbs_status_t status = view_vvfs_register_logon_credentials(0); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = view_vvfs_register_all_logon_credentials(host); status != TBS_ST_OK) {
            return status;
        }
    } else {
        // Otherwise the record is flagged as not hetero.
        record.flags |= VVFS_TAG_NOT_HETERO;
    }
    if (const tbs_status_t status = fileutl_absobjpn(stg_pname, sizeof objstg, objstg); status != TBS_ST_OK) {
        // A fileutl failure that stands for a system error is reported as the status of errno.
        return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(errno) : status;
    }
    record.tag = argument(tag);
    record.stg = argument(stg_pname);
    record.objstg = argument(objstg);
    record.host = argument(host);
    record.host_pname = argument(host_pname);
    record.view_uuid = *view_uuid;
    return register_at(record, operation, option_flag(option), *addrs);
}

// Sets or removes HELVANE_ROOT; the installed string stays referenced by the environment.
void set_root_variable(const char *root) {
    if (root == nullptr) {
        unsetenv("HELVANE_ROOT");
        return;
    }
    setenv("HELVANE_ROOT", root, 1);
}

}  // namespace

extern "C" {

tbs_status_t view_mfs_register_tag(const char *tag, const char *stg_pname, const char *host, const char *host_pname,
                                   const tbs_uuid_t *view_uuid, const view_mfs_addr_list_t *addrs, int option) {
    vvfs_tag_req_t record{};
    char objstg[FILEUTL_MAX_PNAME];
    return register_tag(record, VVFS_OP_REGISTER_TAG, tag, stg_pname, host, host_pname, view_uuid, addrs, option,
                        objstg);
}

tbs_status_t view_mfs_register_tag_ex(const char *tag, const char *stg_pname, const char *host,
                                      const char *host_pname, const char *extra_pname, const tbs_uuid_t *view_uuid,
                                      const view_mfs_addr_list_t *addrs, int option) {
    // Without an extra pathname this is the plain registration with its own record type.
    if (extra_pname == nullptr) {
        return view_mfs_register_tag(tag, stg_pname, host, host_pname, view_uuid, addrs, option);
    }
    vvfs_tag_ex_req_t record{};
    char extra_object[FILEUTL_MAX_PNAME];
    // The extra pathname is converted before register_tag checks its arguments, so a bad extra
    // pathname fails first.
    if (const tbs_status_t status = fileutl_absobjpn(extra_pname, sizeof extra_object, extra_object);
        status != TBS_ST_OK) {
        return status == FILEUTL_ERRNO_FAILURE ? tbs_errno2status(errno) : status;
    }
    record.extra_objpname = argument(extra_object);
    char objstg[FILEUTL_MAX_PNAME];
    return register_tag(record, VVFS_OP_REGISTER_TAG_EX, tag, stg_pname, host, host_pname, view_uuid, addrs, option,
                        objstg);
}

tbs_status_t view_mfs_unregister_tag(const char *tag, int option) {
    if (tag == nullptr) return TBS_ST_INVALID_ARG;
    vvfs_strbuf_t record = argument(tag);
    return send(VVFS_OP_UNREGISTER_TAG, option_flag(option), &record, sizeof record);
}

// Every tag is unregistered with an empty record.
tbs_status_t view_mfs_unregister_alltags(void) { return send(VVFS_OP_UNREGISTER_ALLTAGS, 0, nullptr, 0); }

tbs_status_t view_mfs_export_tag(const char *tag, int export_id, int option) {
    if (tag == nullptr) return TBS_ST_INVALID_ARG;
    // The export id travels with the tag in one record.
    vvfs_tag_export_req_t record{argument(tag), export_id};
    return send(VVFS_OP_EXPORT_TAG, option_flag(option), &record, sizeof record);
}

tbs_status_t view_mfs_unexport_tag(const char *tag, int option) {
    if (tag == nullptr) return TBS_ST_INVALID_ARG;
    vvfs_strbuf_t record = argument(tag);
    return send(VVFS_OP_UNEXPORT_TAG, option_flag(option), &record, sizeof record);
}

tbs_status_t view_mfs_get_tag_exportid(const char *tag, int option, int *export_id) {
    if (tag == nullptr || export_id == nullptr) return TBS_ST_INVALID_ARG;
    // -1 is preset; if the driver leaves it there the call reports not-found, and *export_id is
    // written only on success.
    vvfs_tag_export_req_t record{argument(tag), -1};
    const tbs_status_t status = send(VVFS_OP_TAG_EXPORTID, option_flag(option), &record, sizeof record);
    if (status != TBS_ST_OK) return status;
    if (record.export_id == -1) return TBS_ST_NOT_FOUND;
    *export_id = record.export_id;
    return TBS_ST_OK;
}

tbs_status_t view_mfs_set_current_view(const char *tag) {
    // A null tag sends a zeroed buffer.
    vvfs_strbuf_t record = argument(tag);
    return send(VVFS_OP_SET_CURRENT_VIEW, 0, &record, sizeof record);
}

tbs_status_t view_set_current_view(const char *tag) {
    char root[FILEUTL_MAX_PNAME];
    // A non-null tag must resolve to a view root before the driver is asked; a null tag skips
    // this.
    if (tag != nullptr && tbs_view_root(root, sizeof root, tag) != TBS_ST_OK) return TBS_ST_FAILED;
    const tbs_status_t status = view_mfs_set_current_view(tag);
    if (status != TBS_ST_OK) {
        if (tag != nullptr) {
            // The message names the tag when one was given, else the unset message is printed; the
            // status is returned either way.
            imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), VIEW_MSG_SET_VIEW_FAILED, tag, tbs_strerror(status));
        } else {
            imsg_print(IMSG_ERROR, _view_view_msg_table_adr(), VIEW_MSG_UNSET_VIEW_FAILED, tbs_strerror(status));
        }
        return status;
    }
    // Only after the driver accepted the change is the root variable set to the view root, or
    // removed for a null tag.
    set_root_variable(tag != nullptr ? root : nullptr);
    return TBS_ST_OK;
}

// Same as view_set_current_view; no directory change is made here.
tbs_status_t view_set_current_view_chdir(const char *tag) { return view_set_current_view(tag); }

}  // extern "C"
