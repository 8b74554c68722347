// Dump, load and reformat of a VOB database through the outside dumper and loader, and the
// replica dump, load and finish. Every step of a dump or load is chosen by which of its
// directories exist under the storage, so that an interrupted one continues when called again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dbwirelib/dbrpc.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_rpc.h"
#include "kssvclib/pfm.h"
#include "kssvclib/server_fsobj.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/unix_nt.h"
#include "ob_internal.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "tbssvclib/tbs_product.h"
#include "tbssvclib/tbs_server_exit.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl_d.h"
#include "xdrlib/rgy.h"
#include "dbwirelib/db_replica_procs.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/vobsvr.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/vobrpc_protocol.h"
#include "xdrlib/locd.h"
#include "../read_frame.h"

namespace {

// Identity passed to trace_called, invalid_arg and Level; its tag also decides whether the level-1
// trace lines printed while servers detach appear at all.
constexpr vob_read::Module kModule{"vob/ob", "lib/vob/ob_w_dump"};
// Seconds each server-exit call may wait; ob_kill_all_vobrpc_servers accepts a timeout like a
// success, so a server that never answers costs at most this long.
constexpr long kExitTimeoutSeconds = 10;

// Schema value meaning none was asked: check_schema_supported then returns OK without asking the
// host, and run_loader passes no -schema option.
constexpr long kNoSchema = 0x7fffffff;
// Upper bound on the detach-and-rename rounds in move_database_aside.
constexpr int kRenameTries = 10;
// Index passed to map_get_wk_obj for the object that dumps lock, loads unlock and record their
// event on.
constexpr int kWkVobObject = 1;
// Index of the local replica: finish_load reads it, replica_finish points it at the new replica.
constexpr int kWkLocalReplica = 21;
// Event kind and operation that finish_load records on the VOB object after a load.
constexpr vob_evkind_t kEventModify = 6;
constexpr vob_op_t kOpReformatVob = 42;

// OB_MSG_* numbers are printed from the first catalog and TBS_MSG_* from the second; a number
// printed from the other catalog gives the wrong text.
const imsg_msg_table_t *ob_catalog() { return _ob_vob_msg_table_adr(); }
const imsg_msg_table_t *tbs_catalog() { return _tbs_cmsg_tbs_msg_table_adr(); }

// Joins with a backslash, the separator of the storage pathnames here: join("G", "dump.done")
// gives "G\dump.done". Paths handed straight to chdir or stat go through host_form first.
std::string join(const std::string &directory, const char *leaf) { return directory + '\\' + leaf; }

// Every backslash becomes a slash: "G\dump.inprog" becomes "G/dump.inprog"; change_dir and
// reformat_replica_uuid use it before chdir and stat.
std::string host_form(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// failed means the error was already printed, so callers return TBS_ST_FAILED without a message of
// their own.
enum class Exists { yes, no, failed };

// Whether path exists; an error other than a missing file prints tbs message 25.
Exists exists(const std::string &path) {
    struct stat status {};
    if (fileutl_stat(path.c_str(), &status) == 0) return Exists::yes;
    // ENOTDIR counts as absent too: a file where a directory of the path should be means the path
    // cannot exist.
    if (errno == ENOENT || errno == ENOTDIR) return Exists::no;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, path.c_str(), imsg_strerror(errno));
    return Exists::failed;
}

// Compares only the first label of host, up to its first dot, without case, against the whole
// local name: "alpha.lan" matches a local "ALPHA", but a local name "alpha.lan" matches neither
// "alpha" nor "alpha.lan", since its full length is compared with the label's.
bool is_this_host(const char *host) {
    const char *mine = sysutl_myhostname();
    // A null name on either side makes the host remote, so every caller refuses with
    // OB_MSG_NOT_LOCAL_HOST.
    if (host == nullptr || mine == nullptr) return false;
    const std::size_t length = std::strcspn(host, ".");
    return std::strlen(mine) == length && strncasecmp(host, mine, length) == 0;
}

// How a database's schema version stands to the software's.
enum class Schema { current, reformat, newer };

// An older database needs a reformat, e.g. 52 against 53; the pair 54 against 53 is a reformat as
// well although 54 is higher; other higher values, such as 55 against 53, are newer; equal is
// current.
Schema compare_schema(long database, long software) {
    if (database == 54 && software == 53) return Schema::reformat;
    if (database < software) return Schema::reformat;
    return database == software ? Schema::current : Schema::newer;
}

// The working directory saved at the start of a dump or load, changed back to on every exit.
class SavedCwd {
public:
    // Must succeed before a dump or load starts; on failure valid_ stays false, so restore and the
    // destructor do nothing.
    tbs_status_t save() {
        if (fileutl_getcwd(saved_, sizeof saved_) != TBS_ST_OK) {
            // errno is taken before imsg_print, which may change it.
            const int error = errno;
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_GETCWD, imsg_strerror(error));
            return tbs_errno2status(error);
        }
        valid_ = true;
        return TBS_ST_OK;
    }
    // Back to the saved directory; 92 printed and the mapped error on failure.
    tbs_status_t restore() const {
        // Nothing saved counts as success, and repeated calls are allowed: dump restores after the
        // dumper, again before reopening, and once more on destruction.
        if (!valid_ || ::chdir(saved_) == 0) return TBS_ST_OK;
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CHDIR, saved_, imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // Its status is dropped, so an early error return keeps the caller's own status while the
    // directory is still put back.
    ~SavedCwd() { (void)restore(); }

private:
    char saved_[FILEUTL_MAX_PNAME] = {};
    bool valid_ = false;
};

// The path is printed as given, but chdir receives it in host form.
tbs_status_t change_dir(const std::string &path) {
    if (::chdir(host_form(path).c_str()) == 0) return TBS_ST_OK;
    const int error = errno;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_CHDIR, path.c_str(), imsg_strerror(error));
    return tbs_errno2status(error);
}

// Makes a directory for owner with the mode through the umask; message on failure.
tbs_status_t make_dir(const std::string &path, const credutl_sid_credentials_t &owner, tbs_fmode_t mode, int umask_dir,
                      int message) {
    // The mode is first cut by tbs_umask_fmode, with umask_dir choosing how, then turned into a
    // host mode and created with owner's credentials. message lets callers pick
    // TBS_MSG_CANT_CREATE or TBS_MSG_CANT_MKDIR.
    const mode_t host_mode = tbs_fmode_t_to_mode_t(tbs_umask_fmode(mode, umask_dir));
    if (server_create_fsobj(path.c_str(), &owner, host_mode, 1) == 0) return TBS_ST_OK;
    const int error = errno;
    imsg_print(IMSG_ERROR, tbs_catalog(), message, path.c_str(), imsg_strerror(error));
    return tbs_errno2status(error);
}

tbs_status_t rename_dir(const std::string &from, const std::string &to) {
    if (unix_nt_rename(from.c_str(), to.c_str()) == 0) return TBS_ST_OK;
    const int error = errno;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, from.c_str(), to.c_str(), imsg_strerror(error));
    return tbs_errno2status(error);
}

