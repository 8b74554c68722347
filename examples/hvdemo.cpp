// hvdemo: a walk along the main road, one small step at a time, printing what each step
// did. Uses $HELVANE_HOME when set, else a fresh temporary home removed at the end.
// Exits 0 when every step succeeded.
#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbwirelib/db_credmap.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/ks_rpc.h"
#include "ntcompatlib/unix_nt.h"
#include "standin/control.h"
#include "standin/protocol.h"
#include "tbssvclib/tbs_ids.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_protocol.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_branch.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/vob_nsdir.h"
#include "vobstorlib/vob_ob.h"
#include "vobstorlib/vob_ob_w.h"
#include "vobstorlib/vob_ver.h"
#include "vobstorlib/vobsvr.h"
#include "xdrlib/locd.h"
#include "xdrlib/rgy.h"

namespace {

using standin::StandinError;

// The timeout for every ks_clnt_call of the demo: 30 seconds.
constexpr struct timeval kCallTimeout = {30, 0};
// All broker lookups and VOB library calls of the demo name this host.
const char *const kServerHost = "hvhost1";
const char *const kVobTag = "/vobs/demo";
const char *const kElementName = "greeting.txt";
const char *const kNewData = "Hello from the demo's view.\n";
constexpr int kWkTextFileType = 8;  // "text_file", kept by the manager "text_file_delta"
constexpr u_int kViewTextModeProcedure = 47;

// Formats an IPv4 or IPv6 socket address as "address:port". Any other address family shows "?"
// before the port.
std::string address_text(const ks_sockaddr_storage_t &address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &address.in.sin_addr, text, sizeof text);
    } else if (address.sa.sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &address.in6.sin6_addr, text, sizeof text);
    }
    return std::string(text) + ":" + std::to_string(ks_sockaddr_port(&address));
}

// Joins the words with ", " between them; an empty list gives an empty string.
std::string join(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

/* A program of the build beside this one: <build>/examples/hvdemo -> <build>/servers/<relative>. */
std::string built_program(const std::string &relative) {
    char self[PATH_MAX];
    // readlink does not terminate what it writes, so the length it returns is used, and one byte
    // of the buffer is held back.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        throw StandinError("cannot read /proc/self/exe");
    }
    std::string path(self, static_cast<std::size_t>(length));
    // Each pass drops the last path component. For /b/examples/hvdemo, the first pass leaves
    // /b/examples and the second leaves /b.
    for (int level = 0; level < 2; ++level) {
        path.erase(path.rfind('/'));
    }
    return path + "/servers/" + relative;
}

/* Looks a program up through the broker; TBS_ST_NOT_FOUND when it is not there. */
tbs_status_t find_registered(u_int program, u_int version, ks_sockaddr_storage_t *out) {
    locd_handle_t handle = nullptr;
    // Each lookup gets its own broker handle and frees it right after locd_find_server.
    tbs_status_t status = locd_get_handle(kServerHost, &handle);
    if (status != TBS_ST_OK) {
        return status;
    }
    const locd_server_spec_t spec = {program, version, LOCD_TRANSPORT_TCP};
    locd_server_addrs_t addrs{};
    status = locd_find_server(handle, &spec, nullptr, "", &addrs);
    locd_free_handle(handle);
    // A successful lookup that lists no address becomes TBS_ST_NOT_FOUND, so TBS_ST_OK always
    // comes with an address. Only the first address is copied.
    if (status == TBS_ST_OK && addrs.count == 0) {
        status = TBS_ST_NOT_FOUND;
    }
    if (status == TBS_ST_OK) {
        sysutl_copy_sockaddr(out, &addrs.addrs[0]);
    }
    return status;
}

tbs_status_t find_sample(ks_sockaddr_storage_t *out) {
    return find_registered(standin::SAMPLE_PROGRAM, standin::SAMPLE_VERSION, out);
}

// Holds the state that one step passes to a later one: the sample program's address, the VOB's
// storage, replica and handle, the root directory, the element with its main branch and new
// version, and the view. Each public method is one step of main and throws StandinError when its
// check fails. The steps must run in main's order, because later ones read what earlier ones
// stored.
class Demo {
public:
    explicit Demo(standin::StandinOptions options) : standins_(std::move(options)) {}

