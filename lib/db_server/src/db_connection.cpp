// Connections shared per server host, database sessions and the calls that need no open
// database.
#include <unistd.h>

#include <cstring>
#include <functional>

#include "db_procs_internal.h"
#include "dbrpc_internal.h"
#include "dbwirelib/dbrpc.h"
#include "dbx_frame.h"
#include "kssvclib/clp.h"
#include "kssvclib/credutl.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "xdrlib/locd.h"

namespace {

// Interrupts inhibited for a scope.
class Inhibited {
public:
    // Each constructor inhibits interrupts and the destructor enables them once, so every exit
    // from the scope, including an early return or an exception, restores them.
    Inhibited() { pfm_inhibit(); }
    ~Inhibited() { pfm_enable(); }
    Inhibited(const Inhibited &) = delete;
    Inhibited &operator=(const Inhibited &) = delete;
};

// The state lock with interrupts inhibited, so that no timer runs inside it; the lock is
// released before interrupts are enabled again.
class StateGuard {
public:
    StateGuard() : lock_(dbx::state_lock()) {}

private:
    // Members are built in declaration order and destroyed in reverse: interrupts are inhibited
    // before the lock is taken, and the lock is released before they are enabled again. Swapping
    // these two members would enable interrupts while the lock is still held.
    Inhibited inhibited_;
    std::unique_lock<std::mutex> lock_;
};

// Does not unlist the connection: the caller has already unlisted it through release_listed, or
// never listed it. A connection that failed in open_connection may arrive here with no client,
// which is why the client is checked.
void destroy_connection(db_connection_t *connection) {
    if (connection->client != nullptr) {
        ks_clnt_destroy(connection->client);
    }
    stg_free(connection->server);
    stg_free(connection);
}

// Drops one use of a listed connection; true when it was the last (the connection is then
// unlisted and the caller destroys it). Caller holds the state lock.
bool release_listed(db_connection_t *connection) {
    // Pre-decrement: a count of 2 becomes 1 and the connection stays listed; a count of 1 becomes
    // 0 and it is unlinked.
    if (--connection->ref_count > 0) {
        return false;
    }
    // Walks the link pointers rather than the nodes, so the head and a middle entry are unlinked
    // by the same code. A connection that is not in the list is simply not found, and true is
    // still returned.
    for (db_connection_t **link = &dbx::connection_list(); *link != nullptr; link = &(*link)->next) {
        if (*link == connection) {
            *link = connection->next;
            break;
        }
    }
    return true;
}

// A listed connection of the host that may take one more user; asks the server's limit on
// the first reuse, outside the lock, holding a use meanwhile. *status is non-zero when that
// question failed.
db_connection_t *shared_connection(const char *host, db_status_t *status) {
    // The loop repeats after a limit question that left the connection full, or that found it
    // allows no sharing. The next pass sees the limit that is now known.
    for (;;) {
        db_connection_t *asking = nullptr;
        {
            StateGuard guard;
            for (db_connection_t *connection = dbx::connection_list(); connection != nullptr;
                 connection = connection->next) {
                // Broken connections are never handed out again, and only an exact match on the
                // host name is shared.
                if (connection->broken || std::strcmp(connection->server, host) != 0) {
                    continue;
                }
                // A limit of 0 means not yet asked, so a use is taken anyway. A limit of -1 never
                // passes the second test, so such a connection is never shared. For example, with
                // a limit of 4 and a count of 3, the count becomes 4 and the connection is
                // returned.
                if (connection->max_connections == 0 || connection->ref_count < connection->max_connections) {
                    ++connection->ref_count;
                    if (connection->max_connections != 0) {
                        return connection;
                    }
                    // The first user of a connection whose limit is unknown keeps its use while
                    // asking, so the connection cannot be destroyed during the call made outside
                    // the lock.
                    asking = connection;
                    break;
                }
            }
        }
        if (asking == nullptr) {
            return nullptr;
        }
        int max_users = 0;
        *status = db_max_open_dbs_with_connect(&max_users, asking->client);
        bool last = false;
        {
            StateGuard guard;
            if (*status == DB_OK) {
                // A server that allows fewer than one user gets a connection of its own each time.
                if (asking->max_connections == 0) {
                    // The limit is written only if no other thread has set it meanwhile. A server
                    // answer of 0 is stored as -1.
                    asking->max_connections = max_users >= 1 ? max_users : -1;
                }
                // The count includes this caller's use. With a limit of 2 and a count of 2 the
                // connection is kept. With a limit of -1 and a count of 1 it is given back, and
                // the next pass falls through to a new connection.
                if (asking->ref_count <= asking->max_connections) {
                    return asking;
                }
            }
            // The use is dropped under the lock, but destruction happens after the lock is
            // released.
            last = release_listed(asking);
        }
        if (last) {
            destroy_connection(asking);
        }
        // Returning null with a non-zero status makes db_connect_db report this status instead of
        // opening a new connection.
        if (*status != DB_OK) {
            imsg_print(IMSG_ERROR, _dbrpc_db_server_msg_table_adr(), DBRPC_MSG_CALL_FAILED, "db_max_open_dbs", host,
                       static_cast<int>(*status));
            return nullptr;
        }
    }
}

// Finds the host's server through its broker, connects and agrees a protocol level.
// *broker is the broker handle while it is held.
db_status_t open_connection(db_connection_t *connection, const char *host, locd_handle_t *broker) {
    const imsg_msg_table_t *catalog = _dbrpc_db_server_msg_table_adr();
    // The broker handle goes into *broker so that the caller's cleanup frees it on every failure
    // path. On success it is freed below and set to null.
    if (locd_get_handle(host, broker) != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog, DBRPC_MSG_NO_LOCD, host);
        return DB_ERROR;
    }
    const locd_server_spec_t spec = {DB_PROGRAM, DB_VERSION, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t addrs{};
    // A broker that answers with no TCP address counts the same as no registered server.
    if (locd_find_server(*broker, &spec, &TBS_UUID_NULL, "", &addrs) != TBS_ST_OK || addrs.count == 0) {
        imsg_print(IMSG_ERROR, catalog, DBRPC_MSG_NO_DB_SERVER, host);
        return DB_ERROR;
    }
    int sock = -1;
    // Tries each address in turn, at most LOCD_MAX_ADDRS of them, and stops at the first one that
    // yields a client. sock is reset before each attempt, so afterwards it belongs to the attempt
    // that succeeded.
    for (u_int i = 0; i < addrs.count && i < LOCD_MAX_ADDRS && connection->client == nullptr; ++i) {
        sock = -1;
        connection->client = sysutl_clnttcp_create_ext(&addrs.addrs[i], DB_PROGRAM, DB_VERSION, &sock, 0, 0);
    }
    if (connection->client == nullptr) {
        ks_clnt_pcreateerror("db_server");
        return DB_TIMED_OUT;
    }
    sysutl_set_cloexec_other(sock, 1);
    locd_free_handle(*broker);
    *broker = nullptr;

    // Offers 11, then 10, then 9. Only a DB_INCOMPATIBLE answer steps down a level; any other
    // failure stops at once. For example, a server that refuses 11 and 10 ends with level 9.
    ks_uint32_t level = DB_PROTOCOL_LEVEL_HIGH;
    ks_uint32_t accepted = 0;
    db_status_t status = db_server_contact_call_with_connect(level, &accepted, connection->client);
    while (status == DB_INCOMPATIBLE && level > DB_PROTOCOL_LEVEL_LOW) {
        --level;
        accepted = 0;
        status = db_server_contact_call_with_connect(level, &accepted, connection->client);
    }
    if (status != DB_OK) {
        return status;
    }
    // A reply that names no level (0) means the offered level was taken.
    connection->server_level = accepted != 0 ? accepted : level;
    // The host name is copied last. On a failure here the client already exists, and the caller's
    // cleanup destroys it.
    connection->server = static_cast<char *>(stg_malloc(std::strlen(host) + 1));
    if (connection->server == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return DB_ERROR;
    }
    std::strcpy(connection->server, host);
    return DB_OK;
}

// Runs fn on a connection to host and releases it; the connection's status when there is none.
db_status_t with_connection(const char *host, const std::function<db_status_t(db_connection_t *)> &fn) {
    db_connection_t *connection = nullptr;
    const db_status_t status = db_connect_db(host, &connection);
    if (status != DB_OK) {
        return status;
    }
    // The result of fn is returned; the status of the disconnect is not.
    const db_status_t result = fn(connection);
    db_disconnect_db(connection);
    return result;
}

// "<host>,pid==<pid>,euid==<sid>, <command>", cut at its bound.
void client_description(char (&info)[DB_CLIENT_INFO_SIZE]) {
    const char *host = sysutl_myhostname();
    credutl_sid_t sid{};
    char sid_text[CREDUTL_SID_STR_SIZE] = "";
    // If either the SID lookup or its conversion fails, the euid field is left empty instead of
    // failing the whole description.
    if (credutl_getusid(5, 0, &sid) != TBS_ST_OK || credutl_sid_to_str(&sid, sid_text, sizeof sid_text) != TBS_ST_OK) {
        sid_text[0] = '\0';
    }
    const char *command = clp_get_command();
    // A long command is cut: the description keeps its bound.
    (void)strutl_snprintf(info, sizeof info, "%s,pid==%u,euid==%s, %s", host != nullptr ? host : "",
                          static_cast<unsigned>(getpid()), sid_text, command != nullptr ? command : "");
}

}  // namespace