// Runs an outside program with the argument vector and waits: 0; a start failure prints tbs
// message 29 with command (the mapped error); a non-zero exit prints failed_message (1001).
tbs_status_t run_program(const std::vector<std::string> &args, const std::string &command, int failed_message) {
    // The vector points into the strings of args and ends with nullptr like an execv vector;
    // args.front() is the program, so args must not be empty.
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int error = 0;
    // Negative means the program could not be started and error holds the cause; any other value
    // is its exit status.
    const int exit_status = sysutl_invokev_redirect(args.front().c_str(), argv.data(), &error);
    if (exit_status < 0) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RUN, command.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // Any non-zero exit, whatever its value, becomes TBS_ST_FAILED after the caller's message.
    if (exit_status != 0) {
        imsg_print(IMSG_ERROR, ob_catalog(), failed_message);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// A pathname in the product's server directory.
tbs_status_t server_program(const char *leaf, std::string *path) {
    // tbs_product_server_dir fills a buffer of FILEUTL_MAX_PNAME; on failure *path is left
    // unchanged.
    char buffer[FILEUTL_MAX_PNAME];
    if (const tbs_status_t status = tbs_product_server_dir(buffer, leaf); status != TBS_ST_OK) return status;
    *path = buffer;
    return TBS_ST_OK;
}

// Whether the host's database server supports the schema version (none asked: yes).
tbs_status_t check_schema_supported(const std::string &host, long schema) {
    if (schema == kNoSchema) return TBS_ST_OK;
    tbs_boolean_t supported = 0;
    int count = 0;
    int further = 0;
    // Only the supported flag is read afterwards; count and further are filled but not used.
    if (db_get_schema_versions(host.c_str(), schema, &supported, 0, nullptr, &count, &further) != DB_OK) {
        return TBS_ST_FAILED;
    }
    if (supported == 0) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_SCHEMA_UNSUPPORTED, static_cast<int>(schema), host.c_str());
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// Runs the loader in the working directory into the database directory db.
tbs_status_t run_loader(long schema, const std::string &db) {
    // Builds "loader [-schema N] db": schema 53 into "G\db.reformat" gives {loader, "-schema",
    // "53", "G\db.reformat"}. Callers change into the dump directory first (DD for a load, the
    // given directory for a replica load).
    std::string loader;
    if (const tbs_status_t status = server_program("db_loader", &loader); status != TBS_ST_OK) return status;
    std::vector<std::string> args{loader};
    if (schema != kNoSchema) {
        args.emplace_back("-schema");
        args.push_back(std::to_string(schema));
    }
    args.push_back(db);
    imsg_print(IMSG_NOTE, ob_catalog(), OB_MSG_LOADING);
    // The command text printed on a start failure holds the loader and db only, without the schema
    // option.
    return run_program(args, loader + " " + db, OB_MSG_LOAD_FAILED);
}

// The current user's event record in its own area, with the comment of a "vob/ob" text.
class CallerEvent {
public:
    // The area owns the strings the event points to, such as the comment, so they stay valid only
    // while this object lives; a copy would delete the same area twice.
    CallerEvent() : area_(stg_create_area(512)) {}
    ~CallerEvent() { stg_delete_area(area_); }
    CallerEvent(const CallerEvent &) = delete;
    CallerEvent &operator=(const CallerEvent &) = delete;

    // comment_message -1: no comment.
    tbs_status_t fill(vob_vob_h_t vobh, int comment_message) {
        // Set when stg_create_area could not make the area.
        if (area_ == STG_AREA_NULL) return TBS_ST_FAILED;
        if (const tbs_status_t status = event_info_get_curr(vobh, area_, &event_); status != TBS_ST_OK) return status;
        // A negative comment_message leaves the event as event_info_get_curr filled it.
        if (comment_message < 0) return TBS_ST_OK;
        char comment[256];
        // The 256-byte buffer cuts the text to 255 characters before it is copied into the area.
        imsg_snprintf(comment, sizeof comment, ob_catalog(), comment_message);
        event_.comment = stg_area_strdup(area_, comment);
        return event_.comment != nullptr ? TBS_ST_OK : TBS_ST_FAILED;
    }
    const vob_event_info_t *get() const { return &event_; }

private:
    stg_area_t area_;
    vob_event_info_t event_{};
};

// What a dump or load keeps of the VOB, copied out of the handle that it closes.
struct VobPlaces {
    credutl_sid_credentials_t owner{};
    std::string host;
    std::string global;    // G, the global storage pathname
    std::string db;        // DB
    std::string reformat;  // R
    std::string dump_done; // DD
    std::string dump_inprog; // DI
    tbs_uuid_t replica_uuid{};
    tbs_oid_t vob_oid{};
};

// Fills owner, host and G, DB and the three derived paths in that order; then refuses a VOB whose
// host is not this machine before reading the replica uuid and VOB oid that reopen needs.
tbs_status_t read_places(vob_vob_h_t vobh, VobPlaces *places) {
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    // Copied by value; the pointer belongs to the handle, which is closed later.
    places->owner = *owner;
    const char *host = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host, &global); status != TBS_ST_OK) return status;
    places->host = host != nullptr ? host : "";
    places->global = global != nullptr ? global : "";
    const char *db = nullptr;
    if (const tbs_status_t status = map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db); status != TBS_ST_OK) {
        return status;
    }
    places->db = db;
    // e.g. G "S\v" gives R "S\v\db.reformat", DD "S\v\dump.done" and DI "S\v\dump.inprog".
    places->reformat = join(places->global, "db.reformat");
    places->dump_done = join(places->global, "dump.done");
    places->dump_inprog = join(places->global, "dump.inprog");
    if (!is_this_host(places->host.c_str())) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NOT_LOCAL_HOST);
        return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = map_get_replica_uuid(vobh, &places->replica_uuid); status != TBS_ST_OK) {
        return status;
    }
    return map_get_vob_oid(vobh, &places->vob_oid);
}

// The schema versions of the database directory db on host.
bool read_schema(const std::string &host, const std::string &db, long *database, long *software) {
    // Asks the database server on host; false when it does not answer DB_OK, and then the outputs
    // are not to be used.
    return db_get_schema_version(host.c_str(), db.c_str(), database, software) == DB_OK;
}

// A handle of the storage into *vobh, with the replica registered under host and G.
tbs_status_t reopen(const VobPlaces &places, vob_vob_h_t *vobh) {
    // *vobh is overwritten with the new handle; the replica is registered with the kept uuid and
    // oid, G serving as both storage and host pathname.
    if (const tbs_status_t status = map_stg_pname_to_vobh(places.global.c_str(), 0, 1, vobh); status != TBS_ST_OK) {
        return status;
    }
    return map_long_register_replica(&places.replica_uuid, &places.vob_oid, nullptr, places.global.c_str(),
                                     places.host.c_str(), places.global.c_str(), 0, 1, vobh);
}

}  // namespace

