/*
 * Loads a view's name space from a text table and answers view procedures from it. NameSpace::load
 * turns each table line into VOBs, keyed by their replica uuid's text, that hold Nodes: id 1 is
 * the root, and "file" and "do" lines also write cleartext files under the storage directory. A
 * handle carries the replica uuid, the parent id in word 0 and the node's own id in word 1; node()
 * turns a handle back into a Node, trying a path hash when word 0 is no id. Spaces::space loads a
 * view's table on first use and caches it by uuid text. Each serve overload runs its work through
 * with(), under one mutex, and puts the work's status in the reply header; changes live only in
 * the cached NameSpace.
 */
#include "view_namespace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/ks_home.h"
#include "standin/journal.h"
#include "vvfsclilib/vvfs_ctl.h"
#include "vob_types.h"

namespace viewstandin {
namespace {

// The owner and group SID texts that every new node starts with; set_attributes may later replace
// either one.
constexpr const char *kOwner = "S-1-5-21-9-1000";
constexpr const char *kGroup = "S-1-5-21-9-513";
// The root's id in every VOB; the root is its own parent, which is the stop condition for path_of
// and for rename's ancestor walk.
constexpr u_int kRoot = 1;

// Mask bits of a set-attribute record this server applies besides owner and group.
constexpr u_int kSetMode = 0x1;
// Applied by set_attributes to plain files only; links and directories keep their size.
constexpr u_int kSetSize = 0x10;
// Applied to any kind of node, replacing the time new_node derived from the id.
constexpr u_int kSetMtime = 0x40;

// Splits on both separator kinds and drops empty parts, so "a//b\\c/" gives {"a", "b", "c"}, while
// "" or "/" gives none; "." and ".." stay components for lookup to interpret.
std::vector<std::string> components(const std::string &pname) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : pname) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// An object's oid: its replica's uuid with the object id in the last four bytes.
tbs_oid_t object_oid(const tbs_uuid_t &replica, u_int id) {
    // Value-initialised first; the replica's bytes then fill all sixteen, and the loop overwrites
    // the last four.
    tbs_oid_t oid{};
    std::memcpy(oid.bytes, replica.bytes, sizeof oid.bytes);
    // Big-endian id: for id 0x01020304, bytes 12..15 become 01 02 03 04, so oids of one VOB differ
    // only in that tail.
    for (int i = 0; i < 4; ++i) oid.bytes[15 - i] = static_cast<unsigned char>(id >> (8 * i));
    return oid;
}

// Builds a node with defaults chosen by kind: mode 0755 for directories, 0777 for links and 0444
// otherwise, and a mtime of 1000 + id seconds, so node 5 gets 1005, which is distinct and stable
// across loads.
Node new_node(Node::Kind kind, u_int id, u_int parent, const std::string &name, const tbs_uuid_t &replica) {
    Node node;
    node.kind = kind;
    node.id = id;
    node.parent = parent;
    node.name = name;
    node.oid = object_oid(replica, id);
    node.mode = kind == Node::kDir ? 0755 : kind == Node::kLink ? 0777 : 0444;
    node.mtype = kind == Node::kDir       ? VOB_MTYPE_DIR_VERSION
                 : kind == Node::kLink    ? VOB_MTYPE_SYMLINK
                 : kind == Node::kDerived ? VOB_MTYPE_DERIVED_OBJECT
                                          : VOB_MTYPE_VERSION;
    credutl_str_to_sid(kOwner, &node.owner);
    credutl_str_to_sid(kGroup, &node.group);
    node.mtime = {1000 + static_cast<time_t>(id), 0};
    return node;
}

// The rest of a "rule" line into the node: "" or why it is wrong. The version's oid becomes
// the object's.
std::string read_rule(std::istringstream &words, Node &node) {
    // Expects four words after the path: rule state, rule number, version uuid, and a branch uuid
    // or "-"; an optional fifth word is the -mkbranch type.
    std::string state;
    std::string rule;
    std::string version;
    std::string branch;
    if (!(words >> state >> rule >> version >> branch)) return "too few words";
    Node::RuleSelection selection;
    char *end = nullptr;
    // Base 0, so the state may be decimal, "0x" hex or leading-zero octal ("0x10" gives 16); end
    // must reach the string's terminator, else the word is refused.
    selection.state = static_cast<u_int>(std::strtoul(state.c_str(), &end, 0));
    if (*end != '\0') return "bad rule state " + state;
    // The rule number is decimal only and may be negative, since strtol is used.
    selection.rule = static_cast<int>(std::strtol(rule.c_str(), &end, 10));
    if (*end != '\0') return "bad rule number " + rule;
    tbs_uuid_t uuid{};
    if (tbs_str_to_uuid(version.c_str(), &uuid) != TBS_ST_OK) return "not a uuid";
    // The version's uuid replaces the node's oid, so later find_oid calls and status replies see
    // the version's oid; a "scope" line placed earlier in the table keeps the old one.
    std::memcpy(node.oid.bytes, uuid.bytes, sizeof node.oid.bytes);
    // With "-" no branch is parsed. A failure here comes after the oid was replaced, but the whole
    // load fails then, so no half-changed node is ever used.
    if (branch != "-" && tbs_str_to_uuid(branch.c_str(), &selection.branch) != TBS_ST_OK) return "not a uuid";
    // A missing -mkbranch word is not an error: the failed extraction is ignored.
    words >> selection.mkbranch_type;
    // Stored only once every word has parsed; its presence is what makes rule_selection overwrite
    // lookup-ext replies.
    node.selection = selection;
    return "";
}

}  // namespace

// Text form of a uuid, used as the key of vobs_ and spaces_ and as a directory name; the returned
// text becomes a std::string before the local buffer goes away.
std::string uuid_text(const tbs_uuid_t &uuid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_uuid_to_str(&uuid, text);
}

