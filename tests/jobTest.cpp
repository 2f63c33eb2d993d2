// The preview job: whatever fills it, the command line it writes reads back
// as the same job, and so does the record an image keeps; the same job draws
// the same picture.
#include "loadedDeliverables.h"

#include "cli/cli.h"
#include "core/deliverables.h"
#include "core/errors.h"
#include "job/job.h"
#include "render/image.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace cwtool;

namespace {

// A sharp tetrahedron without normals, and a scene file that sets it on the
// ground with a light of its own and a material.
struct Files {
    // Writes two files into a temporary directory: an OBJ with four vertices and four triangular
    // faces but no normal lines, and a JSON scene. The scene refers to the OBJ by the relative
    // name "tetra.obj" and adds a built-in ground scaled by 3, two named lights and a diffuse
    // value. The same object serves every test in the suite, so none of the tests may change these
    // files.
    Files()
    {
        // The process id in the directory name keeps test programs that run at the same time from
        // writing into each other's directory.
        dir = fs::temp_directory_path() / ("coolwarm-job-" + std::to_string(getpid()));
        fs::create_directories(dir);
        obj = (dir / "tetra.obj").string();
        // The temporary stream is closed at the end of this statement, so the OBJ is complete
        // before anything reads it. OBJ face indices count from 1, so "f 1 3 2" uses the first,
        // third and second vertices.
        std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
        scene = (dir / "studio.json").string();
        // The lights here are named "key" and "lamp", and JobMaker switches off only names it
        // takes to be the scene's own. Renaming a light here means changing the list in makePose
        // too.
        std::ofstream(scene) << R"({"meshes": [{"obj": "tetra.obj"}, {"builtin": "ground", "scale": 3}],
            "lights": [{"name": "key", "type": "directional", "direction": [-1, -1, -1]},
                       {"name": "lamp", "type": "point", "position": [2, 3, 2], "intensity": 0.5}],
            "material": {"diffuse": 0.6}})";
    }
    // Removes the directory and every file in it when TearDownTestSuite deletes the object.
    ~Files() { fs::remove_all(dir); }
    fs::path dir;
    std::string obj, scene;
};

// Gives every test in the suite the same Files, created once before the first test and deleted
// after the last. Each test also gets pointers to the plugin and shader that deliverables() loads
// once for the whole program.
class Jobs : public testing::Test {
protected:
    static void SetUpTestSuite() { files = new Files; }
    static void TearDownTestSuite() { delete files; }

    // Resolves the job against the plugin and shader, then renders it with that resolution. An
    // InputError from either step reaches the caller, and the random test below counts it as a
    // failure.
    Image picture(const PreviewJob& job) const
    {
        const ResolvedJob resolved = resolveJob(job, *plugin, *shader);
        return renderJob(job, resolved, *plugin, *shader);
    }

    static Files* files;
    const MayaPlugin* plugin = &deliverables().plugin;
    const MentalRayShader* shader = &deliverables().shader;
};

// Stays null until SetUpTestSuite runs, so no static initialiser may use it.
Files* Jobs::files = nullptr;

// Random jobs whose numbers need every digit they have to read back.
class JobMaker {
public:
    // The generator is seeded explicitly, so a given seed yields the same sequence of jobs on
    // every run and a failing job can be found again.
    JobMaker(unsigned seed, const Files& files) : random_(seed), files_(files) {}