// Asks the broker on host for every vobrpc server of global_stg, sends each an exit request and
// waits up to kExitTimeoutSeconds. The result is TBS_ST_FAILED when any call ends other than in
// success or timeout; the list and broker handle are freed on every path past the list call.
extern "C" tbs_status_t ob_kill_all_vobrpc_servers(const char *host, const char *global_stg, stg_area_t area) {
    constexpr int kAny = -1;
    locd_handle_t broker = nullptr;
    if (const tbs_status_t status = locd_get_handle(host, &broker); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_LOCD_HANDLE_FAILED, host != nullptr ? host : "");
        return status;
    }
    locd_server_list_t list{};
    tbs_status_t result = locd_list_matching_servers(broker, VOBRPC_PROGRAM, kAny, kAny, kAny, nullptr, global_stg,
                                                     0, &list);
    if (result != TBS_ST_OK) {
        locd_free_handle(broker);
        return result;
    }
    for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
        // The entry is built in area, which is freed at the end of every round, so the memory of
        // one server does not pile up over the list.
        const locd_server_entry_t *entry = locd_get_server_entry(broker, node, area);
        // break: the remaining servers are not asked to exit.
        if (entry == nullptr || entry->addr_count == 0) {
            result = TBS_ST_FAILED;
            break;
        }
        CLIENT *client = sysutl_clnttcp_create(&entry->addrs[0], VOBRPC_PROGRAM, entry->version);
        // Stays KS_RPC_CANTSEND when no client could be made, which counts as failure below.
        int call_status = KS_RPC_CANTSEND;
        if (client != nullptr) {
            server_exit_req_t request{0, 0};
            server_exit_reply_t reply{};
            call_status = ks_clnt_call(client, 76, reinterpret_cast<xdrproc_t>(xdr_server_exit_req), &request,
                                       reinterpret_cast<xdrproc_t>(xdr_server_exit_reply), &reply,
                                       timeval{kExitTimeoutSeconds, 0});
            // A server that answers has exited; one that answers 5 did so before its reply.
            if (call_status == KS_RPC_SUCCESS) call_status = reply.status;
            pfm::Inhibited inhibited;
            ks_clnt_auth_destroy(client);
            ks_clnt_destroy(client);
        }
        // Success or a timeout keeps the result; any other status marks the whole call failed but
        // still goes on to the next server.
        if (call_status != KS_RPC_SUCCESS && call_status != KS_RPC_TIMEDOUT) result = TBS_ST_FAILED;
        stg_free_area(area, 1);
    }
    locd_destroy_server_entry_list(&list);
    locd_free_handle(broker);
    return result;
}

// The vobrpc servers are stopped first and the database server detached only if they all quit;
// either failure returns at once after a level-1 trace line.
extern "C" tbs_status_t ob_detach_all_servers(stg_area_t area, const char *global_stg, const char *host) {
    if (const tbs_status_t status = ob_kill_all_vobrpc_servers(host, global_stg, area); status != TBS_ST_OK) {
        if (imsg_should_trace(kModule.tag, 1)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, ob_catalog(), IMSG_LITERAL,
                              "vobrpc_server quit vob not successful for vob %s, status %d\n", global_stg, status);
        }
        return status;
    }
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, ob_catalog(), IMSG_LITERAL,
                          "vobrpc_server successfully quit vob %s\n", global_stg);
    }
    // Any non-DB_OK status is reported as TBS_ST_FAILED; the trace prints that value, not the
    // database status.
    if (db_detach_from_vob(host, global_stg) != DB_OK) {
        if (imsg_should_trace(kModule.tag, 1)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, ob_catalog(), IMSG_LITERAL,
                              "db_server quit vob not successful for vob %s, status %d\n", global_stg,
                              TBS_ST_FAILED);
        }
        return TBS_ST_FAILED;
    }
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, ob_catalog(), IMSG_LITERAL,
                          "all db_servers successfully quit vob %s\n", global_stg);
    }
    return TBS_ST_OK;
}

// A missing path is success, so a step that removes a tree can be repeated after an interrupted
// run.
extern "C" tbs_status_t ob_remove_stg_tree(const char *pathname) {
    struct stat status {};
    if (fileutl_stat(pathname, &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return TBS_ST_OK;
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_ACCESS, pathname, imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    // A removal failure maps errno without a message here; the callers in this file print their
    // own.
    if (server_remove_tree(pathname, 18) != 0) return tbs_errno2status(errno);
    return TBS_ST_OK;
}

// Exactly one of vobh and db_pathname must be given. A path is read as it is; with a handle the
// first that exists of DB, R\orig and DD is read, so a VOB whose DB was already moved aside by a
// dump can still be judged.
extern "C" tbs_status_t ob_needs_reformat(vob_vob_h_t vobh, const char *db_pathname, int silent, int *needs) {
    constexpr const char *routine = "ob_needs_reformat";
    vob_read::trace_called(kModule, routine);
    // Both given or both null is an invalid argument.
    if ((vobh == nullptr) == (db_pathname == nullptr) || needs == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__, TBS_ST_FAILED);
    }
    std::string named = db_pathname != nullptr ? db_pathname : "";
    std::string database = named;
    // A given path counts as found without checking that it exists; the schema call then decides.
    bool found = vobh == nullptr;
    if (vobh != nullptr) {
        const char *host = nullptr;
        const char *global = nullptr;
        // named becomes G when the handle has one, so the messages below name the storage.
        if (map_get_fsname(vobh, &host, &global) == TBS_ST_OK && global != nullptr) named = global;
        const char *db = nullptr;
        if (map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db) != TBS_ST_OK) return TBS_ST_FAILED;
        const std::string candidates[] = {db, join(join(named, "db.reformat"), "orig"), join(named, "dump.done")};
        for (const std::string &candidate : candidates) {
            const Exists state = exists(candidate);
            // An access error on any candidate ends the search with failure before later
            // candidates are tried.
            if (state == Exists::failed) return TBS_ST_FAILED;
            if (state == Exists::yes) {
                database = candidate;
                found = true;
                break;
            }
        }
    }
    long database_schema = 0;
    long software_schema = 0;
    const char *me = sysutl_myhostname();
    // The schema is asked of this machine's database server, not of the VOB's host.
    if (!found || me == nullptr || !read_schema(me, database, &database_schema, &software_schema)) {
        if (silent == 0) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_SCHEMA, named.c_str());
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_DATABASE, named.c_str());
        }
        return TBS_ST_FAILED;
    }
    // A newer database is an error; otherwise *needs becomes 1 for a reformat and 0 for a current
    // schema.
    const Schema verdict = compare_schema(database_schema, software_schema);
    if (verdict == Schema::newer) {
        if (silent == 0) imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NEWER_SCHEMA);
        return TBS_ST_FAILED;
    }
    *needs = verdict == Schema::reformat ? 1 : 0;
    return TBS_ST_OK;
}

namespace {

// Detaches every server and renames DB to R, up to kRenameTries times while the rename is
// refused as not accessible (a server still holding the database).
tbs_status_t move_database_aside(const VobPlaces &places) {
    // Each round detaches every server and tries the rename; only a refusal mapped to
    // TBS_ST_NO_PERMISSION leads to another round, any other error ends the loop. E.g. two
    // refusals then success take three rounds; ten refusals fail with the last errno printed.
    stg_area_t area = stg_create_area(1024);
    // Starting at TBS_ST_NO_PERMISSION makes the loop run at least once.
    tbs_status_t status = TBS_ST_NO_PERMISSION;
    int error = 0;
    for (int attempt = 0; attempt < kRenameTries && status == TBS_ST_NO_PERMISSION; ++attempt) {
        (void)ob_detach_all_servers(area, places.global.c_str(), places.host.c_str());
        if (unix_nt_rename(places.db.c_str(), places.reformat.c_str()) == 0) {
            status = TBS_ST_OK;
        } else {
            error = errno;
            status = tbs_errno2status(error);
        }
    }
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_RENAME, places.db.c_str(), places.reformat.c_str(),
                   imsg_strerror(error));
        stg_delete_area(area);
        return status;
    }
    // After the rename has succeeded the servers are detached once more, and that result is
    // ignored too.
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, ob_catalog(), IMSG_LITERAL,
                          "Detaching all servers from vob '%s' on host '%s'\n", places.global.c_str(),
                          places.host.c_str());
    }
    (void)ob_detach_all_servers(area, places.global.c_str(), places.host.c_str());
    stg_delete_area(area);
    return TBS_ST_OK;
}

