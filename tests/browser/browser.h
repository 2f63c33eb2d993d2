// Headless Chromium driven through the DevTools protocol over a pipe, for the
// lookdev page's browser test.
#ifndef COOLWARM_TESTS_BROWSER_BROWSER_H
#define COOLWARM_TESTS_BROWSER_BROWSER_H

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// The bytes base64 text holds (screenshots and files come from the browser so).
inline std::string base64Decode(const std::string& text)
{
    // A character's position in this alphabet is the six bits it stands for; anything not in it,
    // such as '=' padding or a line break, is skipped.
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const std::size_t v = digits.find(c);
        if (v == std::string::npos)
            continue;  // padding
        // Bits are shifted in six at a time, and a byte is taken out whenever eight or more wait.
        // For "TWE=": 'T'=19 and 'W'=22 make 12 bits, giving 0x4D ('M') with 4 left over; 'E'=4
        // brings that to 10, giving 0x61 ('a').
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Chromium with --remote-debugging-pipe: it reads commands on fd 3 and writes
// replies and events on fd 4, each a JSON text ended by a NUL.
class Browser {
public:
    using json = nlohmann::json;

    // Forks the browser as a child with its own profile directory; the parent keeps only the
    // writing end of one pipe and the reading end of the other.
    Browser()
    {
        // The process id keeps the profiles of test programs running at once apart.
        profile_ = std::filesystem::temp_directory_path() / ("coolwarm-chromium-" + std::to_string(getpid()));
        std::filesystem::create_directories(profile_);
        int toBrowser[2], fromBrowser[2];
        if (pipe(toBrowser) != 0 || pipe(fromBrowser) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // fds 3 and 4 may be taken by the pipes themselves: move them clear first.
            const int in = fcntl(toBrowser[0], F_DUPFD, 10), out = fcntl(fromBrowser[1], F_DUPFD, 10);
            dup2(in, 3);
            dup2(out, 4);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // The child is left with stdio and fds 3 and 4 only; the pipes' original descriptors
            // and their copies above 10 are closed.
            for (int fd = 5; fd < 256; ++fd)
                close(fd);
            const std::string profile = "--user-data-dir=" + profile_.string();
            execl(COOLWARM_CHROMIUM, COOLWARM_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--remote-debugging-pipe", profile.c_str(), "about:blank", static_cast<char*>(nullptr));
            // Reached only when execl fails; _exit skips the exit handlers copied from the parent.
            _exit(127);
        }
        // Once the parent has closed the child's ends, a read returns end-of-file when the browser
        // exits.
        close(toBrowser[0]);
        close(fromBrowser[1]);
        write_ = toBrowser[1];
        read_ = fromBrowser[0];
    }

    ~Browser()
    {
        // A polite close first; a failed call or a dead pipe is ignored so the destructor never
        // throws.
        try {
            call("Browser.close");
        } catch (...) {
        }
        close(write_);
        close(read_);
        // Waits up to about five seconds (50 checks, 100 ms apart) before killing the child.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(100 * 1000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
    }

    // Sends a command and waits for its reply; throws on an error reply.
    json call(const std::string& method, const json& params = json::object(), const std::string& session = "")
    {
        // Each command gets the next id; its reply is recognised by that id alone.
        json message{{"id", ++lastId_}, {"method", method}, {"params", params}};
        if (!session.empty())
            message["sessionId"] = session;
        const std::string text = message.dump() + '\0';
        if (::write(write_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to the browser");
        for (;;) {
            const json reply = next();
            // Anything else read here, events included, is dropped and cannot be read again.
            if (reply.value("id", -1) != lastId_)
                continue;  // an event, or another reply
            if (reply.contains("error"))
                throw std::runtime_error(method + ": " + reply["error"].dump());
            return reply["result"];
        }
    }

    // Runs JavaScript in the page, awaiting a promise; returns its value.
    json evaluate(const std::string& session, const std::string& expression)
    {
        const json r = call("Runtime.evaluate",
                            {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session);
        if (r.contains("exceptionDetails"))
            throw std::runtime_error("page script failed: " + r["exceptionDetails"].dump());
        // A missing value, as for undefined, comes back as JSON null.
        return r["result"].value("value", json());
    }

private:
    json next()
    {
        for (;;) {
            // The buffer may hold several messages or part of one; a single complete message is
            // taken and the rest is kept for the next call.
            const std::size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                const std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return json::parse(text);
            }
            pollfd p{read_, POLLIN, 0};
            // The timeout is 60000 ms; an error from poll also counts as no answer.
            if (poll(&p, 1, 60000) <= 0)
                throw std::runtime_error("the browser did not answer within a minute");
            char chunk[65536];
            const ssize_t n = ::read(read_, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the browser closed its pipe");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int write_ = -1, read_ = -1;
    // Ids are pre-incremented, so the first command sent has id 1.
    int lastId_ = 0;
    std::string buffer_;
    std::filesystem::path profile_;
};

#endif
