// The client checkout of one element in one view: selection, -mkbranch rounds, triggers, the
// inner checkout, the change set and the file the view shows for the checkout.
#include "vobstorlib/vob_utl_ckout.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "vob_utl_ckout_internal.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "utl_vocab.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_pfl_activity_cset.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_utl_merge.h"
#include "vobstorlib/vob_xfer.h"

namespace vob_utl_ckout {

using namespace vob_utl_engine;

// Module identity that vob_read::invalid_arg reports when vob_utl_checkout_pvt rejects its
// arguments.
constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_check_w"};

// Checkout option bits.
constexpr uint32_t kUnreserved = 0x1;
// Skips both the warning that the new checkout's predecessor differs from the selected version and
// the final check that the view now selects the checkout.
constexpr uint32_t kNoCompare = 0x4;
// Passed to the view work as no_data: no file is written, and in a snapshot view the loaded file
// at the element's own path is removed.
constexpr uint32_t kNoData = 0x8;
// Suppresses texts 194 and 751 after each branch that a -mkbranch round creates.
constexpr uint32_t kNoBranchMessage = 0x10;
// Set by vob_utl_checkout_pvt when no version is given; with kAsGiven it skips every -mkbranch
// round.
constexpr uint32_t kLatestOnBranch = 0x20;
constexpr uint32_t kAsGiven = 0x40;
// The file at pname is renamed to a unique ".hijacked" name before the checkout, then merged or
// renamed back by the view work.
constexpr uint32_t kKeepHijacked = 0x80;
// Forwarded to branch_checkout as its nonmastered flag.
constexpr uint32_t kNonmastered = 0x200;
// Honoured only at feature level kFeatureLevelExplicitMaster or above; passed to branch creation
// and adds text 751.
constexpr uint32_t kExplicitMaster = 0x400;
// Preserves the data version's mtime on the checkout file and is forwarded to branch creation.
constexpr uint32_t kPreserveTime = 0x800;
// Becomes the request-master argument of branch creation only outside process views and at feature
// level kFeatureLevelRequestMaster or above.
constexpr uint32_t kRequestMaster = 0x4000;

// Rule state bits of a view lookup.
constexpr unsigned kStateNoCheckout = 0x40;
// Set while the view's rule still asks for a branch; create_branches repeats its rounds until a
// lookup clears it.
constexpr unsigned kStateMkbranch = 0x80;
// Lets a checkout go on after a -mkbranch round even though kStateNoCheckout is set.
constexpr unsigned kStateHijackChanged = 0x40000;
// Picks text 773 over 77 when the rule forbids a checkout, and for rule-chosen selections decides
// whether the checkout counts for the process layer.
constexpr unsigned kStateProcessRule = 0x80000;

// Operation code given to each cache invalidation and to the element-operation check.
constexpr vob_op_t kOpCheckout = 10;
// Minimum VOB feature level at which kExplicitMaster is honoured.
constexpr int kFeatureLevelExplicitMaster = 2;
// Minimum VOB feature level at which kRequestMaster is honoured.
constexpr int kFeatureLevelRequestMaster = 9;
// A failed copy that allows no second copy.
constexpr tbs_status_t kStatusNoFallback = static_cast<tbs_status_t>(1078);

// "vob/utl" texts.
constexpr int kMsgSaved = 76;
// Each value is a text number in the table catalog() returns; the arguments at each imsg_print
// call fill that text.
constexpr int kMsgRuleForbids = 77;
constexpr int kMsgNoBranch = 78;
constexpr int kMsgMkbranchFailed = 79;
constexpr int kMsgCopyFailed = 81;
constexpr int kMsgCopiedAside = 134;
constexpr int kMsgAlreadyOut = 135;
constexpr int kMsgOtherVersion = 145;
constexpr int kMsgNotSelected = 146;
constexpr int kMsgBranchCreated = 194;
constexpr int kMsgCleartextOutside = 295;
constexpr int kMsgCopiedPred = 307;
constexpr int kMsgWinkedPred = 308;
constexpr int kMsgRemoveFailed = 665;
constexpr int kMsgMerged = 693;
constexpr int kMsgMergeFailed = 694;
constexpr int kMsgHijackSaved = 695;
constexpr int kMsgCheckoutSaved = 696;
constexpr int kMsgExplicitMaster = 751;
constexpr int kMsgProcessRuleForbids = 773;
constexpr int kMsgNonProcess = 777;
constexpr int kMsgCsetFailed = 979;

// Message table behind every text printed in this code.
const imsg_msg_table_t *catalog() { return _utl_vob_msg_table_adr(); }

template <class... Args>
void trace(const char *format, Args... args) {
    // Prints only when tracing at level 2 is on for kTag; arguments pass through printf-style, so
    // they must match format.
    if (imsg_should_trace(kTag, 2)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, format, args...);
}

// Answers "?" both for object 0 and for a failed name lookup, so callers can print the result
// unchecked.
std::string object_name(vob_vob_h_t vobh, tbs_dbid_t object) {
    char name[kNameSize] = "";
    if (object == 0 || map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) return "?";
    return name;
}

// fileutl_exists answers nonzero when pname is present.
bool exists(const char *pname) { return fileutl_exists(pname, 0) != 0; }

// A temporary file removed at the end.
struct TempFile {
    // Empty means nothing to remove; cleartext_pname sets it only for a file fetched through the
    // file server.
    std::string pname;
    TempFile() = default;
    // Copying is deleted so exactly one owner removes the file.
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        // Removal failure is ignored: the file is only scratch.
        if (!pname.empty()) (void)fileutl_rm(pname.c_str(), 2);
    }
};