extern "C" {

db_status_t db_connect_db(const char *host, db_connection_t **out) {
    // *out is cleared first, so every failure leaves the caller with null.
    if (out != nullptr) {
        *out = nullptr;
    }
    if (out == nullptr || host == nullptr || *host == '\0') {
        return DB_ERROR;
    }
    db_status_t status = DB_OK;
    // Either a shared connection was found, or the limit question failed. In both cases its status
    // is returned without opening a new connection.
    if (db_connection_t *shared = shared_connection(host, &status); shared != nullptr || status != DB_OK) {
        *out = shared;
        return status;
    }

    auto *connection = static_cast<db_connection_t *>(stg_malloc(sizeof(db_connection_t)));
    if (connection == nullptr) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return DB_ERROR;
    }
    // Zeroing gives no client, no server, an unknown limit (0) and a connection that is not
    // broken. The count of 1 is the caller's use.
    std::memset(connection, 0, sizeof *connection);
    connection->ref_count = 1;
    locd_handle_t broker = nullptr;
    auto discard = [&] {
        destroy_connection(connection);
        if (broker != nullptr) {
            locd_free_handle(broker);
        }
    };
    status = pfm::barrier_rethrow([&] { return open_connection(connection, host, &broker); },
                                  [&](tbs_status_t) { discard(); });
    // On failure the connection was never listed, so it is destroyed directly and the broker, if
    // still held, is freed.
    if (status != DB_OK) {
        discard();
        return status;
    }
    {
        // The connection is listed only once fully open, so other threads never see a half-made
        // connection.
        StateGuard guard;
        connection->next = dbx::connection_list();
        dbx::connection_list() = connection;
    }
    *out = connection;
    return DB_OK;
}