    void make_home() {
        standins_.make_home();
        std::printf("  HELVANE_HOME is %s (%s)\n", standins_.home().c_str(),
                    standins_.home_is_temporary() ? "fresh, removed at the end" : "yours, kept");
    }

    void write_hosts() {
        standins_.write_hosts();
        std::printf("  hosts %s, all on 127.0.0.1\n", join(standins_.hosts()).c_str());
    }

    void start_standins() {
        standins_.launch();
        std::printf("  %s (pid %d) serves on 127.0.0.1:%d, registered under %s\n", standins_.executable().c_str(),
                    static_cast<int>(standins_.pid()), standins_.port(), join(standins_.server_hosts()).c_str());
    }

    void find_program() {
        // address_ is kept for call_program, which connects to it.
        if (const tbs_status_t status = find_sample(&address_); status != TBS_ST_OK) {
            throw StandinError("the broker does not know the sample program on " + std::string(kServerHost) +
                               " (status " + std::to_string(status) + ")");
        }
        std::printf("  program %u version %u (tcp) on %s is at %s\n", standin::SAMPLE_PROGRAM,
                    standin::SAMPLE_VERSION, kServerHost, address_text(address_).c_str());
    }

    void call_program() {
        int socket = -1;
        // A TCP client for the sample program at the address the broker gave.
        CLIENT *client =
            sysutl_clnttcp_create_ext(&address_, standin::SAMPLE_PROGRAM, standin::SAMPLE_VERSION, &socket, 0, 0);
        if (client == nullptr) {
            throw StandinError(ks_clnt_spcreateerror("cannot connect"));
        }
        std::string failure;
        standin::sample_echo_args_t echo_args{const_cast<char *>("hello from hvdemo")};
        standin::sample_echo_res_t echo_result{};
        int rpc = ks_clnt_call(client, standin::SAMPLE_ECHO, reinterpret_cast<xdrproc_t>(standin::xdr_sample_echo_args),
                               &echo_args, reinterpret_cast<xdrproc_t>(standin::xdr_sample_echo_res), &echo_result,
                               kCallTimeout);
        // Both an RPC failure and a server status other than TBS_ST_OK count as failure, and the
        // message keeps both numbers.
        if (rpc != KS_RPC_SUCCESS || echo_result.status != TBS_ST_OK) {
            failure = "echo failed: rpc " + std::to_string(rpc) + ", status " + std::to_string(echo_result.status);
        } else {
            std::printf("  echo(\"%s\") answered \"%s\"\n", echo_args.text, echo_result.text);
        }
        // The echo result is freed with its XDR routine whatever the outcome, releasing what
        // decoding allocated.
        ks_clnt_freeres(client, reinterpret_cast<xdrproc_t>(standin::xdr_sample_echo_res), &echo_result);

        standin::sample_add_args_t add_args{2, 40};
        standin::sample_add_res_t add_result{};
        // add runs only when echo worked. The client is destroyed before any failure is thrown, so
        // it is released on both paths.
        if (failure.empty()) {
            rpc = ks_clnt_call(client, standin::SAMPLE_ADD, reinterpret_cast<xdrproc_t>(standin::xdr_sample_add_args),
                               &add_args, reinterpret_cast<xdrproc_t>(standin::xdr_sample_add_res), &add_result,
                               kCallTimeout);
            if (rpc != KS_RPC_SUCCESS || add_result.status != TBS_ST_OK) {
                failure = "add failed: rpc " + std::to_string(rpc) + ", status " + std::to_string(add_result.status);
            } else {
                std::printf("  add(%d, %d) answered %d\n", add_args.a, add_args.b, add_result.sum);
            }
        }
        ks_clnt_destroy(client);
        if (!failure.empty()) {
            throw StandinError(failure);
        }
    }

    void find_database_server() {
        ks_sockaddr_storage_t address{};
        if (const tbs_status_t status = find_registered(DB_PROGRAM, DB_VERSION, &address); status != TBS_ST_OK) {
            throw StandinError("the broker does not know the database server on " + std::string(kServerHost) +
                               " (status " + std::to_string(status) + ")");
        }
        std::printf("  program %u version %u (tcp) on %s is at %s\n", DB_PROGRAM, DB_VERSION, kServerHost,
                    address_text(address).c_str());
    }