// Reads the table line by line: "vob <vob uuid> <replica uuid>" starts a VOB, and every other kind
// names a VOB by its replica uuid followed by a path. Any error stops the load with
// "<table>:<line>: why" in *error and no NameSpace.
std::optional<NameSpace> NameSpace::load(const std::filesystem::path &table, const std::filesystem::path &storage,
                                         std::string *error) {
    std::ifstream file(table);
    if (!file) {
        *error = "cannot read " + table.string();
        return std::nullopt;
    }
    NameSpace space;
    space.storage_ = storage;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // A '#' anywhere starts a comment, so no word in the table can contain one.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.erase(comment);
        std::istringstream words(line);
        std::string kind;
        std::string first;
        std::string path;
        // Blank and comment-only lines are skipped but still counted, so error line numbers match
        // the file.
        if (!(words >> kind)) continue;
        // Returns std::nullopt_t, which converts to the function's optional at each return
        // fail(...).
        auto fail = [&](const std::string &why) {
            *error = table.string() + ":" + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        // Every kind needs at least a first word and a path.
        if (!(words >> first >> path)) return fail("too few words");
        if (kind == "vob") {
            Vob vob;
            if (tbs_str_to_uuid(first.c_str(), &vob.vob) != TBS_ST_OK ||
                tbs_str_to_uuid(path.c_str(), &vob.replica) != TBS_ST_OK) {
                return fail("not a uuid");
            }
            // The root: id 1, its own parent, empty name, a directory.
            vob.nodes[kRoot] = new_node(Node::kDir, kRoot, kRoot, "", vob.replica);
            // Keyed by the replica's text; a second "vob" line with the same replica replaces the
            // earlier VOB with all its nodes.
            space.vobs_[uuid_text(vob.replica)] = vob;
            continue;
        }
        tbs_uuid_t replica{};
        if (tbs_str_to_uuid(first.c_str(), &replica) != TBS_ST_OK) return fail("not a uuid");
        // Only the replica uuid finds a VOB here; the VOB's own uuid does not match this key.
        const auto found = space.vobs_.find(uuid_text(replica));
        if (found == space.vobs_.end()) return fail("no such VOB replica");
        Vob &vob = found->second;
        const std::vector<std::string> parts = components(path);
        // "." names the root; components(".") is {"."}, so parts is not empty, and the root flag
        // skips the parent walk.
        const bool root = path == ".";
        // A path of only separators gives no parts.
        if (parts.empty()) return fail("no path");
        u_int parent = kRoot;
        // Walks all components but the last, so parents must come from earlier lines: "a/b/c"
        // needs "a" and "a/b" to exist, and "c" is the leaf looked up below.
        for (size_t i = 0; !root && i + 1 < parts.size(); ++i) {
            const auto child = vob.nodes[parent].children.find(parts[i]);
            if (child == vob.nodes[parent].children.end()) return fail("no parent directory " + parts[i]);
            parent = child->second;
        }
        const auto existing = vob.nodes[parent].children.find(parts.back());
        // A rule needs an existing, non-root object.
        if (kind == "rule") {
            if (root || existing == vob.nodes[parent].children.end()) return fail("no such object");
            if (const std::string why = read_rule(words, vob.nodes[existing->second]); !why.empty()) return fail(why);
            continue;
        }
        // These three kinds may name the root with ".".
        if (kind == "deny" || kind == "scope" || kind == "cltxt") {
            if (!root && existing == vob.nodes[parent].children.end()) return fail("no such object");
            Node &node = vob.nodes[root ? kRoot : existing->second];
            std::string value;
            if (!(words >> value)) return fail("too few words");
            if (kind == "deny") {
                // Decimal; a non-zero value makes status replies answer no permission with it, and
                // a non-number gives 0, meaning not denied.
                node.denied = static_cast<u_int>(std::strtoul(value.c_str(), nullptr, 10));
            } else if (kind == "cltxt") {
                // Replaces the cleartext pathname, including one that a "file" line wrote earlier.
                node.cleartext = value;
            } else {
                // Records the node's oid as it is now, so a later "rule" line for the same object
                // does not change the scope.
                space.scopes_.push_back({vob.replica, node.oid, value});
            }
            continue;
        }
        // The root cannot be named: parts.back() is "." and the root has no child called ".", so
        // "no such object" is the answer.
        if (kind == "entry") {
            if (existing == vob.nodes[parent].children.end()) return fail("no such object");
            std::string value;
            if (!(words >> value)) return fail("too few words");
            char *end = nullptr;
            // Base 0; a non-zero flag word stands in for the id in extended readdir entries, and 0
            // leaves the id.
            vob.nodes[existing->second].entry_flags = static_cast<u_int>(std::strtoul(value.c_str(), &end, 0));
            if (*end != '\0') return fail("bad flag word " + value);
            continue;
        }
        // Every remaining kind makes a new name, so "." and names already present are refused.
        if (root || existing != vob.nodes[parent].children.end()) return fail("name exists");
        // Ids count up per VOB from next_id and are never reused within a load.
        const u_int id = vob.next_id++;
        Node node;
        if (kind == "dir") {
            node = new_node(Node::kDir, id, parent, parts.back(), vob.replica);
        } else if (kind == "slink") {
            node = new_node(Node::kLink, id, parent, parts.back(), vob.replica);
            // The link text is a single word (no spaces) and its length becomes the size.
            if (!(words >> node.text)) return fail("no link text");
            node.size = node.text.size();
        } else if (kind == "file" || kind == "do") {
            node = new_node(kind == "do" ? Node::kDerived : Node::kFile, id, parent, parts.back(), vob.replica);
            std::string oid;
            if (kind == "do") {
                tbs_uuid_t uuid{};
                // A derived object's oid comes from the table, not from its replica and id.
                if (!(words >> oid) || tbs_str_to_uuid(oid.c_str(), &uuid) != TBS_ST_OK) return fail("no oid");
                std::memcpy(node.oid.bytes, uuid.bytes, sizeof node.oid.bytes);
            }
            // Files then take an optional extension word; derived objects take "vob" and meta type
            // words.
            if (!(words >> node.size)) return fail("no size");
            if (kind == "do") {
                // Then, in any order, "vob" and the meta type of a derived object of a view.
                std::string word;
                // Derived objects start outside VOB storage; "vob" sets the flag, and only the
                // three listed meta type numbers are accepted in place of the default.
                node.in_vob_storage = false;
                while (words >> word) {
                    if (word == "vob") {
                        node.in_vob_storage = true;
                    } else if (word == "22" || word == "23" || word == "26") {
                        node.mtype = static_cast<vob_mtype_t>(std::stoi(word));
                    } else {
                        return fail("bad word " + word);
                    }
                }
            } else {
                // A missing extension word is ignored and leaves the field unchanged.
                words >> node.extension;
            }
            // The cleartext: size bytes of the path, repeated.
            const std::filesystem::path cleartext = storage / uuid_text(vob.replica) / std::to_string(id);
            std::error_code ignored;
            // Errors here are ignored; a directory that cannot be made shows up as the flush
            // failure below.
            std::filesystem::create_directories(cleartext.parent_path(), ignored);
            std::string bytes(static_cast<std::size_t>(node.size), '\0');
            // path is never empty here (parts is not), so the modulo is defined; path "a/b" with
            // size 7 gives "a/ba/ba".
            for (uint64_t i = 0; i < node.size; ++i) bytes[i] = path[i % path.size()];
            std::ofstream data(cleartext, std::ios::binary | std::ios::trunc);
            data.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // A write failure fails the whole load.
            if (!data.flush()) return fail("cannot write " + cleartext.string());
            node.cleartext = cleartext.string();
            // Its checksum, kept as a VOB keeps its versions' (a load need not read the data).
            fileutl_crc_buffer(&node.crc, bytes.data(), bytes.size());
        } else {
            return fail("unknown kind " + kind);
        }
        // Linked into its parent by name and stored under its id; nodes[parent] exists, since the
        // walk found it.
        vob.nodes[parent].children[node.name] = id;
        vob.nodes[id] = node;
    }
    return space;
}

// Linear search matching either the replica or the VOB uuid; with several matches the first in
// vobs_' iteration order wins.
Vob *NameSpace::vob_by_uuid(const tbs_uuid_t &uuid) {
    for (auto &entry : vobs_) {
        if (tbs_uuid_eq(&entry.second.replica, &uuid) || tbs_uuid_eq(&entry.second.vob, &uuid)) return &entry.second;
    }
    return nullptr;
}

// Pointers into vobs_, in its iteration order; they stay valid while vobs_ gains and loses no
// entries.
std::vector<Vob *> NameSpace::vobs() {
    std::vector<Vob *> all;
    for (auto &entry : vobs_) all.push_back(&entry.second);
    return all;
}

// The handle's uuid must be a replica uuid. When word 0 is an existing node id, word 1 is taken as
// the node's id; otherwise the path hash is tried first and word 1 is the fallback. vob may be
// null when the caller needs no VOB.
Node *NameSpace::node(const view_fhandle_t &handle, Vob **vob) {
    const auto found = vobs_.find(uuid_text(handle.uuid));
    if (found == vobs_.end()) return nullptr;
    Vob &in = found->second;
    Node *at = nullptr;
    // Ours name their parent in the first word; the driver's carry a path hash there.
    if (in.nodes.count(handle.words[0]) == 0) at = by_path_hash(in, handle);
    if (at == nullptr) {
        const auto node = in.nodes.find(handle.words[1]);
        if (node == in.nodes.end()) return nullptr;
        at = &node->second;
    }
    if (vob != nullptr) *vob = &in;
    return at;
}

Node *NameSpace::by_path_hash(Vob &vob, const view_fhandle_t &handle) const {
    // Path-hash handles have words 2 to 4 zero; the 64-bit hash is split high into word 0 and low
    // into word 1, so hash 0x0000000500000009 arrives as words 5 and 9. A word 0 that equals an
    // existing id never reaches here.
    if ((handle.words[2] | handle.words[3] | handle.words[4]) != 0) return nullptr;
    const uint64_t wanted = (static_cast<uint64_t>(handle.words[0]) << 32) | handle.words[1];
    // Hashes path_of for every node, the root's "" included, so each such lookup costs one pass
    // over the VOB.
    for (auto &entry : vob.nodes) {
        const std::string path = path_of(vob, entry.second);
        if (vvfs_pname_hash(path.data(), path.size()) == wanted) return &entry.second;
    }
    return nullptr;
}

// Words 2 and 4 stay zero and word 3 is 1 only for links; the root's handle has words 1 and 1.
view_fhandle_t NameSpace::handle(const Vob &vob, const Node &node) const {
    view_fhandle_t handle{};
    handle.uuid = vob.replica;
    handle.words[0] = node.parent;
    handle.words[1] = node.id;
    handle.words[3] = node.kind == Node::kLink ? 1 : 0;
    return handle;
}

