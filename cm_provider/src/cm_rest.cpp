// REST requests over libcurl.
#include "jiralinkprov/cm_rest.h"

#include "i18nlib/i18n.h"
#include "jiralinkprov/cm_result.h"
#include "jiralinkprov/cm_tls.h"
#include "jiralinkprov/cm_trace.h"
#include "jiralinkprov/cm_util.h"
#include "jiralinkprov/cm_xml.h"
#include "jiralinkprov/cm_xml_vocab.h"
#include "jsonlib/cmi_json.h"
#include "kssvclib/ks_home.h"
#include "kssvclib/strutl.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Builds and sends one HTTP request at a time through a libcurl easy handle owned by CM_RestUri,
// and turns the reply into a status code plus error text. The expected order is: Init sets the
// method, headers, callbacks, TLS and timeouts; then SetBaseUri, AppendPathSegment and the query
// adders grow the URI in base_uri_ and suffix_ after UTF-8 conversion; then SetUploadData for a
// body; then Run. During Run, the callbacks fill a ResponseBuffer and headers_. Run then merges
// Set-Cookie lines into cookie_ for the next request and maps the HTTP code, with get_server_error
// reading JSON or XML error bodies. Trace output shows cookie names and lengths, never their
// values.
constexpr const char *kSubsystem = "CMOSLC";
constexpr const char *kClass = "CM_RestUri";
constexpr const char *kUserAgent = "Helvane-agent/8";
constexpr const char *kSetCookie = "Set-Cookie: ";

// The limits are shared by every CM_RestUri in the process. Init copies them, so a change only
// affects requests initialised after it.
std::mutex timeouts_mutex;
CM_RestTimeouts timeouts;

const imsg_msg_table_t *oslc() { return _cm_oslc_CM_Oslc_msg_table_adr(); }

// Catalog texts of cm_oslc left in the error text.
enum {
    kTextCurl = 0,
    kTextAuthorization = 5,
    kTextNotFound = 6,
    kTextServerError = 12,
    kTextUtf8 = 33,
};

// The response body as the write callback grows it.
struct ResponseBuffer {
    std::string data;
    bool lost = false;  // memory ran out: the transfer is ended
};

// The file of a client certificate: $HELVANE_HOME/config/client_certs/<label>.pem, holding
// certificate and key. Empty when the label is not a plain file name.
std::string client_certificate_file(const std::string &label) {
    // Labels that could leave the certificate directory, such as "..", "a/b" or "..\\x", are
    // rejected, so the file always lies directly under config/client_certs.
    if (label.empty() || label == "." || label == ".." || label.find_first_of("/\\") != std::string::npos) {
        return {};
    }
    char path[1024];
    // A nonzero return from ks_home_path gives an empty name, which Init reports as
    // CM_REST_OPTION_REFUSED.
    if (ks_home_path(path, sizeof path, ("config/client_certs/" + label + ".pem").c_str()) != 0) {
        return {};
    }
    return path;
}

// "name(n)" for each cookie: what the trace may say of a cookie text.
std::string cookie_summary(const std::string &cookie) {
    std::string out;
    for (const auto &[name, value] : CM_RestUri::parseCookie(cookie)) {
        // For example, cookies a=xyz and b=12 give the entries "a(3)" and "b(2)", so the trace
        // carries lengths only.
        out += (out.empty() ? "" : ", ") + name + "(" + std::to_string(value.size()) + ")";
    }
    return out;
}

// A header line as the trace may show it: a Set-Cookie line keeps its cookie's name only.
std::string header_for_trace(const std::string &line) {
    // The marker is searched anywhere in the line and is case-sensitive.
    const std::size_t at = line.find(kSetCookie);
    if (at == std::string::npos) {
        return line;
    }
    const std::string rest = line.substr(at + std::strlen(kSetCookie));
    // "Set-Cookie: sid=abc; Path=/" becomes "Set-Cookie: sid=...". Without an '=', the whole rest
    // is kept as the name and "=..." is added.
    return line.substr(0, at) + kSetCookie + rest.substr(0, rest.find('=')) + "=...";
}

}  // namespace