    // A VOB made by the library: storage, registry entry, database and predefined objects.
    void create_vob() {
        // The storage goes to <home>/vobs/demo.vbs, and each run makes a new replica UUID.
        std::filesystem::create_directories(standins_.home() + "/vobs");
        stg_path_ = standins_.home() + "/vobs/demo.vbs";
        tbs_uuid_gen(&replica_uuid_);
        // The stand-in broker starts no VOB server on demand: it learns this one first.
        standins_.control().register_server(VOBSVR_PROGRAM, replica_uuid_, stg_path_, "vob_server");
        vob_vob_h_t made = nullptr;
        tbs_status_t status = vob_ob_create_fl(stg_path_.c_str(), kServerHost, stg_path_.c_str(), nullptr,
                                               &replica_uuid_, 0, 0, 0, 0x7fffffff, "the demo's VOB", &made);
        int level = 0;
        // status carries the first failure through the three calls. A failed create skips both
        // reads, and the single check below reports whichever call failed.
        if (status == TBS_ST_OK) status = vob_ob_get_vob_oid(made, &vob_oid_);
        if (status == TBS_ST_OK) status = vob_ob_get_feature_level(made, &level);
        if (status != TBS_ST_OK) {
            throw StandinError("vob_ob_create_fl failed (status " + std::to_string(status) + ")");
        }
        std::printf("  vob_ob_create_fl made the VOB %s on %s at feature level %d\n", stg_path_.c_str(), kServerHost,
                    level);
        // The administration server of the host writes the host's name into the storage.
        std::string recorded;
        // A missing or unreadable file leaves recorded empty, which fails the comparison.
        std::getline(std::ifstream(stg_path_ + "/.hostname"), recorded);
        if (recorded != kServerHost) {
            throw StandinError("the storage host name was not recorded in " + stg_path_ + "/.hostname");
        }
        std::printf("  the administration server recorded the storage host name \"%s\" in %s/.hostname\n",
                    recorded.c_str(), stg_path_.c_str());
        // db_path_ is kept for write_and_read, which opens the same database for writing.
        db_path_ = stg_path_ + "/db";
        db_db_h_t dbh = nullptr;
        db_status_t db_status = db_open_db(kServerHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh);
        if (db_status != DB_OK) {
            throw StandinError("db_open_db failed (status " + std::to_string(db_status) + ")");
        }
        std::printf("  opened its database: session %d, protocol level %u\n", dbh->index,
                    dbh->connection->server_level);
        vob_gen_num_t gen_num = 0;
        db_status = db_get_db_gen_num(dbh, &gen_num);
        // The database is closed before either status is checked, and both go into the message.
        const db_status_t closed = db_close_db(dbh);
        if (db_status != DB_OK || closed != DB_OK) {
            throw StandinError("reading the generation number failed (status " + std::to_string(db_status) +
                               ", close " + std::to_string(closed) + ")");
        }
        std::printf("  its generation number is %u; closed it\n", gen_num);
    }

