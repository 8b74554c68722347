// The name space of a dynamic view in the view-server stand-in: a tree per VOB replica, seeded
// from the table file "namespace" in the view's storage directory, changed by the clients'
// calls. File handles are {replica uuid, directory id, object id, 0, link bit, 0}; a handle the
// stand-in driver made for a pathname in the VOB (vvfsclilib/vvfs_ctl.h, operation 4) stands
// for the object at that path (by its first name; winked-in names are not found that way).
//
// Table lines (blank lines and lines from "#" are skipped; paths are below the VOB's root, "/"
// between components, parents first):
//   vob <vob uuid> <replica uuid>           a VOB replica and its root directory
//   dir <replica uuid> <path>
//   file <replica uuid> <path> <size> [<version extension>]
//                                           cleartext of size bytes written in the "VOB storage"
//   slink <replica uuid> <path> <text>
//   do <replica uuid> <path> <oid> <size> [vob] [22|23|26]
//                                           a derived object (its oid as a uuid text); its
//                                           cleartext answers that its data lies in the
//                                           view's storage, or with "vob" in VOB storage;
//                                           its meta type 9, or the view's one given
//   deny <replica uuid> <path> <value>      its status answers 1063 with the value ("." the root)
//   entry <replica uuid> <path> <flags>     the flag word of the object's readdir_ext entry (0x
//                                           for hex; 0x1 a view object, 0x200 loaded)
//   scope <replica uuid> <path> <scope>     a load scope of the object ("." the root)
//   cltxt <replica uuid> <path> <pathname>  the cleartext pathname the server answers for the
//                                           object (one in the VOB's storage, say)
//   rule <replica uuid> <path> <state> <rule> <version oid> <branch oid|-> [<type>]
//                                           what the view's rule selects for the name, as
//                                           lookup_ext answers it: the rule state bits (0x
//                                           for hex), the rule number (-2: unavailable), the
//                                           version's oid as the object's, the branch of the
//                                           selection and the branch type of a -mkbranch rule
#ifndef VIEWSTANDIN_VIEW_NAMESPACE_H
#define VIEWSTANDIN_VIEW_NAMESPACE_H

#include <sys/time.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "standin/program.h"

#include "tbs_ids.h"
#include "tbs_status.h"
#include "viewclilib/view_obj.h"
#include "viewclilib/view_protocol.h"
#include "viewclilib/view_vstat.h"
#include "viewclilib/view_wire.h"

namespace viewstandin {

struct Node {
    enum Kind { kDir, kFile, kLink, kDerived };
    Kind kind = kFile;
    u_int id = 0;
    u_int parent = 0;
    std::string name;
    tbs_oid_t oid{};
    uint64_t size = 0;
    u_int mode = 0;
    credutl_sid_t owner{};
    credutl_sid_t group{};
    std::string text;       // a link's target
    std::string extension;  // the version extension of gpath ("" when the view selects it plainly)
    std::string cleartext;  // a file's cleartext pathname
    uint32_t crc = 0;       // CRC-32 of the cleartext written from the table (0: not known)
    bool in_vob_storage = true;  // where its cleartext says its data lies
    u_int entry_flags = 0;       // an "entry" line's flag word (none: readdir_ext gives the id)
    vob_mtype_t mtype = 0;
    struct timeval mtime {};
    u_int denied = 0;                          // nonzero: its status answers 1063 with this value
    // What a "rule" line gives: lookup_ext answers it for the name instead of the object's id,
    // its replica and its leaf name.
    struct RuleSelection {
        u_int state = 0;
        int rule = 0;
        tbs_uuid_t branch{};
        std::string mkbranch_type;
    };
    std::optional<RuleSelection> selection;
    std::map<std::string, u_int> children;     // a directory's names
    std::set<std::string> whited_out;          // a directory's hidden names
};

struct Vob {
    tbs_uuid_t vob{};
    tbs_uuid_t replica{};
    std::map<u_int, Node> nodes;  // the root is id 1
    u_int next_id = 2;
};

// A load scope the table gives an object.
struct ObjectScope {
    tbs_uuid_t replica{};
    tbs_oid_t oid{};
    std::string scope;
};

class NameSpace {
public:
    // The table's name space, its cleartexts written under storage; nullopt with the
    // offending line in *error.
    static std::optional<NameSpace> load(const std::filesystem::path &table, const std::filesystem::path &storage,
                                         std::string *error);

