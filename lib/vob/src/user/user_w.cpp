// User writes: creation, change and deletion (logged writes), the checks that keep login names
// and identities unique per domain, and the predefined users of a new VOB.
#include <cstring>
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/credutl.h"
#include "../proc/process_write.h"
#include "../state/state_defaults.h"
#include "tbssvclib/tbs_platform.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/domain.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/user.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

// The module name is the same as that of the reads in user.cpp; only the path differs.
constexpr vob_read::Module kModule{"vob/user", "lib/vob/user_w"};
// These operation numbers are used in three places: 61 by acc_check_identity in
// check_own_identity, 77 by record_event for updates, and 83 by remove_object for deletes.
constexpr vob_op_t kOpMkuser = 61;
constexpr vob_op_t kOpModuser = 77;
constexpr vob_op_t kOpRmuser = 83;
// This vocabulary word goes with the second create layout only.
constexpr int kWordMkuser = utl_vocab::k_layout_v4_mkuser;
// Sizes the name buffers and the identity and domain-id buffers of check_own_identity. Each holds
// 255 characters plus the terminator.
constexpr size_t kNameSize = 256;
// comment() truncates its result to 4095 characters, so it fits a buffer of this size with its
// terminator.
constexpr size_t kCommentSize = 4096;
// user_check_data asks ob_next_objs for up to 32 users per batch.
constexpr int kUserBatch = 32;

// Create accepts two log layouts. arguments() and fill() branch on the op: VOB_OPLOG_OP_MKUSER
// carries the fstat in database form, while the V3 layout carries obj_fstat, which is converted on
// read.
constexpr vob_process::Layout kCreateLayouts[] = {{VOB_OPLOG_OP_MKUSER_V3}, {VOB_OPLOG_OP_MKUSER, 2, kWordMkuser}};
constexpr vob_process::Layout kUpdateLayouts[] = {{VOB_OPLOG_OP_MODUSER}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_RMUSER}};
// Each descriptor ties the module, the routine name and the accepted layouts together. user_create
// reuses kCreate.routine in its argument error.
const vob_process::Write kCreate{kModule, "user_create", kCreateLayouts};
const vob_process::Write kUpdate{kModule, "user_update", kUpdateLayouts};
const vob_process::Write kDelete{kModule, "user_delete", kDeleteLayouts};

const imsg_msg_table_t *catalog() { return _user_vob_msg_table_adr(); }

// A null pointer and an empty string both count as not given.
bool given_text(const char *text) { return text != nullptr && text[0] != '\0'; }

// The object's name, "?" when it cannot be read.
std::string name_or_mark(vob_vob_h_t vobh, tbs_dbid_t object) {
    char name[kNameSize] = "";
    // "?" stands in for any failure, so printing a message never depends on reading a name.
    if (map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) return "?";
    return name;
}

// Another user than self found for an entry: the clash message, 1001.
tbs_status_t clash(vob_vob_h_t vobh, int text, tbs_dbid_t other, const char *value, tbs_dbid_t domain) {
    // Both names go through name_or_mark, so the message is printed even when neither object can
    // be named; the result is always TBS_ST_FAILED.
    imsg_print(IMSG_ERROR, catalog(), text, name_or_mark(vobh, other).c_str(), value,
               name_or_mark(vobh, domain).c_str());
    return TBS_ST_FAILED;
}

