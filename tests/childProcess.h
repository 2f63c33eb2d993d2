// A program started as a child process with its standard output piped back,
// for the tests and benchmarks that run `coolwarm serve`.
#ifndef COOLWARM_TESTS_CHILDPROCESS_H
#define COOLWARM_TESTS_CHILDPROCESS_H

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Runs words[0] with the rest as its arguments; `out` reads its standard
// output. `inChild` runs in the child before the program starts.
inline pid_t startChild(std::vector<std::string> words, std::FILE*& out, const std::function<void()>& inChild = {})
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid == 0) {
        if (inChild)
            inChild();
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    out = fdopen(pipeEnds[0], "r");
    return pid;
}

#endif