// The record is zeroed first. ctime repeats mtime. The element and version oids come from the
// replica with the id OR'd with 0x80000000 or 0x40000000: for id 5 they end in 80 00 00 05 and 40
// 00 00 05, apart from the object oid, which ends in 00 00 00 05 unless a table line set it.
void NameSpace::vstat(const Vob &vob, const Node &node, view_vstat_t &out) const {
    out = view_vstat_t{};
    out.fstat.type = node.kind == Node::kDir ? TBS_FTYPE_DIR : node.kind == Node::kLink ? TBS_FTYPE_SYMLINK : TBS_FTYPE_FILE;
    out.fstat.mode = node.mode;
    out.fstat.nlink = node.kind == Node::kDir ? 2 : 1;
    out.fstat.owner = node.owner;
    out.fstat.group = node.group;
    out.fstat.size = node.size;
    out.fstat.mtime = node.mtime;
    out.fstat.ctime = node.mtime;
    out.mtype = node.mtype;
    out.elem_oid = object_oid(vob.replica, node.id | 0x80000000u);
    out.obj_oid = node.oid;
    out.event_time = node.mtime;
    out.ver_oid = object_oid(vob.replica, node.id | 0x40000000u);
    out.ver_time = node.mtime;
}

// "" and "." answer the directory itself and ".." its parent (the root's parent is the root). A
// whited-out name answers not found though it stays in children. *vob is dereferenced, so the
// caller must pass a non-null vob pointer.
tbs_status_t NameSpace::lookup(const view_fhandle_t &dir, const std::string &name, Vob **vob, Node **found) {
    Node *directory = node(dir, vob);
    if (directory == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (directory->kind != Node::kDir) return TBS_ST_INVALID_ARG;
    if (name.empty() || name == ".") {
        *found = directory;
        return TBS_ST_OK;
    }
    if (name == "..") {
        *found = &(*vob)->nodes[directory->parent];
        return TBS_ST_OK;
    }
    const auto child = directory->children.find(name);
    if (child == directory->children.end() || directory->whited_out.count(name) != 0) return TBS_ST_NOT_FOUND;
    *found = &(*vob)->nodes[child->second];
    return TBS_ST_OK;
}

// Each component is looked up from a handle built for the current node, so "a/../b" steps down,
// back up and down again, and an empty pname answers dir itself. A non-directory met midway
// answers invalid argument, and *found is unchanged on any failure.
tbs_status_t NameSpace::resolve(const view_fhandle_t &dir, const std::string &pname, Vob **vob, Node **found) {
    Node *at = node(dir, vob);
    if (at == nullptr) return TBS_ST_NO_SUCH_FILE;
    for (const std::string &part : components(pname)) {
        const tbs_status_t status = lookup(handle(**vob, *at), part, vob, &at);
        if (status != TBS_ST_OK) return status;
    }
    *found = at;
    return TBS_ST_OK;
}

// Linear scan of one VOB; if two nodes share an oid, the first in the map's iteration order wins.
Node *NameSpace::find_oid(Vob &vob, const tbs_oid_t &oid) {
    for (auto &entry : vob.nodes) {
        if (tbs_oid_eq(&entry.second.oid, &oid)) return &entry.second;
    }
    return nullptr;
}

// Prepends "\name" up to the root, so c under b under a gives "\a\b\c" and the root gives "".
// nodes.at throws std::out_of_range if a parent id is missing.
std::string NameSpace::path_of(const Vob &vob, const Node &node) const {
    std::string path;
    for (const Node *at = &node; at->id != kRoot; at = &vob.nodes.at(at->parent)) path = "\\" + at->name + path;
    return path;
}

// A whited-out name may be reused: its whiteout is dropped and children[name] is overwritten, so
// the hidden object loses that name but stays in nodes. New files get meta type none and size 0,
// and links get their text's length.
tbs_status_t NameSpace::make(const view_fhandle_t &dir, const std::string &name, Node::Kind kind,
                             const std::string &text, const view_set_attr_t &attributes, Vob **vob, Node **made) {
    Node *directory = node(dir, vob);
    if (directory == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (directory->kind != Node::kDir || name.empty() || name == "." || name == "..") return TBS_ST_INVALID_ARG;
    if (directory->children.count(name) != 0 && directory->whited_out.count(name) == 0) return TBS_ST_EXISTS;
    directory->whited_out.erase(name);
    const u_int id = (*vob)->next_id++;
    Node node = new_node(kind, id, directory->id, name, (*vob)->replica);
    // Overrides the kind-based meta type of new_node, so made objects differ from loaded ones:
    // files get none where loaded ones get a version type.
    node.mtype = kind == Node::kDir ? VOB_MTYPE_DIR_VERSION : kind == Node::kLink ? VOB_MTYPE_SYMLINK : VOB_MTYPE_NONE;
    node.text = text;
    node.size = kind == Node::kLink ? text.size() : 0;
    if (kind == Node::kFile) {
        const std::filesystem::path cleartext = storage_ / uuid_text((*vob)->replica) / std::to_string(id);
        std::error_code ignored;
        std::filesystem::create_directories(cleartext.parent_path(), ignored);
        // The temporary stream creates or empties the file and closes at once; only plain files
        // get a cleartext, and its path follows the same scheme as in load.
        std::ofstream(cleartext, std::ios::binary | std::ios::trunc);
        node.cleartext = cleartext.string();
    }
    directory->children[name] = id;
    // stored refers into nodes and, like *made, stays valid until that node is erased.
    Node &stored = (*vob)->nodes[id] = node;
    // The request's attributes are applied through the new node's own handle; set_attributes'
    // status is not checked, since the node was just stored.
    set_attributes(handle(**vob, stored), attributes);
    *made = &stored;
    return TBS_ST_OK;
}

// Goes through lookup, so whited-out names answer not found. directory_wanted picks directory
// removal (non-directories refused) over file removal (directories refused).
tbs_status_t NameSpace::remove(const view_fhandle_t &dir, const std::string &name, bool directory_wanted) {
    Vob *vob = nullptr;
    Node *found = nullptr;
    const tbs_status_t status = lookup(dir, name, &vob, &found);
    if (status != TBS_ST_OK) return status;
    // The root, ".", and ".." are refused even though lookup resolves them.
    if (found->id == kRoot || name == "." || name == "..") return TBS_ST_INVALID_ARG;
    if (directory_wanted && found->kind != Node::kDir) return tbs_errno2status(ENOTDIR);
    if (!directory_wanted && found->kind == Node::kDir) return TBS_ST_IS_DIR;
    // children includes whited-out names, so a directory whose names are all hidden still counts
    // as not empty.
    if (found->kind == Node::kDir && !found->children.empty()) return tbs_errno2status(ENOTEMPTY);
    // node(dir) again because lookup gave the child, not the directory; dir resolved there, so
    // this is not null.
    Node *parent = node(dir);
    parent->children.erase(name);
    // The object goes with its last name.
    const u_int id = found->id;
    // Scans every child entry of every node in the VOB; a name added by link keeps the object in
    // nodes.
    bool named = false;
    for (const auto &entry : vob->nodes) {
        for (const auto &child : entry.second.children) named = named || child.second == id;
    }
    if (!named) vob->nodes.erase(id);
    return TBS_ST_OK;
}

// Both directories must lie in one VOB. The source is looked up, so a hidden name cannot be moved;
// an object already under the target name is erased from the VOB unless it is the moved object
// itself.
tbs_status_t NameSpace::rename(const view_fhandle_t &from_dir, const std::string &from, const view_fhandle_t &to_dir,
                               const std::string &to) {
    Vob *vob = nullptr;
    Node *found = nullptr;
    tbs_status_t status = lookup(from_dir, from, &vob, &found);
    if (status != TBS_ST_OK) return status;
    Vob *target_vob = nullptr;
    Node *target = node(to_dir, &target_vob);
    if (target == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (target_vob != vob || target->kind != Node::kDir || to.empty() || to == "." || to == "..") {
        return TBS_ST_INVALID_ARG;
    }
    // Walks the target's ancestors: moving "a" into "a/b" meets a's id on the way up and is
    // refused.
    for (const Node *at = target; at->id != kRoot; at = &vob->nodes.at(at->parent)) {
        if (at->id == found->id) return TBS_ST_INVALID_ARG;  // into itself
    }
    const auto replaced = target->children.find(to);
    if (replaced != target->children.end()) {
        const Node &old = vob->nodes[replaced->second];
        if (old.kind == Node::kDir && !old.children.empty()) return tbs_errno2status(ENOTEMPTY);
        // When the target name already names the moved object (another link), nothing is erased.
        if (replaced->second != found->id) vob->nodes.erase(replaced->second);
    }
    const u_int id = found->id;
    // The source name goes first and the target name is added after, so renaming a name onto
    // itself in the same directory erases it and puts it back.
    node(from_dir)->children.erase(from);
    target->children[to] = id;
    // The new name is visible even if it had been whited out.
    target->whited_out.erase(to);
    // name and parent follow only the most recent rename; other links to the same object keep
    // their own directory entries.
    vob->nodes[id].name = to;
    vob->nodes[id].parent = target->id;
    return TBS_ST_OK;
}

// Adds another name for an existing object in the same VOB; only an empty name is refused. A
// visible existing name answers TBS_ST_1068, which the serve layer keeps for winks and turns into
// exists for links.
tbs_status_t NameSpace::link(const view_fhandle_t &object, const view_fhandle_t &dir, const std::string &name) {
    Vob *vob = nullptr;
    Node *found = node(object, &vob);
    // Unknown object or directory answers not found here, unlike make's no-such-file.
    if (found == nullptr) return TBS_ST_NOT_FOUND;
    Vob *dir_vob = nullptr;
    Node *directory = node(dir, &dir_vob);
    if (directory == nullptr) return TBS_ST_NOT_FOUND;
    if (dir_vob != vob || directory->kind != Node::kDir || name.empty()) return TBS_ST_INVALID_ARG;
    if (directory->children.count(name) != 0 && directory->whited_out.count(name) == 0) return TBS_ST_1068;
    directory->whited_out.erase(name);
    directory->children[name] = found->id;
    return TBS_ST_OK;
}

// Only the masked fields change. Mode keeps its low twelve bits, so 0100644 is stored as 0644;
// size applies to plain files only.
tbs_status_t NameSpace::set_attributes(const view_fhandle_t &object, const view_set_attr_t &attributes) {
    Node *found = node(object);
    if (found == nullptr) return TBS_ST_NO_SUCH_FILE;
    if ((attributes.mask & kSetMode) != 0) found->mode = attributes.mode & 07777;
    if ((attributes.mask & VIEW_SET_ATTR_OWNER) != 0) found->owner = attributes.owner;
    if ((attributes.mask & VIEW_SET_ATTR_GROUP) != 0) found->group = attributes.group;
    if ((attributes.mask & kSetSize) != 0 && found->kind == Node::kFile) found->size = attributes.size;
    if ((attributes.mask & kSetMtime) != 0) found->mtime = attributes.mtime;
    return TBS_ST_OK;
}

// hide adds the name to whited_out, and adding it twice is harmless; unhiding a name that is not
// hidden answers not found. The name must be in children either way.
tbs_status_t NameSpace::white_out(const view_fhandle_t &dir, const std::string &name, bool hide) {
    Node *directory = node(dir);
    if (directory == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (directory->kind != Node::kDir) return TBS_ST_INVALID_ARG;
    if (directory->children.count(name) == 0) return TBS_ST_NOT_FOUND;
    if (hide) {
        directory->whited_out.insert(name);
    } else if (directory->whited_out.erase(name) == 0) {
        return TBS_ST_NOT_FOUND;
    }
    return TBS_ST_OK;
}

}  // namespace viewstandin

// ---- the procedures answered from a name space --------------------------------------------

namespace viewstandin {
namespace {

// The home directory for view_server from ks_home_path: it holds a directory per view uuid with
// its "namespace" table, and "vobstore" for cleartexts.
std::filesystem::path stand_in_home() {
    char home[4096] = "";
    ks_home_path(home, sizeof home, "view_server");
    return home;
}

// A null C string from a request becomes "".
std::string text_of(const char *text) { return text != nullptr ? text : ""; }

// A status record and handle of an object, and the time and flag of the status replies.
template <class Reply>
void object_reply(NameSpace &ns, const Vob &vob, const Node &node, Reply &reply) {
    ns.vstat(vob, node, reply.vstat);
    reply.fhandle = ns.handle(vob, node);
    // The requires-expression sets time only for reply types that have that member; the others
    // compile without it.
    if constexpr (requires { reply.time; }) reply.time = node.mtime;
    // Set to 1 on every successful object reply.
    reply.flag = 1;
}

// The value an object whose status is denied answers with 1063 (the version-8 reply has none).
void denied_value(view_getattr_v8_reply_t &, u_int) {}
// The overload is chosen by reply type at compile time, so each version puts the denied value in
// its own field.
void denied_value(view_getattr_reply_t &reply, u_int value) { reply.value = value; }
void denied_value(view_getattr_v9plus_reply_t &reply, u_int value) { reply.name_state = value; }

template <class Reply>
tbs_status_t status_of(NameSpace &ns, const tbs_uuid_t &view, Vob *vob, Node *node, Reply &reply) {
    // Unknown handle: no such file. A denied node answers no permission with its value and no
    // status record.
    if (node == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (node->denied != 0) {
        denied_value(reply, node->denied);
        return TBS_ST_NO_PERMISSION;
    }
    object_reply(ns, *vob, *node, reply);
    // Only the v9-plus reply adds the view's uuid and the fixed value 14.
    if constexpr (std::is_same_v<Reply, view_getattr_v9plus_reply_t>) {
        reply.uuid = view;
        reply.value = 14;
    }
    return TBS_ST_OK;
}

// The directory's status after a change, modified.
template <class Reply>
void directory_changed(NameSpace &ns, const view_fhandle_t &dir, Reply &reply) {
    // If the directory no longer resolves, vstat is left untouched, but modified is still 1.
    Vob *vob = nullptr;
    if (Node *directory = ns.node(dir, &vob)) ns.vstat(*vob, *directory, reply.vstat);
    reply.modified = 1;
}

template <class Reply>
void made_reply(NameSpace &ns, const view_fhandle_t &dir, Vob *vob, Node *made, Reply &reply) {
    // The new object's status and handle, then its directory's status after the change.
    ns.vstat(*vob, *made, reply.vstat);
    reply.fhandle = ns.handle(*vob, *made);
    Vob *dir_vob = nullptr;
    if (Node *directory = ns.node(dir, &dir_vob)) ns.vstat(*dir_vob, *directory, reply.dir.vstat);
    reply.dir.modified = 1;
}

// The entries of a directory: ".", ".." and its names in order, offsets from 1.
std::vector<std::pair<std::string, Node *>> entries_of(Vob &vob, Node &directory) {
    std::vector<std::pair<std::string, Node *>> entries{{".", &directory}, {"..", &vob.nodes[directory.parent]}};
    for (const auto &child : directory.children) {
        if (directory.whited_out.count(child.first) == 0) entries.emplace_back(child.first, &vob.nodes[child.second]);
    }
    return entries;
}

// Packs the entries of a directory from offset into a reply of at most size bytes.
template <class Reply, class Fill>
tbs_status_t read_directory(NameSpace &ns, const view_fhandle_t &dir, u_int offset, u_int size,
                            view_stream_kind_t kind, Reply &reply, Fill fill, const char *only = nullptr) {
    Vob *vob = nullptr;
    Node *directory = ns.node(dir, &vob);
    if (directory == nullptr) return TBS_ST_NO_SUCH_FILE;
    if (directory->kind != Node::kDir) return TBS_ST_INVALID_ARG;
    auto entries = entries_of(*vob, *directory);
    // A non-empty only keeps that single entry, whose offset becomes 1, since offsets count within
    // the filtered list.
    if (only != nullptr && *only != '\0') {
        std::erase_if(entries, [only](const auto &entry) { return entry.first != only; });
    }
    // std::max asks kept for at least one byte even when the request's size is 0.
    auto &packed = kept<char>(std::max<u_int>(size, 1));
    u_int used = 0;
    // The request's offset is an index: a client that got an entry at offset 3 sends 3 and resumes
    // at index 3, the entry at offset 4.
    size_t index = offset;
    for (; index < entries.size(); ++index) {
        view_stream_entry_t entry{};
        entry.inode = entries[index].second->id;
        entry.offset = static_cast<u_int>(index + 1);
        entry.name = entries[index].first.c_str();
        entry.name_length = static_cast<u_int>(entries[index].first.size());
        fill(*vob, *entries[index].second, entry);
        // view_stream_pack answers 0 when the entry does not fit in the bytes left; the loop then
        // stops with index on the entry that did not fit.
        const u_int length = view_stream_pack(kind, packed.data() + used, static_cast<u_int>(packed.size()) - used, &entry);
        if (length == 0) break;
        used += length;
    }
    // No buffer at all when nothing was packed.
    reply.buffer = used != 0 ? packed.data() : nullptr;
    reply.bytes_used = used;
    // An offset at or past the last entry answers end 1 with no entries; a stop for lack of room
    // answers end 0.
    reply.end = index >= entries.size();
    return TBS_ST_OK;
}

// What the automatic-view form of a lookup adds: the VOB's uuid and 1.
template <class Reply>
void automatic_extra(const Vob &, Reply &) {}
// A non-template exact match, so it is chosen over the empty template for the v9-plus reply.
void automatic_extra(const Vob &vob, view_lookup_ext_v9plus_reply_t &reply) {
    reply.second_uuid = vob.vob;
    reply.second_value = 1;
}

// A reply's text: with an oversize fault size bytes (at most 1023), one more than a buffer of
// size bytes holds beside its terminating zero.
char *reply_text(standin::CallContext &call, u_int size, const std::string &text) {
    // With an oversize fault the text becomes min(size, 1023) 'o's, whatever the real text; size
    // 64 gives 64, which a 64-byte buffer cannot hold with its terminator. The kept text is what
    // the reply points to.
    return call.keep(call.oversize() ? std::string(std::min<u_int>(size, 1023), 'o') : text);
}

// A name a "rule" line gave a selection: its rule state, rule number, branch and -mkbranch type
// in place of the object's id, its replica and its leaf name.
template <class Reply>
void rule_selection(standin::CallContext &call, u_int size, const Node &node, Reply &reply) {
    // A node without a rule selection leaves the reply as filled; the lookup-ext procedures call
    // this last, so a selection overrides their value, uuid and name.
    if (!node.selection) return;
    reply.name_state = node.selection->state;
    reply.value = static_cast<u_int>(node.selection->rule);
    reply.uuid = node.selection->branch;
    reply.name = reply_text(call, size, node.selection->mkbranch_type);
}

tbs_uuid_t as_uuid(const tbs_oid_t &oid) {
    // Copies the oid's bytes into a uuid for reply fields typed as uuids.
    tbs_uuid_t uuid{};
    std::memcpy(uuid.bytes, oid.bytes, sizeof uuid.bytes);
    return uuid;
}

}  // namespace

template <class Reply, class Work>
bool Spaces::with(const tbs_uuid_t &view, Reply &reply, Work work) {
    // One lock for the load and the whole work, so calls on all views run one at a time.
    std::lock_guard lock(mutex_);
    tbs_status_t status = TBS_ST_OK;
    NameSpace *ns = space(view, &status);
    // No table for the view and no load error: false, and the reply is untouched for the caller to
    // answer otherwise.
    if (ns == nullptr && status == TBS_ST_OK) return false;
    // A load error becomes the reply status without running work; otherwise work's status does.
    reply.hdr.status = ns == nullptr ? status : work(*ns);
    return true;
}

NameSpace *Spaces::space(const tbs_uuid_t &view, tbs_status_t *status) {
    // Cached by the view uuid's text; a cache hit never rereads the table.
    const std::string key = uuid_text(view);
    const auto found = spaces_.find(key);
    if (found != spaces_.end()) return &found->second;
    const std::filesystem::path home = stand_in_home();
    const std::filesystem::path table = home / key / "namespace";
    std::error_code error;
    // A failed existence check counts as no table.
    if (!std::filesystem::exists(table, error)) return nullptr;
    std::string why;
    // Cleartexts of every view go under home/vobstore, separated by replica uuid and id.
    std::optional<NameSpace> loaded = NameSpace::load(table, home / "vobstore", &why);
    if (!loaded) {
        // A failed load is journalled and not cached, so each later call retries it and journals
        // again.
        standin::write_journal("view_server", "namespace_error", why);
        if (status != nullptr) *status = TBS_ST_INVALID_ARG;
        return nullptr;
    }
    return &spaces_.emplace(key, std::move(*loaded)).first->second;
}

// false when the view has no usable name space. *all starts true, so count 0 answers true; it
// stops at the first oid no VOB holds, and each oid is searched in every VOB.
bool Spaces::has_objects(const tbs_uuid_t &view, const tbs_uuid_t *oids, u_int count, bool *all) {
    std::lock_guard lock(mutex_);
    NameSpace *ns = space(view);
    if (ns == nullptr) return false;
    *all = true;
    for (u_int i = 0; i < count && *all; ++i) {
        tbs_oid_t oid{};
        std::memcpy(oid.bytes, oids[i].bytes, sizeof oid.bytes);
        bool found = false;
        for (Vob *vob : ns->vobs()) found = found || ns->find_oid(*vob, oid) != nullptr;
        *all = found;
    }
    return true;
}

// Copies the scope list out under the lock.
bool Spaces::scopes(const tbs_uuid_t &view, std::vector<ObjectScope> *out) {
    std::lock_guard lock(mutex_);
    NameSpace *ns = space(view);
    if (ns == nullptr) return false;
    *out = ns->scopes();
    return true;
}

// false only when the view has no usable name space; a failed lookup still answers true with its
// status in out.
bool Spaces::loadable(const tbs_uuid_t &view, const view_fhandle_t &dir, const std::string &name, Loadable *out) {
    std::lock_guard lock(mutex_);
    NameSpace *ns = space(view);
    if (ns == nullptr) return false;
    Vob *vob = nullptr;
    Node *node = nullptr;
    out->status = ns->lookup(dir, name, &vob, &node);
    if (out->status != TBS_ST_OK) return true;
    // A denied object answers no permission and fills nothing else.
    if (node->denied != 0) {
        out->status = TBS_ST_NO_PERMISSION;
        return true;
    }
    // Directories report size 0; a link's text stands in for a cleartext pathname and its crc is
    // 0. Only the whole seconds of mtime are kept.
    out->ftype = node->kind == Node::kDir ? TBS_FTYPE_DIR : node->kind == Node::kLink ? TBS_FTYPE_SYMLINK : TBS_FTYPE_FILE;
    out->size = node->kind == Node::kDir ? 0 : node->size;
    out->mtime = node->mtime.tv_sec;
    out->cleartext = node->kind == Node::kLink ? node->text : node->cleartext;
    out->crc = node->kind == Node::kLink ? 0 : node->crc;
    out->replica = vob->replica;
    std::memcpy(out->oid.bytes, node->oid.bytes, sizeof out->oid.bytes);
    out->handle = ns->handle(*vob, *node);
    return true;
}

// Revalidation: the object's fresh handle and status.
#define VIEW_SPACE_REVALIDATE(number, reply_type)                                                         \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_getattr_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                         \
            Vob *vob = nullptr;                                                                           \
            Node *node = ns.node(req.fhandle, &vob);                                                      \
            if (node == nullptr) return TBS_ST_NO_SUCH_FILE;                                              \
            object_reply(ns, *vob, *node, rep);                                                           \
            return TBS_ST_OK;                                                                             \
        });                                                                                               \
    }
// Unlike the status procedures, revalidation ignores a denied value and always answers the status.
VIEW_SPACE_REVALIDATE(16, view_root_v8_reply_t)
VIEW_SPACE_REVALIDATE(106, view_root_reply_t)
#undef VIEW_SPACE_REVALIDATE

// Status of an object; a denied one answers 1063 with its value.
#define VIEW_SPACE_GETATTR(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_getattr_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                         \
            Vob *vob = nullptr;                                                                           \
            Node *node = ns.node(req.fhandle, &vob);                                                      \
            return status_of(ns, req.hdr.view_uuid, vob, node, rep);                                      \
        });                                                                                               \
    }
