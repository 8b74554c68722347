// The credential store.
#include "jiralinkprov/cm_credential.h"

#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/strutl.h"
#include "sumlib/sum_xml.h"

#include <sys/stat.h>

namespace {

constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_Credential_Base";
// Output limit handed to the strutl routines; the stack buffer has one byte more than this.
constexpr int kScrambleSize = 255;

// Catalog texts of cm_oslc.
enum { kTextUnreadable = 31, kTextUnwritable = 32 };

bool exists(const std::string &path) { return fileutl_exists(path.c_str(), 1) != 0; }

// Unlike the cookie jar's version, this passes empty input to the routine too, and out stays empty
// on failure.
int scramble(int (*operation)(const char *, char *, size_t), const std::string &in, std::string &out) {
    out.clear();
    char buffer[kScrambleSize + 1];
    if (operation(in.c_str(), buffer, kScrambleSize) != 0) {
        return CM_ST_FAILURE;
    }
    out = buffer;
    return 0;
}

}  // namespace

// Root under the home directory for all stored credentials; derive and list_all build their paths
// below it.
std::string cm_registry_dir() { return cm_get_home_dir() + "\\.Quoril\\.Registry\\Helvane\\CMI"; }

// Removes base\relative, then strips the last component of relative and repeats, so base itself is
// never removed: with base B and relative a\b\c it removes B\a\b\c, then B\a\b, then B\a. A
// missing path ends the walk with 0; a failed removal returns CM_ST_FAILURE only on the first
// step, and on later steps ends it with 0.
int cm_remove_with_parents(const std::string &base, std::string relative) {
    for (bool first = true;; first = false) {
        const std::string path = base.empty() ? relative : base + "\\" + relative;
        if (!exists(path)) {
            return 0;
        }
        if (fileutl_rm(path.c_str(), 16) == FILEUTL_ERRNO_FAILURE) {
            return first ? CM_ST_FAILURE : 0;
        }
        const std::size_t cut = relative.rfind('\\');
        if (cut == std::string::npos) {
            return 0;
        }
        relative.erase(cut);
    }
}

CM_Credential_Base::CM_Credential_Base(const std::string &user, const std::string &password,
                                       const std::string &user_path, const std::string &credential_path)
    : user_(user), credential_path_(credential_path), user_path_(user_path) {
    // password_ holds the scrambled form, which is what add writes to disk and lookup reads back.
    SetPassword(password);
    derive();
}

// Rebuilds the derived names from user_path_ and credential_path_: the credential path
// srv\proj\cred gives file_name_ cred, and credential_dir then gives base_dir_\srv\proj. Call it
// after any change to either path.
void CM_Credential_Base::derive() {
    base_dir_ = cm_registry_dir() + "\\" + user_path_;
    const std::size_t cut = credential_path_.rfind('\\');
    file_name_ = cut == std::string::npos ? credential_path_ : credential_path_.substr(cut + 1);
}

std::string CM_Credential_Base::credential_dir() const {
    const std::size_t cut = credential_path_.rfind('\\');
    return cut == std::string::npos ? base_dir_ : base_dir_ + "\\" + credential_path_.substr(0, cut);
}

void CM_Credential_Base::SetPaths(const std::string &user_path, const std::string &credential_path) {
    user_path_ = user_path;
    credential_path_ = credential_path;
    derive();
}

int CM_Credential_Base::Encrypt(const std::string &clear, std::string &out) {
    CM_Trace trace(kSubsystem, kClass, "Encrypt");
    return scramble(strutl_extract_head, clear, out);
}

int CM_Credential_Base::Decrypt(const std::string &scrambled, std::string &out) {
    CM_Trace trace(kSubsystem, kClass, "Decrypt");
    return scramble(strutl_extract_tail, scrambled, out);
}

std::string CM_Credential_Base::GetPassword() const {
    std::string clear;
    GetDecryptedPass(clear);
    return clear;
}

void CM_Credential_Base::SetPassword(const std::string &clear) { Encrypt(clear, password_); }

