/*
 * Reads HTTP requests off each accepted socket itself, within byte, header-count and time limits,
 * and hands each complete request to the httplib server as an in-memory stream, so the library
 * never reads from the network. process_and_close_socket counts open connections and either
 * refuses with 503 or runs serveConnection, which loops over up to 100 requests. For each request,
 * Connection::next reads the head, parseHead checks it, readBody reads the body (decoding chunks),
 * and the request is rebuilt with one Content-Length. RequestStream replays those bytes to
 * process_request and sends the response under a write deadline. A Refusal is answered by refuse
 * with a JSON error and the connection closed; Gone ends it silently, and the shared stopping flag
 * is checked in each waitFor slice.
 */
#include "boundedServer.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace cwtool {
namespace lookdev {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to be ready for `events`, in short slices so that a
// stop is noticed at once: 1 ready, 0 past the deadline, -1 stopping or failed.
int waitFor(socket_t sock, short events, Clock::time_point deadline, const std::atomic<bool>& stopping)
{
    for (;;) {
        if (stopping.load())
            return -1;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return 0;
        // Rounded up so that 0.3 ms left becomes a 1 ms poll rather than a 0 ms one that would
        // spin; with 250 ms left the slices are 100, 100 and 50.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{sock, events, 0};
        // revents is not inspected: an error or hangup also counts as ready, and the recv or send
        // that follows finds it.
        const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

bool sendAll(socket_t sock, const char* data, std::size_t n, Clock::time_point deadline,
             const std::atomic<bool>& stopping)
{
    while (n > 0) {
        if (waitFor(sock, POLLOUT, deadline, stopping) != 1)
            return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a partial send
        // just advances data and waits again.
        const ssize_t k = send(sock, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0) {
            // Readiness from poll can still meet a full buffer, so EAGAIN goes back to waiting
            // rather than failing.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

std::string lower(std::string s)
{
    // ASCII only and independent of the locale, so header names compare the same everywhere.
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

std::string trimmed(const std::string& s)
{
    // Only spaces and tabs are stripped: "  5\t" gives "5", and an all-blank value gives "".
    const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One request, complete, as the library will read it; or the refusal to send.
struct Read {
    // Gone is the default, so a bare return {} ends the connection without any answer.
    enum Kind { Request, Refusal, Gone } kind = Gone;
    std::string bytes;                    // the request, head and body
    int status = 0;                       // the refusal's
    std::string message;
};

Read refusal(int status, const std::string& message)
{
    Read r;
    r.kind = Read::Refusal;
    r.status = status;
    r.message = message;
    return r;
}

// The request read so far is whole and sound: go on.
Read going()
{
    Read r;
    r.kind = Read::Request;
    return r;
}

// A request's head: the request line and the headers the library is to see,
// and those that say how the body comes, which are handled here.
struct Head {
    // The request line and each passed-through header, each with its CRLF, without the closing
    // empty line.
    std::string kept;
    bool upload = false;  // a POST to the upload path
    // length is kept as raw text and checked in readBody; transfer and encoding are lowercased.
    std::string length, transfer, encoding;
    bool expectContinue = false;
};

// A header name: one or more of HTTP's token characters, nothing around it.
bool isToken(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c);
    });
}

// Every header line NAME: VALUE, and the body's framing said once: anything
// else could be read another way by a proxy in front, and is refused.
Read parseHead(const std::string& text, int maxHeaders, Head& head)
{
    // text always ends in CRLF (headText cuts just after the last header), so the request line's
    // CRLF is found.
    head.kept = text.substr(0, text.find("\r\n") + 2);
    int count = 0;
    bool hasLength = false, hasTransfer = false;
    for (std::size_t at = head.kept.size(); at < text.size();) {
        const std::size_t eol = text.find("\r\n", at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 2;
        // Counts header lines: with maxHeaders 100, the 101st line gets 431.
        if (++count > maxHeaders)
            return refusal(431, "the request has more than " + std::to_string(maxHeaders) + " headers");
        const std::size_t colon = line.find(':');
        // The name must be the whole text before the colon, so "Content-Length : 5" is refused
        // rather than read as an unknown header.
        if (colon == std::string::npos || !isToken(line.substr(0, colon)))
            return refusal(400, "a malformed header line (expected NAME: VALUE): " + line.substr(0, 80));
        const std::string name = lower(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
        // A second Content-Length or Transfer-Encoding is refused even when its value matches the
        // first.
        if ((name == "content-length" && hasLength) || (name == "transfer-encoding" && hasTransfer))
            return refusal(400, "the request has " + line.substr(0, colon) + " more than once");
        // The framing headers, Content-Encoding and Expect are not copied into kept; next writes
        // its own Content-Length once the body is read.
        if (name == "content-length") {
            hasLength = true;
            head.length = value;
        } else if (name == "transfer-encoding") {
            hasTransfer = true;
            head.transfer = lower(value);
        } else if (name == "content-encoding")
            head.encoding = lower(value);
        else if (name == "expect")
            head.expectContinue = lower(value) == "100-continue";
        else
            head.kept += line + "\r\n";
    }
    if (hasLength && hasTransfer)
        return refusal(400, "a request has Content-Length or Transfer-Encoding, not both");
    if (hasTransfer && head.transfer != "chunked")
        return refusal(400, "unsupported Transfer-Encoding: " + head.transfer);
    // Only an empty value is caught here; the digits are checked in readBody.
    if (hasLength && head.length.empty())
        return refusal(400, "Content-Length: not a length");
    return going();
}

// A connection's bytes, read as they come, within deadlines.
class Connection {
public:
    Connection(socket_t sock, const ConnectionLimits& limits, const std::atomic<bool>& stopping)
        : sock_(sock), limits_(limits), stopping_(stopping)
    {
    }

    // The next request: its first byte within `wait` seconds, the whole of it
    // within headSeconds of that.
    Read next(int wait)
    {
        // Leftover bytes of a pipelined request skip the wait; running out of `wait` gives Gone,
        // not 408.
        if (buffer_.empty() && !more(Clock::now() + std::chrono::seconds(wait)))
            return {};
        // The head's deadline starts once the first byte is in, not when the wait began.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits_.headSeconds);
        seconds_ = limits_.headSeconds;
        std::string text;
        Read r = headText(text, deadline);
        if (r.kind != Read::Request)
            return r;
        Head head;
        r = parseHead(text, limits_.maxHeaders, head);
        if (r.kind != Read::Request)
            return r;
        std::string body;
        const std::string& line = head.kept;
        const std::string post = "POST " + limits_.uploadPath;
        // The path must be followed by a space or '?', so with uploadPath "/upload" a "POST
        // /upload2" is not an upload.
        head.upload = !limits_.uploadPath.empty() && line.compare(0, post.size(), post) == 0 &&
                      (line[post.size()] == ' ' || line[post.size()] == '?');
        seconds_ = head.upload ? limits_.uploadSeconds : limits_.headSeconds;
        // An upload's body gets a fresh uploadSeconds from now; any other body shares the head's
        // deadline.
        r = readBody(head, body, head.upload ? Clock::now() + std::chrono::seconds(seconds_) : deadline);
        if (r.kind != Read::Request)
            return r;
        // A Content-Length is written when the body is non-empty or the client framed one, so a
        // chunked body of 12 bytes arrives as "Content-Length: 12", while a plain GET gets none.
        r.bytes = head.kept + (body.empty() && head.length.empty() && head.transfer.empty()
                                   ? std::string()
                                   : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                  "\r\n" + body;
        return r;
    }

private:
    // Reads what has arrived; false when the peer has closed, the deadline has
    // passed or the server is stopping.
    bool more(Clock::time_point deadline)
    {
        for (;;) {
            if (waitFor(sock_, POLLIN, deadline, stopping_) != 1)
                return false;
            char chunk[16384];
            // At most 16 KiB per call; returns after the first successful read, so callers loop
            // until they have enough.
            const ssize_t n = recv(sock_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                return true;
            }
            // n == 0 is the peer's orderly close.
            if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
        }
    }

    // The request line and headers, each line with its CRLF, taken from the
    // buffer with the empty line that ends them.
    Read headText(std::string& text, Clock::time_point deadline)
    {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            // Checked before reading more, so the buffer never grows much past maxHeadBytes plus
            // one chunk.
            if (buffer_.size() > limits_.maxHeadBytes)
                return headTooLong();
            if (!more(deadline))
                return timedOut(deadline);
        }
        // One recv can bring a head whose end lies past the limit: with a limit of 8192 and the
        // empty line at 9000 it is still refused.
        if (end + 4 > limits_.maxHeadBytes)
            return headTooLong();
        text = buffer_.substr(0, end + 2);
        // Whatever follows the empty line (body or next request) stays in buffer_.
        buffer_.erase(0, end + 4);
        return going();
    }

    Read headTooLong() const
    {
        return refusal(431, "the request's head is longer than " + std::to_string(limits_.maxHeadBytes) + " bytes");
    }

    // The body the head announces, read whole (chunks decoded), once the
    // client is told to go on where it waits to be.
    Read readBody(const Head& head, std::string& body, Clock::time_point deadline)
    {
        if (!head.encoding.empty() && head.encoding != "identity")
            return refusal(415, "compressed request bodies are not accepted (Content-Encoding: " + head.encoding + ")");
        std::size_t bodyBytes = 0;
        if (!head.length.empty()) {
            // At most 18 digits keeps stoull below 10^18, far from overflow; signs, spaces and hex
            // are refused.
            if (head.length.size() > 18 || head.length.find_first_not_of("0123456789") != std::string::npos)
                return refusal(400, "Content-Length: not a length");
            bodyBytes = std::stoull(head.length);
            // Checked before 100 Continue is sent, so a client that waits never sends an oversized
            // body.
            if (bodyBytes > maxBody(head))
                return tooLarge(head);
        }
        if (head.expectContinue) {
            const char go[] = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendAll(sock_, go, sizeof go - 1, deadline, stopping_))
                return {};
        }
        if (head.transfer == "chunked")
            return chunked(head, body, deadline);
        // Without Content-Length or chunking bodyBytes stays 0, and any bytes left in the buffer
        // belong to the next request.
        while (buffer_.size() < bodyBytes)
            if (!more(deadline))
                return timedOut(deadline);
        body = buffer_.substr(0, bodyBytes);
        buffer_.erase(0, bodyBytes);
        return going();
    }

    Read timedOut(Clock::time_point deadline) const
    {
        // more can fail early on a stop, a closed peer or a socket error; only a passed deadline
        // is a timeout worth 408.
        if (stopping_.load() || Clock::now() < deadline)
            return {};  // stopping, or the client left
        return refusal(408, "the request did not arrive within " + std::to_string(seconds_) + " s");
    }

    std::size_t maxBody(const Head& head) const { return head.upload ? limits_.maxUploadBytes : limits_.maxBodyBytes; }

    // Said before the body is read: a client that waits for 100 Continue
    // sends none of it.
    Read tooLarge(const Head& head) const
    {
        if (head.upload)
            return refusal(413, "the upload is larger than this server takes (" +
                                    std::to_string(limits_.maxUploadBytes >> 20) + " MiB, serve --max-upload)");
        return refusal(413, "the request body is larger than " + std::to_string(limits_.maxBodyBytes) + " bytes");
    }

    // A line of the chunked body, without its CRLF.
    bool line(std::string& out, Clock::time_point deadline)
    {
        std::size_t eol;
        while ((eol = buffer_.find("\r\n")) == std::string::npos) {
            // A size or trailer line of over 1024 bytes with no CRLF fails here, like a closed
            // socket.
            if (buffer_.size() > 1024 || !more(deadline))
                return false;
        }
        out = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return true;
    }

    Read chunked(const Head& head, std::string& body, Clock::time_point deadline)
    {
        for (;;) {
            std::string size;
            if (!line(size, deadline))
                return Clock::now() < deadline ? refusal(400, "a malformed chunked body") : timedOut(deadline);
            // Chunk extensions after ';' are dropped; eight hex digits cap n at 0xFFFFFFFF, so the
            // sum with body.size() cannot overflow.
            const std::string digits = trimmed(size.substr(0, size.find(';')));
            if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return refusal(400, "a malformed chunk size in the chunked body");
            const std::size_t n = std::stoul(digits, nullptr, 16);
            // The running total is checked before the chunk's data is read, against the upload or
            // body limit.
            if (body.size() + n > maxBody(head))
                return tooLarge(head);
            if (n == 0)
                break;
            // Waits for the chunk's data and the CRLF that must follow it.
            while (buffer_.size() < n + 2)
                if (!more(deadline))
                    return timedOut(deadline);
            if (buffer_.compare(n, 2, "\r\n") != 0)
                return refusal(400, "a malformed chunked body");
            body.append(buffer_, 0, n);
            buffer_.erase(0, n + 2);
        }
        // Trailers, which are dropped, up to the empty line.
        for (std::size_t trailers = 0;; ++trailers) {
            std::string trailer;
            // At most maxHeaders trailers: with maxHeaders 2, two trailers and the empty line
            // pass, a third trailer is refused.
            if (!line(trailer, deadline) || trailers > static_cast<std::size_t>(limits_.maxHeaders))
                return refusal(400, "malformed trailers after the chunked body");
            if (trailer.empty())
                break;
        }
        return going();
    }

    socket_t sock_;
    // Both references point into the server, which outlives every connection it serves.
    const ConnectionLimits& limits_;
    const std::atomic<bool>& stopping_;
    // Received but unconsumed bytes, which can include the start of a pipelined next request.
    std::string buffer_;
    // Kept only for the 408 message, so it names the limit the request actually had.
    int seconds_ = 0;  // what the request being read has to arrive in
};

// The library reads the request from memory and writes its response to the
// socket, within the write deadline.
class RequestStream : public httplib::Stream {
public:
    RequestStream(socket_t sock, const std::string& request, int writeSeconds, const std::atomic<bool>& stopping)
        : sock_(sock), request_(request), writeSeconds_(writeSeconds), stopping_(stopping)
    {
    }
    // Readable only while unread request bytes remain; the socket is never read through this
    // stream.
    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override
    {
        // Blocks up to writeSeconds for room to send, returning false at once if stopping.
        return waitFor(sock_, POLLOUT, Clock::now() + std::chrono::seconds(writeSeconds_), stopping_) == 1;
    }
    ssize_t read(char* ptr, size_t size) override
    {
        // Returns 0 once the whole request has been handed over.
        const std::size_t n = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        // All or nothing: the whole size is sent within the deadline, or -1.
        return sendAll(sock_, ptr, size, Clock::now() + std::chrono::seconds(writeSeconds_), stopping_)
                   ? static_cast<ssize_t>(size)
                   : -1;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(getsockname, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    template <class Get>
    void address(Get get, std::string& ip, int& port) const
    {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        ip.clear();
        port = 0;
        // On failure, or for a family other than IPv4 and IPv6, ip stays empty and port 0.
        if (get(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = "";
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    socket_t sock_;
    // Refers to the Read held in serveConnection, which lives until this stream is gone.
    const std::string& request_;
    std::size_t at_ = 0;
    int writeSeconds_;
    const std::atomic<bool>& stopping_;
};

const char* reasonOf(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    // Also the status of the connection-limit refusal (503).
    default: return "Service Unavailable";
    }
}

// Answers with the status and {"error": message}, then ends the connection,
// reading (briefly) what the client still sends so that it sees the answer.
void refuse(socket_t sock, int status, const std::string& message, int writeSeconds, const std::atomic<bool>& stopping)
{
    // The message may quote a header, whatever its bytes.
    const std::string body =
        "{\"error\": " + nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    // Connection: close, since the connection ends after any refusal.
    const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (!sendAll(sock, response.data(), response.size(), Clock::now() + std::chrono::seconds(writeSeconds), stopping))
        return;
    // Half-closing tells the client the answer is whole; draining then keeps unread client bytes
    // from making the close a reset that could discard the answer.
    shutdown(sock, SHUT_WR);
    const Clock::time_point drain = Clock::now() + std::chrono::milliseconds(250);
    char sink[16384];
    // Ends at the client's EOF, an error, stopping or 250 ms.
    while (waitFor(sock, POLLIN, drain, stopping) == 1 && recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

// The connection whose request this thread is answering.
thread_local socket_t currentSocket = INVALID_SOCKET;

}  // namespace

bool BoundedServer::peerGone()
{
    // Outside a request on this thread there is no client to check.
    if (currentSocket == INVALID_SOCKET)
        return false;
    pollfd p{currentSocket, POLLIN, 0};
    // Nothing pending, or a failed poll, counts as still connected.
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLERR | POLLNVAL))
        return true;
    char byte;
    // Peeks one byte without consuming it: 0 is an orderly close, while pending data (a pipelined
    // request) means the client is still there.
    const ssize_t n = recv(currentSocket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

BoundedServer::BoundedServer(const ConnectionLimits& limits) : limits_(limits)
{
    // The worker pool is sized by workers(), so that many connections are served at once.
    new_task_queue = [this] { return new httplib::ThreadPool(static_cast<size_t>(workers())); };
    // The library's own cap is the larger limit; Connection already applied the right one per
    // path.
    set_payload_max_length(std::max(limits.maxBodyBytes, limits.maxUploadBytes));
}

// Listening again on the bound socket only changes its backlog to 128.
void BoundedServer::widenBacklog() { ::listen(svr_sock_, 128); }

void BoundedServer::stopNow()
{
    // Set before stop() so connection threads blocked in waitFor notice within one 100 ms slice.
    stopping_ = true;
    stop();
}

bool BoundedServer::process_and_close_socket(socket_t sock)
{
    // Incremented before the test: with maxConnections 8, the ninth concurrent connection is
    // refused; both paths reach the decrement.
    if (++active_ > limits_.maxConnections)
        refuse(sock, 503, "the server has " + std::to_string(limits_.maxConnections) +
                              " connections open, its most; try again", 1, stopping_);
    else if (!stopping_.load())
        serveConnection(sock);
    --active_;
    // Closed here whatever happened, and always reported as handled.
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return true;
}

void BoundedServer::serveConnection(socket_t sock)
{
    Connection connection(sock, limits_, stopping_);
    const int maxRequests = 100;  // on one connection
    for (int n = 0; n < maxRequests && !stopping_.load(); ++n) {
        // The first request has headSeconds to start, each later one idleSeconds.
        const Read read = connection.next(n == 0 ? limits_.headSeconds : limits_.idleSeconds);
        if (read.kind == Read::Gone)
            return;
        if (read.kind == Read::Refusal) {
            refuse(sock, read.status, read.message, limits_.writeSeconds, stopping_);
            return;
        }
        RequestStream stream(sock, read.bytes, limits_.writeSeconds, stopping_);
        bool closed = false;
        currentSocket = sock;
        // The close flag is set on the last allowed request or when stopping, so the library ends
        // the connection after answering; closed says whether it did.
        process_request(stream, n + 1 == maxRequests || stopping_.load(), closed, [](httplib::Request&) {});
        // Cleared so peerGone outside a request returns false.
        currentSocket = INVALID_SOCKET;
        if (closed)
            return;
    }
}

}  // namespace lookdev
}  // namespace cwtool
