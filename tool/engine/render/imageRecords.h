// Internal to render/: the checks on an image read for the records it keeps
// (--look IMAGE, --from IMAGE), made before the image library opens it, so
// that no file can make the reading hang, run long or take much memory.
#ifndef COOLWARM_TOOL_IMAGERECORDS_H
#define COOLWARM_TOOL_IMAGERECORDS_H

#include <cstddef>
#include <string>

namespace cwtool {

// The largest image read for its records: far beyond any picture the tool
// writes at its largest render size.
constexpr std::size_t kMaxRecordImageBytes = std::size_t(512) << 20;
// Header attributes of an EXR, and text chunks of a PNG, at most: the tool
// writes about a dozen.
constexpr std::size_t kMaxImageRecords = 256;
// One attribute's or text chunk's bytes, at most: room for the largest look.
constexpr std::size_t kMaxImageRecordBytes = std::size_t(8) << 20;

// Throws InputError "WHAT: PROBLEM" unless `path` is a regular file of at
// most kMaxRecordImageBytes and, for an EXR (`type` "exr") or a PNG ("png"),
// its header holds at most kMaxImageRecords records of at most
// kMaxImageRecordBytes each, all within the file.
void checkRecordImage(const std::string& path, const std::string& type, const std::string& what);

}  // namespace cwtool

#endif