// Derives the paths first for an object whose base_dir_ is still empty, then writes a CMCredential
// document holding UserName and the already scrambled Password, creating the directory with mode
// 0700 if it is missing.
int CM_Credential_Base::add() {
    CM_Trace trace(kSubsystem, kClass, "add");
    if (base_dir_.empty()) {
        derive();
    }
    trace.print(4, "commit: Provider Credential Path: %s\n", credential_path_.c_str());
    SUM_XmlElement root("CMCredential");
    root.append(SUM_XmlElement("UserName", user_));
    root.append(SUM_XmlElement("Password", password_));
    std::string text;
    if (sum_xml_serialize(root, text) != 0) {
        return CM_ST_FAILURE;
    }
    trace.print(4, "XML credential string of %d characters\n", static_cast<int>(text.size()));
    const std::string directory = credential_dir();
    if (exists(directory)) {
        trace.print_always("add: Credential directory exists\n");
    } else {
        trace.print_always("add: Creating credential directory\n");
        if (fileutl_mkpath(directory.c_str(), 0700) != 0) {
            return CM_ST_FAILURE;
        }
    }
    const std::string file = credential_file();
    trace.print_always(exists(file) ? "add: Updating existing file\n" : "add: Creating new file\n");
    if (strutl_write(file.c_str(), text.c_str()) != 0) {
        cm_load_message(error_, _cm_oslc_CM_Oslc_msg_table_adr(), kTextUnwritable, file.c_str());
        return CM_ST_FAILURE;
    }
    trace.print_always("add: Credentials stored for credential path: %s\n", credential_path_.c_str());
    return 0;
}

// Sets and derives the paths before reading, so they change even when nothing is found; the file's
// first two children are taken by position as the user and the scrambled password, and on any
// failure user_ and password_ keep their old values.
int CM_Credential_Base::lookup(const std::string &user_path, const std::string &credential_path) {
    CM_Trace trace(kSubsystem, "CM_Credential_Base", "lookup");
    user_path_ = user_path;
    credential_path_ = credential_path;
    derive();
    int status = CM_ST_NOT_FOUND;
    const std::string file = credential_file();
    if (exists(credential_dir()) && exists(file)) {
        char *text = nullptr;
        SUM_XmlElement root;
        if (strutl_read(file.c_str(), &text) != 0 || text == nullptr || text[0] == '\0') {
            status = CM_ST_NOT_FOUND;
        } else if (sum_xml_parse(text, root) != 0 || root.child_count() < 2) {
            // A parse failure loads a message but keeps CM_ST_NOT_FOUND as the status.
            cm_load_message(error_, _cm_oslc_CM_Oslc_msg_table_adr(), kTextUnreadable, file.c_str());
        } else {
            user_ = root.child(0)->text();
            password_ = root.child(1)->text();
            status = 0;
        }
        stg_free(text);
    }
    trace.print_always("lookup(): ProvCredentialPath=\"%s\"\n", credential_path_.c_str());
    trace.print_always("lookup(): USER=\"%s\"\n", user_.c_str());
    return status;
}

// Returns 0 without touching the disk when there is no credential path.
int CM_Credential_Base::remove() {
    CM_Trace trace(kSubsystem, kClass, "remove");
    if (credential_path_.empty()) {
        return 0;
    }
    if (base_dir_.empty()) {
        derive();
    }
    return cm_remove_with_parents(base_dir_, credential_path_);
}

namespace {

// Walks base\relative depth first: each plain file becomes a record through lookup, with its path
// relative to base as the credential path; files that do not parse are skipped and failures inside
// subdirectories are ignored, so only an unreadable starting point returns CM_ST_FAILURE.
int visit(const std::string &base, const std::string &user_path, const std::string &relative,
          std::vector<CM_Credential_Base> &out) {
    const std::string path = relative.empty() ? base : base + "\\" + relative;
    struct stat status {};
    if (fileutl_stat(path.c_str(), &status) != 0) {
        return CM_ST_FAILURE;
    }
    if (!S_ISDIR(status.st_mode)) {
        CM_Credential_Base record;
        if (record.lookup(user_path, relative) == 0) {
            out.push_back(record);
        }
        return 0;
    }
    char **names = nullptr;
    int count = 0;
    if (fileutl_read_whole_dir(path.c_str(), &names, &count) != 0) {
        return CM_ST_FAILURE;
    }
    for (int i = 0; i < count; ++i) {
        visit(base, user_path, relative.empty() ? names[i] : relative + "\\" + names[i], out);
    }
    fileutl_free_dir_list(names, count);
    return 0;
}

}  // namespace

// Collects every readable credential below the registry directory for user_path; out is appended
// to, not cleared.
int CM_Credential_Base::list_all(const std::string &user_path, std::vector<CM_Credential_Base> &out) {
    CM_Trace trace(kSubsystem, kClass, "lookup");
    return visit(cm_registry_dir() + "\\" + user_path, user_path, "", out);
}

// User names match without regard to case, both paths must match exactly, and passwords are
// compared in their unscrambled form.
bool CM_Credential_Base::operator==(const CM_Credential_Base &other) const {
    return cm_text_equal_nocase(user_, other.user_) == 0 && credential_path_ == other.credential_path_ &&
           user_path_ == other.user_path_ && GetPassword() == other.GetPassword();
}
