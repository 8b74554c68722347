// The cookie jar.
#include "jiralinkprov/cm_cookie_jar.h"

#include "jiralinkprov/cm_credential.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/stg.h"
#include "kssvclib/strutl.h"
#include "sumlib/sum_xml.h"

#include <map>

namespace {

// Subsystem and class names passed to every CM_Trace in this file.
constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_CookieJar";
// Longest path the jar accepts; the constructor leaves file_path_ empty beyond it, and
// write_cookie then refuses to save.
constexpr std::size_t kMaxPath = 1023;

// Catalog texts of cm_tw.
enum { kTextNoDirectory = 3, kTextNotSaved = 4, kTextUnreadable = 5, kTextEmpty = 41 };

// Web mode: location to scrambled cookie.
std::map<std::string, std::string> &memory_cache() {
    // Shared by every jar in the process and keyed by location_, not name_, so two jars with the
    // same location see one web cookie; clear_memory_cache empties it for all of them.
    static std::map<std::string, std::string> cache;
    return cache;
}

bool exists(const std::string &path) { return fileutl_exists(path.c_str(), 1) != 0; }

const imsg_msg_table_t *tw() { return _cm_tw_CM_Oslc_msg_table_adr(); }

// Runs a strutl routine over text into a heap buffer of twice the input plus four bytes, e.g. 10
// characters give 24 bytes; empty text gives an empty out and status 0, a failed allocation gives
// CM_ST_NOT_MADE, and any nonzero routine result gives CM_ST_FAILURE with out left empty.
int scramble(int (*operation)(const char *, char *, size_t), const std::string &text, std::string &out) {
    out.clear();
    if (text.empty()) {
        return 0;
    }
    const size_t size = text.size() * 2 + 4;  // a scrambled text is 4/3 of its input
    char *buffer = static_cast<char *>(stg_malloc(size));
    if (buffer == nullptr) {
        return CM_ST_NOT_MADE;
    }
    const int status = operation(text.c_str(), buffer, size) == 0 ? 0 : CM_ST_FAILURE;
    if (status == 0) {
        out = buffer;
    }
    // The buffer is freed on both paths; out already holds its own copy.
    stg_free(buffer);
    return status;
}

}  // namespace

CM_CookieJar::CM_CookieJar(const std::string &location, const std::string &name) : location_(location), name_(name) {
    CM_Trace trace(kSubsystem, kClass, "CM_CookieJar()");
    // A path that would not fit 1023 characters is not cut to name another file: the jar has none.
    const std::string path = location + "\\" + name;
    if (path.size() <= kMaxPath) {
        file_path_ = path;
    }
    trace.print_always("Path name is %s", file_path_.c_str());
}

// Copies the paths and the element name; error_ is not copied, so the new jar starts with a
// default message.
CM_CookieJar::CM_CookieJar(const CM_CookieJar &other)
    : location_(other.location_), name_(other.name_), element_name_(other.element_name_),
      file_path_(other.file_path_) {
    CM_Trace trace(kSubsystem, kClass, "CM_CookieJar(CM_CookieJar)");
}

CM_CookieJar::~CM_CookieJar() { CM_Trace trace(kSubsystem, kClass, "~CM_CookieJar"); }

void CM_CookieJar::clear_memory_cache() { memory_cache().clear(); }

// Compares with the stored cookie first, so an unchanged cookie costs no scrambling or file write;
// when cm_is_web_gui reports true, the scrambled cookie goes only to the in-memory cache,
// otherwise to the file through write_cookie.
int CM_CookieJar::set_cookie(const std::string &cookie) {
    CM_Trace trace(kSubsystem, kClass, "set_cookie");
    const std::string old_cookie = get_cookie();
    trace.print(4, "Cookie of %d characters, old cookie of %d characters", static_cast<int>(cookie.size()),
                static_cast<int>(old_cookie.size()));
    if (cookie == old_cookie) {
        trace.print(4, "Cookie = old_cookie");
        return 0;
    }
    std::string scrambled;
    int status = encrypt(cookie, scrambled);
    if (status != 0) {
        trace.print(4, "Status %d from encrypt", status);
        return status;
    }
    if (cm_is_web_gui()) {
        memory_cache()[location_] = scrambled;
        trace.print(5, "Cached temporary cookie");
        return 0;
    }
    status = write_cookie(scrambled);
    if (status != 0) {
        trace.print(4, "Status %d from write_cookie", status);
        return status;
    }
    trace.print(5, "Saved cookie to file");
    return 0;
}

std::string CM_CookieJar::get_cookie() {
    CM_Trace trace(kSubsystem, kClass, "get_cookie");
    std::string scrambled;
    if (cm_is_web_gui()) {
        // operator[] inserts an empty entry for an unknown location; that empty text then decrypts
        // to an empty cookie with status 0.
        scrambled = memory_cache()[location_];
    } else if (find_cookie(scrambled) != 0) {
        scrambled.clear();
    }
    std::string cookie;
    if (decrypt(scrambled, cookie) != 0) {
        cookie.clear();
    }
    return cookie;
}