VIEW_SPACE_GETATTR(22, view_getattr_v8_reply_t)
VIEW_SPACE_GETATTR(108, view_getattr_reply_t)
VIEW_SPACE_GETATTR(131, view_getattr_v9plus_reply_t)
#undef VIEW_SPACE_GETATTR

// A name in a directory; the value, sent whatever the status, is the directory's id.
#define VIEW_SPACE_LOOKUP(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_lookup_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                        \
            rep.value = req.dir.words[1];                                                                \
            Vob *vob = nullptr;                                                                          \
            Node *node = nullptr;                                                                        \
            const tbs_status_t status = ns.lookup(req.dir, text_of(req.name), &vob, &node);             \
            if (status != TBS_ST_OK) return status;                                                      \
            object_reply(ns, *vob, *node, rep);                                                          \
            rep.second_value = node->id;                                                                 \
            rep.flag = node->kind == Node::kLink ? 1 : 0;                                                \
            return TBS_ST_OK;                                                                            \
        });                                                                                              \
    }
VIEW_SPACE_LOOKUP(100, view_lookup_v8_reply_t)
VIEW_SPACE_LOOKUP(107, view_lookup_reply_t)
#undef VIEW_SPACE_LOOKUP

// A relative pathname from a directory: the object, its leaf name and replica; an automatic
// view's form adds the VOB uuid and 1.
#define VIEW_SPACE_LOOKUP_EXT(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &call, view_lookup_ext_req_t &req, reply_type &rep) { \
        rep.name = call.keep("");                                                                            \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                            \
            Vob *vob = nullptr;                                                                              \
            Node *node = nullptr;                                                                            \
            const tbs_status_t status = ns.resolve(req.dir, text_of(req.name), &vob, &node);                \
            if (status != TBS_ST_OK) return status;                                                          \
            ns.vstat(*vob, *node, rep.vstat);                                                                \
            rep.fhandle = ns.handle(*vob, *node);                                                            \
            rep.value = node->id;                                                                            \
            rep.uuid = vob->replica;                                                                         \
            rep.name = reply_text(call, req.buffer_size, node->name);                                        \
            automatic_extra(*vob, rep);                                                                      \
            rule_selection(call, req.buffer_size, *node, rep);                                               \
            return TBS_ST_OK;                                                                                \
        });                                                                                                  \
    }