CM_RestTimeouts cm_rest_timeouts() {
    // The lock makes the returned copy consistent even while cm_rest_set_timeouts runs on another
    // thread.
    std::lock_guard<std::mutex> lock(timeouts_mutex);
    return timeouts;
}

void cm_rest_set_timeouts(const CM_RestTimeouts &limits) {
    std::lock_guard<std::mutex> lock(timeouts_mutex);
    timeouts = limits;
}

// The handle may come back null. Init and Run both check for that and return
// CM_REST_OPTION_REFUSED rather than touching it.
CM_RestUri::CM_RestUri() {
    CM_Trace trace(kSubsystem, kClass, "CM_RestUri");
    cm_curl_global_init_once();
    handle_ = curl_easy_init();
    oslc_version_ = CM_OSLC_CORE_VERSION;
}

CM_RestUri::~CM_RestUri() {
    CM_Trace trace(kSubsystem, kClass, "~CM_RestUri");
    if (handle_ != nullptr) {
        curl_easy_cleanup(handle_);
    }
    curl_slist_free_all(header_list_);
}

CM_RestUriGet::~CM_RestUriGet() { CM_Trace trace(kSubsystem, "CM_RestUriGet", "~CM_RestUriGet"); }
CM_RestUriPut::~CM_RestUriPut() { CM_Trace trace(kSubsystem, "CM_RestUriPut", "~CM_RestUriPut"); }
CM_RestUriPost::~CM_RestUriPost() { CM_Trace trace(kSubsystem, "CM_RestUriPost", "~CM_RestUriPost"); }
CM_RestUriDelete::~CM_RestUriDelete() { CM_Trace trace(kSubsystem, "CM_RestUriDelete", "~CM_RestUriDelete"); }

// The options build up on the one handle across calls. Any value other than PUT, POST or DELETE is
// sent as GET.
int CM_RestUri::SetHttpMethodType(int method) {
    CM_Trace trace(kSubsystem, kClass, "SetHttpMethodType");
    switch (method) {
    case PUT: curl_easy_setopt(handle_, CURLOPT_UPLOAD, 1L); break;
    case POST: curl_easy_setopt(handle_, CURLOPT_POST, 1L); break;
    case DELETE: curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    default: curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L); break;
    }
    return 0;
}

int CM_RestUri::Init(int method, const std::string &content_type) {
    CM_Trace trace(kSubsystem, kClass, "Init");
    // The URI, credentials and upload are reset before the handle check, so a refused Init still
    // leaves no old request state. first_param_ = 1 makes the next query item start with "?".
    first_param_ = 1;
    base_uri_.clear();
    suffix_.clear();
    user_.clear();
    password_.clear();
    upload_.clear();
    cursor_ = UploadCursor{};
    if (handle_ == nullptr) {
        return CM_REST_OPTION_REFUSED;
    }
    SetHttpMethodType(method);

    // The list from a previous Init is replaced. The new one is attached to the handle through
    // CURLOPT_HTTPHEADER further down.
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
    std::vector<std::string> lines{"OSLC-Core-Version: " + oslc_version_};
    if (method == PUT || method == POST) {
        lines.push_back("Content-Type: " + content_type);
        lines.push_back("Expect:");  // no 100-continue exchange
    }
    lines.push_back("Accept: " + content_type);
    lines.push_back("Keep-Alive: 300");
    lines.push_back("Connection: keep-alive");
    for (const std::string &line : lines) {
        // If an append fails, header_list_ still holds the lines built so far, and the destructor
        // frees them.
        curl_slist *grown = curl_slist_append(header_list_, line.c_str());
        if (grown == nullptr) {
            return CM_REST_OPTION_REFUSED;
        }
        header_list_ = grown;
    }

    // A snapshot is taken once, so all three timeout options come from the same setting.
    const CM_RestTimeouts limits = cm_rest_timeouts();
    CURLcode result = curl_easy_setopt(handle_, CURLOPT_USERAGENT, kUserAgent);
    // Each step runs only while result is still CURLE_OK, so result ends up holding the first
    // failing option and the later ones are skipped.
    const auto set = [&](auto &&apply) {
        if (result == CURLE_OK) {
            result = apply();
        }
    };
    set([&] { return curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CM_RestUri::WriteMemoryCallback); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &CM_RestUri::WriteHeaderCallback); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_READFUNCTION, &CM_RestUri::ReadMemoryCallback); });
    set([&] { return cm_set_tls_options(handle_, cm_is_web_gui() ? 1 : 0); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_list_); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes); });
    set([&] { return curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds); });
    // The client certificate is set only when every earlier option succeeded. The same .pem file
    // serves as both certificate and key.
    if (result == CURLE_OK && !certificate_label_.empty()) {
        trace.print(4, "Setting certificate label to %s", certificate_label_.c_str());
        const std::string file = client_certificate_file(certificate_label_);
        if (file.empty()) {
            // An unusable label refuses the whole Init instead of sending without a certificate.
            return CM_REST_OPTION_REFUSED;
        }
        set([&] { return curl_easy_setopt(handle_, CURLOPT_SSLCERT, file.c_str()); });
        set([&] { return curl_easy_setopt(handle_, CURLOPT_SSLKEY, file.c_str()); });
    }
    return result == CURLE_OK ? 0 : CM_REST_OPTION_REFUSED;
}