    // A write transaction that creates an object, then a read transaction that finds it.
    void write_and_read() {
        db_db_h_t dbh = nullptr;
        db_status_t status = db_open_db(kServerHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &dbh);
        if (status != DB_OK) {
            throw StandinError("db_open_db failed (status " + std::to_string(status) + ")");
        }
        // Every failure after the open goes through fail, which aborts the transaction, closes the
        // database and throws.
        const auto fail = [&](const char *what, db_status_t failed) {
            db_abort_trans(dbh);
            db_close_db(dbh);
            throw StandinError(std::string(what) + " failed (status " + std::to_string(failed) + ")");
        };
        db_dbid_t vob_object = 0;
        vob_feature_level_t feature_level = 0;
        // Only the VOB object's id and the feature level are wanted from the start of the
        // transaction; every other output is given as null.
        status = db_start_trans_get_info(dbh, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, &vob_object, nullptr, nullptr,
                                         nullptr, nullptr, &feature_level);
        if (status != DB_OK) {
            fail("starting a write transaction", status);
        }
        std::printf("  started a write transaction: VOB object %u, feature level %d\n", vob_object, feature_level);
        db_dbid_t element = 0;
        // element receives the new object's id, which the read transaction below uses again.
        status = db_obj_create(dbh, nullptr, VOB_MTYPE_FILE_ELEM, "hello.c", 0, 0, nullptr, &element);
        if (status != DB_OK) {
            fail("db_obj_create", status);
        }
        if ((status = db_end_trans(dbh)) != DB_OK) {
            fail("committing", status);
        }
        std::printf("  created the file element \"hello.c\" as object %u and committed\n", element);
        char name[256] = "";
        vob_mtype_t mtype = 0;
        // A second, read-only transaction on the same database handle, with every info output
        // null.
        status = db_start_trans_get_info(dbh, DB_INTENT_READ, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
        if (status != DB_OK) {
            fail("starting a read transaction", status);
        }
        // status keeps the code of whichever read failed first.
        if ((status = db_obj_get_name(dbh, element, sizeof name, name)) != DB_OK ||
            (status = db_obj_get_mtype(dbh, element, &mtype)) != DB_OK) {
            fail("reading the object back", status);
        }
        db_end_trans(dbh);
        db_close_db(dbh);
        std::printf("  read it back in a read transaction: \"%s\", meta type %u\n", name,
                    static_cast<unsigned>(mtype));
        // This check runs after the database is closed, so its throw needs no cleanup.
        if (std::string(name) != "hello.c" || mtype != VOB_MTYPE_FILE_ELEM) {
            throw StandinError("the object read back is not the one written");
        }
    }

    // The VOB's tag in the registry.
    void make_vob() {
        rgy_entry_t entry = nullptr;
        // Fills a registry entry for the tag with host, global path and replica UUID, then adds
        // it. The local entry is deleted whether or not the add worked.
        tbs_status_t registered = rgy_create_entry(RGY_CLASS_VOB_TAG, &entry);
        if (registered == TBS_ST_OK) {
            rgy_setstring_in_entry(entry, RGY_ITEM_TAG, kVobTag);
            rgy_setstring_in_entry(entry, RGY_ITEM_HOST, kServerHost);
            rgy_setstring_in_entry(entry, RGY_ITEM_GLOBAL_PATH, stg_path_.c_str());
            rgy_setuuid_in_entry(entry, RGY_ITEM_REPLICA_UUID, &replica_uuid_);
            registered = rgy_add_entry(entry, nullptr);
            rgy_delete_entry(entry);
        }
        if (registered != TBS_ST_OK) {
            throw StandinError("registering the VOB failed (status " + std::to_string(registered) + ")");
        }
        std::printf("  registered it under the tag %s on %s\n", kVobTag, kServerHost);
    }

    // The tag's replica from the registry, then its handle and what the handle knows.
    void open_vob() {
        tbs_uuid_t replica{};
        // The replica UUID is looked up from the tag just registered, and the VOB is then opened
        // by that replica. vobh_ serves every later VOB step until close_vob releases it.
        tbs_status_t status = rgy_getuuid_by_string(RGY_CLASS_VOB_TAG, nullptr, RGY_ITEM_REPLICA_UUID, kVobTag, &replica);
        if (status == TBS_ST_OK) status = vob_ob_register_replica_from_rgy(&replica, 0, nullptr, 1, 0, &vobh_);
        if (status != TBS_ST_OK) {
            throw StandinError("opening " + std::string(kVobTag) + " failed (status " + std::to_string(status) + ")");
        }
        char tag[256];
        char host[64];
        char global[1024];
        tbs_uuid_t uuid{};
        int level = 0;
        // The chained || stops at the first failing call, whose status goes into the message.
        if ((status = vob_ob_get_tag(vobh_, 0, sizeof tag, tag)) != TBS_ST_OK ||
            (status = vob_ob_get_fsname(vobh_, sizeof host, host, sizeof global, global)) != TBS_ST_OK ||
            (status = vob_ob_get_replica_uuid(vobh_, &uuid)) != TBS_ST_OK ||
            (status = vob_ob_get_feature_level(vobh_, &level)) != TBS_ST_OK) {
            throw StandinError("reading the VOB's identity failed (status " + std::to_string(status) + ")");
        }
        char uuid_text[TBS_ID_STR_SIZE];
        std::printf("  tag %s on %s, replica %s, feature level %d\n", tag, host, tbs_uuid_to_str(&uuid, uuid_text),
                    level);
        // The handle must give back the replica UUID made in create_vob and the tag registered in
        // make_vob.
        if (!tbs_uuid_eq(&uuid, &replica_uuid_) || std::string(tag) != kVobTag) {
            throw StandinError("the handle is not the VOB registered");
        }
    }

    // Reads inside one user transaction, which the calls between start and end leave open.
    void user_transaction() {
        tbs_status_t status = vob_ob_start_trans(vobh_, 0);
        tbs_dbid_t root = 0;
        tbs_dbid_t replica = 0;
        int replicated = -1;
        // If any of the three reads fails, the transaction is aborted. It is ended only when all
        // of them succeeded.
        if (status == TBS_ST_OK &&
            ((status = vob_ob_get_root_nsdir_elem(vobh_, &root)) != TBS_ST_OK ||
             (status = vob_ob_get_wk_obj(vobh_, 21, &replica)) != TBS_ST_OK ||
             (status = vob_ob_is_replicated(vobh_, &replicated)) != TBS_ST_OK)) {
            vob_ob_abort_trans(vobh_);
        }
        // Asked before the end. The answer must be 1, which shows that the reads between start and
        // end left the transaction open.
        const int open = vob_ob_is_in_trans(vobh_);
        if (status == TBS_ST_OK) status = vob_ob_end_trans(vobh_);
        if (status != TBS_ST_OK || open != 1) {
            throw StandinError("the user transaction failed (status " + std::to_string(status) + ")");
        }
        std::printf("  in one read transaction: root directory element %u, replica object %u, %s; ended it\n", root,
                    replica, replicated ? "replicated" : "not replicated");
        // make_element starts from root_ to find the root directory's version 0.
        root_ = root;
    }

    // A product tree of the demo's own whose manager of text files is the stand-in type
    // manager, which keeps a branch's versions in one container.
    void install_manager() {
        const std::string product = standins_.home() + "/product";
        const std::string manager = product + "/mgrs/text_file_delta";
        std::filesystem::create_directories(manager);
        std::error_code ignored;
        // A run link left on a kept home from an earlier run is removed first, because
        // create_symlink fails when the name exists. A missing link is ignored through the error
        // code.
        std::filesystem::remove(manager + "/run", ignored);
        std::filesystem::create_symlink(built_program("typemgr/hvtypemgr"), manager + "/run");
        // The variable applies to this process and to any process it starts afterwards.
        setenv("HELVANE_PRODUCT_HOME", product.c_str(), 1);
        std::printf("  HELVANE_PRODUCT_HOME is %s; %s/run is the stand-in type manager\n", product.c_str(),
                    manager.c_str());
    }

    // A text file element catalogued in the root directory's version 0, with its main branch and
    // version 0.
    void make_element() {
        tbs_dbid_t root_main = 0;
        tbs_dbid_t root_version = 0;
        tbs_dbid_t file_type = 0;
        // The root element's main branch, then that branch's version 0, which is the directory
        // version the new element is catalogued in.
        tbs_status_t status = vob_elem_get_main_branch(vobh_, root_, &root_main);
        if (status == TBS_ST_OK) status = vob_branch_get_ver(vobh_, root_main, 0, &root_version);
        if (status == TBS_ST_OK) status = vob_ob_get_wk_obj(vobh_, kWkTextFileType, &file_type);
        if (status != TBS_ST_OK) {
            throw StandinError("reading the root directory's version 0 failed (status " + std::to_string(status) + ")");
        }
        std::printf("  the root directory's version 0 is object %u; the element type \"text_file\" is %u\n",
                    root_version,
                    file_type);
        // Each write step fills event_ afresh through own_event. The pointers in event_ refer to
        // strings that the Demo owns.
        event_ = own_event("make the demo's file element");
        status = elem_create_cat(vobh_, root_version, kElementName, file_type, 0, ELEM_MODE_DEFAULT, 0, &event_, 1,
                                 nullptr, &element_);
        if (status == TBS_ST_OK) status = vob_elem_get_main_branch(vobh_, element_, &main_);
        tbs_dbid_t zero = 0;
        if (status == TBS_ST_OK) status = vob_branch_get_ver(vobh_, main_, 0, &zero);
        if (status != TBS_ST_OK) {
            throw StandinError("elem_create_cat failed (status " + std::to_string(status) + ")");
        }
        std::printf("  elem_create_cat made \"%s\" as element %u: main branch %u, version 0 %u\n", kElementName,
                    element_, main_, zero);
        tbs_dbid_t found = 0;
        // The directory lookup must answer the same id that elem_create_cat returned.
        if ((status = vob_nsdir_lookup_obj(vobh_, root_version, kElementName, &found)) != TBS_ST_OK ||
            found != element_) {
            throw StandinError("the root directory's version 0 does not name the element (status " +
                               std::to_string(status) + ")");
        }
        std::printf("  vob_nsdir_lookup_obj of \"%s\" in the root directory's version 0 answers %u\n", kElementName,
                    found);
    }

    // A view of the view-server stand-in, registered by its storage, and a reserved checkout
    // of the element's main branch to it.
    void check_out() {
        view_stg_ = standins_.home() + "/views/demo.vws";
        std::filesystem::create_directories(view_stg_);
        tbs_uuid_gen(&view_uuid_);
        standins_.control().register_server(VIEW_PROGRAM, view_uuid_, view_stg_, "view_server");
        char uuid_text[TBS_ID_STR_SIZE];
        std::printf("  view %s with storage %s, served by the view-server stand-in\n",
                    tbs_uuid_to_str(&view_uuid_, uuid_text), view_stg_.c_str());
        event_ = own_event("check out");
        tbs_dbid_t checked_out = 0;
        // The checkout names the view by host, storage path and UUID. checked_out receives the
        // checked-out version, which must then report itself as checked out.
        const tbs_status_t status = branch_checkout(vobh_, main_, kServerHost, view_stg_.c_str(), &view_uuid_, 0, 1,
                                                    nullptr, 0, &event_, 0, nullptr, &checked_out);
        int is_checked_out = 0;
        if (status != TBS_ST_OK || vob_ver_is_checked_out(vobh_, checked_out, &is_checked_out) != TBS_ST_OK ||
            !is_checked_out) {
            throw StandinError("branch_checkout failed (status " + std::to_string(status) + ")");
        }
        std::printf("  branch_checkout: the checked-out version is %u (reserved)\n", checked_out);
    }

    // New data in the view's file, then the checkin that stores it as the next version.
    void check_in() {
        const std::string file = view_stg_ + "/" + kElementName;
        // The temporary ofstream writes and closes the file at the end of this statement, before
        // branch_checkin reads it.
        std::ofstream(file, std::ios::binary) << kNewData;
        std::printf("  wrote %zu bytes to %s\n", std::string(kNewData).size(), file.c_str());
        event_ = own_event("check in");
        const tbs_status_t status =
            branch_checkin(vobh_, main_, kServerHost, view_stg_.c_str(), &view_uuid_, nullptr, nullptr, file.c_str(), 0,
                           0, 0, nullptr, 0, 0, 0, &event_, nullptr, &new_version_);
        vob_ver_num_t number = 0;
        if (status != TBS_ST_OK || vob_ver_get_ver_num(vobh_, new_version_, &number) != TBS_ST_OK) {
            throw StandinError("branch_checkin failed (status " + std::to_string(status) + ")");
        }
        std::printf("  branch_checkin: version %u is number %u of the main branch (the view server was asked its"
                    " text mode %u time(s))\n",
                    new_version_, static_cast<unsigned>(number),
                    standins_.control().calls(VIEW_PROGRAM, kViewTextModeProcedure));
    }

    // The main branch's versions in one batch of the cursor.
    void list_versions() {
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t versions[8] = {};
        int count = 0;
        std::vector<tbs_dbid_t> all;
        tbs_status_t status = TBS_ST_OK;
        // Each call fills at most 8 ids and advances the cursor. The loop stops on an error, an
        // empty batch, or a null cursor, and only ids from successful calls are kept.
        do {
            status = vob_branch_next_vers(vobh_, main_, &cursor, 8, versions, &count);
            all.insert(all.end(), versions, versions + (status == TBS_ST_OK ? count : 0));
        } while (status == TBS_ST_OK && count > 0 && cursor != nullptr);
        // The cursor is closed before the status is checked, so it is closed on the error path
        // too.
        ob_cursor_close(vobh_, &cursor);
        if (status != TBS_ST_OK) {
            throw StandinError("vob_branch_next_vers failed (status " + std::to_string(status) + ")");
        }
        std::string listed;
        for (const tbs_dbid_t version : all) {
            vob_ver_num_t number = 0;
            if ((status = vob_ver_get_ver_num(vobh_, version, &number)) != TBS_ST_OK) {
                throw StandinError("vob_ver_get_ver_num failed (status " + std::to_string(status) + ")");
            }
            listed += (listed.empty() ? "" : ", ") + std::string("number ") + std::to_string(number) + " (" +
                      std::to_string(version) + ")";
        }
        std::printf("  vob_branch_next_vers: %zu versions on the main branch: %s\n", all.size(), listed.c_str());
        // Version 0 from the element's creation plus the checked-in version make two, and the last
        // one listed must be the new version.
        if (all.size() != 2 || all.back() != new_version_) {
            throw StandinError("expected version 0 and the new version");
        }
    }

    // The new version's data through its container, compared with what was checked in.
    void read_back() {
        char path[1024] = "";
        // ver_get_data writes into path the name of the file that holds the version's data.
        const tbs_status_t status = ver_get_data(vobh_, new_version_, 0, sizeof path, path);
        if (status != TBS_ST_OK) {
            throw StandinError("ver_get_data failed (status " + std::to_string(status) + ")");
        }
        std::string data;
        // If the file cannot be opened, data stays empty and the comparison below fails.
        if (FILE *in = unix_nt_fopen(path, "rb"); in != nullptr) {
            char chunk[256];
            for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) data.append(chunk, got);
            unix_nt_fclose(in);
        }
        std::printf("  ver_get_data: %s holds the line \"%s\"\n", host_form(path).c_str(), first_line(data).c_str());
        if (data != kNewData) {
            throw StandinError("the data read back is not the data checked in");
        }
    }