VIEW_SPACE_LOOKUP_EXT(101, view_lookup_ext_v8_reply_t)
VIEW_SPACE_LOOKUP_EXT(121, view_lookup_ext_reply_t)
VIEW_SPACE_LOOKUP_EXT(132, view_lookup_ext_v9plus_reply_t)
#undef VIEW_SPACE_LOOKUP_EXT

// An object by oid in the directory's VOB.
#define VIEW_SPACE_FIND_OID(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_find_oid_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                          \
            Vob *vob = nullptr;                                                                            \
            if (ns.node(req.dir, &vob) == nullptr) return TBS_ST_NO_SUCH_FILE;                             \
            tbs_oid_t oid{};                                                                               \
            std::memcpy(oid.bytes, req.oid.bytes, sizeof oid.bytes);                                       \
            Node *node = ns.find_oid(*vob, oid);                                                           \
            if (node == nullptr) return TBS_ST_NOT_FOUND;                                                  \
            object_reply(ns, *vob, *node, rep);                                                            \
            rep.value = node->id;                                                                          \
            return TBS_ST_OK;                                                                              \
        });                                                                                                \
    }
VIEW_SPACE_FIND_OID(34, view_find_oid_v8_reply_t)
VIEW_SPACE_FIND_OID(120, view_find_oid_reply_t)
#undef VIEW_SPACE_FIND_OID