// Login names and identities unique per domain among the users but self, then warnings for an
// e-mail address or full name another user has.
tbs_status_t check_entries(vob_vob_h_t vobh, tbs_dbid_t self, const vob_user_domain_entry_t *entries, int count) {
    // Entries are checked in order, and the first clash or error ends the check.
    for (int i = 0; i < count; ++i) {
        const vob_user_domain_entry_t &entry = entries[i];
        tbs_dbid_t found = 0;
        if (given_text(entry.login_name)) {
            // The lookup runs quietly, and NOT_FOUND is the good case. An empty login name is not
            // checked at all.
            const tbs_status_t status = user_lookup_login_name(vobh, entry.domain, entry.login_name, 1, &found);
            // Excluding self lets an update keep its own entries: if user 7's login name already
            // resolves to 7, it passes. On create self is 0.
            if (status == TBS_ST_OK && found != self) {
                char name[kNameSize] = "";
                // Unlike clash, a failure to read the other user's name ends the check with that
                // status instead of printing "?".
                if (const tbs_status_t named = map_obj_get_name(vobh, found, sizeof name, name); named != TBS_ST_OK) {
                    return named;
                }
                imsg_print(IMSG_ERROR, catalog(), USER_MSG_LOGIN_TAKEN, name, entry.login_name,
                           name_or_mark(vobh, entry.domain).c_str());
                return TBS_ST_FAILED;
            }
            if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        }
        // Identities are looked up for every entry, with no given_text test, and
        // user_lookup_identity refuses a null or empty identity as an invalid argument.
        const tbs_status_t status = user_lookup_identity(vobh, entry.domain, entry.identity, 1, &found);
        if (status == TBS_ST_OK && found != self) {
            return clash(vobh, USER_MSG_IDENTITY_TAKEN, found, entry.identity, entry.domain);
        }
        if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    }
    return TBS_ST_OK;
}

// The heap area returns the database record itself, so it is released with user_free_info. That
// status is the result, meaning a failed free is reported even after a warning has been printed.
tbs_status_t warn_alike(vob_vob_h_t vobh, tbs_dbid_t user, const char *email, const char *full_name) {
    vob_user_info_t info{};
    if (const tbs_status_t status = user_get_info(vobh, user, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
        return status;
    }
    // Both values must be non-empty. Two users who both lack an email address are not reported as
    // alike.
    if (given_text(email) && given_text(info.email) && std::strcmp(email, info.email) == 0) {
        imsg_print(IMSG_WARNING, catalog(), USER_MSG_SAME_EMAIL, name_or_mark(vobh, user).c_str(), email);
    }
    if (given_text(full_name) && given_text(info.full_name) && std::strcmp(full_name, info.full_name) == 0) {
        imsg_print(IMSG_WARNING, catalog(), USER_MSG_SAME_FULL_NAME, name_or_mark(vobh, user).c_str(), full_name);
    }
    return user_free_info(vobh, &info);
}

// Clashing entries are errors and stop the write. Matching e-mail addresses or full names, found
// by scanning every user, only print warnings. Create passes 0 as self.
tbs_status_t user_check_data(vob_vob_h_t vobh, const char *email, tbs_dbid_t self, const char *full_name,
                             const vob_user_domain_entry_t *entries, int count) {
    constexpr const char *routine = "user_check_data";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_entries(vobh, self, entries, count); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    ob_cursor_t *cursor = nullptr;
    // The loop runs at least once, starting from a null cursor, and stops when ob_next_objs leaves
    // the cursor null. That is why the cursor is closed only on the failure path.
    do {
        tbs_dbid_t users[kUserBatch] = {};
        int found = 0;
        tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_USER, &cursor, kUserBatch, users, &found);
        for (int i = 0; status == TBS_ST_OK && i < found; ++i) {
            // Skipping self keeps an updated user from being warned about its own stored values.
            if (users[i] != self) status = warn_alike(vobh, users[i], email, full_name);
        }
        // status comes either from ob_next_objs or from the first warn_alike that failed.
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
    } while (cursor != nullptr);
    return level.end();
}