// Must follow Init, which clears upload_ and cursor_. The body is copied into upload_ so the read
// cursor points into memory the object owns until the next Init. Setting both INFILESIZE and
// POSTFIELDSIZE lets the same call serve a PUT upload and a POST.
int CM_RestUri::SetUploadData(const std::string &body) {
    CM_Trace trace(kSubsystem, kClass, "SetUploadData");
    trace.print(4, "Upload data is Not null.");
    upload_ = body;
    cursor_ = UploadCursor{upload_.data(), upload_.size(), 0};
    trace.print(4, "Setting chunk size : %d", static_cast<int>(cursor_.size));
    curl_easy_setopt(handle_, CURLOPT_READDATA, &cursor_);
    curl_easy_setopt(handle_, CURLOPT_INFILESIZE, static_cast<long>(cursor_.size));
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, static_cast<long>(cursor_.size));
    trace.print(4, "Setting field size : %d", static_cast<int>(cursor_.size));
    return 0;
}

// The i18n library returns a malloc'd buffer and its length. The text is copied out and then
// released with std::free. A null result puts the input text into error_text_ using catalog text
// kTextUtf8 and returns CM_REST_FAILURE, leaving out unchanged.
int CM_RestUri::convert_to_utf8(const std::string &text, std::string &out) {
    CM_Trace trace(kSubsystem, kClass, "convert_to_utf8");
    size_t length = 0;
    char *converted = i18n_iconv_easy(i18n_charset_open_special(0), text.c_str(), text.size(),
                                      i18n_charset_open_special(1), 0, &length);
    if (converted == nullptr) {
        cm_load_message(error_text_, oslc(), kTextUtf8, text.c_str());
        return CM_REST_FAILURE;
    }
    out.assign(converted, length);
    std::free(converted);
    trace.print(5, "UTF-8 encoded value = %s", out.c_str());
    return 0;
}

// out is only written on success, with the escaped UTF-8 form of text.
int CM_RestUri::convert_and_escape(const std::string &text, std::string &out) {
    std::string utf8;
    const int status = convert_to_utf8(text, utf8);
    if (status == 0) {
        out = cm_url_escape(utf8);
    }
    return status;
}

std::string CM_RestUri::GetPreSep() {
    if (first_param_ != 0) {
        first_param_ = 0;
        return "?";
    }
    return "&";
}

int CM_RestUri::SetBaseUri(const std::string &uri) {
    CM_Trace trace(kSubsystem, kClass, "SetBaseUri");
    const int status = convert_to_utf8(uri, base_uri_);
    if (status == 0 && base_uri_.find('?') != std::string::npos) {
        first_param_ = 0;
    }
    return status;
}