// The root of a VOB replica: 1002 for a VOB the view does not know.
#define VIEW_SPACE_REPLICA_ROOT(number, request_type, reply_type)                                      \
    bool Spaces::serve(Proc<number>, standin::CallContext &, request_type &req, reply_type &rep) {    \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                      \
            /* A null VOB identifier names the VOB by its replica. */                                 \
            Vob *vob = ns.vob_by_uuid(tbs_uuid_eq(&req.vob, &TBS_UUID_NULL) ? req.replica : req.vob);  \
            if (vob == nullptr) return TBS_ST_NOT_FOUND;                                               \
            return status_of(ns, req.hdr.view_uuid, vob, &vob->nodes[1], rep);                         \
        });                                                                                            \
    }
VIEW_SPACE_REPLICA_ROOT(23, view_replica_root_req_t, view_getattr_v8_reply_t)
VIEW_SPACE_REPLICA_ROOT(105, view_replica_root_req_t, view_getattr_reply_t)
VIEW_SPACE_REPLICA_ROOT(124, view_replica_root_v9plus_req_t, view_getattr_reply_t)
#undef VIEW_SPACE_REPLICA_ROOT

bool Spaces::serve(Proc<29>, standin::CallContext &call, view_readlink_req_t &req, view_readlink_reply_t &rep) {
    // An empty text is set before with(), so the reply carries a text on every path, errors
    // included.
    rep.pname = call.keep("");
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        Node *node = ns.node(req.fhandle);
        if (node == nullptr) return TBS_ST_NO_SUCH_FILE;
        if (node->kind != Node::kLink) return TBS_ST_INVALID_ARG;
        // The link text's full length, whatever reply_text puts in pname.
        rep.value = static_cast<u_int>(node->text.size());
        rep.pname = reply_text(call, req.size, node->text);
        return TBS_ST_OK;
    });
}

// The path below the VOB's root, and with the flag the version extension.
bool Spaces::serve(Proc<15>, standin::CallContext &call, view_gpath_req_t &req, view_gpath_reply_t &rep) {
    rep.pname = call.keep("");
    rep.ext = call.keep("");
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        Vob *vob = nullptr;
        Node *node = ns.node(req.fhandle, &vob);
        if (node == nullptr) return TBS_ST_NO_SUCH_FILE;
        // Backslash-joined path below the VOB root; the root gives an empty text.
        rep.pname = reply_text(call, req.size, ns.path_of(*vob, *node));
        // The extension is sent only when the request's flag is non-zero, and otherwise an empty
        // text.
        rep.ext = reply_text(call, req.ext_size, req.flag != 0 ? node->extension : "");
        return TBS_ST_OK;
    });
}

// The cleartext pathname of a file or derived object, and whether it lies in VOB storage.
#define VIEW_SPACE_CLTXT(number)                                                                         \
    bool Spaces::serve(Proc<number>, standin::CallContext &call, view_readlink_req_t &req,             \
                       view_cltxt_reply_t &rep) {                                                        \
        rep.pname = call.keep("");                                                                       \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                        \
            Node *node = ns.node(req.fhandle);                                                           \
            if (node == nullptr) return TBS_ST_NO_SUCH_FILE;                                             \
            if (node->kind == Node::kDir) return TBS_ST_IS_DIR;                                          \
            if (node->kind == Node::kLink) return TBS_ST_INVALID_ARG;                                    \
            rep.value = node->id;                                                                        \
            rep.pname = reply_text(call, req.size, node->cleartext);                                     \
            rep.flag = node->in_vob_storage ? 1 : 0;                                                     \
            return TBS_ST_OK;                                                                            \
        });                                                                                              \
    }
// Directories answer is-directory and links invalid argument; files and derived objects give their
// id, cleartext pathname and storage flag.
VIEW_SPACE_CLTXT(12)
VIEW_SPACE_CLTXT(17)
#undef VIEW_SPACE_CLTXT

bool Spaces::serve(Proc<10>, standin::CallContext &, view_readdir_req_t &req, view_readdir_reply_t &rep) {
    // Plain entries carry just inode, offset and name; the fill adds nothing.
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        return read_directory(ns, req.dir, req.offset, req.size, VIEW_STREAM_READDIR, rep,
                              [](Vob &, Node &, view_stream_entry_t &) {});
    });
}

// Extended entries: the object id, its replica and meta type, its oid.
bool Spaces::serve(Proc<14>, standin::CallContext &, view_readdir_ext_req_t &req, view_readdir_ext_reply_t &rep) {
    // Journalled before the view is checked, so calls for unknown views are recorded too.
    standin::write_journal("view_server", "read_size", std::to_string(req.size));
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        return read_directory(
            ns, req.dir, req.offset, req.size, VIEW_STREAM_READDIR_EXT, rep,
            [](Vob &vob, Node &node, view_stream_entry_t &entry) {
                // An "entry" flag word, when non-zero, replaces the id in the entry's word.
                entry.word = node.entry_flags != 0 ? node.entry_flags : node.id;
                entry.uuid = vob.replica;
                entry.kind = static_cast<int32_t>(node.mtype);
                entry.second_uuid = as_uuid(node.oid);
            },
            req.name);
    });
}

