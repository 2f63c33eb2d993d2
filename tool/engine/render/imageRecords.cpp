#include "imageRecords.h"

#include "core/errors.h"
#include "core/fileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace cwtool {

namespace {

// An open file read at offsets; closed when it goes.
struct ReadOnlyFile {
    int fd = -1;
    std::uint64_t size = 0;
    ~ReadOnlyFile()
    {
        if (fd >= 0)
            close(fd);
    }
    // Up to `count` bytes at `offset`; the number read.
    std::size_t read(std::uint64_t offset, unsigned char* to, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count && offset + done < size) {
            const ssize_t n = pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
};

std::uint32_t littleEndian(const unsigned char* p)
{
    return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint32_t bigEndian(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::string tooMany(const char* what) { return "more than " + std::to_string(kMaxImageRecords) + " " + what; }

// An EXR header: after the magic number and version, attributes of a name,
// a type name (each ended by a zero byte), a 4-byte size and the value, ended
// by an empty name; a multi-part file has one header a part, ended by an
// empty header.
std::string exrProblem(const ReadOnlyFile& file)
{
    unsigned char head[8];
    if (file.read(0, head, 8) != 8 || littleEndian(head) != 20000630u)
        return "not an EXR file";
    const bool multipart = (littleEndian(head + 4) & 0x1000u) != 0;
    std::uint64_t at = 8;
    std::size_t attributes = 0;
    for (bool headerEmpty = false; !headerEmpty;) {
        headerEmpty = true;
        for (;;) {
            unsigned char window[520];  // two names of up to 255 bytes, their zeros, the size
            const std::size_t got = file.read(at, window, sizeof window);
            if (got == 0)
                return "the header ends early";
            if (window[0] == 0) {
                ++at;
                break;
            }
            headerEmpty = false;
            const unsigned char* nameEnd = static_cast<const unsigned char*>(std::memchr(window, 0, got));
            const unsigned char* typeEnd =
                nameEnd ? static_cast<const unsigned char*>(std::memchr(nameEnd + 1, 0, got - (nameEnd + 1 - window)))
                        : nullptr;
            if (!typeEnd || typeEnd + 5 > window + got)
                return "a header attribute is malformed";
            if (++attributes > kMaxImageRecords)
                return tooMany("header attributes");
            const std::uint32_t size = littleEndian(typeEnd + 1);
            const std::string name(reinterpret_cast<const char*>(window), static_cast<std::size_t>(nameEnd - window));
            at += static_cast<std::uint64_t>(typeEnd + 5 - window);
            if (size > kMaxImageRecordBytes || at + size > file.size)
                return "the header attribute '" + name + "' declares " + std::to_string(size) +
                       " bytes, more than " + (size > kMaxImageRecordBytes ? "the limit" : "the file holds");
            at += size;
        }
        if (!multipart)
            break;
    }
    return "";
}

// A PNG: after the signature, chunks of a 4-byte length, a 4-byte type, the
// data and a 4-byte check, up to IEND. Text chunks carry the records.
std::string pngProblem(const ReadOnlyFile& file)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char head[8];
    if (file.read(0, head, 8) != 8 || std::memcmp(head, kSignature, 8) != 0)
        return "not a PNG file";
    std::size_t texts = 0;
    for (std::uint64_t at = 8;;) {
        unsigned char chunk[8];
        if (file.read(at, chunk, 8) != 8)
            return "the file ends before its last chunk";
        const std::uint32_t length = bigEndian(chunk);
        const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (type == "IEND")
            return "";
        if (at + 12 + length > file.size)
            return "the chunk '" + type + "' declares " + std::to_string(length) + " bytes, more than the file holds";
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            if (++texts > kMaxImageRecords)
                return tooMany("text chunks");
            if (length > kMaxImageRecordBytes)
                return "a text chunk of " + std::to_string(length) + " bytes, more than the limit";
        }
        at += 12 + std::uint64_t(length);
    }
}

}  // namespace

void checkRecordImage(const std::string& path, const std::string& type, const std::string& what)
{
    ReadOnlyFile file;
    // Not blocking: a FIFO named like an image must not hang the open.
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0)
        throw InputError(what + ": cannot open the file: " + std::strerror(errno));
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        throw InputError(what + ": cannot read the file: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw InputError(what + ": is " + fileKind(st.st_mode) + ", not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxRecordImageBytes)
        throw InputError(what + ": larger than the limit of " + std::to_string(kMaxRecordImageBytes >> 20) +
                         " MB for an image read for its records");
    file.size = static_cast<std::uint64_t>(st.st_size);
    const std::string problem = type == "exr" ? exrProblem(file) : type == "png" ? pngProblem(file) : "";
    if (!problem.empty())
        throw InputError(what + ": " + problem);
}

}  // namespace cwtool