    void close_vob() {
        view_free_cached_handles();
        if (const tbs_status_t status = vob_ob_destroy_handle(&vobh_); status != TBS_ST_OK) {
            throw StandinError("closing the VOB failed (status " + std::to_string(status) + ")");
        }
        std::printf("  closed the VOB's session and released its handle\n");
    }

    void read_counters() {
        const std::uint32_t echoes = standins_.control().calls(standin::SAMPLE_PROGRAM, standin::SAMPLE_ECHO);
        const std::uint32_t adds = standins_.control().calls(standin::SAMPLE_PROGRAM, standin::SAMPLE_ADD);
        std::printf("  the stand-ins counted %u echo call(s) and %u add call(s)\n", echoes, adds);
        if (echoes != 1 || adds != 1) {
            throw StandinError("expected one call of each");
        }
    }

    // Ours go; registrations of other stand-ins on the same home stay.
    void stop_standins() {
        // The pid is taken before stop, so the broker's entries can still be matched against it
        // afterwards.
        const int pid = static_cast<int>(standins_.pid());
        const int status = standins_.stop();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw StandinError("the stand-ins did not end cleanly (wait status " + std::to_string(status) + ")");
        }
        int ours = 0;
        int others = 0;
        // Lists each server host's registrations through its broker; a host whose broker gives no
        // handle is skipped.
        for (const std::string &host : standins_.server_hosts()) {
            locd_handle_t handle = nullptr;
            if (locd_get_handle(host.c_str(), &handle) != TBS_ST_OK) {
                continue;
            }
            locd_server_list_t list{};
            if (locd_list_servers(handle, &list) == TBS_ST_OK) {
                for (const locd_server_node_t *node = list.head; node != nullptr; node = node->next) {
                    // The conditional picks the counter to increment: an entry with the stopped
                    // process's pid counts as ours, and any other as someone else's.
                    ++(node->entry.pid == pid ? ours : others);
                }
                locd_destroy_server_entry_list(&list);
            }
            locd_free_handle(handle);
        }
        if (ours != 0) {
            throw StandinError("the broker still lists " + std::to_string(ours) + " registration(s) of the stand-ins");
        }
        std::printf("  stopped; the broker no longer lists their programs");
        if (others != 0) {
            std::printf(" (%d registration(s) of other servers on this home stay)", others);
        }
        std::printf("\n");
    }