// Locks the VOB object for a dump unless it is locked already.
tbs_status_t lock_for_dump(vob_vob_h_t vobh, int comment_message) {
    // The event is filled before the lock check so its comment goes with a lock made here; a lock
    // already in place, whoever made it, is left as it is and counts as success.
    CallerEvent event;
    if (const tbs_status_t status = event.fill(vobh, comment_message); status != TBS_ST_OK) return status;
    int inconsistent = 0;
    int locked = 0;
    if (const tbs_status_t status = ob_is_locked(vobh, 1, &inconsistent, &locked); status != TBS_ST_OK) {
        return status;
    }
    if (locked != 0) return TBS_ST_OK;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkVobObject, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    return obj_lock(vobh, vob_object, 0, 0, nullptr, 0, event.get(), 1, nullptr);
}

// The dumper for a database of the schema: the versioned one when present, else the plain one.
tbs_status_t find_dumper(long schema, std::string *dumper) {
    // e.g. schema 52 tries "dumpers\db_dumper.52" in the server directory, then "db_dumper"; an
    // access error on the first stops without trying the second.
    std::string path;
    const std::string versioned = "dumpers\\db_dumper." + std::to_string(schema);
    for (const char *leaf : {versioned.c_str(), "db_dumper"}) {
        if (const tbs_status_t status = server_program(leaf, &path); status != TBS_ST_OK) return status;
        const Exists state = exists(path);
        if (state == Exists::failed) return TBS_ST_FAILED;
        if (state == Exists::yes) {
            *dumper = path;
            return TBS_ST_OK;
        }
    }
    imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_DUMPER);
    return TBS_ST_FAILED;
}

// With DB present: schema checked, VOB locked when current, handle closed, DB\orig made, DB moved
// to R. With DB gone: an unfinished DI beside R is removed and redone, an existing DD means the
// dump is done, and with neither R nor DD there is nothing to dump. Unless done, the dumper then
// writes R's dump into DI, which is renamed to DD, and a new handle is opened.
tbs_status_t dump(vob_vob_h_t *vobh, int keep_dump_dir, const SavedCwd &cwd) {
    if (const tbs_status_t status = map_is_privileged_anywhere(*vobh, 0); status != TBS_ST_OK) return status;
    VobPlaces places;
    if (const tbs_status_t status = read_places(*vobh, &places); status != TBS_ST_OK) return status;
    const std::string orig = join(places.db, "orig");
    const std::string reformat_done = join(places.reformat, "done");

    // Both states are read before anything changes, so an access error fails the dump with the
    // storage untouched.
    const Exists db_state = exists(places.db);
    const Exists reformat_state = exists(places.reformat);
    if (db_state == Exists::failed || reformat_state == Exists::failed) return TBS_ST_FAILED;
    long database_schema = 0;
    long software_schema = 0;
    bool schema_known = false;
    // The schema comes from DB when it exists and from R otherwise, as after an earlier run that
    // already moved DB aside.
    if (db_state == Exists::yes) {
        schema_known = read_schema(places.host, places.db, &database_schema, &software_schema);
    } else if (reformat_state == Exists::yes) {
        schema_known = read_schema(places.host, places.reformat, &database_schema, &software_schema);
    }

    bool dumped = false;
    if (db_state == Exists::no) {
        const Exists inprog_state = exists(places.dump_inprog);
        const Exists done_state = exists(places.dump_done);
        if (inprog_state == Exists::failed || done_state == Exists::failed) return TBS_ST_FAILED;
        // R beside DI means an earlier dumper stopped part way: its output is removed and the
        // dumper runs again below.
        if (reformat_state == Exists::yes && inprog_state == Exists::yes) {
            if (ob_remove_stg_tree(places.dump_inprog.c_str()) != TBS_ST_OK) {
                const int error = errno;
                imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, places.dump_inprog.c_str(),
                           imsg_strerror(error));
                return tbs_errno2status(error);
            }
        } else if (done_state == Exists::yes) {
            imsg_print(IMSG_NOTE, ob_catalog(), OB_MSG_DUMP_DONE);
            dumped = true;
        } else if (reformat_state == Exists::no) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_DATABASE, places.global.c_str());
            return TBS_ST_FAILED;
        }
    } else {
        // A DB whose schema could not be read is refused before it is moved.
        if (!schema_known) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_SCHEMA, places.reformat.c_str());
            return TBS_ST_FAILED;
        }
        const Schema verdict = compare_schema(database_schema, software_schema);
        if (verdict == Schema::newer) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NEWER_SCHEMA);
            return TBS_ST_FAILED;
        }
        // Only a current-schema database is locked; one that needs a reformat is dumped without a
        // lock.
        if (verdict == Schema::current) {
            if (const tbs_status_t status = lock_for_dump(*vobh, OB_MSG_LOCKED_FOR_DUMP); status != TBS_ST_OK) {
                return status;
            }
        }
        // The handle's session holds the database that is renamed below.
        if (const tbs_status_t status = map_db_close_vob(vobh); status != TBS_ST_OK) return status;
        // Made by an earlier, interrupted dump: it marks the same original database.
        const Exists orig_state = exists(orig);
        if (orig_state == Exists::failed) return TBS_ST_FAILED;
        if (orig_state == Exists::no) {
            // Made with mode 0777 and umask_dir 0, for the VOB owner.
            if (const tbs_status_t status = make_dir(orig, places.owner, 0777, 0, TBS_MSG_CANT_CREATE);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // After this DB no longer exists, so a rerun takes the DB-missing branch.
        if (const tbs_status_t status = move_database_aside(places); status != TBS_ST_OK) return status;
    }

    if (!dumped) {
        // A R\done left by an earlier load would make the next load take R as already loaded, so
        // it is removed before R is dumped again.
        const Exists done_state = exists(reformat_done);
        if (done_state == Exists::failed) return TBS_ST_FAILED;
        if (done_state == Exists::yes && server_remove_tree(reformat_done.c_str(), 16) != 0) {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, reformat_done.c_str(), imsg_strerror(errno));
            return TBS_ST_FAILED;
        }
        // With keep_dump_dir non-zero DI is not made here, so it must already exist for change_dir
        // below to succeed.
        if (keep_dump_dir == 0) {
            if (const tbs_status_t status = make_dir(places.dump_inprog, places.owner, 0777, 1, TBS_MSG_CANT_MKDIR);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // The dumper runs with DI as its working directory; only R is named on its command line.
        if (const tbs_status_t status = change_dir(places.dump_inprog); status != TBS_ST_OK) return status;
        // Checked after DI is entered, so a failure here leaves DI behind; the next run removes it
        // when R exists beside it.
        if (!schema_known) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_SCHEMA, places.reformat.c_str());
            return TBS_ST_FAILED;
        }
        std::string dumper;
        if (const tbs_status_t status = find_dumper(database_schema, &dumper); status != TBS_ST_OK) return status;
        imsg_print(IMSG_NOTE, ob_catalog(), OB_MSG_DUMPING);
        if (const tbs_status_t status =
                run_program({dumper, places.reformat}, dumper + " " + places.reformat, OB_MSG_DUMP_FAILED);
            status != TBS_ST_OK) {
            return status;
        }
        // The process leaves DI before DI is renamed to DD.
        if (const tbs_status_t status = cwd.restore(); status != TBS_ST_OK) return status;
        // DD appears only after the dumper succeeded, so its presence marks a finished dump for
        // the next run and for ob_needs_reformat.
        if (const tbs_status_t status = rename_dir(places.dump_inprog, places.dump_done); status != TBS_ST_OK) {
            return status;
        }
    }
    // Also reached when the dump was found done, where the directory was never changed.
    if (const tbs_status_t status = cwd.restore(); status != TBS_ST_OK) return status;
    // Opens the VOB anew from G into *vobh.
    return reopen(places, vobh);
}

}  // namespace

