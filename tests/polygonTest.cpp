// OBJ faces of many corners split into triangles: n - 2 of them, wound as the
// face is, covering it exactly when it is a simple polygon, and some answer
// for any other, however large.
#include "scene/objParse.h"
#include "scene/polygon.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace cwtool;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point2 {
    double x, y;
};

// Twice the signed area of a polygon, counter-clockwise positive.
double twiceArea(const std::vector<Point2>& p)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point2 &a = p[i], &b = p[(i + 1) % p.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

// The polygon on a plane in space: `place` gives each point's x, y, z.
std::vector<double> placed(const std::vector<Point2>& p, const std::function<void(const Point2&, double*)>& place)
{
    std::vector<double> xyz(3 * p.size());
    for (std::size_t i = 0; i < p.size(); ++i)
        place(p[i], &xyz[3 * i]);
    return xyz;
}

std::vector<double> onXY(const std::vector<Point2>& p)
{
    return placed(p, [](const Point2& q, double* o) { o[0] = q.x, o[1] = q.y, o[2] = 0.0; });
}

// Every index in range, n - 2 triangles.
void expectTriangles(const std::vector<std::size_t>& t, std::size_t n, const std::string& what)
{
    ASSERT_EQ(t.size(), 3 * (n - 2)) << what;
    for (std::size_t k : t)
        ASSERT_LT(k, n) << what;
}

// Triangulates a simple polygon on the xy plane and requires triangles that
// each turn as the polygon does and together have its area.
void expectCovers(const std::vector<Point2>& p, const std::string& what)
{
    std::vector<std::size_t> t;
    triangulatePolygon(onXY(p), t);
    expectTriangles(t, p.size(), what);
    const double whole = twiceArea(p), sign = whole > 0.0 ? 1.0 : -1.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < t.size(); k += 3) {
        const double part = twiceArea({p[t[k]], p[t[k + 1]], p[t[k + 2]]});
        // No triangle turns against the polygon: none lies outside it or over another.
        EXPECT_GE(sign * part, -1e-9 * std::fabs(whole)) << what << ": triangle " << k / 3;
        sum += part;
    }
    // Relative to the area; the corners' rounding is far below it.
    EXPECT_NEAR(sum, whole, 1e-9 * std::fabs(whole)) << what;
}

std::vector<Point2> circle(int n, double radius = 1.0)
{
    std::vector<Point2> p;
    for (int i = 0; i < n; ++i)
        p.push_back({radius * std::cos(2 * kPi * i / n), radius * std::sin(2 * kPi * i / n)});
    return p;
}