db_status_t db_disconnect_db(db_connection_t *connection) {
    if (connection == nullptr) {
        return DB_OK;
    }
    bool last = false;
    {
        StateGuard guard;
        last = release_listed(connection);
    }
    // Destruction happens outside the lock but with interrupts inhibited.
    if (last) {
        Inhibited inhibited;
        destroy_connection(connection);
    }
    return DB_OK;
}

db_status_t db_open_db(const char *host, const char *db_pathname, db_intent_t intent,
                       vob_feature_level_t feature_level, db_db_h_t *dbh) {
    if (dbh == nullptr) {
        return DB_ERROR;
    }
    *dbh = nullptr;
    // The description is built before connecting, so it does not depend on the connection.
    char info[DB_CLIENT_INFO_SIZE];
    client_description(info);
    db_connection_t *connection = nullptr;
    db_status_t status = db_connect_db(host, &connection);
    if (status != DB_OK) {
        return status;
    }
    db_db_h_t opened = nullptr;
    status = db_open_db_with_connect(info, db_pathname, intent, feature_level, &opened, connection->client);
    if (status == DB_OK && opened != nullptr) {
        // The handle decoded from the reply carries no connection until this line attaches the
        // session's own.
        opened->connection = connection;
        *dbh = opened;
        return DB_OK;
    }
    // A success without a handle is no session either.
    stg_free(opened);
    db_disconnect_db(connection);
    // A status of 0 with no handle is reported as DB_ERROR.
    return status != DB_OK ? status : DB_ERROR;
}

db_status_t db_close_db(db_db_h_t dbh) {
    if (dbh == nullptr || dbh->connection == nullptr) {
        return DB_ERROR;
    }
    db_connection_t *connection = dbh->connection;
    bool broken = false;
    {
        StateGuard guard;
        // broken is read under the lock because calls from other threads can set it.
        broken = connection->broken != 0;
    }
    // On a broken connection the close procedure is not sent and the status is 0. The connection
    // is released and the handle freed whatever the close returned.
    const db_status_t status = broken ? DB_OK : db_close_db_before_disconnect(dbh);
    db_disconnect_db(connection);
    stg_free(dbh);
    return status;
}

db_status_t db_create_db(const char *host, const char *db_pathname, int32_t creation_kind) {
    return with_connection(host, [&](db_connection_t *connection) {
        return db_create_db_with_connect(host, db_pathname, creation_kind, connection->client);
    });
}