    // Every field is drawn from the one generator in a fixed order. Reordering these calls changes
    // every job a seed produces. Sweeps come first because a turntable is drawn only for a job
    // without sweeps.
    PreviewJob make()
    {
        PreviewJob job;
        if (chance(0.15))
            job.sweeps.push_back(sweep());
        makeScene(job);
        makePose(job);
        makeLook(job);
        job.renderer = pick<Renderer>({Renderer::Both, Renderer::Maya, Renderer::MentalRay});
        job.width = whole(4, 40);
        job.height = whole(4, 40);
        // Half the jobs keep 1 sample; the rest draw a whole number from 2 to 6.
        job.samples = chance(0.5) ? 1 : whole(2, 6);
        job.uniformSamples = chance(0.3);
        // Either the default count or any whole number from 1 up to the maximum, both ends
        // included.
        job.irradianceSamples = chance(0.5) ? kDefaultIrradianceSamples : whole(1, kMaxIrradianceSamples);
        job.labels = chance(0.5);
        job.format = pick<std::string>({"png", "exr", "tif"});
        // Half the jobs keep an exposure of 0. The rest draw from the whole allowed range, so the
        // exposure is a float with no short decimal form and must still read back exactly.
        job.exposure = chance(0.5) ? 0.0f : single(-kMaxExposure, kMaxExposure);
        job.view = pick<std::string>({kStandardView, "soft"});
        // A turntable is drawn only when there are no sweeps, then with probability 0.15, as a
        // count from 1 to 4. Otherwise it stays 0.
        job.turntable = job.sweeps.empty() && chance(0.15) ? whole(1, 4) : 0;
        job.show = pick<Show>({Show::Shaded, Show::Outline, Show::OutlineOnly, Show::Facing});
        return job;
    }

private:
    // Returns true with probability p: chance(0.3) is true for about 30 calls in 100.
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
    // Both bounds are included: whole(2, 3) returns 2 or 3.
    int whole(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    // Draws a double and narrows it to float. The value then carries the float's full 24-bit
    // precision, which the command line and the record must print in enough digits to get it back
    // exactly.
    float single(float lo, float hi) { return static_cast<float>(real(lo, hi)); }
    template <class T>
    T pick(std::initializer_list<T> items)
    {
        // Draws an index from 0 to size - 1 and returns that item. Every call in this class passes
        // a non-empty list.
        return *(items.begin() + whole(0, static_cast<int>(items.size()) - 1));
    }

    // The start is drawn from [0, 0.5) and the end from [0.5, 1), so the start is always below the
    // end. The count is 2 or 3 pictures.
    Sweep sweep()
    {
        Sweep s;
        s.name = pick<std::string>({"alpha", "diffuse", "mentalray:eccentricity"});
        s.from = {real(0.0, 0.5)};
        s.to = {real(0.5, 1.0)};
        s.count = whole(2, 3);
        return s;
    }

    void makeScene(PreviewJob& job)
    {
        // Draws one of the first four scene kinds. Only Obj and SceneFile get a path. Kinds
        // ordered below Obj return before any mesh option is set, because resolving refuses mesh
        // options on a built-in scene, as the refusal test shows.
        const int kind = whole(0, 3);
        job.scene.kind = static_cast<SceneSource::Kind>(kind);
        job.scene.path = kind == SceneSource::Obj ? files_.obj : kind == SceneSource::SceneFile ? files_.scene : "";
        if (kind < SceneSource::Obj)
            return;
        job.scene.mesh.up = chance(0.5) ? UpAxis::Z : UpAxis::Y;
        job.scene.mesh.normals = pick<NormalSource>({NormalSource::File, NormalSource::Smooth, NormalSource::Flat});
        job.scene.mesh.creaseGiven = chance(0.5);
        // A crease angle is written only when creaseGiven is set, so a job without one keeps the
        // type's default.
        if (job.scene.mesh.creaseGiven)
            job.scene.mesh.creaseDegrees = single(0.0f, 180.0f);
    }

    void makePose(PreviewJob& job)
    {
        Pose& p = job.pose;
        p.hasCamera = chance(0.6);
        if (p.hasCamera) {
            p.azimuth = single(-360.0f, 360.0f);
            p.elevation = single(-89.0f, 89.0f);
            // The distance is either 0 or drawn from [2, 9). Both forms must survive the round
            // trip.
            p.distance = chance(0.5) ? real(2.0, 9.0) : 0.0;
        }
        // Half the jobs keep 0; the rest draw a field of view inside the range the reader accepts.
        p.fieldOfView = chance(0.5) ? 0.0f : single(kMinFieldOfView, kMaxFieldOfView);
        // Lights by name: one of the scene's moved or dimmed, a new one added,
        // or one switched off (once).
        const bool file = job.scene.kind == SceneSource::SceneFile;
        // Holds the names the test treats as the scene's own lights. A name is erased once it has
        // been switched off, so no job switches the same light off twice.
        std::vector<std::string> offable{"key", file ? "lamp" : "fill"};
        // Adds from 0 to 3 light poses. The same name may come up more than once.
        for (int i = whole(0, 3); i > 0; --i) {
            LightPose l;
            // "rim" is not among the scene's lights, so picking it adds a light. The last name
            // holds shell syntax and quotes, so it survives the command line only if it is quoted
            // as one word.
            l.name = pick<std::string>({"key", "rim", file ? "lamp" : "fill", "k$(touch pwned) 'x'"});
            const auto off = std::find(offable.begin(), offable.end(), l.name);
            // Only names still in offable can be switched off. A second pick of a name that is
            // already off falls through and gets a position instead.
            if (off != offable.end() && chance(0.3)) {  // each only while the scene still has it
                l.on = false;
                offable.erase(off);
            } else {
                l.azimuth = single(-360.0f, 360.0f);
                l.elevation = single(-90.0f, 90.0f);
                l.hasIntensity = chance(0.6);
                l.intensity = l.hasIntensity ? single(0.0f, 3.0f) : 1.0f;
                // A colour is drawn only when an intensity is, which matches the reader's rule
                // that a light's colour is given with its intensity (see the refused cases below).
                l.hasColour = l.hasIntensity && chance(0.5);
                if (l.hasColour)
                    l.colour = {single(0.0f, 2.0f), single(0.0f, 1.0f), single(0.0f, 1.0f)};
            }
            p.lights.push_back(l);
        }
        p.hasBackground = chance(0.5);
        if (p.hasBackground)
            p.background = chance(0.5) ? Vec3{1, 1, 1} * single(0.0f, 1.0f)
                                       : Vec3{single(0.0f, 1.0f), single(0.0f, 1.0f), single(0.0f, 1.0f)};
    }

    void makeLook(PreviewJob& job)
    {
        // Sometimes the job names a base of "node" with an empty base look, so the base fields
        // take part in the round trip.
        if (chance(0.3)) {
            job.look.base = "node";
            job.look.baseValues = Look();
        }
        // Adds from 0 to 5 settings. Names repeat and include bare and prefixed forms, so a set
        // may replace an earlier one or apply to one side only.
        for (int i = whole(0, 5); i > 0; --i) {
            const std::string name = pick<std::string>({"diffuse", "alpha", "maya:diffuse", "mentalray:diffuse",
                                                        "maya:eccentricity", "mentalray:eccentricity", "outLineWidth",
                                                        "color", "computeIrradiance", "specularRollOff"});
            // One number in [0, 1) unless the name needs otherwise: three for a colour, 0 or 1 for
            // the boolean, and a value from 1 to 80 for the mental ray eccentricity.
            std::vector<double> numbers{real(0.0, 1.0)};
            if (name == "color")
                numbers = {real(0.0, 1.0), real(0.0, 1.0), real(0.0, 1.0)};
            else if (name == "computeIrradiance")
                numbers = {chance(0.5) ? 1.0 : 0.0};
            else if (name == "mentalray:eccentricity")
                numbers = {real(1.0, 80.0)};
            // A later setting of the same name replaces the earlier one, as the Look tests show,
            // so the job holds what set() leaves rather than every draw.
            job.look.sets.set({name, numbers});
        }
    }

    std::mt19937 random_;
    const Files& files_;
};

// Prints a job's full JSON. It is used only in failure messages, so that two unequal jobs can be
// compared by eye.
std::string shown(const PreviewJob& job) { return jobJson(job, true).dump(); }

// Pictures are the same when their sizes, their sRGB flag and every stored half value are equal.
// One differing bit is a difference.
bool samePixels(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height && a.srgb == b.srgb && a.halves == b.halves;
}

}  // namespace

