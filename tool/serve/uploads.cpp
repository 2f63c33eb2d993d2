// The models pages upload: stored privately, read by the command line's
// loader, each page's own.
#include "uploads.h"

#include "core/errors.h"
#include "core/jsonInput.h"

#include <httplib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace cwtool {
namespace lookdev {

namespace {

namespace fs = std::filesystem;

// A file name as the user called it: no folder, nothing a shell or a file
// system reads another way than as one name.
void checkName(const std::string& name)
{
    const std::string what = "name '" + name + "'";
    if (name.empty() || name.size() > 200)
        throw InputError("name: expected the file's name (up to 200 characters), as ?name=FILE.obj or FILE.json");
    if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw InputError(what + ": expected a file's name, without a folder");
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        throw InputError(what + ": control characters are not taken in a file name");
    const std::size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    if (extension != ".json" && extension != ".obj" && extension != ".OBJ")
        throw InputError(what + ": expected an OBJ file (.obj) or a scene file (.json)");
}

// The text with every `from` said as `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

void writeWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw InternalError("cannot store the upload in " + path + ": " + std::strerror(errno));
}

// Whether a request of `client` may use what `owner` uploaded.
bool ownedBy(const std::string& client, const std::string& owner)
{
    return !owner.empty() && client.compare(0, owner.size(), owner) == 0 &&
           (client.size() == owner.size() || client[owner.size()] == '-');
}

// The upload's own folder in the private one.
std::string folderOf(const Upload& u) { return fs::path(u.path).parent_path().string(); }

}  // namespace

UploadShelf::UploadShelf(std::size_t maxBytes) : maxBytes_(maxBytes)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/coolwarm-uploads-XXXXXX";
    // mkdtemp makes the folder for this user alone (0700).
    if (!mkdtemp(pattern.data()))
        throw InternalError("cannot make a private folder for uploads (" + pattern + "): " + std::strerror(errno));
    folder_ = pattern;
}

UploadShelf::~UploadShelf()
{
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::vector<const Upload*> UploadShelf::objFilesOf(const std::string& client, const std::string& name,
                                                   const std::string& bytes) const
{
    std::vector<const Upload*> found;
    json doc;
    try {
        doc = parseJsonText(bytes, bytes.size(), "'" + name + "'");
    } catch (const InputError&) {
        return found;  // the loader says what is wrong with it
    }
    if (!doc.is_object() || !doc.contains("meshes") || !doc["meshes"].is_array())
        return found;
    for (std::size_t i = 0; i < doc["meshes"].size(); ++i) {
        const json& mesh = doc["meshes"][i];
        if (!mesh.is_object() || !mesh.contains("obj") || !mesh["obj"].is_string())
            continue;
        const std::string obj = mesh["obj"].get<std::string>();
        const std::string what =
            "'" + name + "': meshes[" + std::to_string(i) + "].obj '" + obj + "': ";
        auto upload = std::find_if(uploads_.rbegin(), uploads_.rend(), [&](const Upload& u) {
            return u.client == client && u.name == obj && u.entry.source.kind == SceneSource::Obj;
        });
        if (obj.find_first_of("/\\") != std::string::npos || obj == "." || obj == "..")
            throw InputError(what + "a scene file opened on the page may name only OBJ files uploaded before it, "
                                    "by their names alone");
        if (upload == uploads_.rend())
            throw InputError(what + "not uploaded: open the OBJ file on the page first, then the scene file");
        found.push_back(&*upload);
    }
    return found;
}

Upload UploadShelf::add(const std::string& client, const std::string& name, const std::string& bytes,
                        const Lookdev& lookdev)
{
    if (client.empty())
        throw InputError("X-Coolwarm-Client: name the page whose upload this is");
    checkName(name);
    Upload u;
    u.client = client;
    u.name = name;
    u.bytes = bytes.size();
    const SceneSource::Kind kind = sceneKindOf(name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string n = std::to_string(next_++);
        u.id = "upload:" + n + "/" + name;
        // Its own folder, so that a scene file finds the OBJ files it names
        // beside it, under their own names.
        const std::string dir = folder_ + "/" + n;
        if (mkdir(dir.c_str(), 0700) != 0)
            throw InternalError("cannot store the upload in " + dir + ": " + std::strerror(errno));
        u.path = dir + "/" + name;
        if (kind == SceneSource::SceneFile)
            for (const Upload* obj : objFilesOf(client, name, bytes))
                fs::copy_file(obj->path, dir + "/" + obj->name, fs::copy_options::overwrite_existing);
        writeWhole(u.path, bytes);
    }
    const SceneSource source{kind, u.path, {}};
    std::shared_ptr<const Scene> scene;
    try {
        scene = loadJobScene(source);
    } catch (const InputError& e) {
        std::error_code ignored;
        fs::remove_all(folderOf(u), ignored);
        throw InputError(replaceAll(e.what(), folderOf(u) + "/", ""));
    }
    u.entry = makeEntry(u.id, name, source, scene, lookdev.look);
    lookdev.scenes().shelf->keep(source, scene);
    std::lock_guard<std::mutex> lock(mutex_);
    forgetOldest(client);
    uploads_.push_back(u);
    // The scene itself stays with the scene shelf, within its bound.
    uploads_.back().entry.scene.reset();
    return u;
}

void UploadShelf::forgetOldest(const std::string& client)
{
    // Within the page's count, and within a total of its most
    // uploads at the largest size for every page together.
    const auto mine = [&](const Upload& u) { return u.client == client; };
    while (static_cast<std::size_t>(std::count_if(uploads_.begin(), uploads_.end(), mine)) >= kMostPerClient) {
        const auto oldest = std::find_if(uploads_.begin(), uploads_.end(), mine);
        std::error_code ignored;
        fs::remove_all(folderOf(*oldest), ignored);
        uploads_.erase(oldest);
    }
    std::size_t total = 0;
    for (const Upload& u : uploads_)
        total += u.bytes;
    while (!uploads_.empty() && total > kMostPerClient * maxBytes_) {
        total -= uploads_.front().bytes;
        std::error_code ignored;
        fs::remove_all(folderOf(uploads_.front()), ignored);
        uploads_.pop_front();
    }
}

std::vector<SceneEntry> UploadShelf::entriesOf(const std::string& client)
{
    std::vector<SceneEntry> entries;
    if (client.empty())
        return entries;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Upload& u : uploads_)
        if (ownedBy(client, u.client))
            entries.push_back(u.entry);
    return entries;
}

std::string UploadShelf::named(const std::string& client, std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A file is said by its name alone, as are a scene file's OBJ files
    // copied beside it.
    for (const Upload& u : uploads_)
        if (ownedBy(client, u.client))
            text = replaceAll(std::move(text), folderOf(u) + "/", "");
    return text;
}

PreviewJob UploadShelf::named(const std::string& client, PreviewJob job)
{
    if (job.scene.kind == SceneSource::Obj || job.scene.kind == SceneSource::SceneFile)
        job.scene.path = named(client, job.scene.path);
    return job;
}

}  // namespace lookdev
}  // namespace cwtool