    Vob *vob_by_uuid(const tbs_uuid_t &uuid);  // by VOB or replica uuid
    // The object of a handle; null for an unknown or removed one.
    Node *node(const view_fhandle_t &handle, Vob **vob = nullptr);
    view_fhandle_t handle(const Vob &vob, const Node &node) const;
    void vstat(const Vob &vob, const Node &node, view_vstat_t &out) const;
    std::vector<Vob *> vobs();
    const std::vector<ObjectScope> &scopes() const { return scopes_; }

    // A name in a directory ("." and ".." too): 1002 for none, 1072 for a handle that is no
    // directory, 1052 for a handle that names nothing.
    tbs_status_t lookup(const view_fhandle_t &dir, const std::string &name, Vob **vob, Node **found);
    // A relative pathname ("\" or "/" between components) from a directory.
    tbs_status_t resolve(const view_fhandle_t &dir, const std::string &pname, Vob **vob, Node **found);
    Node *find_oid(Vob &vob, const tbs_oid_t &oid);
    // The path below the VOB's root, "\" before each component.
    std::string path_of(const Vob &vob, const Node &node) const;

    // Changes; each answers its status. mkdir, create and symlink give the new object.
    tbs_status_t make(const view_fhandle_t &dir, const std::string &name, Node::Kind kind, const std::string &text,
                      const view_set_attr_t &attributes, Vob **vob, Node **made);
    tbs_status_t remove(const view_fhandle_t &dir, const std::string &name, bool directory);
    tbs_status_t rename(const view_fhandle_t &from_dir, const std::string &from, const view_fhandle_t &to_dir,
                        const std::string &to);
    // A further name for an object in a directory of its VOB: 1002 for an unknown object, 1068
    // for a name that exists (a wink-in's answers).
    tbs_status_t link(const view_fhandle_t &object, const view_fhandle_t &dir, const std::string &name);
    tbs_status_t set_attributes(const view_fhandle_t &object, const view_set_attr_t &attributes);
    tbs_status_t white_out(const view_fhandle_t &dir, const std::string &name, bool hide);

private:
    // The object whose path below the VOB's root the driver's handle hashes, or null.
    Node *by_path_hash(Vob &vob, const view_fhandle_t &handle) const;

