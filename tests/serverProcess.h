// `coolwarm serve` run as a child process on a free port, for the API and
// browser tests.
#ifndef COOLWARM_TESTS_SERVERPROCESS_H
#define COOLWARM_TESTS_SERVERPROCESS_H

#include "childProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

class ServerProcess {
public:
    // Starts the server with `arguments` after `serve --port 0` and waits for
    // the URL it prints.
    explicit ServerProcess(const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> words{std::string(COOLWARM_BUILD_DIR) + "/bin/coolwarm", "serve", "--port", "0"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = startChild(words, stdout_, [] {
#ifdef __SANITIZE_THREAD__
            // The server's threads run inside cpp-httplib, Embree and oneTBB,
            // none of them built with the thread sanitizer; what it reports
            // from there is printed but does not count as a failed exit.
            std::string options = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
            setenv("TSAN_OPTIONS", (options + " exitcode=0").c_str(), 1);
#endif
        });
        char line[512];
        if (!std::fgets(line, sizeof line, stdout_))
            throw std::runtime_error("coolwarm serve printed no URL");
        const std::string text(line);
        // http://HOST:PORT/, an IPv6 HOST in brackets.
        const std::size_t at = text.find("http://");
        const bool v6 = at != std::string::npos && text.compare(at + 7, 1, "[") == 0;
        const std::size_t close = v6 ? text.find(']', at) : at + 7;
        const std::size_t colon = close == std::string::npos ? close : text.find(':', close);
        if (at == std::string::npos || colon == std::string::npos)
            throw std::runtime_error("coolwarm serve printed no URL: " + text);
        url_ = text.substr(at, text.find('/', colon) - at + 1);
        host_ = v6 ? text.substr(at + 8, close - at - 8) : text.substr(at + 7, colon - at - 7);
        port_ = std::stoi(text.substr(colon + 1));
    }

    // A server that ends badly on Ctrl-C (a crash, or a sanitizer's report at
    // exit) fails the test that started it.
    ~ServerProcess()
    {
        if (pid_ > 0) {
            const int status = stop();
            EXPECT_EQ(status, 0) << "coolwarm serve did not end cleanly on Ctrl-C";
        }
        if (stdout_)
            std::fclose(stdout_);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& host() const { return host_; }
    int port() const { return port_; }
    // As the server printed it.
    const std::string& url() const { return url_; }

    // Interrupts the server as Ctrl-C does; returns its exit status (-1 when a
    // signal ended it).
    int stop(int signal = SIGINT)
    {
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* stdout_ = nullptr;
    std::string host_, url_;
    int port_ = 0;
};

#endif
