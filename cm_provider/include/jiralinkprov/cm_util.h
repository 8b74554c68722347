// Small functions the provider's layers share.
#ifndef JIRALINKPROV_CM_UTIL_H
#define JIRALINKPROV_CM_UTIL_H

#include <string>

// The base64 form (standard alphabet, "=" padding) of the NUL-terminated text, as a new
// NUL-terminated array (release with delete[]). Null text: null.
char *cm_base64_encode(const char *text);
// The bytes of a base64 text up to the first "=" as a new NUL-terminated array (release with
// delete[]): a blank reads as "+", bytes outside the alphabet are skipped. Null when text is
// null or stops at "=" after 0 or 1 characters modulo 4. The result ends at its first NUL.
char *cm_base64_decode(const char *text);

// text with every byte outside the unreserved set percent-escaped (through libcurl).
std::string cm_url_escape(const std::string &text);
// text with every percent escape decoded (through libcurl).
std::string cm_url_unescape(const std::string &text);

// A copy of text without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string cm_trim(const std::string &text);
// Replaces every occurrence of pattern in text, searching on after each inserted replacement;
// an empty pattern changes nothing.
void cm_replace_all(std::string &text, const std::string &pattern, const std::string &replacement);
// The user's home directory: HOMEDRIVE "\" HOMEPATH when either is set, else $HOME.
std::string cm_get_home_dir();
// True in web mode.
bool cm_is_web_gui();
// 0 when a and b are equal ignoring letter case, else non-zero.
int cm_text_equal_nocase(const std::string &a, const std::string &b);
// Makes text size + 1 characters long (NUL-padded or cut) and returns its characters, for use
// as an output buffer of size + 1 bytes.
char *cm_string_resize(std::string &text, std::size_t size);
// text as a string; null reads as empty.
std::string cm_text_from_cstr(const char *text);

#endif