// With escape 0 the converted text is added raw, so "a/b" adds two path segments. With escaping,
// the slash is percent-encoded.
int CM_RestUri::AppendPathSegment(const std::string &segment, int escape) {
    CM_Trace trace(kSubsystem, kClass, "AppendPathSegment");
    std::string utf8;
    const int status = convert_to_utf8(segment, utf8);
    if (status == 0) {
        suffix_ += "/" + (escape != 0 ? cm_url_escape(utf8) : utf8);
    }
    return status;
}

// The whole item is escaped as one piece, so any '=' inside it is encoded too.
int CM_RestUri::AddQueryItem(const std::string &item) {
    CM_Trace trace(kSubsystem, kClass, "AddQueryItem");
    std::string escaped;
    const int status = convert_and_escape(item, escaped);
    if (status == 0) {
        suffix_ += GetPreSep() + escaped;
    }
    return status;
}

// Name and value are escaped separately, so only the '=' placed between them stays literal. If the
// name fails, the value is not converted.
int CM_RestUri::AddQueryParam(const std::string &name, const std::string &value) {
    CM_Trace trace(kSubsystem, kClass, "AddQueryParam");
    std::string escaped_name;
    std::string escaped_value;
    int status = convert_and_escape(name, escaped_name);
    if (status == 0) {
        status = convert_and_escape(value, escaped_value);
    }
    if (status == 0) {
        suffix_ += GetPreSep() + escaped_name + "=" + escaped_value;
    }
    return status;
}

int CM_RestUri::SetQueryParam(const std::string &name, const std::string &value) {
    return set_list_param(name, {value}, true);
}

int CM_RestUri::AddQueryParamList(const std::string &name, const std::vector<std::string> &values) {
    return set_list_param(name, values, false);
}

int CM_RestUri::SetQueryParamList(const std::string &name, const std::vector<std::string> &values) {
    return set_list_param(name, values, true);
}

// Appends "name=v1,v2" with the separator, or with replace, puts the values in place of those
// of a parameter name already present after the "?".
int CM_RestUri::set_list_param(const std::string &name, const std::vector<std::string> &values, bool replace) {
    CM_Trace trace(kSubsystem, kClass, replace ? "SetQueryParamList" : "AddQueryParamList");
    std::string escaped_name;
    int status = convert_and_escape(name, escaped_name);
    std::string joined;
    // The loop stops at the first value that fails, and the function returns that status without
    // touching suffix_.
    for (std::size_t i = 0; status == 0 && i < values.size(); ++i) {
        std::string escaped;
        status = convert_and_escape(values[i], escaped);
        joined += (i == 0 ? "" : ",") + escaped;
    }
    if (status != 0) {
        return status;
    }
    // Only the part of suffix_ after its first '?' is searched. A parameter that sits in base_uri_
    // is not found there, so it is appended.
    const std::size_t query = suffix_.find('?');
    const std::size_t found = !replace || query == std::string::npos ? std::string::npos
                                                                     : suffix_.find(escaped_name + "=", query);
    if (found == std::string::npos) {
        suffix_ += GetPreSep() + escaped_name + "=" + joined;
        return 0;
    }
    // Example: suffix "/r?a=1&b=2" with SetQueryParam("a","9") finds "a=", the value runs up to
    // the next '&', and the result is "/r?a=9&b=2". For the last parameter, the value runs to the
    // end of suffix_.
    const std::size_t value_start = found + escaped_name.size() + 1;
    const std::size_t value_end = std::min(suffix_.find('&', value_start), suffix_.size());
    suffix_.replace(value_start, value_end - value_start, joined);
    return 0;
}

std::string CM_RestUri::GetUri() const { return base_uri_ + suffix_; }

int CM_RestUri::GetResponseHeaders(std::vector<std::string> &out) const {
    out = headers_;
    return 0;
}