// Outside privilege and VOB ownership a caller registers only his own identity in this host's
// domain: otherwise anyone with the domain's mastership could make another person's
// user_lookup_curr find an object of his making.
tbs_status_t check_own_identity(vob_vob_h_t vobh, const vob_user_domain_entry_t *entries, int count) {
    // With no entries there is nothing to check, so credentials are never fetched.
    if (count == 0) return TBS_ST_OK;
    credutl_whole_credentials_t caller{};
    if (credutl_get_complete_whole_credentials(&caller) != TBS_ST_OK) return TBS_ST_FAILED;
    const acc_identity_mask_t mask = ACC_ID_VOB_OWNER | ACC_ID_PRIVILEGED;
    int remote_owner = 0;
    // The first check ends the function at once for a VOB owner or a privileged caller. The
    // per-entry check below passes 0 as the last argument instead of 1.
    tbs_status_t status = acc_check_identity(&remote_owner, vobh, 0, 0, 0, mask, kOpMkuser, &caller, 1);
    if (status == TBS_ST_OK) {
        credutl_free_whole_credentials(&caller);
        return TBS_ST_OK;
    }
    char identity[kNameSize] = "";
    char domain_id[kNameSize] = "";
    tbs_dbid_t here = 0;
    status = tbs_get_my_user_identity(identity, sizeof identity);
    if (status == TBS_ST_OK) status = tbs_get_my_domain_id(domain_id, sizeof domain_id);
    if (status == TBS_ST_OK) {
        // A host domain that this VOB does not know leaves here at 0 and status OK. In that case
        // no entry can count as the caller's own, and every entry goes to the second check.
        status = domain_lookup_id(vobh, domain_id, 1, &here);
        if (status == TBS_ST_NOT_FOUND) status = TBS_ST_OK;
    }
    for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
        // Example: with here 12, an entry of domain 12 whose identity equals the caller's is
        // accepted, while an entry of domain 15 is checked again against owner and privilege.
        const bool own = here != 0 && entries[i].domain == here && entries[i].identity != nullptr &&
                         std::strcmp(entries[i].identity, identity) == 0;
        // The refusal names who may do more.
        if (!own) status = acc_check_identity(&remote_owner, vobh, 0, 0, 0, mask, kOpMkuser, &caller, 0);
    }
    // Credentials are released on every path after a successful fetch.
    credutl_free_whole_credentials(&caller);
    return status;
}

