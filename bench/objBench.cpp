// Loading an OBJ file of a million triangles (a 708x708 grid of quads with a
// normal at every vertex, written once to the temporary folder):
//
//   BM_ObjLoad/library               the OBJ library's reader alone, as the
//                                    tool configures it (triangulated)
//   BM_ObjLoad/tool                  the tool's whole loading of the mesh:
//                                    checking the file, reading it, and the
//                                    mesh it draws (vertices, normals)
//
// Both are timed with the whole process's CPU time ("CPU") beside the
// wall-clock time ("Time"). The library reads on one thread; the tool parses
// and builds on every core, so its wall-clock time is what a user waits and
// what the goal of 0.6x the library's time is read against on two threads;
// its CPU time shows the work those threads do together. Counter: triangles.
//
// One face of many corners, read from text (no file) into triangles:
//
//   BM_BigFace/library/SHAPE/N       the OBJ library triangulating it itself
//   BM_BigFace/tool/SHAPE/N          the tool: the library reading the face
//                                    whole, split by ear clipping
//
// SHAPE is a circle (convex) or a zig-zag band (every other corner of each side
// reflex); N the corners. The library's time grows with the square of N, so
// it is timed up to 20,000 corners only.
#include "gridObj.h"
#include "scene/objParse.h"
#include "scene/scene.h"

#include <tiny_obj_loader.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

const std::string& gridFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/coolwarm-obj-bench-" + std::to_string(getpid()) + ".obj";
        bench::writeGridObj(p);
        std::atexit([] { std::remove(gridFile().c_str()); });
        return p;
    }();
    return path;
}

// The OBJ library reading an OBJ (a file, or its text) with its own
// triangulation; the triangles it gives.
std::size_t libraryTriangles(benchmark::State& state, const std::string& fileOrText, bool isText)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!(isText ? reader.ParseFromString(fileOrText, "", config) : reader.ParseFromFile(fileOrText, config)))
        state.SkipWithError("the library cannot read the OBJ");
    return reader.GetShapes().empty() ? 0 : reader.GetShapes()[0].mesh.indices.size() / 3;
}

void BM_ObjLoad_library(benchmark::State& state)
{
    const std::string& path = gridFile();
    std::size_t triangles = 0;
    for (auto _ : state)
        triangles = libraryTriangles(state, path, false);
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ObjLoad_library)->Name("BM_ObjLoad/library")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ObjLoad_tool(benchmark::State& state)
{
    const std::string& path = gridFile();
    std::size_t triangles = 0;
    for (auto _ : state) {
        // With the notes, as the command line loads it (they cost a look at the normals).
        std::vector<std::string> notes;
        triangles = cwtool::loadObjMesh(path, cwtool::kDefaultCreaseDegrees, "--scene", &notes).triangles.size();
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ObjLoad_tool)->Name("BM_ObjLoad/tool")->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The text of an OBJ file of one face of `corners` corners.
std::string bigFace(bool zigzag, int corners)
{
    std::string text;
    const double pi = 3.14159265358979323846;
    char line[96];
    for (int i = 0; i < corners; ++i) {
        const int side = i < corners / 2 ? i : corners - 1 - i;  // the band: out along one side, back the other
        const double x = zigzag ? side : std::cos(2 * pi * i / corners);
        const double y = zigzag ? (side % 2) * 3.0 + (i < corners / 2 ? 0.0 : 1.0) : std::sin(2 * pi * i / corners);
        std::snprintf(line, sizeof line, "v %.9g %.9g 0\n", x, y);
        text += line;
    }
    text += "f";
    for (int i = 1; i <= corners; ++i)
        text += " " + std::to_string(i);
    return text + "\n";
}

void BM_BigFace_library(benchmark::State& state, bool zigzag)
{
    const std::string text = bigFace(zigzag, static_cast<int>(state.range(0)));
    std::size_t triangles = 0;
    for (auto _ : state)
        triangles = libraryTriangles(state, text, true);
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_BigFace_tool(benchmark::State& state, bool zigzag)
{
    const std::string text = bigFace(zigzag, static_cast<int>(state.range(0)));
    std::size_t triangles = 0;
    for (auto _ : state)
        triangles = cwtool::readObjWithLibrary(text, "bench").corners.size() / 3;
    state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK_CAPTURE(BM_BigFace_library, circle, false)->Name("BM_BigFace/library/circle")->Arg(5000)->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BigFace_tool, circle, false)->Name("BM_BigFace/tool/circle")->Arg(5000)->Arg(20000)
    ->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BigFace_library, zigzag, true)->Name("BM_BigFace/library/zigzag")->Arg(5000)->Arg(20000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BigFace_tool, zigzag, true)->Name("BM_BigFace/tool/zigzag")->Arg(5000)->Arg(20000)
    ->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