// Each of 200 random jobs is written out as command-line words and as a record, and each must read
// back equal to the original. Every tenth job is also drawn, to show that the words carry
// everything the picture depends on.
TEST_F(Jobs, ACommandLineAndARecordReadBackAsTheSameJobAndDrawTheSamePicture)
{
    // A fixed seed makes the 200 jobs the same on every run.
    JobMaker maker(20261213u, *files);
    int drawn = 0;
    for (int i = 0; i < 200; ++i) {
        const PreviewJob job = maker.make();
        // The output name takes the job's own format as its extension, so the format written and
        // the extension agree.
        const std::vector<std::string> words = jobArguments(job, "picture." + job.format);
        // Adds the shell line to every failure reported inside this iteration.
        SCOPED_TRACE(shellLine(words));
        const PreviewJob fromWords = cli::renderJobOf(words);
        EXPECT_EQ(fromWords, job) << shown(fromWords) << "\n" << shown(job);
        const PreviewJob fromRecord = jobFromRecord(jobRecord(job), "the record");
        EXPECT_EQ(fromRecord, job) << shown(fromRecord) << "\n" << shown(job);
        // Every tenth is drawn, from the job and from what its words read back as.
        if (i % 10 != 0)
            continue;
        Image a, b;
        try {
            a = picture(job);
        } catch (const InputError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // The job read back from the words is drawn as well. Its pixels must be identical, and so
        // must the job record the image keeps.
        b = picture(fromWords);
        EXPECT_TRUE(samePixels(a, b));
        EXPECT_EQ(a.job, b.job);
        ++drawn;
    }
    // At most 20 jobs are drawn, so up to five may fail to draw before this check fails.
    EXPECT_GE(drawn, 15);
}

// Every word a shell would take apart, quoted so that it comes back whole and
// runs nothing.
TEST(JobText, EveryWordComesBackWholeFromARealShell)
{
    // Command substitutions in the words below would create files named a and b in this directory.
    // The checks at the end show that none ran.
    const fs::path dir = fs::temp_directory_path() / ("coolwarm-shell-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The words cover spaces, both kinds of command substitution, single and double quotes, a
    // newline, a backslash, glob characters, a tilde, command separators, an empty word, an
    // option-like word, and a light setting with shell syntax in its name.
    const std::vector<std::string> words{"plain", "two words", "$(touch " + (dir / "a").string() + ")",
                                         "`touch " + (dir / "b").string() + "`", "it's", "\"quoted\"",
                                         "line\nbreak", "back\\slash", "*", "~", "a;b&c|d", "", "--light",
                                         "k$(x)=1,2,3"};
    // printf repeats '%s\0' for each argument, so every word is printed followed by a NUL. The
    // output then splits back exactly, even where a word holds a newline or is empty.
    const std::string line = "printf '%s\\0' " + shellLine(words);
    FILE* shell = popen(line.c_str(), "r");
    ASSERT_TRUE(shell);
    std::string out;
    char buffer[256];
    // Reads the shell's whole output in chunks of up to 256 bytes until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
        out.append(buffer, n);
    // Zero means the shell exited normally with status 0.
    EXPECT_EQ(pclose(shell), 0);
    std::vector<std::string> back;
    // Splits at each NUL. The empty word appears as an empty piece between two NULs. Nothing is
    // lost after the last NUL, because printf ends every word with one.
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        back.push_back(out.substr(start, end - start));
    EXPECT_EQ(back, words);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    fs::remove_all(dir);
}

// A default job writes nothing but the output option.
TEST_F(Jobs, DefaultsAreLeftOutAndNumbersAreWrittenExactly)
{
    PreviewJob job;
    EXPECT_EQ(jobCommandLine(job, "out.png"), "coolwarm render --out out.png");
    job.look.sets.set({"diffuse", {0.712345}});
    job.pose.hasCamera = true;
    job.pose.azimuth = 12.5f;
    // This float has no short decimal form, and the writer prints it as 54.999992, the fewest
    // digits that read back to the same float. The distance is a double, so 3/7 needs 17
    // significant digits: 0.42857142857142855.
    job.pose.elevation = 54.99999237f;
    job.pose.distance = 3.0 / 7.0;
    const std::string line = jobCommandLine(job, "out.png");
    // The trailing space shows the number ends there and no further digits follow.
    EXPECT_NE(line.find("--set diffuse=0.712345 "), std::string::npos) << line;
    EXPECT_NE(line.find("--camera 12.5,54.999992,0.42857142857142855 "), std::string::npos) << line;
    // A contact sheet's own scene and size are its defaults.
    PreviewJob sheet;
    // A sweep of alpha from 0 to 1 in 3 pictures is written as alpha=0:1:3. The swatch scene and
    // 128 x 128 size are left out because they are a sweep's defaults.
    sheet.sweeps = {Sweep{"alpha", {0.0}, {1.0}, 3}};
    sheet.scene.kind = SceneSource::Swatch;
    sheet.width = sheet.height = 128;
    EXPECT_EQ(jobCommandLine(sheet, "s.png"), "coolwarm render --sweep alpha=0:1:3 --out s.png");
}

TEST_F(Jobs, ReadingRefusesWhatAJobCannotHoldNamingTheField)
{
    // Each case pairs a JSON job with a piece of the message expected when reading it fails. Each
    // message begins with the path of the offending field.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"camera": {"azimuth": 0}})", "camera.elevation: expected a number"},
        {R"({"lights": [{"name": "a=b", "azimuth": 0, "elevation": 0}]})", "lights[0].name"},
        {R"({"scene": ""})", "scene: expected a scene name"},
        {R"({"format": "bmp"})", "format: expected one of"},
        {R"({"sweeps": [{"name": "alpha", "from": [0], "to": [1, 2], "count": 3}]})", "sweeps[0]"},
        {R"({"width": 0})", "width: 0 is outside the range"},
        {R"({"glow": 1})", "the job: unknown field 'glow'"},
        {R"({"view": "glow"})", "view: expected one of standard, soft, not \"glow\""},
        {R"({"exposure": 20})", "exposure: 20 is outside the range -16 to 16"},
        {R"({"fieldOfView": 1})", "fieldOfView: 1 is outside the range 5 to 120"},
        {R"({"turntable": 361})", "turntable: 361 is outside the range 0 to 360"},
        {R"({"lights": [{"name": "key", "azimuth": 0, "elevation": 0, "color": [1, 0, 0]}]})",
         "lights[0].color: a light's colour is given with its intensity"},
        {R"({"lights": [{"name": "key", "azimuth": 0, "elevation": 0, "intensity": 1, "color": [1, -1, 0]}]})",
         "lights[0].color[1]"},
        {R"({"lights": [{"name": "key", "azimuth": 0, "elevation": 0, "intensity": 1, "color": [1, 0]}]})",
         "lights[0].color: expected a grey level or a colour"},
        {R"({"show": "edges"})", "show: expected one of \"shaded\", \"outline\", \"outline-only\", \"facing\""},
    };
    for (const auto& c : cases) {
        try {
            jobFromJson(nlohmann::json::parse(c.first), JobReading());
            // Reached only if the reading did not throw.
            ADD_FAILURE() << c.first;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.second), std::string::npos) << c.first << ": " << e.what();
        }
    }
    // A built-in scene takes no mesh options, whichever front end asks.
    PreviewJob job;
    // The default job's scene with only an up axis set must still be refused when the job is
    // resolved.
    job.scene.mesh.up = UpAxis::Z;
    EXPECT_THROW(resolveJob(job, *plugin, *shader), InputError);
}