// A cleartext path the view server answers must stay inside the VOB's storage.
bool cleartext_path_safe(const char *rel) {
    // Rejects empty, absolute and separator-led paths before any segment is examined.
    if (rel[0] == '\0' || rel[0] == '/' || rel[0] == '\\' || fileutl_is_abspn(rel) != 0) return false;
    // Walks the path one segment at a time and rejects any segment that is exactly "..": "a/../b"
    // fails, while "a/..b" passes because its second segment has length 3.
    const char *part = rel;
    while (*part != '\0') {
        // Segment length up to the next forward or back slash; doubled separators give empty
        // segments, which pass.
        const size_t length = std::strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        part += length;
        // Steps over the separator unless the path ended.
        if (*part != '\0') ++part;
    }
    return true;
}

// The local path of the cleartext of object in the view (VOB-relative answer joined to the
// storage directory, or fetched through the file server into temp).
tbs_status_t cleartext_pname(struct view_handle *view, vob_vob_h_t vobh, const view_fhandle_t *object,
                             std::string *out, TempFile *temp) {
    // The view entry point is optional; without it no cleartext can be found.
    if (view_cltxt == nullptr) return TBS_ST_NOT_APPLICABLE;
    char rel[kPnameSize] = "";
    unsigned int value = 0;
    int in_vob = 0;
    if (const tbs_status_t status = view_cltxt(view, object, sizeof rel, &value, rel, &in_vob);
        status != TBS_ST_OK) {
        call_failed(IMSG_ERROR, "view_cltxt", status);
        return status;
    }
    // Forces termination in case the view filled the whole buffer.
    rel[sizeof rel - 1] = '\0';
    // Returns TBS_ST_FAILED after text 295 so the caller knows the error is already reported and
    // prints no copy text.
    if (in_vob == 0 || !cleartext_path_safe(rel)) {
        imsg_print(IMSG_ERROR, catalog(), kMsgCleartextOutside);
        return TBS_ST_FAILED;
    }
    int use_server = 0;
    // A failed query counts as no file server, so the storage directory is used.
    if (map_use_hvfs(vobh, &use_server) != TBS_ST_OK) use_server = 0;
    // Through the file server the cleartext is fetched into a local file, and temp removes it once
    // the caller's TempFile goes out of scope.
    if (use_server != 0) {
        char local[kPnameSize] = "";
        if (const tbs_status_t status = vob_xfer_recvfile(vobh, rel, sizeof local, local, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        temp->pname = local;
        *out = local;
        return TBS_ST_OK;
    }
    const char *storage = nullptr;
    if (const tbs_status_t status = map_get_stg_pname(vobh, &storage); status != TBS_ST_OK) return status;
    // A null storage directory leaves "/" plus the relative path.
    std::string joined = std::string(storage != nullptr ? storage : "") + "/" + rel;
    char local[kPnameSize] = "";
    // The local translation replaces the joined path only when it succeeds and answers a nonempty
    // path.
    if (fileutl_get_local_path(joined.c_str(), sizeof local, local) == TBS_ST_OK && local[0] != '\0') joined = local;
    *out = joined;
    return TBS_ST_OK;
}

// Removes a partial copy at pname; a failure other than "does not exist" is text 665.
void remove_partial(const char *pname) {
    // A missing file is not an error; any other failure gets text 665 with the system error text.
    if (fileutl_rm(pname, 2) != 0 && errno != ENOENT) {
        imsg_print(IMSG_WARNING, catalog(), kMsgRemoveFailed, pname, std::strerror(errno));
    }
}

// fileutl_cp's answer as a status.
tbs_status_t copy_file(const char *from, const char *to) {
    // Cleared so that errno_status reflects only the copy's own failure.
    errno = 0;
    // No-clobber: an existing destination comes back as TBS_ST_EXISTS, which callers take to mean
    // the file is not theirs to remove.
    const int result = fileutl_cp(from, to, FILEUTL_CP_NO_CLOBBER);
    if (result == 0) return TBS_ST_OK;
    if (result == TBS_ST_EXISTS) return TBS_ST_EXISTS;
    return errno_status();
}

// The cleartext copied to the first free out_pname ".checkedout" name.
tbs_status_t copy_aside(const char *cleartext, const char *out_pname, std::string *aside) {
    char name[kPnameSize] = "";
    // Picks a free name derived from out_pname with ".checkedout", then copies the cleartext
    // there.
    if (const tbs_status_t status = fileutl_make_unique_pn(out_pname, ".checkedout", 1, sizeof name, name);
        status != TBS_ST_OK) {
        return status == TBS_ST_OK ? TBS_ST_FAILED : (status == FILEUTL_ERRNO_FAILURE ? errno_status() : status);
    }
    const tbs_status_t status = copy_file(cleartext, name);
    if (status != TBS_ST_OK) {
        // On TBS_ST_EXISTS the name was taken after it was chosen, so the file there is left
        // alone.
        if (status != TBS_ST_EXISTS) remove_partial(name);
        return status;
    }
    *aside = name;
    return TBS_ST_OK;
}

// Winks the data version into out_pname; 1002/1068 (and no view to ask) answer fallback.
tbs_status_t wink_in(struct view_handle *view, vob_vob_h_t vobh, tbs_dbid_t data_version, const char *out_pname,
                     const char *view_tag, bool *fallback) {
    *fallback = false;
    // Without any of the three view entry points the caller copies instead of winking in.
    if (view_get_xstat == nullptr || view_get_fhandle == nullptr || view_wink_in == nullptr) {
        *fallback = true;
        return TBS_ST_OK;
    }
    char directory[kPnameSize];
    char leaf[kNameSize];
    if (const tbs_status_t status = mfs_strip_leaf(out_pname, sizeof directory, directory, sizeof leaf, leaf);
        status != TBS_ST_OK) {
        return status;
    }
    // A bare leaf name lies in the current directory.
    if (directory[0] == '\0') std::strcpy(directory, ".");
    view_vstat_t vstat{};
    tbs_uuid_t dir_view{};
    if (const tbs_status_t status = view_get_xstat(directory, 0, &vstat, nullptr, &dir_view, nullptr, nullptr);
        status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, directory, status);
        return status;
    }
    // A directory outside any view cannot take a wink-in, so the caller copies.
    if (tbs_uuid_eq(&dir_view, &TBS_UUID_NULL) != 0) {
        *fallback = true;
        return TBS_ST_OK;
    }
    ViewPtr other;
    struct view_handle *target = view;
    // Without view_get_uuid the own uuid stays zero, so any directory view counts as another view.
    const tbs_uuid_t own = view_get_uuid != nullptr ? view_get_uuid(view) : tbs_uuid_t{};
    // When the directory belongs to another view, that view is opened through its storage and host
    // details and the wink-in goes to it; other holds that handle for the rest of the call.
    if (tbs_uuid_eq(&own, &dir_view) == 0 && view_get_view_info != nullptr && view_get_handle_config != nullptr) {
        char tag[kNameSize] = "";
        char stg[kPnameSize] = "";
        char host[kNameSize] = "";
        char host_path[kPnameSize] = "";
        tbs_uuid_t found{};
        tbs_status_t status = view_get_view_info(directory, 0, tag, sizeof tag, stg, sizeof stg, host, sizeof host,
                                                 host_path, sizeof host_path, &found);
        struct view_handle *opened = nullptr;
        if (status == TBS_ST_OK) status = view_get_handle_config(stg, host, host_path, &found, 0, &opened);
        if (status != TBS_ST_OK) {
            view_failed(IMSG_ERROR, directory, status);
            return status;
        }
        other.reset(opened);
        target = opened;
    }
    view_fhandle_t dir_fhandle{};
    if (const tbs_status_t status = view_get_fhandle(directory, 0, &dir_fhandle); status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, directory, status);
        return status;
    }
    tbs_oid_t oid{};
    if (const tbs_status_t status = map_obj_get_oid(vobh, data_version, &oid); status != TBS_ST_OK) return status;
    const tbs_status_t status = view_wink_in(target, &dir_fhandle, leaf, &oid);
    // These two answers mean the view cannot wink the version in, so the caller falls back to a
    // copy rather than failing.
    if (status == TBS_ST_NOT_FOUND || status == TBS_ST_1068) {
        *fallback = true;
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, out_pname, status);
        return status;
    }
    tbs_uuid_t replica{};
    (void)obj_inval_oid_name_oid(&replica, &vstat.obj_oid, leaf, view_tag, 0, 1);
    return TBS_ST_OK;
}

}  // namespace vob_utl_ckout

