// One HTTP exchange with the tracker: CM_RestUri and its four method classes over one libcurl
// easy handle each. Statuses: 0 (HTTP 200, 201, 204, or a local step done), 20001 (text
// conversion failed, or an HTTP status without a code of its own: the messages of the error
// body are appended to the error text), 20003 (404), 20004 (401, 403), 20005 (the transfer
// failed, also a body shorter than announced, a connect time-out or a stalled transfer),
// 20006 (libcurl refused an option), 20007 (302; redirects are not followed), 20008 (500).
#ifndef JIRALINKPROV_CM_REST_H
#define JIRALINKPROV_CM_REST_H

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

enum { CM_REST_OPTION_REFUSED = 20006 };

// Time limits of every request: the connection must be made within the connect time-out, and
// a transfer that moves fewer than low_speed_bytes per second for low_speed_seconds is ended.
struct CM_RestTimeouts {
    long connect_ms = 30000;
    long low_speed_bytes = 1;
    long low_speed_seconds = 60;
};
// The limits in force; tests shorten them.
CM_RestTimeouts cm_rest_timeouts();
void cm_rest_set_timeouts(const CM_RestTimeouts &timeouts);

// Map of cookie names (byte order) to values.
using CM_CookieMap = std::map<std::string, std::string>;

class CM_RestUri {
public:
    enum Method { GET = 0, PUT = 1, POST = 2, DELETE = 3 };

    CM_RestUri();
    virtual ~CM_RestUri();
    CM_RestUri(const CM_RestUri &) = delete;
    CM_RestUri &operator=(const CM_RestUri &) = delete;

    // Initialises the request with the class's default content type.
    virtual int init() = 0;
    // Empties the address, user name, password and upload body (the cookie and certificate label
    // stay) and sets method, headers, authentication, callbacks, TLS settings, time limits and the
    // client certificate of the certificate label. 0 or 20006 (no error text).
    int Init(int method, const std::string &content_type);
    // Sets the method on the handle (any code but 1, 2, 3 is GET). 0.
    int SetHttpMethodType(int method);
    // Copies body as the upload of a PUT or POST (after Init). 0.
    int SetUploadData(const std::string &body);

    // Address building; every text is converted to UTF-8 first (20001 and an error text when it
    // cannot be: what was appended before stays). 0 or 20001.
    int SetBaseUri(const std::string &uri);
    int AppendPathSegment(const std::string &segment, int escape);
    int AddQueryItem(const std::string &item);
    int AddQueryParam(const std::string &name, const std::string &value);
    int SetQueryParam(const std::string &name, const std::string &value);
    int AddQueryParamList(const std::string &name, const std::vector<std::string> &values);
    int SetQueryParamList(const std::string &name, const std::vector<std::string> &values);
    // Base URI and suffix: the address Run requests.
    std::string GetUri() const;

    void SetUser(const std::string &user) { user_ = user; }
    void SetPassword(const std::string &password) { password_ = password; }
    void SetCookie(const std::string &cookie) { cookie_ = cookie; }
    void SetCertificateLabel(const std::string &label) { certificate_label_ = label; }
    std::string GetCookie() const { return cookie_; }
    std::string GetErrorText() const { return error_text_; }
    long GetHttpCode() const { return http_code_; }
    int GetResponseHeaders(std::vector<std::string> &out) const;

    // Performs the request; the body of an answer (except a 401) replaces response. The status
    // as in the table above; the cookie is refreshed from the answer's Set-Cookie lines.
    int Run(std::string &response);

    // "a=1; b=2" to a map (pieces without "=" ignored, later names win), and back in name order.
    static CM_CookieMap parseCookie(const std::string &text);
    static std::string unparseCookie(const CM_CookieMap &cookies);
    // Merges the last answer's "Set-Cookie: " lines into the cookie: an empty value removes the
    // name, a pair not followed by ";" is not taken. 0.
    int ParseSessionCookie();
    // The merge of ParseSessionCookie over header lines.
    static void merge_set_cookies(const std::vector<std::string> &lines, CM_CookieMap &cookies);

    // Appends the messages of an error body to error_text: each plain value of the JSON member
    // "errorMessages", or the text of the OSLC "message" elements of an XML body (the 1.0 change
    // management namespace when version is "1.0"). 0, or 20001 when the body is neither.
    static int get_server_error(const std::string &body, std::string &error_text, const std::string &version);

    // text in the native code set to UTF-8: 0, or 20001 with catalog text 33 in the error text.
    int convert_to_utf8(const std::string &text, std::string &out);

    // The transfer callbacks handed to libcurl.
    static size_t WriteMemoryCallback(char *data, size_t size, size_t count, void *response);
    static size_t ReadMemoryCallback(char *data, size_t size, size_t count, void *cursor);
    static size_t WriteHeaderCallback(char *data, size_t size, size_t count, void *headers);

protected:
    struct UploadCursor {
        const char *data = nullptr;
        size_t size = 0;
        size_t position = 0;
    };

private:
    std::string GetPreSep();
    int convert_and_escape(const std::string &text, std::string &out);
    int set_list_param(const std::string &name, const std::vector<std::string> &values, bool replace);

    int first_param_ = 1;
    std::string base_uri_;
    std::string suffix_;
    std::string user_;
    std::string password_;
    std::string certificate_label_;
    std::string cookie_;
    CURL *handle_ = nullptr;
    std::string upload_;
    UploadCursor cursor_;
    std::vector<std::string> headers_;
    std::string oslc_version_;
    std::string error_text_;
    long http_code_ = 0;
    curl_slist *header_list_ = nullptr;
};

class CM_RestUriGet : public CM_RestUri {
public:
    ~CM_RestUriGet() override;
    int init() override { return init(std::string("application/xml")); }
    int init(const std::string &content_type) { return Init(GET, content_type); }
};

class CM_RestUriPut : public CM_RestUri {
public:
    ~CM_RestUriPut() override;
    int init() override { return init(std::string("application/rdf+xml")); }
    int init(const std::string &content_type) { return Init(PUT, content_type); }
};

class CM_RestUriPost : public CM_RestUri {
public:
    ~CM_RestUriPost() override;
    int init() override { return init(std::string("application/rdf+xml")); }
    int init(const std::string &content_type) { return Init(POST, content_type); }
};

class CM_RestUriDelete : public CM_RestUri {
public:
    ~CM_RestUriDelete() override;
    int init() override { return init(std::string("application/rdf+xml")); }
    int init(const std::string &content_type) { return Init(DELETE, content_type); }
};

#endif