// A job resolved from a kept scene poses a view of it: the meshes are the
// kept scene's own, not a copy, and posing leaves the kept scene as it was;
// changing the resolved scene's meshes copies them first.
TEST_F(Jobs, ResolvingPosesAViewOfAKeptSceneWithoutCopyingItsMeshes)
{
    PreviewJob job;
    job.scene = SceneSource{SceneSource::SceneFile, files->scene, {}};
    job.pose.hasCamera = true;
    job.pose.azimuth = 40.0f;
    // Moves the key light and leaves it on, giving no intensity or colour. Posing must change only
    // the resolved copy of the camera and lights.
    job.pose.lights.push_back(LightPose{"key", true, 10.0f, 20.0f, false, 1.0f, false, {1.0f, 1.0f, 1.0f}});
    // The scene is loaded once here. The loader passed to resolveJob below returns it for any
    // source, so resolving reads no file of its own.
    const std::shared_ptr<const Scene> kept = loadJobScene(job.scene);
    // The kept camera is copied first, so that the check after resolving can show posing left it
    // unchanged.
    const Camera camera = kept->camera;
    ResolvedJob resolved = resolveJob(job, *plugin, *shader, [&](const SceneSource&) { return kept; });
    // The resolved scene's meshes share the kept scene's storage rather than holding a copy.
    EXPECT_TRUE(resolved.scene.meshes.shares(kept->meshes));
    EXPECT_EQ(kept->camera.azimuth, camera.azimuth);
    EXPECT_EQ(resolved.scene.camera.azimuth, 40.0f);
    // The same picture as a job that loads its own scene.
    const Image viewed = renderJob(job, resolved, *plugin, *shader);
    // picture() resolves by loading its own scene, so equal colours show the shared scene draws
    // the same as a freshly loaded one.
    EXPECT_EQ(viewed.srgb, picture(job).srgb);

    // Writing through the resolved scene must copy the meshes first. The kept scene keeps its old
    // x, and the resolved one is exactly 1 more.
    resolved.scene.meshes[0].positions[0].x += 1.0f;
    EXPECT_FALSE(resolved.scene.meshes.shares(kept->meshes));
    EXPECT_EQ(kept->meshes[0].positions[0].x + 1.0f, resolved.scene.meshes[0].positions[0].x);
}