// Makes the checkout file writable from the stored mode and, when asked, sets both access and
// modification times to the stored mtime; failures only warn and the answer is always TBS_ST_OK.
extern "C" tbs_status_t vob_utl_set_ckout_file_mode(const char *pname, const tbs_fstat_db_t *fstat,
                                                    int preserve_time) {
    using namespace vob_utl_ckout;
    // Null input is a no-op, not an error.
    if (pname == nullptr || fstat == nullptr) return TBS_ST_OK;
    if (chmod(pname, tbs_fmode_t_to_mode_t(tbs_fmode_make_writable(fstat->mode))) != 0) {
        call_failed(IMSG_WARNING, "chmod", errno_status());
    }
    if (preserve_time != 0) {
        const struct timeval times[2] = {fstat->mtime, fstat->mtime};
        if (utimes(pname, times) != 0) call_failed(IMSG_WARNING, "utimes", errno_status());
    }
    return TBS_ST_OK;
}

// Keeps a private file at pname by renaming it (copy 0) or copying it to a unique ".keep" name,
// then names both paths in text 76.
extern "C" tbs_status_t vob_utl_keep_private_file(const char *pname, int copy) {
    using namespace vob_utl_ckout;
    // A missing file needs nothing kept.
    if (pname == nullptr || !exists(pname)) return TBS_ST_OK;
    char saved[kPnameSize] = "";
    tbs_status_t status = TBS_ST_OK;
    if (copy == 0) {
        // Cleared so a FILEUTL_ERRNO_FAILURE answer can be mapped from errno below.
        errno = 0;
        status = fileutl_rename_unique(pname, ".keep", sizeof saved, saved);
    } else {
        status = fileutl_make_unique_pn(pname, ".keep", 1, sizeof saved, saved);
        if (status == TBS_ST_OK) status = copy_file(pname, saved);
    }
    if (status != TBS_ST_OK) {
        if (status == FILEUTL_ERRNO_FAILURE) status = errno_status();
        call_failed(IMSG_WARNING, "rename", status);
        return status;
    }
    imsg_print(IMSG_PLAIN, catalog(), kMsgSaved, pname, saved);
    return TBS_ST_OK;
}

namespace vob_utl_ckout {

// The checkout copy and the hijacked file merged into out_pname, base the loaded version.
tbs_status_t merge_hijacked(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t ckout_ver, tbs_dbid_t merge_base,
                            const char *out_pname, const std::string &checkout_copy, const char *hijacked_pname,
                            const char *view_tag, const tbs_fstat_db_t &fstat) {
    // The element's type is handed to the merge to choose how to merge.
    tbs_dbid_t eltype = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, element, &eltype); status != TBS_ST_OK) return status;
    std::string base;
    // A merge base is used only when one is given and the view can turn the extended name into a
    // path, e.g. out_pname "@@" and the base's id string; otherwise the merge runs without a base.
    if (merge_base != 0) {
        char version_pname[kPnameSize] = "";
        if (view_get_vwextpn_from_vobextpn != nullptr) {
            const std::string id = std::string(out_pname) + "@@" + idstr(vobh, merge_base);
            if (view_get_vwextpn_from_vobextpn(id.c_str(), version_pname) == TBS_ST_OK) base = version_pname;
        }
    }
    // Two contributors: the checkout copy tagged with the checkout version, and the hijacked file
    // with dbid 0.
    const char *contributors[2] = {checkout_copy.c_str(), hijacked_pname};
    const tbs_dbid_t contributor_dbids[2] = {ckout_ver, 0};
    int incomplete = 0;
    const tbs_status_t status =
        vob_utl_merge(vobh, eltype, ks_force_gui() != 0 ? 1 : 0, base.empty() ? nullptr : base.c_str(), merge_base,
                      out_pname, 0, nullptr, 0, 0, 0, 2, contributors, contributor_dbids, view_tag, &incomplete);
    // An incomplete merge counts as failed; only a full merge gets text 693 and the writable mode
    // on the checkout copy.
    if (status == TBS_ST_OK && incomplete == 0) {
        imsg_print(IMSG_PLAIN, catalog(), kMsgMerged, out_pname);
        vob_utl_set_ckout_file_mode(checkout_copy.c_str(), &fstat, 0);
    } else {
        imsg_print(IMSG_WARNING, catalog(), kMsgMergeFailed);
    }
    // Both saved files are named whatever the merge did, and the merge outcome never fails the
    // checkout.
    imsg_print(IMSG_PLAIN, catalog(), kMsgHijackSaved, hijacked_pname);
    imsg_print(IMSG_PLAIN, catalog(), kMsgCheckoutSaved, checkout_copy.c_str());
    return TBS_ST_OK;
}

}  // namespace vob_utl_ckout

