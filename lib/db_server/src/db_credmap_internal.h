// Identity mapping at the edge of the wire: the server host's form of the arguments of the
// calls that carry identities (used by the generated calls of their families), and the
// mapping of identities in replies back to the local form, run by the after-call hook.
#ifndef DBWIRELIB_DB_CREDMAP_INTERNAL_H
#define DBWIRELIB_DB_CREDMAP_INTERNAL_H

#include <sys/types.h>

#include <memory>

#include "dbwirelib/db_acl.h"
#include "dbwirelib/db_types.h"
#include "kssvclib/credutl.h"
#include "tbssvclib/tbs_fstat.h"

namespace dbx {

// Maps the identities in the result record of procedure from the server host's form to the
// local form; args is the procedure's argument record (it names the handle). False after
// printing message 25 when an ACL or owner cannot be mapped: nothing is to be handed over,
// and the record still holds only what it received, so it is released as usual.
bool map_results_to_local(u_int procedure, void *args, void *result);

// Prints message 23 with the text of status; 1.
db_status_t local_failure(tbs_status_t status);

/* The server host's form of one argument of a call, kept with what it owns until the object
 * goes. map answers 0, or the status to return with nothing sent: 1 with message 23 when an
 * identity does not map. A null value, or a handle without a connection (whose call then
 * sends nothing), is passed on as it is; the caller's value is never changed. */
template <class T>
class Remote;

template <>
class Remote<credutl_sid_credentials_t> {
public:
    db_status_t map(db_db_h_t dbh, const credutl_sid_credentials_t *local);
    const credutl_sid_credentials_t *get() const { return value_; }

private:
    credutl_sid_credentials_t mapped_{};
    const credutl_sid_credentials_t *value_ = nullptr;
};

// 12 with no message when the host takes no whole credentials.
template <>
class Remote<credutl_whole_credentials_t> {
public:
    Remote() = default;
    Remote(const Remote &) = delete;
    Remote &operator=(const Remote &) = delete;
    ~Remote();
    db_status_t map(db_db_h_t dbh, const credutl_whole_credentials_t *local);
    const credutl_whole_credentials_t *get() const { return value_; }

private:
    credutl_whole_credentials_t mapped_{};
    const credutl_whole_credentials_t *value_ = nullptr;
};

template <>
class Remote<tbs_fstat_db_t> {
public:
    db_status_t map(db_db_h_t dbh, const tbs_fstat_db_t *local);
    const tbs_fstat_db_t *get() const { return value_; }

private:
    tbs_fstat_db_t mapped_{};
    const tbs_fstat_db_t *value_ = nullptr;
};

// A principal is passed by value.
template <>
class Remote<tbs_sid_acl_id_t> {
public:
    db_status_t map(db_db_h_t dbh, tbs_sid_acl_id_t local);
    tbs_sid_acl_id_t get() const { return value_; }

private:
    tbs_sid_acl_id_t value_{};
};

// A question whose credentials, when it holds any, are mapped.
template <class Query, class Credentials>
class RemoteQuery {
public:
    db_status_t map(db_db_h_t dbh, const Query *local) {
        value_ = local;
        if (local == nullptr) {
            return DB_OK;
        }
        const db_status_t status = caller_.map(dbh, local->caller);
        copy_ = *local;
        copy_.caller = const_cast<Credentials *>(caller_.get());
        value_ = &copy_;
        return status;
    }
    const Query *get() const { return value_; }

private:
    Remote<Credentials> caller_;
    Query copy_{};
    const Query *value_ = nullptr;
};

template <>
class Remote<db_eacl_query_t> : public RemoteQuery<db_eacl_query_t, credutl_sid_credentials_t> {};
template <>
class Remote<db_eacl_query_whole_t> : public RemoteQuery<db_eacl_query_whole_t, credutl_whole_credentials_t> {};

// Every entry's ACL; 1 with message 23 for entries announced but absent.
template <>
class Remote<db_policy_info_t> {
public:
    Remote() = default;
    Remote(const Remote &) = delete;
    Remote &operator=(const Remote &) = delete;
    ~Remote();
    db_status_t map(db_db_h_t dbh, const db_policy_info_t *local);
    const db_policy_info_t *get() const { return value_; }

private:
    std::unique_ptr<db_policy_acl_t[]> entries_;
    u_int count_ = 0;
    db_policy_info_t copy_{};
    const db_policy_info_t *value_ = nullptr;
};

template <>
class Remote<db_rolemap_info_t> {
public:
    Remote() = default;
    Remote(const Remote &) = delete;
    Remote &operator=(const Remote &) = delete;
    ~Remote();
    db_status_t map(db_db_h_t dbh, const db_rolemap_info_t *local);
    const db_rolemap_info_t *get() const { return value_; }

private:
    db_rolemap_info_t copy_{};
    const db_rolemap_info_t *value_ = nullptr;
};

}  // namespace dbx

#endif
