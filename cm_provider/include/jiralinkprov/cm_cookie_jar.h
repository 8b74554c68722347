// The cookie jar: the session cookie of one tracker kept scrambled in a small XML file (0600,
// in a 0700 directory), or in web mode in a process-wide memory cache keyed by the location.
// Statuses: 0, 10001 (a write or scramble failure), 10004 (no memory), 10005 (no cookie).
#ifndef JIRALINKPROV_CM_COOKIE_JAR_H
#define JIRALINKPROV_CM_COOKIE_JAR_H

#include <string>

class CM_CookieJar {
public:
    // A jar whose file is location "\" name; no file (every write fails) when that exceeds 1023
    // characters.
    CM_CookieJar(const std::string &location, const std::string &name);
    // Copies location, name, element name and file path (not the error text).
    CM_CookieJar(const CM_CookieJar &other);
    CM_CookieJar &operator=(const CM_CookieJar &) = delete;
    ~CM_CookieJar();

    // Stores cookie unless it equals the stored one (then nothing is written). 0 or a status.
    int set_cookie(const std::string &cookie);
    // The stored cookie in clear, or empty.
    std::string get_cookie();
    // The scrambled text of the file: 0 or 10005.
    int find_cookie(std::string &scrambled);
    int write_cookie(const std::string &scrambled);
    // Makes sure the directory and file exist when create is set: 0, 10001 or 10005.
    int check_cookie_file(int create);
    // Removes the file and the directories it leaves empty: 0 or 10001.
    int remove_cookie();
    static int encrypt(const std::string &text, std::string &out);
    static int decrypt(const std::string &scrambled, std::string &out);
    // text without blanks, "/" and ":".
    static std::string escape_str(const std::string &text);

    const std::string &get_error_text() const { return error_; }
    const std::string &get_file_path() const { return file_path_; }
    const std::string &get_location() const { return location_; }
    void set_location(const std::string &location) { location_ = location; }
    void set_element_name(const std::string &name) { element_name_ = name; }

    // Empties the web-mode memory cache; for tests.
    static void clear_memory_cache();

private:
    std::string error_;
    std::string location_;
    std::string name_;
    std::string element_name_;
    std::string file_path_;
};

#endif
