// Models opened on the lookdev page: uploaded through the API, read by the
// command line's loader, each page's own, named in command lines and records
// as the user called them, and gone when the server stops.
#include "serverProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;
using testing::Not;

namespace {

// An OBJ text of four vertices and four triangular faces, each face naming three of the vertices
// by their 1-based index.
const char kTetrahedron[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// A server whose private folder for uploads goes in a folder of the test's
// own (TMPDIR), so that what it leaves behind can be seen.
class Upload : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the folder's name keeps concurrent runs of this test apart. The
        // remove_all first clears whatever an earlier run with the same id left behind.
        tmp = fs::temp_directory_path() / ("coolwarm-upload-test-" + std::to_string(getpid()));
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        // TMPDIR points at the test's folder only while the ServerProcess is constructed. It is
        // put back right after, or unset if it was absent or empty, so later temporary files of
        // the test itself go where they normally would.
        setenv("TMPDIR", tmp.c_str(), 1);
        server = std::make_unique<ServerProcess>();
        if (oldTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", oldTmp.c_str(), 1);
    }
    void TearDown() override
    {
        // The server is stopped before its folder is removed, so the removal does not race a
        // running server that still writes there.
        server.reset();
        fs::remove_all(tmp);
    }

    // The name travels query-encoded, so spaces and "../" reach the server as sent. An empty
    // `client` leaves the header out entirely, which is how the anonymous upload is made.
    httplib::Result upload(const std::string& name, const std::string& bytes, const std::string& client = "page-a",
                           const std::string& type = "application/octet-stream") const
    {
        httplib::Client c(server->host(), server->port());
        c.set_read_timeout(60);
        httplib::Headers headers;
        if (!client.empty())
            headers.emplace("X-Coolwarm-Client", client);
        return c.Post(("/api/upload?name=" + httplib::detail::encode_query_param(name)).c_str(), headers, bytes,
                      type.c_str());
    }

    httplib::Result post(const std::string& path, const json& request, const std::string& client) const
    {
        httplib::Client c(server->host(), server->port());
        c.set_read_timeout(120);
        // Unlike upload, the header is always sent, so an empty `client` sends it with an empty
        // value. The longer timeout leaves room for a render.
        return c.Post(path.c_str(), {{"X-Coolwarm-Client", client}}, request.dump(), "application/json");
    }

    // The id of a file uploaded for `client`; fails the test unless it opened.
    std::string opened(const std::string& name, const std::string& bytes, const std::string& client = "page-a") const
    {
        const httplib::Result r = upload(name, bytes, client);
        EXPECT_TRUE(r);
        // An empty id is returned on a failed connection as well as on a reply without "id", so
        // later steps fail on the id rather than crash.
        if (!r)
            return "";
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body).value("id", "");
    }

    fs::path tmp;
    std::string oldTmp;
    std::unique_ptr<ServerProcess> server;
};

}  // namespace

TEST_F(Upload, AnObjRendersForItsPageAndIsNamedAsTheUserCalledIt)
{
    const httplib::Result r = upload("my model.obj", kTetrahedron);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json scene = json::parse(r->body);
    EXPECT_EQ(scene["label"], "my model.obj");
    EXPECT_EQ(scene["model"], true);
    EXPECT_TRUE(scene["camera"].contains("distance"));
    // No reply may carry the server's private path; `tmp` holds it, since the server's folder is
    // made inside it.
    EXPECT_THAT(r->body, Not(HasSubstr(tmp.string())));

    const json request{{"scene", scene["id"]}, {"width", 32}, {"height", 24}, {"up", "z"}};
    const httplib::Result picture = post("/api/render", request, "page-a");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200) << picture->body;
    // The picture records its job and command line under the file's own
    // name, never the server's private copy.
    EXPECT_THAT(picture->body, HasSubstr("my model.obj"));
    EXPECT_THAT(picture->body, Not(HasSubstr(tmp.string())));

    // The page's own saves (another client id of the page) may use it too.
    const httplib::Result command = post("/api/command", request, "page-a-save");
    ASSERT_TRUE(command);
    ASSERT_EQ(command->status, 200) << command->body;
    const json answer = json::parse(command->body);
    // A name with a space must appear single-quoted in the command line, so the printed line can
    // be pasted back into a shell.
    EXPECT_THAT(answer["commandLine"].get<std::string>(), HasSubstr("--scene 'my model.obj' --up z"));
    EXPECT_EQ(answer["job"]["scene"], "my model.obj");
    EXPECT_THAT(answer.value("fileNote", ""), HasSubstr("on the machine that runs it"));
    EXPECT_THAT(command->body, Not(HasSubstr(tmp.string())));
}