// headers_ is cleared first, so it holds only this reply's header lines, which ParseSessionCookie
// then reads.
int CM_RestUri::Run(std::string &response) {
    CM_Trace trace(kSubsystem, kClass, "Run");
    headers_.clear();
    if (handle_ == nullptr) {
        return CM_REST_OPTION_REFUSED;
    }
    const std::string uri = GetUri();
    // uri and credentials stay alive until curl_easy_perform returns, because the options were set
    // from their buffers.
    curl_easy_setopt(handle_, CURLOPT_URL, uri.c_str());
    std::string credentials;
    if (!user_.empty()) {
        credentials = user_ + ":" + password_;
        trace.print(4, "Setting auth info for user %s", user_.c_str());
        curl_easy_setopt(handle_, CURLOPT_USERPWD, credentials.c_str());
    }
    trace.print(4, "Setting cookie in request %s", cookie_summary(cookie_).c_str());
    // The current cookie_ is sent on every request, including an empty one after a fresh object.
    curl_easy_setopt(handle_, CURLOPT_COOKIE, cookie_.c_str());
    ResponseBuffer body;
    // error_buffer lives on this stack frame, which is why the option is reset to nullptr right
    // after the transfer.
    char error_buffer[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &headers_);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_buffer);
    trace.print(1, "Sending with curl to address: \"%s\"", uri.c_str());
    const CURLcode result = curl_easy_perform(handle_);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    if (!credentials.empty()) {
        // The handle keeps its own copy; wipe ours.
        std::fill(credentials.begin(), credentials.end(), '\0');
    }

    // A body shorter than announced (result 18) is a failed transfer like any other.
    if (result != CURLE_OK) {
        // libcurl's own detailed message is preferred. When it left the buffer empty, the generic
        // text for the code is used instead.
        const char *message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result);
        trace.print(4, "Curl status = %d, error msg %s", static_cast<int>(result), message);
        cm_load_message(error_text_, oslc(), kTextCurl, static_cast<int>(result), message);
        return CM_REST_TRANSFER;
    }
    // Reset first so that, if curl_easy_getinfo fails, 0 falls through to the default case.
    http_code_ = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &http_code_);
    trace.print(1, "HTTP Code = \"%d\"", static_cast<int>(http_code_));
    // An empty body, or any body of a 401 reply, leaves response as the caller passed it in.
    if (!body.data.empty() && http_code_ != 401) {
        response = body.data;
    }
    // Cookies are merged for every completed transfer, whatever its HTTP code, so a server-set
    // session survives an error reply.
    ParseSessionCookie();

    int status = 0;
    switch (http_code_) {
    case 200:
    case 201:
    case 204: status = 0; break;
    case 302: status = CM_REST_REDIRECT; break;
    case 401:
    case 403:
        status = CM_REST_AUTH;
        cm_load_message(error_text_, oslc(), kTextAuthorization);
        break;
    case 404:
        status = CM_REST_NOT_FOUND;
        cm_load_message(error_text_, oslc(), kTextNotFound);
        break;
    case 500:
        status = CM_REST_SERVER_ERROR;
        cm_load_message(error_text_, oslc(), kTextServerError, response.c_str());
        break;
    default:
        status = CM_REST_FAILURE;
        trace.print(4, "Return code is http_code = %d", static_cast<int>(http_code_));
        // Any other code, 302 aside, appends the server's own error text to error_text_. The
        // parser's return value is not used.
        get_server_error(response, error_text_, oslc_version_);
        break;
    }
    // Failure bodies are already traced by get_server_error, so they are not traced again here.
    if (status != CM_REST_FAILURE) {
        trace.print(5, "Server response is: \"%s\"", response.c_str());
    }
    trace.print(4, "Return code is %d", status);
    return status;
}

// Returning less than size * count makes libcurl stop the transfer with a write error. The
// out-of-memory case uses this by returning 0.
size_t CM_RestUri::WriteMemoryCallback(char *data, size_t size, size_t count, void *response) {
    auto *buffer = static_cast<ResponseBuffer *>(response);
    const size_t length = size * count;
    try {
        buffer->data.append(data, length);
    } catch (const std::bad_alloc &) {
        buffer->lost = true;
        return 0;  // ends the transfer with a write error
    }
    return length;
}

