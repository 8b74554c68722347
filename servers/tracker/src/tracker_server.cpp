// The stand-in's HTTP/1.1 server: an accepting thread and one thread per connection.
#include "tracker_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tracker {

namespace {

// Serves HTTP/1.1, plain or over TLS, on a loopback port the kernel picks: the constructor binds
// and starts accept_loop, which starts one serve thread per accepted connection. Each serve thread
// parses requests with read_request, records them in Impl under its mutex, answers from a matching
// script or from jira_answer, and writes render's text through a Channel. Every blocking wait
// polls in kPollMs slices and checks the one stopping_ flag, which lets stop join the acceptor and
// then all workers. The query methods read the recorded requests and counts under the same mutex.
constexpr int kPollMs = 20;
// Compared with the number of connections ever accepted, which is never decremented, so at most
// 256 are served over a Tracker's life and later ones are closed at once.
constexpr int kMaxConnections = 256;
constexpr int kMaxRequestsPerConnection = 10000;
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;
constexpr int kHandshakeTimeoutSeconds = 5;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Unknown codes get the phrase "Status"; the number on the status line still carries the code.
const char *reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// One connection's reads and writes, plain or TLS, that give up when the stand-in stops.
class Channel {
public:
    Channel(int fd, SSL *ssl, const std::atomic<bool> &stopping) : fd_(fd), ssl_(ssl), stopping_(stopping) {}

    // Appends what arrives to buffer; false at the end of the stream, an error or a stop.
    bool read_some(std::string &buffer) {
        // Bytes TLS has already decrypted and buffered do not make the socket readable, so poll is
        // skipped while SSL_pending reports any.
        while (!(ssl_ != nullptr && SSL_pending(ssl_) > 0)) {
            if (stopping_) {
                return false;
            }
            pollfd entry{fd_, POLLIN, 0};
            // Waiting in short polls rather than in a blocking read lets a stop be noticed within
            // one slice.
            const int ready = poll(&entry, 1, kPollMs);
            if (ready < 0 && errno != EINTR) {
                return false;
            }
            if (ready > 0) {
                break;
            }
        }
        char chunk[16384];
        const int got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                        : static_cast<int>(recv(fd_, chunk, sizeof chunk, 0));
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    bool write_all(const std::string &data) {
        std::size_t done = 0;
        // A stop abandons the write midway and returns false, as does an error or a zero-byte
        // write; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        while (done < data.size() && !stopping_) {
            const int wrote = ssl_ != nullptr
                                  ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                                  : static_cast<int>(send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL));
            if (wrote <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        return done == data.size();
    }

    // Waits, bounded by the stop, until the peer closes.
    void wait_for_stop() {
        std::string ignored;
        // Discards everything until the peer closes, an error occurs or a stop is set, so the
        // connection stays open without a reply.
        while (read_some(ignored)) {
            ignored.clear();
        }
    }

private:
    int fd_;
    SSL *ssl_;
    const std::atomic<bool> &stopping_;
};

// Reads one request; false when the connection ended or the request is malformed or too big.
bool read_request(Channel &channel, std::string &pending, Request &request) {
    std::size_t head_end = std::string::npos;
    // Bytes left in pending from the previous request are searched first, so pipelined requests
    // are parsed without another read.
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
        // The size is checked before each read, so the head can pass kMaxHead by up to one 16 KiB
        // chunk before the request fails.
        if (pending.size() > kMaxHead || !channel.read_some(pending)) {
            return false;
        }
    }
    const std::string head = pending.substr(0, head_end);
    pending.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space1 = first.find(' ');
    // The request line needs two spaces; everything after the second one is ignored.
    const std::size_t space2 = first.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) {
        return false;
    }
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    // Starts from the end of the request line; lines without a colon are skipped, and only leading
    // blanks are trimmed from a value.
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    const std::string length_text = request.header("Content-Length");
    char *end = nullptr;
    // end is set only when strtoul runs, so a missing header passes the check below, while "12abc"
    // fails it.
    const unsigned long length = length_text.empty() ? 0 : std::strtoul(length_text.c_str(), &end, 10);
    // Bodies over 4 MiB are refused before any is read; a negative text such as "-1" becomes a
    // huge unsigned value under strtoul and is refused as well.
    if ((end != nullptr && *end != '\0') || length > kMaxBody) {
        return false;
    }
    while (pending.size() < length) {
        if (!channel.read_some(pending)) {
            return false;
        }
    }
    request.body = pending.substr(0, length);
    // Anything after the body stays in pending for the next request on this connection.
    pending.erase(0, length);
    return true;
}

std::string render(const Answer &answer) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.headers) {
        text += name + ": " + value + "\r\n";
    }
    // Content-Length claims short_by more bytes than the body has; serve then closes the
    // connection, so the client receives a truncated body.
    text += "Content-Length: " + std::to_string(answer.body.size() + answer.short_by) + "\r\n\r\n";
    return text + answer.body;
}

}  // namespace

std::string Request::header(const std::string &name) const {
    for (const auto &[key, value] : headers) {
        // Names compare without regard to case and the first match wins; a missing header and an
        // empty one both give an empty string, which has_header tells apart.
        if (lower(key) == lower(name)) {
            return value;
        }
    }
    return {};
}

bool Request::has_header(const std::string &name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto &h) { return lower(h.first) == lower(name); });
}