TEST_F(Upload, AnotherPageCannotSeeOrUseIt)
{
    const std::string id = opened("tetra.obj", kTetrahedron);
    const json request{{"scene", id}, {"width", 16}, {"height", 12}};
    // "page-ab" begins with "page-a" yet must be refused, while "page-a-save" in the previous test
    // is accepted. The empty string sends the header with no value.
    for (const char* other : {"page-b", "page-ab", ""}) {
        const httplib::Result r = post("/api/render", request, other);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << other;
        EXPECT_THAT(r->body, HasSubstr("unknown scene")) << other;
    }
    httplib::Client c(server->host(), server->port());
    const httplib::Result schema = c.Get("/api/schema");
    ASSERT_TRUE(schema);
    // The schema is read with no client header; no page's upload may appear in it.
    EXPECT_THAT(schema->body, Not(HasSubstr("tetra.obj")));
    // Nor can a page upload without saying whose it is.
    const httplib::Result anonymous = upload("tetra.obj", kTetrahedron, "");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 400);
    EXPECT_THAT(anonymous->body, HasSubstr("X-Coolwarm-Client"));
}

TEST_F(Upload, BadFilesAndNamesGetTheLoadersMessageAndKeepNothing)
{
    struct Case {
        std::string name, bytes, type, expected;
    };
    // Each case must be refused with 400, and its error must contain `expected`. For example,
    // "../escape.obj" must be told the name goes without a folder, and a text/plain body must be
    // told about its Content-Type.
    const Case cases[] = {
        {"broken.obj", "v 0 0 0\nf 1 2 9\n", "application/octet-stream", "broken.obj"},
        {"empty.obj", "", "application/octet-stream", "empty.obj"},
        {"studio.json", "{\"meshes\": [}", "application/octet-stream", "studio.json"},
        {"studio.json", "{\"meshes\": [{\"builtin\": \"teapot\"}]}", "application/octet-stream", "teapot"},
        {"../escape.obj", kTetrahedron, "application/octet-stream", "without a folder"},
        {"notes.txt", kTetrahedron, "application/octet-stream", ".obj"},
        {"", kTetrahedron, "application/octet-stream", "name"},
        {"tetra.obj", kTetrahedron, "text/plain", "Content-Type"},
    };
    for (const Case& c : cases) {
        const httplib::Result r = upload(c.name, c.bytes, "page-a", c.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.name << ": " << r->body;
        EXPECT_THAT(json::parse(r->body).value("error", ""), HasSubstr(c.expected)) << c.name;
        EXPECT_THAT(r->body, Not(HasSubstr(tmp.string()))) << c.name;
    }
    // Nothing of the refused files is left in the private folder.
    std::size_t files = 0;
    // Only regular files are counted, so the server's own, now empty, folders may remain.
    for (const auto& entry : fs::recursive_directory_iterator(tmp))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}

TEST_F(Upload, ASceneFileMayNameOnlyObjFilesTheSamePageUploaded)
{
    // This scene names tetra.obj while nothing of that name has been uploaded yet, so the first
    // attempt must fail.
    const std::string scene = R"({"meshes": [{"obj": "tetra.obj"}, {"builtin": "sphere", "scale": 0.3}]})";
    const httplib::Result early = upload("studio.json", scene);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 400);
    EXPECT_THAT(early->body, HasSubstr("not uploaded"));
    // A parent path, an absolute path and a subfolder are each refused, whether or not such a file
    // exists.
    for (const char* reach : {"../tetra.obj", "/etc/hostname", "sub/tetra.obj"}) {
        const httplib::Result r =
            upload("studio.json", R"({"meshes": [{"obj": ")" + std::string(reach) + R"("}]})");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << reach;
        EXPECT_THAT(r->body, HasSubstr("by their names alone")) << reach;
    }
    opened("tetra.obj", kTetrahedron, "page-b");  // another page's does not count
    const httplib::Result stillEarly = upload("studio.json", scene);
    ASSERT_TRUE(stillEarly);
    EXPECT_EQ(stillEarly->status, 400);

    // Once this page has uploaded tetra.obj, the same scene opens and renders.
    opened("tetra.obj", kTetrahedron);
    const std::string id = opened("studio.json", scene);
    ASSERT_FALSE(id.empty());
    const httplib::Result picture = post("/api/render", {{"scene", id}, {"width", 16}, {"height", 12}}, "page-a");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200) << picture->body;
}

TEST_F(Upload, APageKeepsItsLatestUploadsAndTheServerForgetsThemAsItStops)
{
    const std::string first = opened("first.obj", kTetrahedron);
    // After nine uploads from one page, the first must no longer be renderable.
    for (int i = 0; i < 8; ++i)
        opened("more" + std::to_string(i) + ".obj", kTetrahedron);
    const httplib::Result gone = post("/api/render", {{"scene", first}, {"width", 16}, {"height", 12}}, "page-a");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 400);
    // While the server runs, its private copies sit inside `tmp`.
    EXPECT_FALSE(fs::is_empty(tmp));
    // SIGTERM as well as Ctrl-C ends it cleanly, its private folder removed.
    EXPECT_EQ(server->stop(SIGTERM), 0);
    server.reset();
    // On failure, the message names the first entry that was left behind.
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
}