private:
    standin::StandinProcess standins_;
    ks_sockaddr_storage_t address_{};
    std::string db_path_;
    std::string stg_path_;
    tbs_oid_t vob_oid_{};
    tbs_uuid_t replica_uuid_{};
    vob_vob_h_t vobh_ = nullptr;
    tbs_dbid_t root_ = 0;
    tbs_dbid_t element_ = 0;
    tbs_dbid_t main_ = 0;
    tbs_dbid_t new_version_ = 0;
    std::string view_stg_;
    tbs_uuid_t view_uuid_{};
    vob_event_info_t event_{};
    // login_, group_, comment_ and host_name_ hold the text that event_ points into.
    std::string login_;
    std::string group_;
    std::string comment_;
    char host_name_[256] = "";

    // The event of a write by this process's user, with comment.
    vob_event_info_t own_event(const char *comment) {
        // The user, group and host are looked up once, on the first call. A user or group without
        // a name is given by its numeric id.
        if (login_.empty()) {
            const passwd *user = getpwuid(getuid());
            const group *own_group = getgrgid(getgid());
            login_ = user != nullptr ? user->pw_name : std::to_string(getuid());
            group_ = own_group != nullptr ? own_group->gr_name : std::to_string(getgid());
            // The buffer starts zero-filled and one byte longer than passed, so the name stays
            // terminated even when it is truncated.
            gethostname(host_name_, sizeof host_name_ - 1);
        }
        comment_ = comment;
        vob_event_info_t event{};
        event.area = STG_AREA_HEAP;
        gettimeofday(&event.time, nullptr);
        event.login_name = login_.data();
        event.group_name = group_.data();
        event.full_name = login_.data();
        event.host_name = host_name_;
        event.comment = comment_.data();
        return event;
    }

    // A pathname of the VOB library with "/" for its separators.
    static std::string host_form(std::string path) {
        for (char &c : path) {
            if (c == '\\') c = '/';
        }
        return path;
    }
    // Text without its final line end.
    static std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }
};

}  // namespace