// The directory is saved before any step, so every return from dump, errors included, goes back to
// it through SavedCwd.
extern "C" tbs_status_t ob_dump(vob_vob_h_t *vobh, int keep_dump_dir) {
    vob_read::trace_called(kModule, "ob_dump");
    SavedCwd cwd;
    if (const tbs_status_t status = cwd.save(); status != TBS_ST_OK) return status;
    return dump(vobh, keep_dump_dir, cwd);
}

namespace {

// A backup name for DB that is not taken: "DB.MM.DD", else "DB.MM.DD.n" from 1 on.
tbs_status_t backup_name(const std::string &db, std::string *backup) {
    // Month and day come from local time: DB "S\v\db" on the 7th of March gives "S\v\db.03.07",
    // and if that is taken "S\v\db.03.07.1", then ".2" and so on.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stem[FILEUTL_MAX_PNAME];
    std::snprintf(stem, sizeof stem, "%s.%02d.%02d", db.c_str(), local.tm_mon + 1, local.tm_mday);
    std::string name = stem;
    // Ends only at the first name that does not exist or at an access error.
    for (int counter = 1;; ++counter) {
        const Exists state = exists(name);
        if (state == Exists::failed) return TBS_ST_FAILED;
        if (state == Exists::no) break;
        name = std::string(stem) + "." + std::to_string(counter);
    }
    *backup = name;
    return TBS_ST_OK;
}

// Keeps R, the original database, as a dated backup.
tbs_status_t keep_backup(const VobPlaces &places) {
    // R holds the original database with its orig marker; after the rename R no longer exists and
    // the load goes on to build a fresh R.
    std::string backup;
    if (const tbs_status_t status = backup_name(places.db, &backup); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = rename_dir(places.reformat, backup); status != TBS_ST_OK) return status;
    imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_BACKUP_MADE, backup.c_str());
    imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_BACKUP_HINT);
    const std::string orig = join(backup, "orig");
    // The orig marker is removed from the backup; if that fails the backup keeps its name but the
    // load fails.
    if (server_remove_tree(orig.c_str(), 18) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, orig.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    return TBS_ST_OK;
}

// Runs the loader into R from DD.
tbs_status_t load_into_reformat(const VobPlaces &places, long schema) {
    // G starting with two backslashes or two slashes gets 0775, any other 0755, both cut by the
    // umask with umask_dir 1: "\\a\b" gives 0775, "S\v" gives 0755.
    const bool unc = places.global.starts_with("\\\\") || places.global.starts_with("//");
    if (const tbs_status_t status = make_dir(places.reformat, places.owner, unc ? 0775 : 0755, 1, TBS_MSG_CANT_MKDIR);
        status != TBS_ST_OK) {
        return status;
    }
    // The loader runs with DD as its working directory and R as its target.
    if (const tbs_status_t status = change_dir(places.dump_done); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = run_loader(schema, places.reformat); status != TBS_ST_OK) return status;
    // R\done is made only after the loader succeeded, so a rerun that finds it skips the loader.
    return make_dir(join(places.reformat, "done"), places.owner, 0777, 0, TBS_MSG_CANT_CREATE);
}

// What a load does on the reopened handle: unlock, replica oid, event, VOB server set-up.
tbs_status_t finish_load(vob_vob_h_t vobh, const VobPlaces &places, const vob_event_info_t *event) {
    int inconsistent = 0;
    int locked = 0;
    if (const tbs_status_t status = ob_is_locked(vobh, 0, &inconsistent, &locked); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkVobObject, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    // A lock left from the dump, or from anyone, is removed; ACLs are switched off just for the
    // unlock call and on again whatever its result.
    if (locked != 0) {
        CallerEvent unlock_event;
        tbs_status_t status = unlock_event.fill(vobh, OB_MSG_UNLOCK_AFTER_LOAD);
        if (status == TBS_ST_OK) {
            map_acls_off(vobh);
            status = obj_unlock(vobh, vob_object, unlock_event.get(), 1, nullptr);
            map_acls_on(vobh);
        }
        if (status != TBS_ST_OK) return status;
    }
    tbs_dbid_t replica = 0;
    tbs_oid_t replica_oid{};
    tbs_uuid_t stored_uuid{};
    // The replica object in the loaded database is compared with the replica uuid file in G, and
    // takes the oid from the file when they differ.
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLocalReplica, &replica); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_obj_get_oid(vobh, replica, &replica_oid); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_stg_pname_to_replica_uuid(places.global.c_str(), &stored_uuid);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t stored_oid{};
    tbs_uuid_to_oid(&stored_uuid, &stored_oid);
    // Byte comparison of the whole oid; equal oids skip the write.
    if (std::memcmp(&stored_oid, &replica_oid, sizeof stored_oid) != 0) {
        if (const tbs_status_t status = obj_set_oid(vobh, replica, &stored_oid); status != TBS_ST_OK) return status;
    }
    CallerEvent current;
    // With no event given, the current user's event without a comment is recorded.
    if (event == nullptr) {
        if (const tbs_status_t status = current.fill(vobh, -1); status != TBS_ST_OK) {
            return status;
        }
        event = current.get();
    }
    if (const tbs_status_t status = obj_add_event(vobh, vob_object, kEventModify, kOpReformatVob, 0, event, nullptr);
        status != TBS_ST_OK) {
        return status;
    }
    vobsvr_handle_t *server = nullptr;
    // A failed VOB server set-up only prints a warning; the load still goes on.
    tbs_status_t setup = map_get_vobsvrh(vobh, &server);
    if (setup == TBS_ST_OK) setup = vobsvr_setup(server, 1);
    if (setup != TBS_ST_OK) imsg_print(IMSG_WARNING, ob_catalog(), OB_MSG_VOBSVR_SETUP_FAILED);
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // Below feature level 7 nothing more is done; from 7 on the owner from the handle is written
    // into the database.
    if (level < 7) return TBS_ST_OK;
    const credutl_sid_credentials_t *cached = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &cached); status != TBS_ST_OK) return status;
    // A local copy of the cached owner is what gets passed on.
    const credutl_sid_credentials_t owner = *cached;
    return ob_set_vob_owner_db(vobh, &owner);
}