db_status_t db_create_db_schema(const char *host, const char *db_pathname, int32_t creation_kind,
                                long schema_version) {
    constexpr long kLevel9Schema = 54;
    return with_connection(host, [&](db_connection_t *connection) {
        // Branches on the level agreed in the contact call. A level of 9 accepts only schema 54,
        // through the procedure that does not send the schema.
        switch (connection->server_level) {
        case 9:
            if (schema_version != kLevel9Schema) {
                return DB_INCOMPATIBLE;
            }
            return db_create_db_with_connect(host, db_pathname, creation_kind, connection->client);
        case 10:
        case 11:
            return db_create_db_schema_with_connect(host, db_pathname, creation_kind, schema_version,
                                                    connection->client);
        default:
            return DB_INCOMPATIBLE;
        }
    });
}

db_status_t db_delete_db(const char *host, const char *db_pathname) {
    return with_connection(host, [&](db_connection_t *connection) {
        return db_delete_db_with_connect(host, db_pathname, connection->client);
    });
}

db_status_t db_delete_db_log(const char *host, const char *db_pathname, const char *login) {
    return with_connection(host, [&](db_connection_t *connection) {
        return db_delete_db_log_with_connect(host, db_pathname, login, connection->client);
    });
}

db_status_t db_get_schema_version(const char *host, const char *db_pathname, long *schema_version,
                                  long *second_version) {
    return with_connection(host, [&](db_connection_t *connection) {
        return db_get_schema_version_with_connect(host, db_pathname, schema_version, second_version,
                                                  connection->client);
    });
}

db_status_t db_get_schema_versions(const char *host, long schema_version, tbs_boolean_t *supported,
                                   int most_wanted, long *versions, int *version_count, int *further) {
    return with_connection(host, [&](db_connection_t *connection) {
        // host is non-empty here, because db_connect_db refuses a null or empty name before fn
        // runs.
        const char initial = host[0];
        return db_get_schema_versions_with_connect(&initial, schema_version, supported, most_wanted, versions,
                                                   version_count, further, connection->client);
    });
}

db_status_t db_detach_from_vob(const char *host, const char *vob_storage) {
    // -1 leaves that field of the broker's server match open.
    constexpr int kAnyField = -1;
    stg_area_t area = stg_create_area(2048);
    if (area == STG_AREA_NULL) {
        // Every early exit still returns 0, as does the loop whatever the servers answer.
        return DB_OK;
    }
    locd_handle_t broker = nullptr;
    if (host == nullptr || locd_get_handle(host, &broker) != TBS_ST_OK) {
        stg_delete_area(area);
        return DB_OK;
    }
    locd_server_list_t list{};
    if (locd_list_matching_servers(broker, static_cast<int>(DB_PROGRAM), kAnyField, kAnyField, kAnyField, nullptr,
                                   LOCD_ANY_PATH, 0, &list) == TBS_ST_OK) {
        for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
            const locd_server_entry_t *entry = locd_get_server_entry(broker, node, area);
            if (entry == nullptr || entry->addr_count == 0) {
                continue;
            }
            // Each server is reached at its first address and with the version that it registered.
            CLIENT *client = sysutl_clnttcp_create(&entry->addrs[0], DB_PROGRAM, entry->version);
            if (client == nullptr) {
                continue;
            }
            if (imsg_should_trace("dbrpc", 4)) {
                imsg_print_shared(IMSG_TRACE, "dbrpc", _dbrpc_db_server_msg_table_adr(), IMSG_LITERAL,
                                  "Quit vob %s sent to db_server listening on port %d\n", vob_storage,
                                  ks_sockaddr_port(&entry->addrs[0]));
            }
            if (db_detach_from_vob_if_open(host, vob_storage, client) != DB_OK) {
                imsg_print(IMSG_WARNING, _dbrpc_db_server_msg_table_adr(), IMSG_LITERAL,
                           "Detach from VOB operation failed. Continuing.\n");
            }
            // Interrupts stay inhibited while this server's client is torn down, and the guard
            // ends with each pass of the loop.
            Inhibited inhibited;
            ks_clnt_auth_destroy(client);
            ks_clnt_destroy(client);
        }
        // The entry list is destroyed before the broker handle and the storage area are released.
        locd_destroy_server_entry_list(&list);
    }
    locd_free_handle(broker);
    stg_delete_area(area);
    return DB_OK;
}

void db_report_error(db_db_h_t dbh, const char *text) {
    if (CLIENT *client = dbx::client_of(dbh); client != nullptr) {
        ks_clnt_perror(client, text);
    }
}

}  // extern "C"