// Entries with their status records and, for a link, its text.
bool Spaces::serve(Proc<135>, standin::CallContext &, view_readdir_ext_req_t &req, view_readdir_plus_reply_t &rep) {
    // Each entry carries its status record twice, the VOB's uuid, and the link text (empty for
    // non-links).
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        return read_directory(ns, req.dir, req.offset, req.size, VIEW_STREAM_READDIR_PLUS, rep,
                              [&ns](Vob &vob, Node &node, view_stream_entry_t &entry) {
                                  entry.uuid = vob.replica;
                                  entry.kind = static_cast<int32_t>(node.mtype);
                                  entry.second_uuid = as_uuid(node.oid);
                                  ns.vstat(vob, node, entry.vstat);
                                  entry.second_vstat = entry.vstat;
                                  entry.third_uuid = vob.vob;
                                  entry.text = node.text.c_str();
                                  entry.text_length = static_cast<u_int>(node.text.size());
                              });
    });
}

// The objects of a VOB after the cursor (their paths), within the size asked for.
bool Spaces::serve(Proc<57>, standin::CallContext &, view_inventory_req_t &req, view_inventory_reply_t &rep) {
    // Journalled before the view is checked, as for extended readdir.
    standin::write_journal("view_server", "read_size", std::to_string(req.size));
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        // Accepts the VOB's own uuid or its replica's.
        Vob *vob = ns.vob_by_uuid(req.vob);
        if (vob == nullptr) return TBS_ST_NOT_FOUND;
        std::vector<std::pair<std::string, Node *>> objects;
        // Every node but the root, in the map's iteration order, each with its backslash path.
        for (auto &entry : vob->nodes) {
            if (entry.first != 1) objects.emplace_back(ns.path_of(*vob, entry.second), &entry.second);
        }
        // std::max asks for at least one byte even when the request's size is 0.
        auto &packed = kept<char>(std::max<u_int>(req.size, 1));
        u_int used = 0;
        // The cursor is an index into that list, and inode is index + 1, so cursor n resumes after
        // the entry whose inode was n.
        size_t index = req.cursor;
        for (; index < objects.size(); ++index) {
            view_stream_entry_t entry{};
            entry.inode = static_cast<u_int>(index + 1);
            entry.uuid = vob->replica;
            entry.second_uuid = as_uuid(objects[index].second->oid);
            entry.third_uuid = vob->vob;
            entry.name = objects[index].first.c_str();
            entry.name_length = static_cast<u_int>(objects[index].first.size());
            const u_int length = view_stream_pack(VIEW_STREAM_INVENTORY, packed.data() + used,
                                                  static_cast<u_int>(packed.size()) - used, &entry);
            // An entry too large for the bytes left stops the packing, and end stays 0.
            if (length == 0) break;
            used += length;
        }
        rep.buffer = used != 0 ? packed.data() : nullptr;
        rep.bytes_used = used;
        // A cursor at or past the list's end answers end 1 with nothing packed.
        rep.end = index >= objects.size();
        return TBS_ST_OK;
    });
}

// The VOBs of the view after the cursor, at most the count asked for.
bool Spaces::serve(Proc<62>, standin::CallContext &call, view_inventory_vobs_req_t &req,
                   view_inventory_vobs_reply_t &rep) {
    // VOB uuids (not replica ones) from the cursor, at most max_count of them.
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        const std::vector<Vob *> all = ns.vobs();
        auto &vobs = kept<tbs_uuid_t>(0);
        for (size_t i = req.cursor; i < all.size() && vobs.size() < req.max_count; ++i) vobs.push_back(all[i]->vob);
        // The oversize fault pads with value-initialised uuids up to max_count + 2: max_count 3
        // with one VOB gives five entries.
        if (call.oversize()) vobs.resize(static_cast<size_t>(req.max_count) + 2);
        rep.vobs = vobs.data();
        rep.vobs_count = static_cast<u_int>(vobs.size());
        // The cursor and flag count the padding too; without the fault, cursor 0, two VOBs and
        // max_count 3 give count 2, cursor 2 and flag 1.
        rep.cursor = req.cursor + rep.vobs_count;
        rep.flag = req.cursor + rep.vobs_count >= all.size() ? 1 : 0;
        return TBS_ST_OK;
    });
}

// Applies the attributes, then answers the object's new status; node() cannot fail here because
// set_attributes just found the same handle.
#define VIEW_SPACE_SETATTR(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_setattr_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                         \
            const tbs_status_t status = ns.set_attributes(req.fhandle, req.attr);                         \
            if (status != TBS_ST_OK) return status;                                                       \
            Vob *vob = nullptr;                                                                           \
            Node *node = ns.node(req.fhandle, &vob);                                                      \
            ns.vstat(*vob, *node, rep.vstat);                                                             \
            return TBS_ST_OK;                                                                             \
        });                                                                                               \
    }
// Procedures 3 and 109 share the logic and differ only in reply type.
VIEW_SPACE_SETATTR(3, view_dir_v8_reply_t)
VIEW_SPACE_SETATTR(109, view_dir_reply_t)
#undef VIEW_SPACE_SETATTR

// A new view-private file: its cleartext pathname comes back.
#define VIEW_SPACE_CREATE(number, reply_type)                                                                 \
    bool Spaces::serve(Proc<number>, standin::CallContext &call, view_create_req_t &req, reply_type &rep) { \
        rep.pname = call.keep("");                                                                           \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                            \
            Vob *vob = nullptr;                                                                              \
            Node *made = nullptr;                                                                            \
            const tbs_status_t status = ns.make(req.dir, text_of(req.name), Node::kFile, "", req.attr, &vob, &made); \
            if (status != TBS_ST_OK) return status;                                                          \
            made_reply(ns, req.dir, vob, made, rep);                                                         \
            rep.value = made->id;                                                                            \
            rep.pname = call.keep(made->cleartext);                                                          \
            return TBS_ST_OK;                                                                                \
        });                                                                                                  \
    }
VIEW_SPACE_CREATE(4, view_create_v8_reply_t)
VIEW_SPACE_CREATE(110, view_create_reply_t)
#undef VIEW_SPACE_CREATE

#define VIEW_SPACE_REMOVE(number, reply_type, directory)                                                \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_dir_req_t &req, reply_type &rep) {   \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                       \
            const tbs_status_t status = ns.remove(req.dir, text_of(req.name), directory);               \
            if (status == TBS_ST_OK) directory_changed(ns, req.dir, rep);                               \
            return status;                                                                              \
        });                                                                                             \
    }
VIEW_SPACE_REMOVE(5, view_dir_mod_v8_reply_t, false)
VIEW_SPACE_REMOVE(111, view_dir_mod_reply_t, false)
VIEW_SPACE_REMOVE(9, view_dir_mod_v8_reply_t, true)
VIEW_SPACE_REMOVE(113, view_dir_mod_reply_t, true)
#undef VIEW_SPACE_REMOVE

#define VIEW_SPACE_RENAME(number, reply_type)                                                                   \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_rename_req_t &req, reply_type &rep) {        \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                               \
            const tbs_status_t status =                                                                         \
                ns.rename(req.from_dir, text_of(req.from_name), req.to_dir, text_of(req.to_name));              \
            if (status == TBS_ST_OK) directory_changed(ns, req.to_dir, rep);                                    \
            return status;                                                                                      \
        });                                                                                                     \
    }
VIEW_SPACE_RENAME(6, view_dir_mod_v8_reply_t)
VIEW_SPACE_RENAME(114, view_dir_mod_reply_t)
#undef VIEW_SPACE_RENAME

#define VIEW_SPACE_MAKE(number, request_type, reply_type, kind, link_text)                                \
    bool Spaces::serve(Proc<number>, standin::CallContext &, request_type &req, reply_type &rep) {       \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                         \
            Vob *vob = nullptr;                                                                           \
            Node *made = nullptr;                                                                         \
            const tbs_status_t status = ns.make(req.dir, text_of(req.name), kind, link_text, req.attr, &vob, &made); \
            if (status == TBS_ST_OK) made_reply(ns, req.dir, vob, made, rep);                             \
            return status;                                                                                \
        });                                                                                               \
    }
VIEW_SPACE_MAKE(7, view_symlink_req_t, view_symlink_v8_reply_t, Node::kLink, text_of(req.text))
VIEW_SPACE_MAKE(116, view_symlink_req_t, view_symlink_reply_t, Node::kLink, text_of(req.text))
VIEW_SPACE_MAKE(8, view_mkdir_req_t, view_symlink_v8_reply_t, Node::kDir, "")
VIEW_SPACE_MAKE(112, view_mkdir_req_t, view_symlink_reply_t, Node::kDir, "")
#undef VIEW_SPACE_MAKE