// Puts the checkout's data at out_pname: it sets private files aside, skips work the file already
// holds, winks a derived version in or copies the cleartext, merges a changed hijacked file, and
// reports which data version it used.
extern "C" tbs_status_t vob_utl_checkout_view_work(const char *pname, struct view_handle *view, vob_vob_h_t vobh,
                                                   tbs_dbid_t ckout_ver, tbs_dbid_t element, int no_data,
                                                   int preserve_time, const char *view_tag,
                                                   const tbs_uuid_t *view_uuid, const struct view_fhandle *fhandle,
                                                   const char *out_pname, const char *hijacked_pname, int snapshot,
                                                   int hijacked, int hijack_differs, tbs_dbid_t merge_base,
                                                   tbs_dbid_t loaded_version, tbs_dbid_t *data_version,
                                                   int *winked_in) {
    using namespace vob_utl_ckout;
    (void)view_uuid;
    (void)fhandle;
    // Outputs are cleared first so every early return reports no data and no wink-in.
    if (data_version != nullptr) *data_version = 0;
    if (winked_in != nullptr) *winked_in = 0;
    if (out_pname == nullptr) return TBS_ST_OK;
    // True when the file goes to the element's own path rather than elsewhere.
    const bool own_path = pname != nullptr && std::strcmp(pname, out_pname) == 0;
    tbs_status_t keep_status = TBS_ST_OK;
    // In a dynamic view, or for a hijacked snapshot file, whatever sits at the path is renamed to
    // a ".keep" name before new data arrives.
    if (own_path && (snapshot == 0 || hijacked != 0)) {
        keep_status = vob_utl_keep_private_file(out_pname, 0);
    }
    if (no_data != 0) {
        // With no data, a snapshot's loaded file is removed only when keeping succeeded, so
        // nothing unsaved is lost.
        if (snapshot != 0 && own_path && keep_status == TBS_ST_OK && exists(out_pname)) {
            (void)fileutl_rm(out_pname, 2);
        }
        return TBS_ST_OK;
    }
    tbs_dbid_t data_ver = 0;
    tbs_dbid_t container = 0;
    if (const tbs_status_t status = ver_get_data_pred_ver(vobh, ckout_ver, &data_ver, &container);
        status != TBS_ST_OK) {
        // No data predecessor is not an error: there is simply nothing to write.
        return status == TBS_ST_NOT_FOUND ? TBS_ST_OK : status;
    }
    if (data_ver == 0) return TBS_ST_OK;
    tbs_oid_t data_oid{};
    vob_mtype_t data_kind = VOB_MTYPE_NONE;
    tbs_dbid_t unused_element = 0;
    tbs_fstat_db_t fstat{};
    int checked_out = 0;
    if (const tbs_status_t status = obj_get_view_info(vobh, data_ver, 0, 0, 0, &data_oid, &data_kind,
                                                      &unused_element, &fstat, &checked_out);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t pred = 0;
    (void)ver_get_pred_ver(vobh, ckout_ver, &pred);
    // Merging is needed only when the hijacked file differs from the loaded version.
    const bool merge = hijacked_pname != nullptr && hijack_differs != 0;
    // An unchanged hijacked file is simply renamed back; if that fails, text 76 names where it
    // stays and the call still succeeds.
    if (hijacked_pname != nullptr && !merge) {
        if (fileutl_rename(hijacked_pname, out_pname) != 0) {
            call_failed(IMSG_WARNING, "rename", errno_status());
            imsg_print(IMSG_NOTE, catalog(), kMsgSaved, out_pname, hijacked_pname);
            return TBS_ST_OK;
        }
        return vob_utl_set_ckout_file_mode(out_pname, &fstat, preserve_time);
    }
    // A snapshot file that already holds this or an equivalent version only needs its mode and
    // time.
    if (snapshot != 0 && own_path && hijacked == 0 && exists(out_pname) &&
        (data_ver == loaded_version || vob_utl_versions_equivalent(vobh, data_ver, loaded_version) != 0)) {
        return vob_utl_set_ckout_file_mode(out_pname, &fstat, preserve_time);
    }
    bool winked = false;
    // Wink-in is tried only in dynamic views and only for derived-object versions; a fallback
    // answer means copy.
    if (snapshot == 0 && data_kind == VOB_MTYPE_DO_VERSION) {
        bool fallback = false;
        if (const tbs_status_t status = wink_in(view, vobh, data_ver, out_pname, view_tag, &fallback);
            status != TBS_ST_OK) {
            return status;
        }
        winked = !fallback;
    }
    // Declared here so a fetched cleartext lives through the copy and merge below.
    TempFile temp;
    if (!winked) {
        std::string cleartext;
        if (view_find_oid == nullptr || view_replica_root == nullptr) return TBS_ST_NOT_APPLICABLE;
        view_fhandle_t root{};
        view_fhandle_t object{};
        view_vstat_t vstat{};
        int root_flag = 0;
        struct timeval root_time {};
        // The VOB replica's root in the view, then the data version's oid found from it, gives the
        // handle whose cleartext is asked for.
        if (const tbs_status_t status =
                view_replica_root(view, &vobh->vob_oid, &vobh->replica_oid, vobh->host, vobh->global_stg_pname,
                                  vobh->global_stg_pname, 0, &root, &vstat, &root_flag, &root_time);
            status != TBS_ST_OK) {
            call_failed(IMSG_ERROR, "view_replica_root", status);
            return status;
        }
        if (const tbs_status_t status = view_find_oid(view, &root, &data_oid, &object, &vstat);
            status != TBS_ST_OK) {
            call_failed(IMSG_ERROR, "view_find_oid", status);
            return status;
        }
        if (const tbs_status_t status = cleartext_pname(view, vobh, &object, &cleartext, &temp);
            status != TBS_ST_OK) {
            // TBS_ST_FAILED was already reported as text 295.
            if (status != TBS_ST_FAILED) {
                imsg_print(IMSG_ERROR, catalog(), kMsgCopyFailed, out_pname, tbs_strerror(status));
            }
            return status;
        }
        // Because the copy never overwrites, a stale snapshot file is removed first; when none
        // exists, the parent directories are made so the copy has somewhere to go.
        if (snapshot != 0 && own_path && hijacked == 0) {
            if (exists(out_pname)) {
                (void)fileutl_rm(out_pname, 2);
            } else {
                char directory[kPnameSize];
                char leaf[kNameSize];
                if (mfs_strip_leaf(out_pname, sizeof directory, directory, sizeof leaf, leaf) == TBS_ST_OK &&
                    directory[0] != '\0') {
                    (void)fileutl_mkpath(directory, 0777);
                }
            }
        }
        std::string copy_pname = out_pname;
        // Starts as TBS_ST_EXISTS so that a merge skips the direct copy and goes straight to the
        // aside copy, leaving out_pname for the merge result.
        tbs_status_t copy_status = TBS_ST_EXISTS;
        if (!merge) {
            copy_status = copy_file(cleartext.c_str(), out_pname);
            if (copy_status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, catalog(), kMsgCopyFailed, out_pname, tbs_strerror(copy_status));
                if (copy_status != TBS_ST_EXISTS) remove_partial(out_pname);
                // This status ends the call without a second copy.
                if (copy_status == kStatusNoFallback) return copy_status;
            }
        }
        // A failed direct copy, or any merge, copies the cleartext to a ".checkedout" name
        // instead.
        if (copy_status != TBS_ST_OK) {
            std::string aside;
            const tbs_status_t aside_status = copy_aside(cleartext.c_str(), out_pname, &aside);
            if (aside_status != TBS_ST_OK) {
                if (merge) imsg_print(IMSG_ERROR, catalog(), kMsgCopyFailed, out_pname, tbs_strerror(aside_status));
                // A merge reports the aside failure; a plain checkout reports the first copy's
                // failure, since that one is already printed.
                return merge ? aside_status : copy_status;
            }
            copy_pname = aside;
            if (!merge) imsg_print(IMSG_WARNING, catalog(), kMsgCopiedAside, aside.c_str());
        }
        // Set only after a copy succeeded somewhere.
        if (data_version != nullptr) *data_version = data_ver;
        if (merge) {
            (void)merge_hijacked(vobh, element, ckout_ver, merge_base, out_pname, copy_pname, hijacked_pname,
                                 view_tag, fstat);
        } else {
            // The stored time is kept only in dynamic views; snapshot copies keep the copy's own
            // time.
            vob_utl_set_ckout_file_mode(copy_pname.c_str(), &fstat, snapshot == 0 ? preserve_time : 0);
        }
    } else {
        if (data_version != nullptr) *data_version = data_ver;
        if (winked_in != nullptr) *winked_in = 1;
    }
    // Warns when the data came from a version other than the checkout's predecessor, with text 308
    // after a wink-in and 307 after a copy.
    if (data_ver != pred) {
        imsg_print(IMSG_WARNING, catalog(), winked ? kMsgWinkedPred : kMsgCopiedPred, idstr(vobh, data_ver).c_str(),
                   idstr(vobh, pred).c_str());
    }
    return TBS_ST_OK;
}