    std::map<std::string, Vob> vobs_;  // by replica uuid text
    std::filesystem::path storage_;
    std::vector<ObjectScope> scopes_;
};

template <u_int N>
using Proc = std::integral_constant<u_int, N>;

std::string uuid_text(const tbs_uuid_t &uuid);

// Per-thread storage of what a reply points to (count elements, zeroed): a connection's
// thread sends its reply before it handles its next call. Slot tells arrays of one type apart.
template <class T, int Slot = 0>
std::vector<T> &kept(size_t count) {
    thread_local std::vector<T> storage;
    storage.assign(count, T{});
    return storage;
}

// The procedures a view with a name space answers from it (number, request, reply).
#define VIEW_SPACE_PROCEDURES(X)                                   \
    X(16, view_getattr_req_t, view_root_v8_reply_t)                \
    X(106, view_getattr_req_t, view_root_reply_t)                  \
    X(22, view_getattr_req_t, view_getattr_v8_reply_t)             \
    X(108, view_getattr_req_t, view_getattr_reply_t)               \
    X(131, view_getattr_req_t, view_getattr_v9plus_reply_t)        \
    X(100, view_lookup_req_t, view_lookup_v8_reply_t)              \
    X(107, view_lookup_req_t, view_lookup_reply_t)                 \
    X(101, view_lookup_ext_req_t, view_lookup_ext_v8_reply_t)      \
    X(121, view_lookup_ext_req_t, view_lookup_ext_reply_t)         \
    X(132, view_lookup_ext_req_t, view_lookup_ext_v9plus_reply_t)  \
    X(34, view_find_oid_req_t, view_find_oid_v8_reply_t)           \
    X(120, view_find_oid_req_t, view_find_oid_reply_t)             \
    X(23, view_replica_root_req_t, view_getattr_v8_reply_t)        \
    X(105, view_replica_root_req_t, view_getattr_reply_t)          \
    X(124, view_replica_root_v9plus_req_t, view_getattr_reply_t)   \
    X(29, view_readlink_req_t, view_readlink_reply_t)              \
    X(15, view_gpath_req_t, view_gpath_reply_t)                    \
    X(12, view_readlink_req_t, view_cltxt_reply_t)                 \
    X(17, view_readlink_req_t, view_cltxt_reply_t)                 \
    X(10, view_readdir_req_t, view_readdir_reply_t)                \
    X(14, view_readdir_ext_req_t, view_readdir_ext_reply_t)        \
    X(135, view_readdir_ext_req_t, view_readdir_plus_reply_t)      \
    X(57, view_inventory_req_t, view_inventory_reply_t)            \
    X(62, view_inventory_vobs_req_t, view_inventory_vobs_reply_t)  \
    X(3, view_setattr_req_t, view_dir_v8_reply_t)                  \
    X(109, view_setattr_req_t, view_dir_reply_t)                   \
    X(4, view_create_req_t, view_create_v8_reply_t)                \
    X(110, view_create_req_t, view_create_reply_t)                 \
    X(5, view_dir_req_t, view_dir_mod_v8_reply_t)                  \
    X(111, view_dir_req_t, view_dir_mod_reply_t)                   \
    X(9, view_dir_req_t, view_dir_mod_v8_reply_t)                  \
    X(113, view_dir_req_t, view_dir_mod_reply_t)                   \
    X(6, view_rename_req_t, view_dir_mod_v8_reply_t)               \
    X(114, view_rename_req_t, view_dir_mod_reply_t)                \
    X(7, view_symlink_req_t, view_symlink_v8_reply_t)              \
    X(116, view_symlink_req_t, view_symlink_reply_t)               \
    X(8, view_mkdir_req_t, view_symlink_v8_reply_t)                \
    X(112, view_mkdir_req_t, view_symlink_reply_t)                 \
    X(13, view_change_oid_req_t, view_dir_v8_reply_t)              \
    X(118, view_change_oid_req_t, view_dir_reply_t)                \
    X(18, view_change_mtype_req_t, view_dir_v8_reply_t)            \
    X(117, view_change_mtype_req_t, view_dir_reply_t)              \
    X(20, view_link_req_t, view_dir_mod_v8_reply_t)                \
    X(115, view_link_req_t, view_dir_mod_reply_t)                  \
    X(28, view_link_req_t, view_dir_mod_v8_reply_t)                \
    X(123, view_link_req_t, view_dir_mod_reply_t)                  \
    X(36, view_white_out_req_t, view_null_reply_t)                 \
    X(37, view_valid_time_get_req_t, view_null_reply_t)            \
    X(43, view_getattr_req_t, view_null_reply_t)                   \
    X(44, view_getattr_req_t, view_null_reply_t)                   \
    X(52, view_vob_recover_object_req_t, view_readlink_reply_t)   \
    X(103, view_get_dos_req_t, view_get_dos_reply_t)               \
    X(104, view_dos_found_req_t, view_dos_found_reply_t)

// The name spaces of the views that have a table. serve answers a call from the view's name
// space and returns true, or returns false for a view without a table (another answer is the
// caller's). An oversize fault makes texts as long as the buffer announced and the VOB list
// two longer than asked for. Thread-safe.
class Spaces {
public:
#define VIEW_SPACE_DECLARE(number, request, reply) \
    bool serve(Proc<number>, standin::CallContext &call, request &req, reply &rep);
    VIEW_SPACE_PROCEDURES(VIEW_SPACE_DECLARE)
#undef VIEW_SPACE_DECLARE

    // Whether the view's name space holds an object of each oid (*all); false for a view
    // without a table.
    bool has_objects(const tbs_uuid_t &view, const tbs_uuid_t *oids, u_int count, bool *all);
    // The load scopes the view's table gives its objects; false for a view without a table.
    bool scopes(const tbs_uuid_t &view, std::vector<ObjectScope> *out);
    // What a load of name in dir finds: false for a view without a table; otherwise *status
    // tells whether the object exists, and the rest describes it.
    struct Loadable {
        tbs_status_t status = TBS_ST_OK;
        tbs_ftype_t ftype = TBS_FTYPE_NONE;
        uint64_t size = 0;
        int64_t mtime = 0;
        std::string cleartext;  // a file's data, or a link's text
        uint32_t crc = 0;       // of a file's data as seeded (0: not known)
        tbs_uuid_t replica{};
        tbs_uuid_t oid{};
        view_fhandle_t handle{};
    };
    bool loadable(const tbs_uuid_t &view, const view_fhandle_t &dir, const std::string &name, Loadable *out);

private:
    // Runs work (NameSpace & -> status) on the view's name space into the reply's status.
    template <class Reply, class Work>
    bool with(const tbs_uuid_t &view, Reply &reply, Work work);
    // The view's name space, loaded from its table on first use (mutex_ held); null without a
    // table, or with a table in error (*status then 1072, the error journaled).
    NameSpace *space(const tbs_uuid_t &view, tbs_status_t *status = nullptr);

    std::mutex mutex_;
    std::map<std::string, NameSpace> spaces_;
};

}  // namespace viewstandin

#endif
