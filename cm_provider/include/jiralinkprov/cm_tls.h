// The HTTP library's one-time set-up, the TLS settings of each request, and text conversion
// between the native code page and the XML library's UTF-16.
#ifndef JIRALINKPROV_CM_TLS_H
#define JIRALINKPROV_CM_TLS_H

#include <curl/curl.h>
#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

struct UConverter;

// Initialises libcurl (curl_global_init with CURL_GLOBAL_ALL) once per process, under a mutex.
void cm_curl_global_init_once();

// Applies the TLS and protocol settings to handle, stopping at the first one libcurl refuses:
// peer verification on (off when HVANE_NOVERIFY_PEER is present, with a warning printed once
// per process), host verification 2 (0 when HVANE_NOVERIFY_HOST is present, warned the same
// way), the trust store (the system's; in the web interface server, web_interface non-zero,
// the key database "rwix_pfltw_key.kdb" of the configuration directory "rwix" as the trusted
// certificates and the first line of its stash file "rwix_pfltw_key.sth" as the password of
// the client key), TLS 1.0 or later with the cipher list "DEFAULT:!LOW:!RC4" (no cipher list
// when HVANE_ENABLE_SSLV3 is present: SSL 3.0 itself is not available, which a warning says
// once), and the schemes http and https only, also for redirects. Returns the first non-zero
// libcurl result, 2 when a key-store path does not fit, else 0.
CURLcode cm_set_tls_options(CURL *handle, unsigned char web_interface);

// The settings the last cm_set_tls_options applied; for tests.
struct CM_TlsSettings {
    long verify_peer = -1;
    long verify_host = -1;
    std::string ca_file;      // empty: the system's trust store
    bool key_password = false;
    long ssl_version = -1;    // -1: the library's default
    std::string cipher_list;  // empty: the library's default
    std::string protocols;
    std::string redirect_protocols;
};
CM_TlsSettings cm_tls_last_settings();
// Lets the once-per-process warnings be printed again and forgets the key-store paths; for tests.
void cm_tls_reset();

// Owner of a UTF-16 text of the XML library (released with XMLString::release).
struct CM_XmlChRelease {
    void operator()(XMLCh *text) const;
};
using CM_XmlText = std::unique_ptr<XMLCh, CM_XmlChRelease>;

// Native text to UTF-16 through the XML library's transcoder (the library must be
// initialised). 0; 20001 when a non-empty text transcodes to nothing.
int cm_native_to_xmlch(const std::string &text, CM_XmlText &out);
// UTF-16 text to native text through the process's native converter. Null or empty input
// gives "" and 0; 20001 (out then not to be used) when a character cannot be represented in
// the native code page or the converter cannot be had.
int cm_xmlch_to_native(const XMLCh *text, std::string &out, int unused = 0);
// cm_xmlch_to_native with its status ignored, for texts whose failure has no handling.
std::string cm_xmlch_string(const XMLCh *text);
// The process's native converter (the code set of the locale's LC_CTYPE, no fallbacks, stopping
// at the first unmappable character), opened on first use. 0, or 20001 when it cannot be opened.
int cm_native_converter(UConverter **out);
// Closes the native converter so the next use opens the default one again; for tests.
void cm_native_converter_reset();

#endif