namespace vob_utl_ckout {

// The view's current activity (none: 0) with the right to change it.
tbs_status_t view_activity(struct view_handle *view, vob_vob_h_t *act_vobh, tbs_dbid_t *activity) {
    *act_vobh = nullptr;
    *activity = 0;
    // No activity, whether not found or answered as 0, is not an error and leaves both outputs
    // cleared.
    const tbs_status_t status = utl_view_get_activity(view, STG_AREA_HEAP, act_vobh, activity);
    if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && *activity == 0)) {
        *act_vobh = nullptr;
        *activity = 0;
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    // An activity found must be one the caller may change; the access check's status is returned.
    return acc_check_modactivity(*act_vobh, *activity);
}

// The name of object's master replica, "?" when unreadable.
std::string master_name(vob_vob_h_t vobh, tbs_dbid_t object) {
    tbs_dbid_t master = 0;
    // Unreadable master answers "?", like object_name.
    if (obj_get_master(vobh, object, 0, &master) != TBS_ST_OK) return "?";
    return object_name(vobh, master);
}

// A hijacked file set aside for the checkout; put back when the checkout fails and the path
// is free, else named (text 76).
class HijackedFile {
public:
    // pname is not copied; it must outlive the object.
    explicit HijackedFile(const char *pname) : pname_(pname) {}
    HijackedFile(const HijackedFile &) = delete;
    HijackedFile &operator=(const HijackedFile &) = delete;
    // Restores only when something was saved and the checkout failed; failed_ starts true, so a
    // checkout that never reaches finish also restores; if the path is taken or the rename fails,
    // text 76 says where the file stays.
    ~HijackedFile() {
        if (saved_.empty() || !failed_) return;
        if (exists(pname_) || fileutl_rename(saved_.c_str(), pname_) != 0) {
            imsg_print(IMSG_WARNING, catalog(), kMsgSaved, pname_, saved_.c_str());
        }
    }
    tbs_status_t save() {
        char saved[kPnameSize] = "";
        errno = 0;
        // Renames the hijacked file to a unique ".hijacked" name so the checkout can write the
        // path.
        tbs_status_t status = fileutl_rename_unique(pname_, ".hijacked", sizeof saved, saved);
        if (status == FILEUTL_ERRNO_FAILURE) status = errno_status();
        if (status != TBS_ST_OK) {
            call_failed(IMSG_ERROR, "fileutl_rename_unique", status);
            return status;
        }
        saved_ = saved;
        return TBS_ST_OK;
    }
    // Null tells the view work that no hijacked file was set aside.
    const char *saved() const { return saved_.empty() ? nullptr : saved_.c_str(); }
    // Records the outcome for the destructor and passes the status through unchanged.
    tbs_status_t finish(tbs_status_t status) {
        failed_ = status != TBS_ST_OK;
        return status;
    }

private:
    const char *pname_;
    std::string saved_;
    bool failed_ = true;
};