// The identities of entries as a log body carries them: each domain by its oid.
tbs_status_t identities_of(Frame &frame, const std::vector<vob_user_domain_entry_t> &entries,
                           std::vector<vob_user_identity_t> *identities) {
    // Only pointers are copied, so identities shares its strings with entries, and entries must
    // stay alive while the log body is used.
    identities->assign(entries.size(), vob_user_identity_t{});
    for (size_t i = 0; i < entries.size(); ++i) {
        (*identities)[i].login_name = entries[i].login_name;
        (*identities)[i].identity = entries[i].identity;
        if (const tbs_status_t status = frame.oid_of(entries[i].domain, &(*identities)[i].domain_oid);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
    }
    return TBS_ST_OK;
}

// The entries of received identities, each domain mapped to its dbid here.
tbs_status_t entries_of(Frame &frame, const vob_user_identity_t *identities, int count,
                        std::vector<vob_user_domain_entry_t> *entries) {
    // A negative count gives an empty list instead of a huge size_t.
    entries->assign(static_cast<size_t>(count > 0 ? count : 0), vob_user_domain_entry_t{});
    for (size_t i = 0; i < entries->size(); ++i) {
        (*entries)[i].login_name = identities[i].login_name;
        (*entries)[i].identity = identities[i].identity;
        if (const tbs_status_t status = frame.dbid_of(identities[i].domain_oid, &(*entries)[i].domain);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
    }
    return TBS_ST_OK;
}

tbs_status_t store(Frame &frame, tbs_dbid_t user, const char *full_name, const char *email,
                   std::vector<vob_user_domain_entry_t> &entries) {
    // The const_casts only fit the record's field types, and info refers to the caller's strings
    // and vector. An empty vector is stored with a null domain list.
    vob_user_info_t info{const_cast<char *>(full_name), const_cast<char *>(email),
                         static_cast<u_int>(entries.size()), entries.empty() ? nullptr : entries.data()};
    if (const db_status_t db_status = db_user_set_info(frame.dbh(), user, &info); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    // After every stored change the map's userobj cache is flushed, and the flush status becomes
    // the result.
    return frame.at(__LINE__, map_userobj_cache_action(frame.vobh(), MAP_CACHE_FLUSH));
}

// The steps vob_process::run works through for a new user. Fields carry data between them: access
// fills checked, apply sets oid, master, preserve and made, and fill writes these into the log
// body.
struct Create {
    const char *name = nullptr;
    const char *full_name = nullptr;
    const char *email = nullptr;
    std::vector<vob_user_domain_entry_t> entries;
    tbs_oid_t oid{};
    tbs_dbid_t master = 0;
    tbs_fstat_db_t fstat{};
    bool preserve = false;
    // The name as utl_check_obj_name returned it. This, not name, is what the object is created
    // under and what is logged.
    char checked[kNameSize] = "";
    tbs_dbid_t made = 0;
    std::vector<vob_user_identity_t> identities;

    // user_create's replay row passes a null name, so given() is false there.
    bool given() const { return given_text(name); }
    // On replay, every argument comes from the log body, with domains mapped from oids to local
    // dbids by entries_of.
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_mkuser_t &record = frame.body().body.mkuser;
        oid = record.user_oid;
        name = record.name_p;
        full_name = record.full_name_p;
        email = record.email_addr_p;
        if (frame.body().op == VOB_OPLOG_OP_MKUSER) {
            fstat = record.obj_fstat_db;
        } else {
            tbs_fstat_cvt_to_db(&record.obj_fstat, 0, &fstat);
        }
        return entries_of(frame, record.identities, record.identity_count, &entries);
    }
    // Every domain of the entries must be a domain object, or the create stops.
    tbs_status_t objects(Frame &frame) {
        for (const vob_user_domain_entry_t &entry : entries) {
            if (const tbs_status_t status = frame.check(__LINE__, entry.domain, {VOB_MTYPE_DOMAIN});
                status != TBS_ST_OK) {
                return status;
            }
        }
        return TBS_ST_OK;
    }
    tbs_status_t access(Frame &frame) {
        vob_vob_h_t vobh = frame.vobh();
        std::vector<tbs_dbid_t> domains;
        for (const vob_user_domain_entry_t &entry : entries) domains.push_back(entry.domain);
        const int count = static_cast<int>(entries.size());
        // acc_check_mkuser sees all entry domains at once, including when there are none (count
        // 0).
        if (const tbs_status_t status = acc_check_mkuser(vobh, domains.data(), count); status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // The own-identity rule applies only to fresh calls; replayed entries skip it.
        if (!frame.replaying()) {
            if (const tbs_status_t status = check_own_identity(vobh, entries.data(), count); status != TBS_ST_OK) {
                return frame.at(__LINE__, status);
            }
        }
        // When replaying, the name check gets the origin dbid; a fresh call passes 0.
        const tbs_dbid_t naming = frame.replaying() ? frame.origin() : 0;
        if (const tbs_status_t status = utl_check_obj_name(vobh, VOB_MTYPE_USER, name, naming, 0,
                                                           UTL_NAME_CHECK_CHARS, sizeof checked, checked);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // self is 0, since the user does not exist yet.
        return frame.at(__LINE__, user_check_data(vobh, email, 0, full_name, entries.data(), count));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // new_object receives the oid (the logged one on replay) and writes the oid to use back
        // into it, along with master.
        if (const tbs_status_t status = frame.new_object(oid, &oid, &master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = frame.new_object_owner(master, &fstat, &preserve); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = obj_create_with_oid(frame.vobh(), &oid, checked, VOB_MTYPE_USER, 0, master,
                                                            frame.event(), &fstat, &made, event);
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        // made is the new user's dbid, which user_create hands to the caller.
        return store(frame, made, full_name, email, entries);
    }
    // The body's pointers refer to members of this object (checked, identities), so the steps must
    // outlive every use of the body.
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        if (const tbs_status_t status = identities_of(frame, entries, &identities); status != TBS_ST_OK) {
            return status;
        }
        const int count = static_cast<int>(identities.size());
        vob_user_identity_t *list = identities.empty() ? nullptr : identities.data();
        char *full = const_cast<char *>(full_name);
        char *address = const_cast<char *>(email);
        vob_oplog_mkuser_t &entry = body.body.mkuser;
        entry.user_oid = oid;
        entry.name_p = checked;
        entry.full_name_p = full;
        entry.email_addr_p = address;
        entry.identity_count = count;
        entry.identities = list;
        // The fstat form follows the op, as in arguments().
        if (body.op == VOB_OPLOG_OP_MKUSER) {
            return frame.at(__LINE__, oplog_set_fstat_db(frame.vobh(), &fstat, preserve, &entry.obj_fstat_db));
        }
        return frame.at(__LINE__, oplog_set_fstat(frame.vobh(), &fstat, preserve, &entry.obj_fstat));
    }
};

// Changes one user. mask selects which of full name, e-mail, added domain entry and removed domain
// take effect.
struct Update {
    tbs_dbid_t user;
    uint32_t mask;
    const char *full_name;
    const char *email;
    const vob_user_domain_entry_t *domain_entry;
    tbs_dbid_t rm_domain;
    vob_user_domain_entry_t received{};  // the replayed entry, its domain mapped here
    vob_user_identity_t identity{};      // the entry as the log body carries it

    // The replay row passes user 0, so given() is false there.
    bool given() const { return user != 0; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_moduser_t &body = frame.body().body.moduser;
        mask = body.update;
        full_name = body.full_name_p;
        email = body.email_addr_p;
        domain_entry = nullptr;
        // Each oid is mapped to its dbid here. When the body carries an identity, domain_entry is
        // pointed at received, this object's own copy.
        tbs_status_t status = frame.dbid_of(body.user_oid, &user);
        if (status == TBS_ST_OK) status = frame.dbid_of(body.rm_domain_oid, &rm_domain);
        if (status == TBS_ST_OK && body.identity_p != nullptr) {
            received.login_name = body.identity_p->login_name;
            received.identity = body.identity_p->identity;
            status = frame.dbid_of(body.identity_p->domain_oid, &received.domain);
            domain_entry = &received;
        }
        return frame.at(__LINE__, status);
    }
    tbs_status_t objects(Frame &frame) {
        tbs_status_t status = frame.check(__LINE__, user, {VOB_MTYPE_USER});
        if (status == TBS_ST_OK) status = frame.check(__LINE__, rm_domain, {VOB_MTYPE_DOMAIN}, false);
        if (status == TBS_ST_OK && domain_entry != nullptr) {
            status = frame.check(__LINE__, domain_entry->domain, {VOB_MTYPE_DOMAIN});
        }
        return status;
    }
    tbs_status_t access(Frame &frame) {
        // Access is judged against the added entry's domain when there is one, else against
        // rm_domain. own_fields is 1 when the e-mail address or full name changes.
        const tbs_dbid_t concerned = domain_entry != nullptr ? domain_entry->domain : rm_domain;
        const int own_fields = (mask & (USER_UPDATE_EMAIL | USER_UPDATE_FULL_NAME)) != 0;
        return frame.at(__LINE__, acc_check_moduser(frame.vobh(), user, concerned, own_fields));
    }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        vob_user_info_t stored{};
        if (const db_status_t db_status = db_user_get_info(frame.dbh(), user, &stored); db_status != DB_OK) {
            return frame.fail_db(db_status, __LINE__);
        }
        // stored is freed only after change returns. By then store has already written the
        // entries, whose strings point into stored.
        const tbs_status_t status = change(frame, stored, event);
        db_user_free_info(frame.dbh(), &stored);
        return status;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        vob_oplog_moduser_t &entry = body.body.moduser;
        entry.update = mask;
        entry.full_name_p = const_cast<char *>(full_name);
        entry.email_addr_p = const_cast<char *>(email);
        tbs_status_t status = frame.oid_of(user, &entry.user_oid);
        if (status == TBS_ST_OK) status = frame.oid_of(rm_domain, &entry.rm_domain_oid);
        if (status == TBS_ST_OK && domain_entry != nullptr) {
            identity.login_name = domain_entry->login_name;
            identity.identity = domain_entry->identity;
            status = frame.oid_of(domain_entry->domain, &identity.domain_oid);
            entry.identity_p = &identity;
        }
        return frame.at(__LINE__, status);
    }

private:
    tbs_status_t change(Frame &frame, const vob_user_info_t &stored, tbs_dbid_t *event) {
        vob_vob_h_t vobh = frame.vobh();
        // Unmasked fields keep their stored values: a mask with only USER_UPDATE_EMAIL keeps the
        // stored full name.
        const char *new_full_name = (mask & USER_UPDATE_FULL_NAME) != 0 ? full_name : stored.full_name;
        const char *new_email = (mask & USER_UPDATE_EMAIL) != 0 ? email : stored.email;
        std::vector<vob_user_domain_entry_t> entries(stored.domains, stored.domains + stored.domain_count);
        // An entry for a domain already present is replaced in place, otherwise it is appended.
        // With stored domains {5, 9}, adding 9 keeps two entries, while adding 12 makes three.
        if ((mask & USER_UPDATE_ADD_DOMAIN) != 0 && domain_entry != nullptr) {
            bool replaced = false;
            for (vob_user_domain_entry_t &entry : entries) {
                if (entry.domain != domain_entry->domain) continue;
                entry.login_name = domain_entry->login_name;
                entry.identity = domain_entry->identity;
                replaced = true;
                break;
            }
            if (!replaced) entries.push_back(*domain_entry);
        }
        // Removal runs after addition, so a mask with both bits for the same domain ends with that
        // domain gone.
        if ((mask & USER_UPDATE_RM_DOMAIN) != 0) {
            auto gone = entries.begin();
            while (gone != entries.end() && gone->domain != rm_domain) ++gone;
            // Removing a domain the user has no entry for prints a message and fails, before any
            // check or write.
            if (gone == entries.end()) {
                imsg_print(IMSG_ERROR, catalog(), USER_MSG_NO_DOMAIN_ENTRY, name_or_mark(vobh, rm_domain).c_str(),
                           name_or_mark(vobh, user).c_str());
                return frame.at(__LINE__, TBS_ST_FAILED);
            }
            entries.erase(gone);
        }
        // self is user, so entries that already resolve to this user do not clash.
        if (const tbs_status_t status = user_check_data(vobh, email, user, full_name, entries.data(),
                                                        static_cast<int>(entries.size()));
            status != TBS_ST_OK) {
            return frame.at(__LINE__, status);
        }
        if (const tbs_status_t status = store(frame, user, new_full_name, new_email, entries); status != TBS_ST_OK) {
            return status;
        }
        // The modify event is recorded with operation 77 and the text built by comment().
        return frame.at(__LINE__, vob_write::record_event(vobh, user, VOB_EVKIND_MODIFY, kOpModuser, frame.event(),
                                                          comment(frame).c_str(), event));
    }
    std::string comment(Frame &frame) const {
        // Replayed updates record an empty comment.
        if (frame.replaying()) return {};
        static constexpr struct {
            uint32_t bit;
            int text;
        } kParts[] = {{USER_UPDATE_ADD_DOMAIN, USER_MSG_ADDED_DOMAIN},
                      {USER_UPDATE_RM_DOMAIN, USER_MSG_REMOVED_DOMAIN},
                      {USER_UPDATE_EMAIL, USER_MSG_CHANGED_EMAIL},
                      {USER_UPDATE_FULL_NAME, USER_MSG_CHANGED_FULL_NAME}};
        char text[kCommentSize] = "";
        // Example: a mask of ADD_DOMAIN and EMAIL gives the header line, then "  Added domain",
        // then "  Changed email address", each ending in a newline, in the order of kParts.
        imsg_snprintf(text, sizeof text, catalog(), USER_MSG_UPDATED);
        std::string joined = text;
        for (const auto &part : kParts) {
            if ((mask & part.bit) == 0) continue;
            imsg_snprintf(text, sizeof text, catalog(), part.text);
            joined += text;
        }
        // The joined text is cut to 4095 characters, the same cap as the buffer.
        if (joined.size() >= kCommentSize) joined.resize(kCommentSize - 1);
        return joined;
    }
};

// The predefined users of the table, each with its full name.
struct PredefinedUser {
    state_defaults::Default object;
    const char *full_name;
};

// The callback pairs full names with calls by counting next, so the names match only if define
// calls it once per created object, in table order.
template <size_t Count>
tbs_status_t define_users(vob_vob_h_t vobh, const char *routine, const vob_define::Levels &levels,
                          const vob_event_info_t *event, const PredefinedUser (&users)[Count], int level) {
    state_defaults::Default objects[Count];
    for (size_t i = 0; i < Count; ++i) objects[i] = users[i].object;
    size_t next = 0;
    return state_defaults::define(
        vobh, kModule, routine, levels, event, catalog(), objects,
        [&](const char *name, const vob_event_info_t *own, tbs_dbid_t *made) {
            // Predefined users are fresh creates with no e-mail address and no domain entries,
            // under the event define gives each one.
            return user_create(vobh, name, users[next++].full_name, nullptr, nullptr, 0, own, nullptr, made);
        },
        level);
}

}  // namespace

extern "C" tbs_status_t user_create(vob_vob_h_t vobh, const char *name, const char *full_name, const char *email,
                                    const vob_user_domain_entry_t *entries, int count, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry, tbs_dbid_t *user) {
    if (user != nullptr) *user = 0;
    // The output and entry checks apply only to fresh calls; on replay the arguments come from the
    // log entry.
    if (entry == nullptr && (user == nullptr || count < 0 || (count > 0 && entries == nullptr))) {
        return vob_read::invalid_arg(kModule, kCreate.routine, __LINE__);
    }
    Create steps;
    steps.name = name;
    steps.full_name = full_name;
    steps.email = email;
    // The steps own a copy of the entries, so the caller's array is read only here.
    if (entry == nullptr && count > 0) steps.entries.assign(entries, entries + count);
    const tbs_status_t status = vob_process::run(vobh, kCreate, event, entry, steps);
    // made is handed out only on success; otherwise *user keeps the 0 set above.
    if (user != nullptr && status == TBS_ST_OK) *user = steps.made;
    return status;
}

extern "C" tbs_status_t user_delete(vob_vob_h_t vobh, tbs_dbid_t user, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry) {
    // Built on the first call and then shared by every later call.
    static const vob_process::RemovalTexts texts{catalog(), USER_MSG_DESTROYED, USER_MSG_NOT_AVAILABLE};
    return vob_process::remove_object(
        vobh, kDelete, event, entry, user, VOB_MTYPE_USER, kOpRmuser, texts,
        [](auto &body) -> auto & { return body.body.rmuser.obj_oid; },
        [](Frame &frame) { return frame.at(__LINE__, map_userobj_cache_action(frame.vobh(), MAP_CACHE_FLUSH)); });
}

// The unnamed text parameter is accepted but not used.
extern "C" tbs_status_t user_update(vob_vob_h_t vobh, tbs_dbid_t user, uint32_t mask, const char *full_name,
                                    const char *email, const vob_user_domain_entry_t *domain_entry,
                                    tbs_dbid_t rm_domain, const char *, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry) {
    // The first six fields are set in declaration order; received and identity start empty.
    Update steps{user, mask, full_name, email, domain_entry, rm_domain};
    return vob_process::run(vobh, kUpdate, event, entry, steps);
}

extern "C" tbs_status_t user_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                            const vob_event_info_t *event) {
    // The level-1 users of every VOB, created in this order.
    static constexpr PredefinedUser kUsers[] = {
        {{"AnyUser", 41, USER_MSG_ANY}, "Anyone"},
        {{"NoUser", 42, USER_MSG_NO}, "Noone"},
    };
    return define_users(vobh, "user_define_default", {current_level, new_level}, event, kUsers, 1);
}

namespace {

// The users of a project VOB's level 2.
tbs_status_t define_sum(vob_vob_h_t vobh, const vob_define::Levels &levels, const vob_event_info_t *event) {
    // 59 is the number user.cpp uses to find EveryUser in a project VOB.
    static constexpr PredefinedUser kUsers[] = {
        {{"EveryUser", 59, USER_MSG_EVERY}, "Everyone"},
        {{"SVMap", 60, USER_MSG_SVMAP}, "Stream-View Mapping User"},
    };
    return define_users(vobh, "user_sum_define_default", levels, event, kUsers, 2);
}

}  // namespace

extern "C" tbs_status_t user_sum_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                                const vob_event_info_t *event) {
    return define_sum(vobh, {current_level, new_level}, event);
}

tbs_status_t user_w::define_sum_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event) {
    // Unlike user_sum_define_default, this passes true as the third member of the levels.
    return define_sum(vobh, {current, target, true}, event);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({94, 156}, {.write = [](const vob_replay::Call &call) {
                   // On replay, user_create reads everything from call.entry. made is only a local
                   // sink for the new dbid.
                   tbs_dbid_t made = 0;
                   return user_create(call.vobh, nullptr, nullptr, nullptr, nullptr, 0, nullptr, call.entry, &made);
               }});
VOB_REPLAY_ROW({120}, {.write = [](const vob_replay::Call &call) {
                   // user 0 makes given() false, so every value comes from call.entry.
                   return user_update(call.vobh, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({126},
               {.write = [](const vob_replay::Call &call) { return user_delete(call.vobh, 0, nullptr, call.entry); }});