std::vector<Point2> star(int spikes, double inner)
{
    std::vector<Point2> p;
    for (int i = 0; i < 2 * spikes; ++i) {
        const double r = i % 2 ? inner : 1.0, a = kPi * i / spikes;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

// Teeth pointing up from a bar: every gap between them a reflex corner.
std::vector<Point2> comb(int teeth)
{
    std::vector<Point2> p;
    for (int i = 0; i < teeth; ++i) {
        p.push_back({i * 1.0, 1.0});
        p.push_back({i + 0.5, 10.0});
    }
    p.push_back({teeth * 1.0, 1.0});
    p.push_back({teeth * 1.0, 0.0});
    p.push_back({0.0, 0.0});
    return p;
}

// A band that zig-zags along x, `steps` corners a side.
std::vector<Point2> zigzag(int steps)
{
    std::vector<Point2> p;
    for (int i = 0; i < steps; ++i)
        p.push_back({i * 1.0, (i % 2) * 3.0});
    for (int i = steps - 1; i >= 0; --i)
        p.push_back({i * 1.0, (i % 2) * 3.0 + 1.0});
    return p;
}

// An arm winding out around the origin, a turn after turn.
std::vector<Point2> spiral(int corners)
{
    std::vector<Point2> p;
    const int half = corners / 2;
    for (int i = 0; i < half; ++i)
        p.push_back({(1.0 + 0.05 * i) * std::cos(0.05 * i), (1.0 + 0.05 * i) * std::sin(0.05 * i)});
    for (int i = half - 1; i >= 0; --i)
        p.push_back({(1.6 + 0.05 * i) * std::cos(0.05 * i), (1.6 + 0.05 * i) * std::sin(0.05 * i)});
    return p;
}

}  // namespace

TEST(Polygon, ConvexAndConcaveFacesAreCoveredByTheirTriangles)
{
    expectCovers(circle(5), "pentagon");
    expectCovers(circle(1000), "circle of 1000");
    expectCovers(star(7, 0.3), "star of 7");
    expectCovers(star(500, 0.9), "star of 500");
    expectCovers(comb(3), "comb of 3");
    expectCovers(comb(2000), "comb of 2000");
    expectCovers({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, "L");
    expectCovers({{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, "U");
    expectCovers(spiral(4000), "spiral");
    expectCovers(zigzag(3000), "zig-zag");
    // Clockwise, as a face seen from behind is written.
    std::vector<Point2> clockwise = comb(50);
    std::reverse(clockwise.begin(), clockwise.end());
    expectCovers(clockwise, "comb clockwise");
}

TEST(Polygon, AFaceOnAnyPlaneIsWoundAsItIs)
{
    // A concave face facing each way of each axis, and tilted: every triangle's
    // normal points the face's way.
    const std::vector<Point2> l = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    const double tilt = std::sqrt(0.5);
    const std::vector<std::pair<std::string, std::function<void(const Point2&, double*)>>> planes = {
        {"xy", [](const Point2& q, double* o) { o[0] = q.x, o[1] = q.y, o[2] = 5.0; }},
        {"yx", [](const Point2& q, double* o) { o[0] = q.y, o[1] = q.x, o[2] = -5.0; }},
        {"yz", [](const Point2& q, double* o) { o[0] = 1e6, o[1] = q.x, o[2] = q.y; }},
        {"zy", [](const Point2& q, double* o) { o[0] = 0.0, o[1] = q.y, o[2] = q.x; }},
        {"zx", [](const Point2& q, double* o) { o[0] = q.y, o[1] = 2.0, o[2] = q.x; }},
        {"xz", [](const Point2& q, double* o) { o[0] = q.x, o[1] = 2.0, o[2] = q.y; }},
        {"tilted", [=](const Point2& q, double* o) { o[0] = q.x, o[1] = tilt * q.y, o[2] = tilt * q.y; }},
    };
    for (const auto& plane : planes) {
        const std::vector<double> xyz = placed(l, plane.second);
        const auto at = [&](std::size_t i, int k) { return xyz[3 * i + k]; };
        double face[3] = {0, 0, 0};  // the Newell normal
        for (std::size_t i = 0; i < l.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                const std::size_t j = (i + 1) % l.size();
                const int a = (k + 1) % 3, b = (k + 2) % 3;
                face[k] += (at(i, a) - at(j, a)) * (at(i, b) + at(j, b));
            }
        std::vector<std::size_t> t;
        triangulatePolygon(xyz, t);
        expectTriangles(t, l.size(), plane.first);
        double area = 0.0;
        for (std::size_t k = 0; k < t.size(); k += 3) {
            double e1[3], e2[3];
            for (int c = 0; c < 3; ++c) {
                e1[c] = at(t[k + 1], c) - at(t[k], c);
                e2[c] = at(t[k + 2], c) - at(t[k], c);
            }
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            const double along = n[0] * face[0] + n[1] * face[1] + n[2] * face[2];
            EXPECT_GT(along, 0.0) << plane.first << ": triangle " << k / 3;
            area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
        EXPECT_NEAR(area, 2 * 3.0, 1e-6) << plane.first;
    }
}

TEST(Polygon, DegenerateAndTangledFacesStillGiveTheirTriangles)
{
    const std::vector<std::pair<std::string, std::vector<Point2>>> faces = {
        {"one point", std::vector<Point2>(7, Point2{1, 1})},
        {"a line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"there and back", {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0.5, 0}}},
        {"repeated corners", {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}}},
        {"a needle", {{0, 0}, {1, 0}, {1, 1}, {1, 3}, {1, 1}, {0, 1}}},
        // Two squares that touch at a corner, one face.
        {"touching itself", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
        {"a bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}}},
        // Cells near it lie beyond what a size_t counts.
        {"a corner far away", {{0, 0}, {2, 1}, {3, 1}, {1, 2.2e19}, {1, 2}, {0, 2}}},
    };
    for (const auto& f : faces) {
        std::vector<std::size_t> t;
        triangulatePolygon(onXY(f.second), t);
        expectTriangles(t, f.second.size(), f.first);
    }
    // Points at random: edges crossing everywhere.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Point2> tangle(5000);
    for (Point2& p : tangle)
        p = {unit(random), unit(random)};
    std::vector<std::size_t> t;
    triangulatePolygon(onXY(tangle), t);
    expectTriangles(t, tangle.size(), "tangle");
}

TEST(Polygon, TheLibrarysFacesOfManyCornersAreSplitHereAndQuadsAsBefore)
{
    const std::string text = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nvn 0 0 1\n"
                             "f 1//1 2//1 3//1 4//1 5//1 6//1\nf -6 -5 -4 -3\nf 1 2\n";
    const ObjArrays a = readObjWithLibrary(text, "L.obj");
    // The L's four triangles, the quad's two as the library splits it (across
    // 2-4, the shorter diagonal), and nothing for the face of two corners.
    ASSERT_EQ(a.corners.size(), 3u * (4 + 2));
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(a.corners[k].normal, 0) << k;
    const std::vector<ObjArrays::Corner> quad(a.corners.begin() + 12, a.corners.end());
    EXPECT_EQ(quad, (std::vector<ObjArrays::Corner>{{0, -1}, {1, -1}, {3, -1}, {1, -1}, {2, -1}, {3, -1}}));
}

TEST(Polygon, AFaceOfTwoHundredThousandCornersLoads)
{
    // A zig-zag band, every other corner reflex on each side; read by the
    // library, split here.
    const std::vector<Point2> p = zigzag(100000);
    const std::string path = "/tmp/coolwarm-polygon-" + std::to_string(getpid()) + ".obj";
    {
        std::ofstream out(path);
        for (const Point2& q : p)
            out << "v " << q.x << ' ' << q.y << " 0\n";
        out << 'f';
        for (std::size_t i = 1; i <= p.size(); ++i)
            out << ' ' << i;
        out << '\n';
    }
    ASSERT_EQ(p.size(), 200000u);
    const Mesh mesh = loadObjMesh(path, MeshOptions(), "--scene");
    std::remove(path.c_str());
    EXPECT_EQ(mesh.triangles.size(), p.size() - 2);
}