// A missing cursor or body returns 0, which libcurl reads as end of data. Each call copies at most
// the space offered. For example, with a 10-byte body at position 8, it copies 2 bytes and the
// next call returns 0.
size_t CM_RestUri::ReadMemoryCallback(char *data, size_t size, size_t count, void *cursor) {
    auto *upload = static_cast<UploadCursor *>(cursor);
    if (upload == nullptr || upload->data == nullptr) {
        return 0;
    }
    const size_t copied = std::min(size * count, upload->size - upload->position);
    std::memcpy(data, upload->data + upload->position, copied);
    upload->position += copied;
    return copied;
}

// The last two characters (the CR LF) are stripped. Lines of two characters or fewer, like the
// blank line that ends the headers, are stored as empty strings. An out-of-memory condition stops
// the transfer the same way the body callback does.
size_t CM_RestUri::WriteHeaderCallback(char *data, size_t size, size_t count, void *headers) {
    const size_t length = size * count;
    try {
        CM_Trace trace(kSubsystem, kClass, "WriteHeaderCallback");
        std::string line(data, length);
        line = line.size() >= 3 ? line.substr(0, line.size() - 2) : std::string();
        trace.print(5, "Got header: \"%s\"", header_for_trace(line).c_str());
        static_cast<std::vector<std::string> *>(headers)->push_back(line);
    } catch (const std::bad_alloc &) {
        return 0;  // ends the transfer with a write error
    }
    return length;
}

// Splits on ';', trims each side of the first '=', drops pieces without '=', and lets a later
// duplicate name overwrite an earlier one. Looping while start <= size also visits a trailing
// empty piece. For example, "a=1; b = 2;" gives a→1 and b→2, and the loop ends once start passes
// the end.
CM_CookieMap CM_RestUri::parseCookie(const std::string &text) {
    CM_CookieMap cookies;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string piece = text.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            cookies[cm_trim(piece.substr(0, equals))] = cm_trim(piece.substr(equals + 1));
        }
        start = end + 1;
    }
    return cookies;
}

// Joins with "; " in the map's iteration order, so parseCookie of the result gives back the same
// map.
std::string CM_RestUri::unparseCookie(const CM_CookieMap &cookies) {
    std::string text;
    for (const auto &[name, value] : cookies) {
        text += (text.empty() ? "" : "; ") + name + "=" + value;
    }
    return text;
}

// Round trip: the stored cookie text becomes a map, this reply's Set-Cookie lines update it, and
// it is written back as the text the next Run sends.
int CM_RestUri::ParseSessionCookie() {
    CM_Trace trace(kSubsystem, kClass, "ParseSessionCookie");
    std::vector<std::string> lines;
    GetResponseHeaders(lines);
    CM_CookieMap cookies = parseCookie(cookie_);
    trace.print(4, "Found %d cookie keys", static_cast<int>(cookies.size()));
    merge_set_cookies(lines, cookies);
    cookie_ = unparseCookie(cookies);
    trace.print(4, "Updating cookie : %s", cookie_summary(cookie_).c_str());
    return 0;
}

// Only Set-Cookie lines with a ';' after the '=' count. "sid=abc; Path=/" sets sid to abc, "sid=;
// Max-Age=0" removes sid, and a bare "sid=abc" is skipped.
void CM_RestUri::merge_set_cookies(const std::vector<std::string> &lines, CM_CookieMap &cookies) {
    CM_Trace trace(kSubsystem, kClass, "ParseSessionCookie");
    for (const std::string &line : lines) {
        const std::size_t at = line.find(kSetCookie);
        if (at == std::string::npos) {
            continue;
        }
        const std::string rest = line.substr(at + std::strlen(kSetCookie));
        const std::size_t equals = rest.find('=');
        const std::size_t semicolon = equals == std::string::npos ? std::string::npos : rest.find(';', equals);
        if (semicolon == std::string::npos) {
            continue;
        }
        const std::string name = cm_trim(rest.substr(0, equals));
        const std::string value = cm_trim(rest.substr(equals + 1, semicolon - equals - 1));
        trace.print(4, "Found cookie : \"%s\" (%d characters)", name.c_str(), static_cast<int>(value.size()));
        if (value.empty()) {
            cookies.erase(name);
        } else {
            cookies[name] = value;
        }
    }
}