// A new oid for a derived object (the value in its sixth byte); 1087 for any other object.
#define VIEW_SPACE_CHANGE_OID(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_change_oid_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                            \
            Vob *vob = nullptr;                                                                              \
            Node *node = ns.node(req.fhandle, &vob);                                                         \
            if (node == nullptr) return TBS_ST_NOT_FOUND;                                                    \
            if (node->kind != Node::kDerived) return TBS_ST_1087;                                            \
            node->oid.bytes[5] = static_cast<unsigned char>(req.value);                                      \
            ns.vstat(*vob, *node, rep.vstat);                                                                \
            return TBS_ST_OK;                                                                                \
        });                                                                                                  \
    }
VIEW_SPACE_CHANGE_OID(13, view_dir_v8_reply_t)
VIEW_SPACE_CHANGE_OID(118, view_dir_reply_t)
#undef VIEW_SPACE_CHANGE_OID

#define VIEW_SPACE_CHANGE_MTYPE(number, reply_type)                                                            \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_change_mtype_req_t &req, reply_type &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                              \
            Vob *vob = nullptr;                                                                                \
            Node *node = ns.node(req.fhandle, &vob);                                                           \
            if (node == nullptr) return TBS_ST_NO_SUCH_FILE;                                                   \
            node->mtype = static_cast<vob_mtype_t>(req.value);                                                 \
            ns.vstat(*vob, *node, rep.vstat);                                                                  \
            return TBS_ST_OK;                                                                                  \
        });                                                                                                    \
    }
VIEW_SPACE_CHANGE_MTYPE(18, view_dir_v8_reply_t)
VIEW_SPACE_CHANGE_MTYPE(117, view_dir_reply_t)
#undef VIEW_SPACE_CHANGE_MTYPE

// A further name (link: 1067 for a name that exists) or a derived object winked in under a
// name (0, 1002 for an object the view does not have, 1068 for a name that exists).
#define VIEW_SPACE_LINK(number, reply_type, wink)                                                          \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_link_req_t &req, reply_type &rep) {     \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                          \
            tbs_status_t status = ns.link(req.object, req.dir, text_of(req.name));                         \
            if (!(wink) && status == TBS_ST_1068) status = TBS_ST_EXISTS;                                   \
            if (status == TBS_ST_OK) directory_changed(ns, req.dir, rep);                                  \
            return status;                                                                                 \
        });                                                                                                \
    }
VIEW_SPACE_LINK(20, view_dir_mod_v8_reply_t, false)
VIEW_SPACE_LINK(115, view_dir_mod_reply_t, false)
VIEW_SPACE_LINK(28, view_dir_mod_v8_reply_t, true)
VIEW_SPACE_LINK(123, view_dir_mod_reply_t, true)
#undef VIEW_SPACE_LINK

bool Spaces::serve(Proc<36>, standin::CallContext &, view_white_out_req_t &req, view_null_reply_t &rep) {
    // Hides a name from lookup, readdir and remove; make and link may reuse it.
    return with(req.hdr.view_uuid, rep,
                [&](NameSpace &ns) -> tbs_status_t { return ns.white_out(req.arg.fhandle, text_of(req.arg.name), true); });
}

// Undoes 36 for the same directory and name; a name that is not hidden answers not found.
bool Spaces::serve(Proc<37>, standin::CallContext &, view_valid_time_get_req_t &req, view_null_reply_t &rep) {
    // 37 shows the name again.
    return with(req.hdr.view_uuid, rep,
                [&](NameSpace &ns) -> tbs_status_t { return ns.white_out(req.arg.fhandle, text_of(req.arg.name), false); });
}

// Promotion and purge of a derived object's cleartext: 1002 for an unknown object.
#define VIEW_SPACE_DO(number)                                                                                   \
    bool Spaces::serve(Proc<number>, standin::CallContext &, view_getattr_req_t &req, view_null_reply_t &rep) { \
        return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {                                               \
            Node *node = ns.node(req.fhandle);                                                                  \
            if (node == nullptr) return TBS_ST_NOT_FOUND;                                                       \
            return node->kind == Node::kDerived ? TBS_ST_OK : TBS_ST_INVALID_ARG;                               \
        });                                                                                                     \
    }
// Both procedures only check that the handle names a derived object; no cleartext or node is
// changed, and other kinds answer invalid argument.
VIEW_SPACE_DO(43)
VIEW_SPACE_DO(44)
#undef VIEW_SPACE_DO

// The path of an object of a VOB by oid.
bool Spaces::serve(Proc<52>, standin::CallContext &call, view_vob_recover_object_req_t &req,
                   view_readlink_reply_t &rep) {
    // An empty text is set first, so every path answers with a text.
    rep.pname = call.keep("");
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        // Accepts the VOB's own uuid or its replica's.
        Vob *vob = ns.vob_by_uuid(req.vob);
        if (vob == nullptr) return TBS_ST_NOT_FOUND;
        tbs_oid_t oid{};
        std::memcpy(oid.bytes, req.oid.bytes, sizeof oid.bytes);
        // The oid must belong to this VOB's nodes; the same oid in another VOB does not count.
        Node *node = ns.find_oid(*vob, oid);
        if (node == nullptr) return TBS_ST_NOT_FOUND;
        rep.value = node->id;
        // The backslash path below the VOB's root, or 'o's with the oversize fault.
        rep.pname = reply_text(call, req.size, ns.path_of(*vob, *node));
        return TBS_ST_OK;
    });
}

// The derived objects of a VOB in id order after the cursor, at most the count asked for, with
// the kind asked for and their sizes; the flag tells that none is left.
bool Spaces::serve(Proc<103>, standin::CallContext &, view_get_dos_req_t &req, view_get_dos_reply_t &rep) {
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        // Accepts the VOB's own uuid or its replica's.
        Vob *vob = ns.vob_by_uuid(req.vob);
        if (vob == nullptr) return TBS_ST_NOT_FOUND;
        std::vector<const Node *> derived;
        // Derived objects in the map's iteration order; the cursor indexes this list.
        for (const auto &entry : vob->nodes) {
            if (entry.second.kind == Node::kDerived) derived.push_back(&entry.second);
        }
        auto &dos = kept<tbs_uuid_t>(0);
        auto &kinds = kept<u_int, 1>(0);
        auto &sizes = kept<u_int, 2>(0);
        size_t index = req.cursor;
        // With 5 derived objects, cursor 0 and max_count 2 give two entries, cursor 2 and flag 0;
        // cursor 4 then gives one entry, cursor 5 and flag 1.
        for (; index < derived.size() && dos.size() < req.max_count; ++index) {
            dos.push_back(as_uuid(derived[index]->oid));
            // The kind is the request's own, echoed for each entry, not read from the node.
            kinds.push_back(static_cast<u_int>(req.kind));
            // Sizes narrow to u_int in the reply.
            sizes.push_back(static_cast<u_int>(derived[index]->size));
        }
        rep.count = static_cast<u_int>(dos.size());
        rep.dos = dos.data();
        rep.kinds = kinds.data();
        rep.sizes = sizes.data();
        rep.cursor = static_cast<u_int>(index);
        // A cursor at or past the end gives count 0 and flag 1.
        rep.flag = index >= derived.size() ? 1 : 0;
        return TBS_ST_OK;
    });
}

// Whether the view has each derived object: 1 or 0 per uuid sent.
bool Spaces::serve(Proc<104>, standin::CallContext &, view_dos_found_req_t &req, view_dos_found_reply_t &rep) {
    return with(req.hdr.view_uuid, rep, [&](NameSpace &ns) -> tbs_status_t {
        // One slot per uuid sent; a slot is set to 1 only when some VOB holds that oid as a
        // derived object.
        auto &found = kept<int>(req.count);
        for (u_int i = 0; i < req.count; ++i) {
            tbs_oid_t oid{};
            std::memcpy(oid.bytes, req.dos[i].bytes, sizeof oid.bytes);
            for (Vob *vob : ns.vobs()) {
                const Node *node = ns.find_oid(*vob, oid);
                // Every VOB is searched, so an oid held in any of the view's VOBs counts; a plain
                // file with that oid does not.
                if (node != nullptr && node->kind == Node::kDerived) found[i] = 1;
            }
        }
        // The count echoes the request, so the reply always has one answer per uuid sent.
        rep.count = req.count;
        rep.found = found.data();
        return TBS_ST_OK;
    });
}

}  // namespace viewstandin
