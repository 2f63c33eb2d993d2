// Internal to serve/: the models pages upload (POST /api/upload), each page's
// own. They are kept as files in a private folder (mode 0700) that the server
// removes when it stops, and read by the loader the command line uses; only
// the page that uploaded a model may show it.
#ifndef COOLWARM_TOOL_SERVE_UPLOADS_H
#define COOLWARM_TOOL_SERVE_UPLOADS_H

#include "lookdev.h"

#include <cstddef>
#include <memory>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace cwtool {
namespace lookdev {

// A page's uploaded file, as requests name it.
struct Upload {
    std::string client;
    std::string id;    // "upload:N/NAME", the scene a request names
    std::string name;  // the file's name as the user called it
    std::string path;  // the private copy
    std::size_t bytes = 0;
    SceneEntry entry;  // kept without its scene, which the scene shelf keeps
};

class UploadShelf {
public:
    // Most uploads one page keeps; the oldest go first.
    static const std::size_t kMostPerClient = 8;

    // Makes the private folder; throws InternalError when it cannot.
    explicit UploadShelf(std::size_t maxBytes);
    ~UploadShelf();
    UploadShelf(const UploadShelf&) = delete;
    UploadShelf& operator=(const UploadShelf&) = delete;

    std::size_t maxBytes() const { return maxBytes_; }
    const std::string& folder() const { return folder_; }

    // Stores `bytes` as the client's file `name`, loads it and hands the
    // scene to `lookdev`'s scene shelf; returns the upload with its scene.
    // Throws InputError with the loader's message, which names the file as
    // the user called it, and keeps nothing then.
    Upload add(const std::string& client, const std::string& name, const std::string& bytes, const Lookdev& lookdev);
    // The client's uploads' scenes, for a request of that client to name. A
    // page's requests that queue apart (CLIENT-save) are the page's too.
    std::vector<SceneEntry> entriesOf(const std::string& client);
    // `text` with the private paths of the client's uploads said as their
    // names: what messages, records and command lines show.
    std::string named(const std::string& client, std::string text);
    // The job with an uploaded scene named as the user called it.
    PreviewJob named(const std::string& client, PreviewJob job);

private:
    // The bare names of the OBJ files a scene file names, each checked to be
    // one of the client's uploads; throws InputError.
    std::vector<const Upload*> objFilesOf(const std::string& client, const std::string& name,
                                          const std::string& bytes) const;
    void forgetOldest(const std::string& client);

    std::size_t maxBytes_;
    std::string folder_;
    std::mutex mutex_;
    std::list<Upload> uploads_;  // the oldest first
    unsigned long next_ = 1;
};

}  // namespace lookdev
}  // namespace cwtool

#endif