// Reads the scrambled cookie as the text of the first child of the XML root, whatever that child
// is named; a missing directory or file returns CM_ST_NOT_FOUND with no message, while an empty or
// unparsable file also loads a catalog text into error_.
int CM_CookieJar::find_cookie(std::string &scrambled) {
    {
        CM_Trace check(kSubsystem, kClass, "check_cookie_file");
        if (!exists(location_)) {
            return CM_ST_NOT_FOUND;
        }
        check.print(4, "Cookie directory [%s] exists\n", location_.c_str());
        if (!exists(file_path_)) {
            return CM_ST_NOT_FOUND;
        }
        check.print(4, "updating existing file [%s]\n", file_path_.c_str());
    }
    CM_Trace trace(kSubsystem, kClass, "find_cookie");
    trace.print(5, "Cookie file exists");
    char *text = nullptr;
    if (strutl_read(file_path_.c_str(), &text) != 0 || text == nullptr || text[0] == '\0') {
        stg_free(text);
        cm_load_message(error_, tw(), kTextEmpty, file_path_.c_str());
        trace.print(4, "No contents stored in the integration cookie jar file %s\n", file_path_.c_str());
        return CM_ST_NOT_FOUND;
    }
    SUM_XmlElement root;
    int status = 0;
    if (sum_xml_parse(text, root) != 0 || root.child_count() < 1) {
        cm_load_message(error_, tw(), kTextUnreadable, file_path_.c_str());
        status = CM_ST_NOT_FOUND;
    } else {
        scrambled = root.child(0)->text();
    }
    stg_free(text);
    trace.print(1, "findCookie(): Encrypted Cookie of %d characters\n", static_cast<int>(scrambled.size()));
    return status;
}

// Wraps the scrambled cookie in a Cookies root with one child, named element_name_ or Cookie when
// that is empty, creates the directory with mode 0700 if it is missing, and overwrites the file;
// serialising failures pass their status on unchanged, other failures load a catalog text and
// return CM_ST_FAILURE.
int CM_CookieJar::write_cookie(const std::string &scrambled) {
    CM_Trace trace(kSubsystem, kClass, "write_cookie");
    // An empty file_path_ means the constructor found the path too long, so the message names the
    // full path it would have used.
    if (file_path_.empty()) {
        cm_load_message(error_, tw(), kTextNotSaved, (location_ + "\\" + name_).c_str());
        return CM_ST_FAILURE;
    }
    trace.print(4, "Cookie of %d characters", static_cast<int>(scrambled.size()));
    SUM_XmlElement root("Cookies");
    root.append(SUM_XmlElement(element_name_.empty() ? "Cookie" : element_name_, scrambled));
    std::string text;
    const int written = sum_xml_serialize(root, text);
    if (written != 0) {
        return written;
    }
    trace.print(4, "Cookie file path: %s\n", file_path_.c_str());
    trace.print(4, "Cookie directory path: %s\n", location_.c_str());
    if (exists(location_)) {
        trace.print(4, "Cookie directory exists\n");
    } else {
        trace.print(4, "Creating Cookie directory\n");
        if (fileutl_mkpath(location_.c_str(), 0700) != 0) {
            cm_load_message(error_, tw(), kTextNoDirectory, location_.c_str());
            return CM_ST_FAILURE;
        }
    }
    trace.print(4, exists(file_path_) ? "updating existing file\n" : "creating new file\n");
    if (strutl_write(file_path_.c_str(), text.c_str()) != 0) {
        cm_load_message(error_, tw(), kTextNotSaved, file_path_.c_str());
        return CM_ST_FAILURE;
    }
    trace.print(4, "Cookie stored in file %s\n", file_path_.c_str());
    return 0;
}

// With create zero this only checks, returning CM_ST_NOT_FOUND for a missing directory or file;
// any other value creates the directory and an empty file as needed.
int CM_CookieJar::check_cookie_file(int create) {
    CM_Trace trace(kSubsystem, kClass, "check_cookie_file");
    if (exists(location_)) {
        trace.print(4, "Cookie directory [%s] exists\n", location_.c_str());
    } else if (create == 0) {
        return CM_ST_NOT_FOUND;
    } else {
        trace.print(4, "Creating Cookie directory [%s]\n", location_.c_str());
        if (fileutl_mkpath(location_.c_str(), 0700) != 0) {
            cm_load_message(error_, tw(), kTextNoDirectory, location_.c_str());
            return CM_ST_FAILURE;
        }
    }
    if (exists(file_path_)) {
        trace.print(4, "updating existing file [%s]\n", file_path_.c_str());
        return 0;
    }
    if (create == 0) {
        return CM_ST_NOT_FOUND;
    }
    trace.print(4, "creating new file [%s]\n", file_path_.c_str());
    if (strutl_write(file_path_.c_str(), "") != 0) {
        cm_load_message(error_, tw(), kTextNotSaved, file_path_.c_str());
        return CM_ST_FAILURE;
    }
    return 0;
}

// An empty base makes file_path_ itself the start: the file is removed, then each parent directory
// in turn, until one is missing, cannot be removed, or no backslash is left.
int CM_CookieJar::remove_cookie() {
    CM_Trace trace(kSubsystem, kClass, "remove_cookie");
    return cm_remove_with_parents("", file_path_);
}

int CM_CookieJar::encrypt(const std::string &text, std::string &out) {
    CM_Trace trace(kSubsystem, kClass, "encrypt");
    return scramble(strutl_extract_head, text, out);
}

int CM_CookieJar::decrypt(const std::string &scrambled, std::string &out) {
    CM_Trace trace(kSubsystem, kClass, "decrypt");
    return scramble(strutl_extract_tail, scrambled, out);
}

std::string CM_CookieJar::escape_str(const std::string &text) {
    CM_Trace trace(kSubsystem, kClass, "escape_str");
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '/' && c != ':') {
            out += c;
        }
    }
    trace.print(1, "The original string is: \"%s\"\n", text.c_str());
    trace.print(1, "The escaped string is: \"%s\"\n", out.c_str());
    return out;
}