// Filled by vob_utl_checkout_select_ver and updated by each -mkbranch round; the view work reads
// its snapshot and hijack fields.
struct Selection {
    tbs_dbid_t selected = 0;  // the version the view selects
    tbs_dbid_t version = 0;   // to check out (0: the latest)
    tbs_dbid_t branch = 0;
    view_fhandle_t fhandle{};
    // kState bits from the view's lookup.
    unsigned int state = 0;
    // Nonzero when the version came from the view's rule; set after every -mkbranch round.
    int by_rule = 0;
    // Branch type the rule asks for in a -mkbranch round.
    char mkbranch[kNameSize] = "";
    int snapshot = 0;
    int loaded = 0;
    int hijacked = 0;
    int hijack_differs = 0;
    tbs_dbid_t loaded_version = 0;
    // Base version handed to the hijack merge.
    tbs_dbid_t merge_base = 0;
};

// The view's lookup of leaf in directory after a branch was made.
tbs_status_t lookup_again(struct view_handle *view, vob_vob_h_t vobh, const char *pname, const char *directory,
                          const char *leaf, Selection *sel) {
    // Needs both view entry points; without them the new branch cannot be looked up.
    if (view_get_fhandle == nullptr || view_lookup_ext == nullptr) return TBS_ST_NOT_APPLICABLE;
    view_fhandle_t dir_fhandle{};
    if (const tbs_status_t status = view_get_fhandle(directory, 0, &dir_fhandle); status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, directory, status);
        return status;
    }
    view_vstat_t vstat{};
    unsigned int rule = 0;
    tbs_uuid_t branch_uuid{};
    // Cleared so a lookup that writes no branch name leaves no stale name.
    sel->mkbranch[0] = '\0';
    if (const tbs_status_t status = view_lookup_ext(view, &dir_fhandle, leaf, &sel->fhandle, &vstat, &sel->state,
                                                    &rule, &branch_uuid, sizeof sel->mkbranch, sel->mkbranch,
                                                    nullptr, nullptr);
        status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, pname, status);
        return status;
    }
    // Forced termination in case the view filled the buffer.
    sel->mkbranch[sizeof sel->mkbranch - 1] = '\0';
    // The newly selected version as a database id, the starting point of any next round.
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &vstat.obj_oid, &sel->selected); status != TBS_ST_OK) {
        return status;
    }
    trace("checkout: view_lookup_ext selected version %s (rule=%d, state=0x%x)\n", idstr(vobh, sel->selected).c_str(),
          static_cast<int>(rule), sel->state);
    return TBS_ST_OK;
}

// One -mkbranch round after another while the view's rule asks for a branch.
tbs_status_t create_branches(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, struct view_handle *view,
                             const char *view_tag, const vob_event_info_t *event, uint32_t options,
                             int explicit_master, int request_master, const char *directory, const char *leaf,
                             Selection *sel) {
    // Each round branches from the version currently selected, then asks the view again; cascading
    // rules give one round per branch level until the lookup no longer sets kStateMkbranch.
    while ((sel->state & kStateMkbranch) != 0) {
        trace("checkout: creating branch (-mkbranch \"%s\") from_ver=%u\n", sel->mkbranch,
              static_cast<unsigned>(sel->selected));
        tbs_dbid_t brtype = 0;
        tbs_dbid_t created = 0;
        // Copied because lookup_again overwrites sel->mkbranch before the name is printed below.
        const std::string type_name = sel->mkbranch;
        if (const tbs_status_t status =
                vob_elem_create_branch(vobh, element, sel->selected, 0, type_name.c_str(), request_master,
                                       explicit_master, &brtype, view_tag, event,
                                       (options & kPreserveTime) != 0 ? 1 : 0, &created);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), kMsgMkbranchFailed);
            return status;
        }
        trace("  new_branch=%d\n", static_cast<int>(created));
        if ((options & kNoBranchMessage) == 0) {
            imsg_print(IMSG_PLAIN, catalog(), kMsgBranchCreated, type_name.c_str(), pname,
                       idstr(vobh, sel->selected).c_str());
            // Text 751 names the local replica, the branch type and its master, each "?" when
            // unreadable.
            if (explicit_master != 0) {
                tbs_dbid_t local = 0;
                const std::string local_name =
                    map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local) == TBS_ST_OK ? object_name(vobh, local)
                                                                                       : "?";
                imsg_print(IMSG_PLAIN, catalog(), kMsgExplicitMaster, type_name.c_str(), local_name.c_str(),
                           object_name(vobh, brtype).c_str(), master_name(vobh, brtype).c_str());
            }
        }
        // The checkout then goes to the new branch's latest version.
        sel->branch = created;
        sel->version = 0;
        (void)obj_inval_obj(vobh, element, view_tag, kOpCheckout, sel->snapshot != 0 && sel->loaded != 0 ? 0 : 1);
        if (const tbs_status_t status = lookup_again(view, vobh, pname, directory, leaf, sel); status != TBS_ST_OK) {
            return status;
        }
        // After the branch the rule may forbid a checkout, unless the hijack-changed state allows
        // it.
        if ((sel->state & kStateNoCheckout) != 0 && (sel->state & kStateHijackChanged) == 0) {
            imsg_print(IMSG_ERROR, catalog(),
                       (sel->state & kStateProcessRule) != 0 ? kMsgProcessRuleForbids : kMsgRuleForbids, pname);
            return TBS_ST_FAILED;
        }
        sel->by_rule = 1;
    }
    return TBS_ST_OK;
}