// Resumes from whatever the storage shows. DB with DB\done needs only that marker removed; DB
// without it means the VOB was not dumped. R with R\done: the loader finished. R without it is
// either the original, marked by R\orig and kept as a backup unless remove_old, or a partial load,
// which is removed. Then the loader fills R from DD, DD is removed, R is renamed to DB, DB\done
// removed, and the VOB reopened and finished.
tbs_status_t load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event, long schema,
                  const SavedCwd &cwd) {
    if (const tbs_status_t status = map_is_privileged_and_local(*vobh, 0); status != TBS_ST_OK) return status;
    VobPlaces places;
    if (const tbs_status_t status = read_places(*vobh, &places); status != TBS_ST_OK) return status;
    // The schema is checked before the handle is closed, so an unsupported one changes nothing.
    if (const tbs_status_t status = check_schema_supported(places.host, schema); status != TBS_ST_OK) return status;
    const std::string reformat_orig = join(places.reformat, "orig");
    const std::string reformat_done = join(places.reformat, "done");
    const std::string db_done = join(places.db, "done");
    // Closed before anything is moved; every later step uses the copies in places.
    if (const tbs_status_t status = map_db_close_vob(vobh); status != TBS_ST_OK) return status;

    const Exists db_state = exists(places.db);
    const Exists reformat_state = exists(places.reformat);
    if (db_state == Exists::failed || reformat_state == Exists::failed) return TBS_ST_FAILED;
    bool renamed = false;      // R is DB again: only DB\done is left to remove
    bool load_finished = false;  // an earlier load got as far as R\done
    if (db_state == Exists::yes) {
        // DB\done: an earlier load renamed R back to DB and stopped before removing it.
        const Exists done_state = exists(db_done);
        if (done_state == Exists::failed) return TBS_ST_FAILED;
        if (done_state == Exists::no) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NOT_DUMPED);
            return TBS_ST_FAILED;
        }
        renamed = true;
    } else if (reformat_state == Exists::yes) {
        const Exists done_state = exists(reformat_done);
        if (done_state == Exists::failed) return TBS_ST_FAILED;
        load_finished = done_state == Exists::yes;
        if (!load_finished) {
            const Exists orig_state = exists(reformat_orig);
            if (orig_state == Exists::failed) return TBS_ST_FAILED;
            // R without orig is taken as a partial load; with remove_old an original R is dropped
            // as well. A failed removal only warns.
            if (remove_old != 0 || orig_state == Exists::no) {
                if (server_remove_tree(places.reformat.c_str(), 18) != 0) {
                    imsg_print(IMSG_WARNING, tbs_catalog(), TBS_MSG_CANT_REMOVE, places.reformat.c_str(),
                               imsg_strerror(errno));
                }
            } else if (const tbs_status_t status = keep_backup(places); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // Also reached with neither DB nor R, the usual state right after a dump; DD must then exist
    // for the loader's change_dir.
    if (!renamed && !load_finished) {
        if (const tbs_status_t status = load_into_reformat(places, schema); status != TBS_ST_OK) return status;
    }
    if (!renamed) {
        // Leaves DD, which the loader ran in, before removing it.
        if (const tbs_status_t status = change_dir(places.global); status != TBS_ST_OK) return status;
        // A missing DD is success. Once R\done exists a failure to remove DD only warns, since the
        // load itself is complete.
        if (ob_remove_stg_tree(places.dump_done.c_str()) != TBS_ST_OK) {
            imsg_print(load_finished ? IMSG_WARNING : IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE,
                       places.dump_done.c_str(), imsg_strerror(errno));
            if (!load_finished) return TBS_ST_FAILED;
        }
        // R\done moves with R and becomes DB\done, removed next; a run stopped in between resumes
        // through the renamed branch.
        if (const tbs_status_t status = rename_dir(places.reformat, places.db); status != TBS_ST_OK) return status;
    }
    if (server_remove_tree(db_done.c_str(), 18) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_REMOVE, db_done.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // The cwd is put back before the VOB is reopened and finished.
    if (const tbs_status_t status = cwd.restore(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = reopen(places, vobh); status != TBS_ST_OK) return status;
    return finish_load(*vobh, places, event);
}

}  // namespace

// The directory is saved before any check, so every return from load goes back to it.
extern "C" tbs_status_t ob_load(vob_vob_h_t *vobh, int remove_old, const vob_event_info_t *event, long schema) {
    vob_read::trace_called(kModule, "ob_load");
    SavedCwd cwd;
    if (const tbs_status_t status = cwd.save(); status != TBS_ST_OK) return status;
    return load(vobh, remove_old, event, schema, cwd);
}

namespace {

// dbids asked of ob_next_objs per call, and the size of the array that receives them.
constexpr int kSyncLockBatch = 50;
// Flag bit tested on each file element by check_sync_locks.
constexpr vob_object_flags_t kSyncLocked = 0x80000;
// Pool kinds visited in this order by for_each_pool.
constexpr vob_poolkind_t kPoolKinds[] = {0, 1, 2, 3};

// The undo of a replica dump that fails: the element cursor, the dump directory and the lock
// the dump made.
class ReplicaDumpUndo {
public:
    explicit ReplicaDumpUndo(vob_vob_h_t vobh) : vobh_(vobh) {}
    ReplicaDumpUndo(const ReplicaDumpUndo &) = delete;
    ReplicaDumpUndo &operator=(const ReplicaDumpUndo &) = delete;
    ~ReplicaDumpUndo() {
        if (cursor != nullptr) (void)ob_cursor_close(vobh_, &cursor);
        if (succeeded) return;
        if (!directory.empty()) (void)server_remove_tree(directory.c_str(), 18);
        // Unlocks with the same event that was filled for the lock.
        if (locked_object != 0) (void)obj_unlock(vobh_, locked_object, event.get(), 1, nullptr);
    }

    ob_cursor_t *cursor = nullptr;
    std::string directory;        // made here
    tbs_dbid_t locked_object = 0;  // locked here
    CallerEvent event;
    bool succeeded = false;

private:
    vob_vob_h_t vobh_;
};

// The database directory's global pathname and the VOB's host, which must be this one.
tbs_status_t local_database(vob_vob_h_t vobh, std::string *db, std::string *host) {
    const char *db_path = nullptr;
    if (const tbs_status_t status = map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db_path);
        status != TBS_ST_OK) {
        return status;
    }
    *db = db_path;
    const char *host_name = nullptr;
    const char *global = nullptr;
    if (const tbs_status_t status = map_get_fsname(vobh, &host_name, &global); status != TBS_ST_OK) return status;
    *host = host_name != nullptr ? host_name : "";
    if (!is_this_host(host->c_str())) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NOT_LOCAL_HOST);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// The directory belongs to the caller, not the VOB owner, with mode 0777 cut by the umask. On
// EACCES a second message names the caller's user and group; the buffers start empty in case a
// name cannot be resolved.
tbs_status_t make_dump_directory(const char *directory, const credutl_sid_credentials_t &caller) {
    const mode_t mode = tbs_fmode_t_to_mode_t(tbs_umask_fmode(0777, 1));
    if (server_create_fsobj(directory, &caller, mode, 1) == 0) return TBS_ST_OK;
    const int error = errno;
    imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_MKDIR, directory, imsg_strerror(error));
    if (error == EACCES) {
        char user[256] = "";
        char group[256] = "";
        (void)sysutl_usid_to_user(&caller.user, 2, sizeof user, user);
        (void)sysutl_gsid_to_group(&caller.group, 2, sizeof group, group);
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_OWNER_CANT_CREATE, user, group);
    }
    return tbs_errno2status(error);
}

// Refuses a VOB with an element that a relocation in progress has sync-locked.
tbs_status_t check_sync_locks(vob_vob_h_t vobh, ob_cursor_t **cursor) {
    for (;;) {
        tbs_dbid_t dbids[kSyncLockBatch];
        int count = 0;
        if (const tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_FILE_ELEM, cursor, kSyncLockBatch, dbids, &count);
            status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_SYNC_SCAN_FAILED);
            return status;
        }
        for (int i = 0; i < count; ++i) {
            int flag = 0;
            if (const tbs_status_t status = obj_get_flag(vobh, dbids[i], kSyncLocked, &flag); status != TBS_ST_OK) {
                imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_SYNC_LOCK_UNKNOWN, static_cast<int>(dbids[i]));
                return status;
            }
            if (flag != 0) {
                imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_SYNC_LOCKED, static_cast<int>(dbids[i]));
                return TBS_ST_FAILED;
            }
        }
        if (*cursor == nullptr) return TBS_ST_OK;
    }
}

