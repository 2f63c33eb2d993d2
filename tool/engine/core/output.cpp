#include "output.h"

#include "core/errors.h"
#include "core/fileInput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace cwtool {

namespace {

// The file being written, for a signal handler to remove.
char partialPath[PATH_MAX];
volatile std::sig_atomic_t partialSet = 0;

// The signals that end the process while a file is written.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

void onSignal(int signal)
{
    if (partialSet)
        unlink(partialPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Blocks the signals above for its lifetime, so that a file cannot be created
// without the handler knowing its name.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Creates the temporary file and removes it unless it was renamed into place.
// Only a file this process created is ever removed. The handlers are in place
// before the file exists.
class Partial {
public:
    Partial()
    {
        // Past a file size limit, write fails with EFBIG instead of the
        // process being killed with the file half written.
        previousXfsz_ = std::signal(SIGXFSZ, SIG_IGN);
        // A signal the caller ignores (a background job's SIGINT) stays ignored.
        for (int i = 0; i < kSignalCount; ++i)
            if ((previous_[i] = std::signal(kSignals[i], onSignal)) == SIG_IGN)
                std::signal(kSignals[i], SIG_IGN);
    }
    ~Partial()
    {
        if (fd_ >= 0)
            close(fd_);
        {
            SignalsHeld held;
            if (created_ && !kept_)
                unlink(path_.c_str());
            partialSet = 0;
        }
        for (int i = 0; i < kSignalCount; ++i)
            std::signal(kSignals[i], previous_[i]);
        std::signal(SIGXFSZ, previousXfsz_);
    }
    Partial(const Partial&) = delete;
    Partial& operator=(const Partial&) = delete;

    // Creates `path` afresh: never an existing file, never through a symbolic
    // link planted at its name (O_EXCL does not follow one), with the mode the
    // umask gives. False with errno set, EEXIST when the name is taken.
    bool create(const std::string& path)
    {
        if (path.size() >= sizeof partialPath) {
            errno = ENAMETOOLONG;
            return false;
        }
        SignalsHeld held;
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0)
            return false;
        created_ = true;
        path_ = path;
        std::memcpy(partialPath, path.c_str(), path.size() + 1);
        partialSet = 1;
        return true;
    }

    int fd_ = -1;
    bool kept_ = false;
    std::string path_;

private:
    bool created_ = false;
    void (*previous_[kSignalCount])(int) = {};
    void (*previousXfsz_)(int) = SIG_DFL;
};

// Every byte to `fd`; false with errno set when a write fails.
bool writeAll(int fd, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void failWith(const std::string& what, const std::string& step, int err)
{
    throw InputError(what + ": " + step + " failed: " + std::strerror(err));
}

// A device or a FIFO takes the bytes as a shell's redirection would give them:
// it is opened and written, never replaced.
void writeStraightInto(const std::string& path, const std::string& bytes, const std::string& what)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        failWith(what, "opening", errno);
    if (!writeAll(fd, bytes)) {
        const int err = errno;
        close(fd);
        failWith(what, "writing", err);
    }
    if (close(fd) != 0)
        failWith(what, "closing", errno);
}

bool isStreamKind(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

}  // namespace

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void checkOutputTarget(const std::string& path, const std::string& what)
{
    if (path == "-")
        return;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            throw InputError(what + ": is a symbolic link, which would be replaced by a file; name the file it "
                                    "points to, or use --out - for standard output");
        if (S_ISDIR(st.st_mode))
            throw InputError(what + ": is a folder");
        if (isStreamKind(st.st_mode))
            return;
        if (!S_ISREG(st.st_mode))
            throw InputError(what + ": is " + fileKind(st.st_mode) + ", which cannot take the output");
    }
    const std::string folder = folderOf(path);
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw InputError(what + ": the folder '" + folder + "' does not exist");
    if (access(folder.c_str(), W_OK) != 0)
        throw InputError(what + ": the folder '" + folder + "' is not writable");
}

std::string temporaryNameOf(const std::string& path, int attempt, long nameMax)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string head = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix =
        ".part" + std::to_string(getpid()) + (attempt ? "-" + std::to_string(attempt) : std::string());
    // A name near the limit is cut short: the temporary name only has to be
    // unique among this process's, which the suffix makes it.
    const std::size_t room = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 255;
    if (1 + name.size() + suffix.size() > room)
        name.resize(room > suffix.size() + 1 ? room - suffix.size() - 1 : 0);
    return head + "." + name + suffix;
}

void writeFileWhole(const std::string& path, const std::string& bytes, const std::string& what)
{
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, bytes))
            failWith(what, "writing to standard output", errno);
        return;
    }
    checkOutputTarget(path, what);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && isStreamKind(st.st_mode))
        return writeStraightInto(path, bytes, what);

    // Same folder, so that the rename is atomic. The name is this process's,
    // but anything may already be there (a file, a link planted at it): then
    // the next name is tried.
    const std::string folder = folderOf(path);
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    Partial partial;
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = temporaryNameOf(path, attempt, nameMax);
        if (partial.create(temporary))
            break;
        if (errno != EEXIST || attempt == 99)
            failWith(what, "creating '" + temporary + "'", errno);
    }
    if (!writeAll(partial.fd_, bytes))
        failWith(what, "writing", errno);
    if (fsync(partial.fd_) != 0)
        failWith(what, "syncing", errno);
    const int fd = partial.fd_;
    partial.fd_ = -1;
    if (close(fd) != 0)
        failWith(what, "closing", errno);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        failWith(what, "moving the file into place", errno);
    partial.kept_ = true;
    // Make the rename itself durable; not every file system can sync a folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace cwtool
