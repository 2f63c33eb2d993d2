// Files that are whole or absent: the bytes go to a temporary file beside the
// target, every write is checked, the file is synced and closed, and only then
// renamed into place. A failure, or SIGINT, SIGTERM, SIGHUP or SIGQUIT while
// writing, removes the temporary file and leaves any earlier file at the path
// as it was. Only a regular file is ever replaced: "-" is standard output, an
// existing device or FIFO is written straight into, and a symbolic link is
// refused rather than replaced by a file.
#ifndef COOLWARM_TOOL_OUTPUT_H
#define COOLWARM_TOOL_OUTPUT_H

#include <string>

namespace cwtool {

// The folder part of a path: "." when it has none.
std::string folderOf(const std::string& path);

// Throws InputError "WHAT: PROBLEM" when `path` cannot take the output: a
// symbolic link, a folder, a socket, or a new file in a folder that is missing
// or not writable. Cheap: called before the work that makes the bytes.
void checkOutputTarget(const std::string& path, const std::string& what);

// The name of the temporary file beside `path` for attempt `attempt`, short
// enough for a file system whose names hold at most `nameMax` bytes.
std::string temporaryNameOf(const std::string& path, int attempt, long nameMax);

// Throws InputError "WHAT: ... REASON" (WHAT names the path for the user, such
// as "--out 'x.png'") with the system's reason when any step fails.
void writeFileWhole(const std::string& path, const std::string& bytes, const std::string& what);

}  // namespace cwtool

#endif