int main() {
    try {
        standin::StandinOptions options;
        options.executable = built_program("hvstandins");
        options.programs = {"sample", "db", "vobsvr", "view", "admin"};
        // An empty HELVANE_HOME is treated like an unset one.
        if (const char *home = std::getenv("HELVANE_HOME"); home != nullptr && *home != '\0') {
            options.home = home;
        }
        Demo demo(std::move(options));
        // The steps in the order they must run; each lambda captures demo by reference.
        const std::vector<std::pair<const char *, std::function<void()>>> steps = {
            {"Make the configuration home", [&] { demo.make_home(); }},
            {"Write the location broker's host table", [&] { demo.write_hosts(); }},
            {"Start the stand-in servers", [&] { demo.start_standins(); }},
            {"Find the sample program through the broker", [&] { demo.find_program(); }},
            {"Call it", [&] { demo.call_program(); }},
            {"Read its call counters through the control program", [&] { demo.read_counters(); }},
            {"Find the database server through the broker", [&] { demo.find_database_server(); }},
            {"Create a VOB, open its database, read its generation number, close it", [&] { demo.create_vob(); }},
            {"Create an object in a write transaction and read it back", [&] { demo.write_and_read(); }},
            {"Register the VOB's tag", [&] { demo.make_vob(); }},
            {"Open the VOB by its tag with the vob_ob_ calls", [&] { demo.open_vob(); }},
            {"Read it in a user-level transaction", [&] { demo.user_transaction(); }},
            {"Install the stand-in type manager for text files", [&] { demo.install_manager(); }},
            {"Make a text file element under the VOB root", [&] { demo.make_element(); }},
            {"Check it out in a view", [&] { demo.check_out(); }},
            {"Write new data in the view and check it in", [&] { demo.check_in(); }},
            {"List the element's versions", [&] { demo.list_versions(); }},
            {"Read back the data of the new version", [&] { demo.read_back(); }},
            {"Close the VOB", [&] { demo.close_vob(); }},
            {"Stop the stand-in servers", [&] { demo.stop_standins(); }},
        };
        // number counts the steps begun. After the loop it equals the number of steps, and on a
        // failure it names the failing step.
        int number = 0;
        for (const auto &[title, step] : steps) {
            std::printf("%d. %s\n", ++number, title);
            // stdout is flushed before each step, so the step's title appears before anything the
            // step writes to stderr.
            std::fflush(stdout);
            try {
                step();
            } catch (const std::exception &error) {
                std::fflush(stdout);
                std::fprintf(stderr, "hvdemo: step %d failed: %s\n", number, error.what());
                return 1;
            }
        }
        std::printf("hvdemo: all %d steps succeeded\n", number);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "hvdemo: %s\n", error.what());
        return 1;
    }
}