// Steps in order: privilege, caller credentials, local host, a directory argument, the directory
// made, the event, the VOB lock if none is held, the sync-lock scan, the dumper's presence, then
// "db_dumper -mkreplica directory DB". The directory and a lock made here are recorded in undo as
// soon as they exist.
tbs_status_t replica_dump(vob_vob_h_t vobh, const char *directory, ReplicaDumpUndo &undo) {
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    credutl_sid_credentials_t caller{};
    if (const tbs_status_t status = credutl_get_sid_credentials(&caller); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CALL_FAILED, "credutl_get_sid_credentials",
                   imsg_strerror(status));
        return TBS_ST_FAILED;
    }
    std::string db;
    std::string host;
    if (const tbs_status_t status = local_database(vobh, &db, &host); status != TBS_ST_OK) return status;
    // Checked only after privilege and host, so an unprivileged caller passing null gets the
    // privilege error.
    if (directory == nullptr) return vob_read::invalid_arg(kModule, "ob_replica_dump", __LINE__);
    if (const tbs_status_t status = make_dump_directory(directory, caller); status != TBS_ST_OK) return status;
    undo.directory = directory;
    if (const tbs_status_t status = undo.event.fill(vobh, OB_MSG_LOCKED_FOR_REPLICA_DUMP); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkVobObject, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    int inconsistent = 0;
    int locked = 0;
    if (const tbs_status_t status = ob_is_locked(vobh, 1, &inconsistent, &locked); status != TBS_ST_OK) {
        return status;
    }
    if (locked == 0) {
        if (const tbs_status_t status = obj_lock(vobh, vob_object, 0, 0, nullptr, 0, undo.event.get(), 1, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        undo.locked_object = vob_object;
    }
    if (const tbs_status_t status = check_sync_locks(vobh, &undo.cursor); status != TBS_ST_OK) return status;
    std::string dumper;
    // Only the plain db_dumper is used here, never a schema-versioned one.
    if (const tbs_status_t status = server_program("db_dumper", &dumper); status != TBS_ST_OK) return status;
    struct stat program {};
    // A missing dumper gets OB_MSG_NO_DUMPER; any other stat error the access message.
    if (fileutl_stat(dumper.c_str(), &program) != 0) {
        if (errno == ENOENT) {
            imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NO_DUMPER);
        } else {
            imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, dumper.c_str(), imsg_strerror(errno));
        }
        return TBS_ST_FAILED;
    }
    imsg_print(IMSG_NOTE, ob_catalog(), OB_MSG_DUMPING);
    if (const tbs_status_t status = run_program({dumper, "-mkreplica", directory, db},
                                                dumper + " -mkreplica " + directory + " " + db, OB_MSG_DUMP_FAILED);
        status != TBS_ST_OK) {
        return status;
    }
    // Only now is the undo disarmed; the directory and the lock stay.
    undo.succeeded = true;
    return TBS_ST_OK;
}

}  // namespace

// undo outlives replica_dump, so its destructor runs when this returns, closing the cursor and
// undoing a failed dump.
extern "C" tbs_status_t ob_replica_dump(vob_vob_h_t vobh, const char *directory) {
    vob_read::trace_called(kModule, "ob_replica_dump");
    ReplicaDumpUndo undo(vobh);
    return replica_dump(vobh, directory, undo);
}