// Whether the checkout takes part in the process layer (text 777 when a process view's does not).
tbs_status_t process_checkout(vob_vob_h_t vobh, const char *pname, int process_view,
                              vob_utl_stream_test_t *stream_test, const Selection &sel, bool *counts) {
    *counts = false;
    // Outside a process view the checkout never counts for the process layer.
    if (process_view == 0) return TBS_ST_OK;
    int member = 0;
    // Without a stream test member stays 0, so the checkout does not count.
    if (stream_test != nullptr && stream_test->proc != nullptr) {
        if (const tbs_status_t status = stream_test->proc(stream_test, vobh, sel.branch, &member);
            status != TBS_ST_OK) {
            return status;
        }
    }
    *counts = sel.by_rule != 0 ? (sel.state & kStateProcessRule) != 0 && member != 0 : member != 0;
    if (!*counts) imsg_print(IMSG_WARNING, catalog(), kMsgNonProcess, pname);
    return TBS_ST_OK;
}

// The directory of the element as the view shows it, invalidated for leaf, then the view work.
tbs_status_t view_side(vob_vob_h_t vobh, const char *pname, const char *out_pname, tbs_dbid_t element,
                       tbs_dbid_t ckout, struct view_handle *view, const char *view_tag, const tbs_uuid_t *view_uuid,
                       uint32_t options, const char *directory, const char *leaf, const char *hijacked_pname,
                       const Selection &sel, tbs_dbid_t *data_version, int *winked_in) {
    // Needs the view's stat of the directory to find its object.
    if (view_get_xstat == nullptr) return TBS_ST_NOT_APPLICABLE;
    view_vstat_t vstat{};
    if (const tbs_status_t status = view_get_xstat(directory, 0, &vstat, nullptr, nullptr, nullptr, nullptr);
        status != TBS_ST_OK) {
        view_failed(IMSG_ERROR, directory, status);
        return status;
    }
    tbs_dbid_t dir_object = 0;
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, &vstat.obj_oid, &dir_object); status != TBS_ST_OK) {
        return status;
    }
    (void)obj_inval_name(vobh, dir_object, element, leaf, 0, view_tag, kOpCheckout, 1);
    if (sel.snapshot == 0) (void)access(pname, F_OK);
    // Options turn into the no-data and preserve-time flags; the rest comes from the selection.
    return vob_utl_checkout_view_work(pname, view, vobh, ckout, element, (options & kNoData) != 0 ? 1 : 0,
                                      (options & kPreserveTime) != 0 ? 1 : 0, view_tag, view_uuid, &sel.fhandle,
                                      out_pname, hijacked_pname, sel.snapshot, sel.hijacked, sel.hijack_differs,
                                      sel.merge_base, sel.loaded_version, data_version, winked_in);
}

}  // namespace vob_utl_ckout