// A JSON body is tried first. Only when no JSON root is produced does it fall back to XML, so a
// JSON body that is not an object, or has no errorMessages array, returns 0 with nothing added.
// String entries are unescaped and other scalar entries used as they are, one per line: ["Bad
// field", 42] adds "Bad field\n42\n".
int CM_RestUri::get_server_error(const std::string &body, std::string &error_text, const std::string &version) {
    CM_Trace trace(kSubsystem, kClass, "get_server_error");
    trace.print(2, "Server response is: \"%s\"", body.c_str());
    {
        const CMI_JSON_Util util(body);
        if (const CMI_JSON_Node *root = util.getParser()) {
            const auto *object = root->kind() == CMI_JSON_Node::OBJECT ? static_cast<const CMI_JSON_Object *>(root)
                                                                        : nullptr;
            if (object == nullptr) {
                trace.print(4, "Failed to get parser");
                return 0;
            }
            if (object->parsed() == 0) {
                trace.print(4, "CM server response is not in JSON format");
                return 0;
            }
            const CMI_JSON_Node *messages = object->get_value("errorMessages");
            if (messages == nullptr || messages->kind() != CMI_JSON_Node::ARRAY) {
                trace.print(4, messages == nullptr ? "No Error Messages found"
                                                   : " Unexpected content type in error message, expected a JSON Array");
                return 0;
            }
            std::string collected;
            for (const auto &entry : *static_cast<const CMI_JSON_Array *>(messages)) {
                if (entry->kind() == CMI_JSON_Node::OBJECT || entry->kind() == CMI_JSON_Node::ARRAY) {
                    trace.print(4, " Unexpected content type in error message, expected a JSON Value");
                    continue;
                }
                collected += (entry->kind() == CMI_JSON_Node::STRING ? CMI_JSON_Object::remove_escape(entry->text())
                                                                    : entry->text()) +
                             "\n";
            }
            trace.print(4, "Error message = %s", collected.c_str());
            error_text += collected;
            return 0;
        }
    }

    CM_XmlParser parser(body);
    CM_XmlElem root;
    if (parser.GetRoot(root) != 0) {
        return CM_REST_FAILURE;
    }
    // The message element is accepted in the OSLC CM namespace (the v1 one when version is "1.0")
    // or in the core OSLC namespace.
    const CM_XmlQName m1(version == "1.0" ? cm_ns_oslc_cm_v1() : cm_ns_oslc_cm(), "message");
    const CM_XmlQName m2(cm_ns_oslc(), "message");
    const auto message_of = [&](CM_XmlElem &element, CM_XmlElem &found) {
        return element.OptChild(m1, found) == 0 || element.OptChild(m2, found) == 0;
    };
    CM_XmlElem message;
    CM_XmlElem start;
    trace.print(5, "Checking for top level message element");
    // A message directly under the root is taken first, and the scan then starts at its next
    // sibling. Otherwise the scan starts at the root's first child, and a root with no children is
    // a failure.
    if (message_of(root, message)) {
        trace.print(5, "Found message element");
        std::string text;
        if (message.Data(text) != 0) {
            return CM_REST_FAILURE;
        }
        error_text += text + "\n";
        if (message.OptNextSibling(start) != 0) {
            return 0;
        }
    } else if (root.OptFirstChild(start) != 0) {
        return CM_REST_FAILURE;
    }
    // The scan appends the message child of each sibling in turn and is capped at 100000 elements.
    for (int guard = 0; guard < 100000; ++guard) {
        trace.print(5, "Checking for message element");
        CM_XmlElem found;
        if (message_of(start, found)) {
            std::string text;
            if (found.Data(text) != 0) {
                return CM_REST_FAILURE;
            }
            error_text += text + "\n";
        }
        CM_XmlElem next;
        if (start.OptNextSibling(next) != 0) {
            break;
        }
        start = next;
    }
    return 0;
}
