// A job as the `coolwarm render` command line that makes the same picture.
#include "job.h"

namespace cwtool {

namespace {

// Comma-joined, e.g. {1, 0.5} gives "1,0.5", the form that --set and --sweep take.
std::string numbersText(const std::vector<double>& numbers)
{
    std::string text;
    for (double v : numbers)
        text += (text.empty() ? "" : ",") + formatDouble(v);
    return text;
}

// A grey collapses to one number, e.g. (0.6, 0.6, 0.6) gives "0.6", the same shorthand colour()
// reads.
std::string colourText(const Vec3& c)
{
    if (c.x == c.y && c.y == c.z)
        return formatFloat(c.x);
    return formatFloat(c.x) + "," + formatFloat(c.y) + "," + formatFloat(c.z);
}

const char* upText(UpAxis up) { return up == UpAxis::Z ? "z" : "y"; }

const char* normalsText(NormalSource n)
{
    return n == NormalSource::Smooth ? "smooth" : n == NormalSource::Flat ? "flat" : "file";
}

void addScene(const PreviewJob& job, std::vector<std::string>& words)
{
    const SceneSource& s = job.scene;
    // Without --scene: the built-in scene, or the swatch for a contact sheet.
    const SceneSource::Kind implied = job.sweeps.empty() ? SceneSource::Builtin : SceneSource::Swatch;
    if (s.kind != implied)
        words.insert(words.end(), {"--scene", s.kind == SceneSource::Builtin  ? std::string(kBuiltinSceneName)
                                              : s.kind == SceneSource::Swatch ? std::string(kSwatchSceneName)
                                                                              : s.path});
    // The mesh options are compared with a default MeshOptions, so only the changed ones are
    // written.
    const MeshOptions plain;
    if (s.mesh.up != plain.up)
        words.insert(words.end(), {"--up", upText(s.mesh.up)});
    if (s.mesh.normals != plain.normals)
        words.insert(words.end(), {"--normals", normalsText(s.mesh.normals)});
    if (s.mesh.creaseGiven)
        words.insert(words.end(), {"--crease", formatFloat(s.mesh.creaseDegrees)});
}

void addPose(const Pose& p, std::vector<std::string>& words)
{
    if (p.hasCamera)
        words.insert(words.end(), {"--camera", formatFloat(p.azimuth) + "," + formatFloat(p.elevation) +
                                                   (p.distance > 0.0 ? "," + formatDouble(p.distance) : "")});
    for (const LightPose& l : p.lights)
        words.insert(words.end(), {"--light", lightOptionText(l)});
    if (p.fieldOfView > 0.0f)
        words.insert(words.end(), {"--fov", formatFloat(p.fieldOfView)});
    if (p.hasBackground)
        words.insert(words.end(), {"--background", colourText(p.background)});
}

void addLook(const PreviewJob& job, std::vector<std::string>& words)
{
    if (job.look.base != "builtin")
        words.insert(words.end(), {"--look", job.look.base});
    // Settings keep the look's order, since later values override earlier ones.
    for (const Setting& s : job.look.sets.values)
        words.insert(words.end(), {"--set", s.name + "=" + numbersText(s.numbers)});
    for (const Sweep& s : job.sweeps)
        words.insert(words.end(), {"--sweep", s.name + "=" + numbersText(s.from) + ":" + numbersText(s.to) + ":" +
                                                  std::to_string(s.count)});
}

void addSettings(const PreviewJob& job, std::vector<std::string>& words)
{
    if (job.renderer != Renderer::Both)
        words.insert(words.end(), {"--renderer", rendererName(job.renderer)});
    // The size is compared with the job's default, so a contact sheet at 128x128 writes no --size.
    if (job.width != defaultWidth(job) || job.height != defaultHeight(job))
        words.insert(words.end(), {"--size", std::to_string(job.width) + "x" + std::to_string(job.height)});
    if (job.samples != 1)
        words.insert(words.end(), {"--samples", std::to_string(job.samples)});
    if (job.uniformSamples)
        words.push_back("--samples-uniform");
    if (job.irradianceSamples != PreviewJob().irradianceSamples)
        words.insert(words.end(), {"--irradiance-samples", std::to_string(job.irradianceSamples)});
    if (!job.labels)
        words.push_back("--no-labels");
    if (job.exposure != 0.0f)
        words.insert(words.end(), {"--exposure", formatFloat(job.exposure)});
    if (job.view != kStandardView)
        words.insert(words.end(), {"--view", job.view});
    if (job.turntable > 0)
        words.insert(words.end(), {"--turntable", std::to_string(job.turntable)});
    if (job.show != Show::Shaded)
        words.insert(words.end(), {"--show", showName(job.show)});
}

// Characters a POSIX shell takes literally. An empty word is not plain, so it is quoted as ''.
bool plainWord(const std::string& word)
{
    return !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "0123456789@%+=:,./_-") == std::string::npos;
}

}  // namespace

// E.g. light key at 30, 45 with intensity 2 and colour (1, 0.5, 0) gives "key=30,45,2,1,0.5,0";
// switched off, it gives "key=off".
std::string lightOptionText(const LightPose& l)
{
    if (!l.on)
        return l.name + "=off";
    // A colour follows the intensity: the readers take one only with the other.
    const bool intensity = l.hasIntensity || l.hasColour;
    return l.name + "=" + formatFloat(l.azimuth) + "," + formatFloat(l.elevation) +
           (intensity ? "," + formatFloat(l.intensity) : "") +
           (l.hasColour ? "," + formatFloat(l.colour.x) + "," + formatFloat(l.colour.y) + "," + formatFloat(l.colour.z)
                        : "");
}

// Groups come in a fixed order: scene, pose, look, settings, then --out, so the same job always
// gives the same words.
std::vector<std::string> jobArguments(const PreviewJob& job, const std::string& out)
{
    std::vector<std::string> words;
    addScene(job, words);
    addPose(job.pose, words);
    addLook(job, words);
    addSettings(job, words);
    if (!out.empty())
        words.insert(words.end(), {"--out", out});
    return words;
}

std::string shellLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "" : " ";
        if (plainWord(word)) {
            line += word;
            continue;
        }
        // Single quotes keep everything but a single quote, which closes,
        // is escaped, and opens again.
        line += "'";
        for (char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += "'";
    }
    return line;
}

std::string jobCommandLine(const PreviewJob& job, const std::string& out)
{
    std::vector<std::string> words{"coolwarm", "render"};
    const std::vector<std::string> options = jobArguments(job, out);
    words.insert(words.end(), options.begin(), options.end());
    return shellLine(words);
}

}  // namespace cwtool