// Checks out element on branch in one view: selects the version, runs -mkbranch rounds, runs
// triggers, checks the branch out, adds the change set, writes the view's file and checks the
// final selection.
extern "C" tbs_status_t vob_utl_checkout_pvt(vob_vob_h_t vobh, const char *pname, const char *out_pname,
                                             tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version,
                                             int process_view, struct view_handle *view, const char *view_tag,
                                             const char *view_host, const char *view_stg_path,
                                             const tbs_uuid_t *view_uuid, uint32_t options,
                                             const tbs_dbid_t *merge_from, int merge_count,
                                             const vob_event_info_t *event, vob_utl_co_choice_proc_t choose,
                                             void *choose_context, vob_utl_stream_test_t *stream_test,
                                             vob_op_t parent_op, vob_utl_co_reqmaster_proc_t request_master,
                                             tbs_dbid_t *ckout_ver) {
    using namespace vob_utl_ckout;
    // Level stays 0 for a null vobh, which the argument check below then rejects.
    int level = 0;
    if (vobh != nullptr) {
        if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    }
    const int explicit_master = level >= kFeatureLevelExplicitMaster && (options & kExplicitMaster) != 0 ? 1 : 0;
    // The work runs inside vob_barrier, which returns the lambda's status.
    return vob_barrier("vob_utl_checkout_pvt", vobh, [&]() -> tbs_status_t {
        if (vobh == nullptr || pname == nullptr || element == 0 || view == nullptr || view_tag == nullptr ||
            view_uuid == nullptr || tbs_uuid_eq(view_uuid, &TBS_UUID_NULL) != 0 || ckout_ver == nullptr) {
            return vob_read::invalid_arg(kModule, "vob_utl_checkout_pvt", __LINE__);
        }
        vob_mtype_t mtype = VOB_MTYPE_NONE;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
        // A checkout always needs a branch; text 78 otherwise.
        if (branch == 0) {
            imsg_print(IMSG_ERROR, catalog(), kMsgNoBranch);
            return TBS_ST_FAILED;
        }
        // No version means the latest on the branch, which also skips the -mkbranch rounds.
        if (version == 0) options |= kLatestOnBranch;
        ver_ckout_info_t info{};
        // An existing checkout of the element by this view is text 135; any answer other than not
        // found is returned as is.
        const tbs_status_t out_status = elem_get_ckout(vobh, element, view_uuid, &info);
        if (out_status == TBS_ST_OK) {
            imsg_print(IMSG_ERROR, catalog(), kMsgAlreadyOut, pname, view_tag);
            return TBS_ST_FAILED;
        }
        if (out_status != TBS_ST_NOT_FOUND) return out_status;
        vob_vob_h_t act_vobh = nullptr;
        tbs_dbid_t activity = 0;
        if (const tbs_status_t status = view_activity(view, &act_vobh, &activity); status != TBS_ST_OK) return status;
        Selection sel;
        // Fills the selection and may change options.
        if (const tbs_status_t status = vob_utl_checkout_select_ver(
                view, view_tag, vobh, pname, mtype, element, branch, version, choose, choose_context,
                explicit_master, process_view, &options, request_master, &sel.selected, &sel.version, &sel.branch,
                &sel.fhandle, &sel.state, &sel.by_rule, sizeof sel.mkbranch, sel.mkbranch, &sel.snapshot,
                &sel.loaded, &sel.hijacked, &sel.hijack_differs, &sel.loaded_version, &sel.merge_base);
            status != TBS_ST_OK) {
            return status;
        }
        // Declared before the inner work so its destructor sees the status recorded by finish.
        HijackedFile hijacked(pname);
        if ((options & kKeepHijacked) != 0) {
            if (const tbs_status_t status = hijacked.save(); status != TBS_ST_OK) return status;
        }
        Interrupts interrupts;
        // trig_checkout fills the session's slot; pre triggers fire before the checkout and post
        // triggers only after it and the view work succeed.
        vob_triggers::Session triggers(vobh);
        // Immediately invoked so every return inside reaches finish.
        const tbs_status_t status = hijacked.finish([&]() -> tbs_status_t {
            char directory[kPnameSize];
            char leaf[kNameSize];
            if (const tbs_status_t status = mfs_strip_leaf(pname, sizeof directory, directory, sizeof leaf, leaf);
                status != TBS_ST_OK) {
                return status;
            }
            if (directory[0] == '\0') std::strcpy(directory, ".");
            // Rule branches are made only when the caller neither asked for the latest nor for the
            // version as given.
            if ((options & (kLatestOnBranch | kAsGiven)) == 0) {
                const int request_local =
                    process_view == 0 && level >= kFeatureLevelRequestMaster && (options & kRequestMaster) != 0 ? 1 : 0;
                if (const tbs_status_t status = create_branches(vobh, pname, element, view, view_tag, event, options,
                                                                explicit_master, request_local, directory, leaf,
                                                                &sel);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
            bool counts = false;
            if (const tbs_status_t status = process_checkout(vobh, pname, process_view, stream_test, sel, &counts);
                status != TBS_ST_OK) {
                return status;
            }
            tbs_dbid_t brtype = 0;
            if (const tbs_status_t status = map_obj_get_type(vobh, sel.branch, &brtype); status != TBS_ST_OK) {
                return status;
            }
            // The branch type must allow a checkout under the current activity.
            if (const tbs_status_t status = vob_utl_pfl_elem_op_check(vobh, brtype, activity, kOpCheckout);
                status != TBS_ST_OK) {
                return status;
            }
            const int reserved = (options & kUnreserved) == 0 ? 1 : 0;
            // The activity goes to the triggers only when the checkout counts for the process
            // layer.
            if (const tbs_status_t status =
                    trig_checkout(vobh, pname, out_pname, reserved, element, sel.branch, sel.version,
                                  counts ? act_vobh : nullptr, counts ? activity : 0, view_tag, event, parent_op,
                                  triggers.slot());
                status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
            trace("checkout: checking out branch %u\n", static_cast<unsigned>(sel.branch));
            // Interrupts stay inhibited from the branch checkout through the view work.
            interrupts.inhibit();
            tbs_dbid_t ckout = 0;
            if (const tbs_status_t status = branch_checkout(
                    vobh, sel.branch, view_host, view_stg_path, view_uuid, sel.version,
                    reserved != 0 ? 1 : 0, merge_from, merge_count, event,
                    (options & kNonmastered) != 0 ? 1 : 0, nullptr, &ckout);
                status != TBS_ST_OK) {
                return status;
            }
            *ckout_ver = ckout;
            if ((options & kNoCompare) == 0 && sel.selected != 0) {
                tbs_dbid_t pred = 0;
                // Warns when the checkout's predecessor is not the version the view selected, text
                // 145.
                if (ver_get_pred_ver(vobh, ckout, &pred) == TBS_ST_OK && pred != sel.selected) {
                    imsg_print(IMSG_WARNING, catalog(), kMsgOtherVersion, idstr(vobh, pred).c_str(),
                               idstr(vobh, sel.selected).c_str());
                }
            }
            (void)obj_inval_obj(vobh, element, view_tag, kOpCheckout, 1);
            // The checkout joins the activity's change set when there is one, unless a process
            // view's checkout does not count.
            if (activity != 0 && (process_view == 0 || counts)) {
                if (const tbs_status_t status = cset_add(act_vobh, activity, vobh, ckout, true, view_tag, event);
                    status != TBS_ST_OK) {
                    imsg_print(IMSG_ERROR, catalog(), kMsgCsetFailed);
                    return status;
                }
            }
            tbs_dbid_t data_version = 0;
            int winked_in = 0;
            // Directory elements get no view-side file work.
            if (mtype != VOB_MTYPE_DIR_ELEM) {
                if (const tbs_status_t status =
                        view_side(vobh, pname, out_pname, element, ckout, view, view_tag, view_uuid, options,
                                  directory, leaf, hijacked.saved(), sel, &data_version, &winked_in);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
            interrupts.enable();
            triggers.fire_post(ckout);
            if ((options & kNoCompare) == 0) {
                vob_vob_h_t found_vobh = nullptr;
                tbs_dbid_t found = 0;
                const tbs_status_t status = vob_resolve_vob_obj(pname, 1, 1, &found_vobh, &found);
                // Warns with text 146 unless the path now resolves to the checkout or, after a
                // wink-in, to the winked data version.
                if (status != TBS_ST_OK || (found != ckout && !(winked_in != 0 && found == data_version))) {
                    imsg_print(IMSG_WARNING, catalog(), kMsgNotSelected);
                }
            }
            return TBS_ST_OK;
        }());
        return status;
    });
}