// Closes no handle: the loader runs with directory as working directory into DB, and the cwd is
// restored on success here and by SavedCwd on any other return.
extern "C" tbs_status_t ob_replica_load(vob_vob_h_t vobh, const char *directory, long schema) {
    vob_read::trace_called(kModule, "ob_replica_load");
    SavedCwd cwd;
    if (const tbs_status_t status = cwd.save(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_is_privileged_anywhere(vobh, 0); status != TBS_ST_OK) return status;
    std::string db;
    std::string host;
    if (const tbs_status_t status = local_database(vobh, &db, &host); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_schema_supported(host, schema); status != TBS_ST_OK) return status;
    if (directory == nullptr) return vob_read::invalid_arg(kModule, "ob_replica_load", __LINE__);
    if (const tbs_status_t status = change_dir(directory); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = run_loader(schema, db); status != TBS_ST_OK) return status;
    return cwd.restore();
}

namespace {

// Every pool of every kind: body(pool) until one fails.
template <class F>
tbs_status_t for_each_pool(vob_vob_h_t vobh, stg_area_t area, F &&body) {
    for (const vob_poolkind_t kind : kPoolKinds) {
        int count = 0;
        tbs_dbid_t *pools = nullptr;
        if (const tbs_status_t status = utl_get_all_pools(vobh, area, kind, &count, &pools, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        for (int i = 0; i < count; ++i) {
            if (const tbs_status_t status = body(pools[i]); status != TBS_ST_OK) return status;
        }
    }
    return TBS_ST_OK;
}

// In one write level the new replica becomes the local one, the old replica's epoch row is copied
// into the new one's row, an entry for the old replica at the present oplog id goes into both
// rows, the oplog id restarts at 0, and every pool gets a new oid. After the level ends, each
// pool's identity files are refreshed.
tbs_status_t replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid, stg_area_t area) {
    constexpr const char *routine = "ob_replica_finish";
    vob_read::Level level(vobh, kModule, routine);
    // Every failure after start_write returns through level.fail or level.fail_db with its line,
    // never plainly.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t old_replica = 0;
    tbs_dbid_t new_replica = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLocalReplica, &old_replica); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = map_obj_oid_to_dbid(vobh, new_replica_oid, &new_replica); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (const tbs_status_t status = ob_set_wk_obj(vobh, kWkLocalReplica, new_replica, 0, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    vob_oplog_id_t present = 0;
    // present is the oplog id before the reset below; it becomes the old replica's epoch in both
    // rows.
    if (const db_status_t db_status = db_oplog_get_info(level.dbh(), &present); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    vob_epoch_row_entry_t *row = nullptr;
    int count = 0;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, old_replica, STG_AREA_HEAP, &row, &count);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_status_t status = TBS_ST_OK;
    // Entries for the new replica itself are skipped: a row with entries for the old replica, a
    // third one and the new one copies the first two. The loop stops at the first failure.
    for (int i = 0; i < count && status == TBS_ST_OK; ++i) {
        if (row[i].replica_dbid != new_replica) status = replica_restore_epoch_row_entry(vobh, new_replica, &row[i]);
    }
    (void)replica_free_epoch_row(vobh, old_replica, row, count);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // The new replica's entry for itself is removed; DB_NOT_FOUND means there was none and is
    // accepted.
    if (const db_status_t db_status = db_replica_delete_epoch_row_entry(level.dbh(), new_replica, new_replica);
        db_status != DB_OK && db_status != DB_NOT_FOUND) {
        return level.fail_db(db_status, __LINE__);
    }
    // {old_replica, present} is set in the old replica's row and then in the new one's.
    const vob_epoch_row_entry_t entry{old_replica, present};
    for (const tbs_dbid_t owner : {old_replica, new_replica}) {
        if (status = replica_set_epoch_row_entry(vobh, owner, &entry, 0); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // Reset after present was read, so the entries set above keep the id from before the reset.
    if (const db_status_t db_status = db_oplog_reset_oplog_id(level.dbh(), 0); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // Each pool gets a fresh oid from ob_gen_oid inside the level.
    status = for_each_pool(vobh, area, [&](tbs_dbid_t pool) {
        tbs_oid_t oid{};
        if (const tbs_status_t generated = ob_gen_oid(vobh, &oid); generated != TBS_ST_OK) return generated;
        return obj_set_oid(vobh, pool, &oid);
    });
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    if (status = level.end(); status != TBS_ST_OK) return status;
    // The identity files follow the committed oids; one not yet rewritten keeps the old one.
    return for_each_pool(vobh, area, [&](tbs_dbid_t pool) { return pool_refresh_id_info(vobh, pool, 1, 1); });
}

}  // namespace

extern "C" tbs_status_t ob_replica_finish(vob_vob_h_t vobh, const tbs_oid_t *new_replica_oid) {
    constexpr const char *routine = "ob_replica_finish";
    vob_read::trace_called(kModule, routine);
    // It rewrites the local replica, the epoch rows and the log numbering: only for a
    // privileged caller on the VOB's host, checked before any procedure runs.
    if (const tbs_status_t status = map_is_privileged_and_local(vobh, 0); status != TBS_ST_OK) return status;
    std::string db;
    std::string host;
    if (const tbs_status_t status = local_database(vobh, &db, &host); status != TBS_ST_OK) return status;
    if (new_replica_oid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // The area holds the pool lists of both walks and is deleted on every return once made.
    stg_area_t area = stg_create_area(512);
    if (area == STG_AREA_NULL) return TBS_ST_FAILED;
    const tbs_status_t status = replica_finish(vobh, new_replica_oid, area);
    stg_delete_area(area);
    return status;
}

namespace {

// The class-2 registry entry a reformat added, removed again unless kept.
class AddedRgyEntry {
public:
    AddedRgyEntry() = default;
    AddedRgyEntry(const AddedRgyEntry &) = delete;
    AddedRgyEntry &operator=(const AddedRgyEntry &) = delete;
    ~AddedRgyEntry() {
        if (added_ && !kept_) (void)rgy_remove_by_uuid(RGY_CLASS_VOB_OBJECT, 0, nullptr, RGY_ITEM_REPLICA_UUID, &uuid_);
    }
    void added(const tbs_uuid_t &uuid) {
        uuid_ = uuid;
        added_ = true;
    }
    void keep() { kept_ = true; }

private:
    tbs_uuid_t uuid_{};
    bool added_ = false;
    bool kept_ = false;
};

// The storage's replica uuid; a storage without its file gets a new one, unless the VOB's
// family is registered already (the reformat then belongs to an existing replica).
tbs_status_t reformat_replica_uuid(const char *stg_pname, const tbs_uuid_t &family, tbs_uuid_t *replica_uuid) {
    if (map_read_replica_uuid(stg_pname, 1, replica_uuid) == TBS_ST_OK) return TBS_ST_OK;
    const std::string file = host_form(join(stg_pname, "replica_uuid"));
    struct stat status {};
    // stat receives the path in host form.
    if (fileutl_stat(file.c_str(), &status) == 0 || errno != ENOENT) {
        return map_read_replica_uuid(stg_pname, 0, replica_uuid);
    }
    if (rgy_getinfo_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, 0, RGY_ITEM_FAMILY_UUID, &family, 0, nullptr, 0, nullptr,
                            0, nullptr, 0, nullptr) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_REGISTERED_BEFORE);
        return TBS_ST_FAILED;
    }
    tbs_uuid_t generated{};
    tbs_uuid_gen(&generated);
    if (const tbs_status_t made = map_make_replica_uuid_file(stg_pname, &generated); made != TBS_ST_OK) return made;
    return map_read_replica_uuid(stg_pname, 0, replica_uuid);
}

}  // namespace

// Checks every argument and the host, reads the VOB oid and derives the family uuid from it, gets
// the replica uuid, records the host, adds the registry entry, opens and registers the handle and
// protects the replica_uuid file. *registered is 1 only when this call added the entry; an
// existing one gives 0 with success.
extern "C" tbs_status_t ob_reformat(const char *stg_pname, const char *host, const char *host_pname,
                                    vob_vob_h_t *vobh, int *registered) {
    constexpr const char *routine = "ob_reformat";
    vob_read::trace_called(kModule, routine);
    if (stg_pname == nullptr || host == nullptr || host_pname == nullptr || vobh == nullptr || registered == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *registered = 0;
    // As in is_this_host, only the first label of host is compared.
    if (!is_this_host(host)) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_NOT_LOCAL_HOST);
        return TBS_ST_FAILED;
    }
    tbs_oid_t vob_oid{};
    if (const tbs_status_t status = map_read_vob_oid(stg_pname, 0, &vob_oid); status != TBS_ST_OK) return status;
    tbs_uuid_t family{};
    tbs_oid_to_uuid(&vob_oid, &family);
    tbs_uuid_t replica_uuid{};
    if (const tbs_status_t status = reformat_replica_uuid(stg_pname, family, &replica_uuid); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = utl_set_hostname(stg_pname, host); status != TBS_ST_OK) return status;
    AddedRgyEntry entry;
    // TBS_ST_EXISTS is accepted: the entry is used but not rolled back on failure.
    const tbs_status_t added = rgy_addinfo(&replica_uuid, host, host_pname, &family);
    if (added == TBS_ST_OK) {
        entry.added(replica_uuid);
    } else if (added != TBS_ST_EXISTS) {
        imsg_print(IMSG_ERROR, ob_catalog(), OB_MSG_RGY_ADD_FAILED);
        return added;
    }
    // From here a failure removes an entry added above through AddedRgyEntry's destructor.
    if (const tbs_status_t status = map_stg_pname_to_vobh(stg_pname, 0, 1, vobh); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_long_register_replica(&replica_uuid, &vob_oid, nullptr, stg_pname, host,
                                                              host_pname, 0, 1, vobh);
        status != TBS_ST_OK) {
        return status;
    }
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(*vobh, &owner); status != TBS_ST_OK) return status;
    const std::string file = join(stg_pname, "replica_uuid");
    // The replica_uuid file is set to 0444 for the VOB owner.
    if (server_protect_fsobj(file.c_str(), owner, 0, 0444, 0) != 0) {
        const int error = errno;
        imsg_print(IMSG_ERROR, tbs_catalog(), TBS_MSG_CANT_ACCESS, file.c_str(), imsg_strerror(error));
        return tbs_errno2status(error);
    }
    // After keep() the entry stays when entry goes out of scope.
    entry.keep();
    *registered = added == TBS_ST_OK ? 1 : 0;
    return TBS_ST_OK;
}