Tracker::Tracker(bool https) : impl_(std::make_unique<Impl>()), https_(https) {
    // The TLS context is made first, so a failure throws before any thread starts.
    if (https_ && (impl_->tls = make_tls_context()) == nullptr) {
        throw std::runtime_error("tracker stand-in: no TLS context");
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
    // back into port_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        throw std::runtime_error("tracker stand-in: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

Tracker::~Tracker() {
    stop();
    free_tls_context(impl_->tls);
}

void Tracker::stop() {
    // Setting the flag first ends accept_loop and every worker's wait within about one poll slice.
    stopping_ = true;
    if (acceptor_.joinable()) {
        // The acceptor is joined first, so no worker can be added after the swap below.
        acceptor_.join();
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Workers are taken under the mutex but joined without it, since serve takes the same
        // mutex to record requests and would otherwise block forever.
        workers.swap(impl_->workers);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    // stop runs again from the destructor; resetting listener_ to -1 keeps that second call from
    // closing the descriptor twice.
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
}

std::string Tracker::base_url() const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void Tracker::accept_loop() {
    while (!stopping_) {
        pollfd entry{listener_, POLLIN, 0};
        // Timeouts, interrupts and poll errors all return to the stopping_ check.
        if (poll(&entry, 1, kPollMs) <= 0) {
            continue;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->connections >= kMaxConnections) {
            close(fd);
            continue;
        }
        const int number = ++impl_->connections;
        // Each thread stays in the list until stop joins it, finished or not.
        impl_->workers.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

void Tracker::serve(int fd, int number) {
    SSL *ssl = nullptr;
    if (impl_->tls != nullptr) {
        timeval limit{kHandshakeTimeoutSeconds, 0};
        // The receive timeout keeps SSL_accept from waiting more than kHandshakeTimeoutSeconds on
        // a client that never sends anything.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ssl = SSL_new(impl_->tls);
        if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
            // SSL_free accepts null, so this one cleanup path also covers a failed SSL_new.
            SSL_free(ssl);
            close(fd);
            return;
        }
    }
    Channel channel(fd, ssl, stopping_);
    std::string pending;
    for (int served = 0; served < kMaxRequestsPerConnection && !stopping_; ++served) {
        Request request;
        request.connection = number;
        if (!read_request(channel, pending, request)) {
            break;
        }
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            // Every request is recorded before it is answered, scripted or not, so counts and
            // jira_answer's session ids include it.
            impl_->requests.push_back(request);
            impl_->connections_by_path[request.path].insert(number);
            auto found = impl_->scripts.find({request.method, request.path});
            if (found == impl_->scripts.end()) {
                // An exact method match wins; a script under method "*" covers any method on the
                // path, but not when an exhausted exact script was found.
                found = impl_->scripts.find({"*", request.path});
            }
            // times counts remaining uses: 2 answers two requests and then leaves the rest to
            // jira_answer, and a negative value never runs out.
            if (found != impl_->scripts.end() && found->second.times != 0) {
                answer = found->second.answer;
                if (found->second.times > 0) {
                    --found->second.times;
                }
            } else {
                answer = jira_answer(*impl_, request);
            }
        }
        // Sends nothing and holds the connection until the peer closes it or the tracker stops.
        if (answer.never) {
            channel.wait_for_stop();
            break;
        }
        // Sleeps through a poll with no descriptors, one slice at a time, so a stop cuts it short;
        // a delay of 50 sleeps 20, 20 and 10 ms.
        for (int waited = 0; waited < answer.delay_ms && !stopping_; waited += kPollMs) {
            poll(nullptr, 0, std::min(kPollMs, answer.delay_ms - waited));
        }
        // The connection ends after a failed write, a truncated answer or a request asking for
        // Connection: close; otherwise it waits for the next request.
        if (!channel.write_all(render(answer)) || answer.short_by > 0 || lower(request.header("Connection")) == "close") {
            break;
        }
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    close(fd);
}

void Tracker::script(const std::string &method, const std::string &path, const Answer &answer, int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Scripting the same method and path again replaces the earlier answer and its remaining
    // count.
    impl_->scripts[{method, path}] = Impl::Script{answer, times};
}

void Tracker::set_credentials(const std::string &user, const std::string &password) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->user = user;
    impl_->password = password;
}

void Tracker::add_issue(const std::string &key, const std::string &summary) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->issues.emplace_back(key, summary);
    // Creates an empty link list, which the remotelink paths require, or keeps the existing one
    // when the key repeats.
    impl_->links[key];
}

void Tracker::set_issue_count(int count) {
    // Appends HV-1 through HV-count after any issues already present, so a second call repeats the
    // keys.
    for (int n = 1; n <= count; ++n) {
        add_issue("HV-" + std::to_string(n), "Issue " + std::to_string(n));
    }
}

std::vector<Request> Tracker::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Returns a copy made under the lock, which callers can read while workers keep recording.
    return impl_->requests;
}

int Tracker::request_count(const std::string &path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->requests.begin(), impl_->requests.end(),
                                          [&](const Request &r) { return r.path == path; }));
}

int Tracker::request_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<int>(impl_->requests.size());
}

// Counts every connection accepted so far, closed ones included, but not those refused over the
// limit.
int Tracker::connection_count() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->connections;
}

int Tracker::connection_count(const std::string &path) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const auto found = impl_->connections_by_path.find(path);
    // Counts distinct connection numbers that requested the path, so repeated requests on one
    // connection count once.
    return found == impl_->connections_by_path.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace tracker
