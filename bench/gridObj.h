// A generated OBJ of 1,002,528 triangles for the benchmarks: a 708x708 grid of
// quads over a gentle wave, with a normal at every vertex.
#ifndef COOLWARM_BENCH_GRID_OBJ_H
#define COOLWARM_BENCH_GRID_OBJ_H

#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

const int kGridSide = 708;  // quads a side: 2 * 708 * 708 = 1,002,528 triangles

inline void writeGridObj(const std::string& path)
{
    const int side = kGridSide;
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (int j = 0; j <= side; ++j)
        for (int i = 0; i <= side; ++i) {
            const double x = -1.0 + 2.0 * i / side, z = -1.0 + 2.0 * j / side;
            const double y = 0.1 * std::sin(7.0 * x) * std::cos(5.0 * z);
            std::fprintf(f, "v %.6f %.6f %.6f\n", x, y, z);
            std::fprintf(f, "vn %.6f %.6f %.6f\n", -0.7 * std::cos(7.0 * x) * std::cos(5.0 * z), 1.0,
                         0.5 * std::sin(7.0 * x) * std::sin(5.0 * z));
        }
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int a = j * (side + 1) + i + 1, b = a + 1, c = a + side + 2, d = a + side + 1;
            std::fprintf(f, "f %d//%d %d//%d %d//%d %d//%d\n", a, a, b, b, c, c, d, d);
        }
    std::fclose(f);
}

}  // namespace bench

#endif
