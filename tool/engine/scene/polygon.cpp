#include "polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace cwtool {

namespace {

struct Flat {
    double u, v;
};

// Twice the signed area of a, b, c: above 0 when they turn left.
double turn(const Flat& a, const Flat& b, const Flat& c)
{
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

bool same(const Flat& a, const Flat& b) { return a.u == b.u && a.v == b.v; }

// The corners on the plane the polygon mostly faces (the largest component
// of its Newell normal), turned so that the polygon runs counter-clockwise.
std::vector<Flat> flatten(const std::vector<double>& xyz)
{
    const std::size_t n = xyz.size() / 3;
    // Relative to the first corner, so that a face far from the origin keeps
    // its precision.
    const auto at = [&](std::size_t i, int axis) { return xyz[3 * i + axis] - xyz[axis]; };
    double normal[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        for (int k = 0; k < 3; ++k) {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            normal[k] += (at(i, a) - at(j, a)) * (at(i, b) + at(j, b));
        }
    }
    int axis = 2;
    if (std::fabs(normal[0]) > std::fabs(normal[axis]) && std::fabs(normal[0]) >= std::fabs(normal[1]))
        axis = 0;
    else if (std::fabs(normal[1]) > std::fabs(normal[axis]))
        axis = 1;
    // Dropping axis k leaves axes k+1 and k+2, a right-handed pair seen from
    // +k; a polygon facing -k runs the other way round, so u is mirrored.
    const double mirror = normal[axis] < 0.0 ? -1.0 : 1.0;
    std::vector<Flat> flat(n);
    for (std::size_t i = 0; i < n; ++i)
        flat[i] = {mirror * at(i, (axis + 1) % 3), at(i, (axis + 2) % 3)};
    return flat;
}

// The corners that may stand in an ear's way, in cells of a grid over the
// polygon, so that an ear looks only at those near it.
class ReflexGrid {
public:
    ReflexGrid(const std::vector<Flat>& p, const std::vector<char>& reflex)
    {
        std::size_t count = 0;
        lo_ = {HUGE_VAL, HUGE_VAL};
        Flat hi{-HUGE_VAL, -HUGE_VAL};
        for (std::size_t i = 0; i < p.size(); ++i)
            if (reflex[i]) {
                lo_ = {std::min(lo_.u, p[i].u), std::min(lo_.v, p[i].v)};
                hi = {std::max(hi.u, p[i].u), std::max(hi.v, p[i].v)};
                ++count;
            }
        hi_ = hi;
        // About one corner a cell, the cells as wide as they are tall.
        const double width = hi.u - lo_.u, height = hi.v - lo_.v;
        const double across = height > 0.0 ? std::sqrt(count * width / height) : static_cast<double>(count);
        columns_ = static_cast<std::size_t>(std::clamp(across, 1.0, std::max<double>(count, 1.0)));
        rows_ = std::max<std::size_t>(1, std::min<std::size_t>(count, (count + columns_ - 1) / columns_));
        scaleU_ = width > 0.0 ? columns_ / width : 0.0;
        scaleV_ = height > 0.0 ? rows_ / height : 0.0;
        // Counted, then filled: one array for every cell.
        start_.assign(columns_ * rows_ + 1, 0);
        for (std::size_t i = 0; i < p.size(); ++i)
            if (reflex[i])
                ++start_[cellOf(p[i]) + 1];
        for (std::size_t c = 1; c < start_.size(); ++c)
            start_[c] += start_[c - 1];
        corners_.resize(count);
        all_.clear();
        for (std::size_t i = 0; i < p.size(); ++i)
            if (reflex[i])
                all_.push_back(i);
        allEnd_ = all_.size();
        end_.assign(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < p.size(); ++i)
            if (reflex[i])
                corners_[end_[cellOf(p[i])]++] = i;
    }

    // Calls f(corner) for the corners still `live` in the cells that the
    // triangle t touches (or, when its box holds more cells than there are
    // corners left, for every corner left), until f returns false; false
    // then. Those no longer live are dropped as they are met, so each costs
    // one look. `cells` counts the cells looked at.
    template <class Live, class F>
    bool forEachNear(const Flat* t, Live live, F f, std::uint64_t& cells)
    {
        const Flat lo{std::min({t[0].u, t[1].u, t[2].u}), std::min({t[0].v, t[1].v, t[2].v})};
        const Flat hi{std::max({t[0].u, t[1].u, t[2].u}), std::max({t[0].v, t[1].v, t[2].v})};
        if (lo.u > hi_.u || lo.v > hi_.v || hi.u < lo_.u || hi.v < lo_.v)
            return true;
        const std::size_t r0 = row(lo.v), r1 = row(hi.v);
        if ((column(hi.u) - column(lo.u) + 1) * (r1 - r0 + 1) > allEnd_)
            return visit(all_, 0, allEnd_, live, f);
        // Row by row, only the columns the triangle crosses in that row: a
        // long thin triangle looks at the cells along it, not at its box.
        for (std::size_t r = r0; r <= r1; ++r) {
            double from = lo.u, to = hi.u;
            if (rows_ > 1)
                spanInRow(t, std::max(lo.v, lo_.v + r / scaleV_), std::min(hi.v, lo_.v + (r + 1) / scaleV_), from, to);
            for (std::size_t c = column(from), last = column(to); c <= last; ++c) {
                const std::size_t cell = r * columns_ + c;
                ++cells;
                if (!visit(corners_, start_[cell], end_[cell], live, f))
                    return false;
            }
        }
        return true;
    }

private:
    // The u the triangle t covers between v0 and v1 (a convex shape: its
    // edges' parts between them bound it).
    static void spanInRow(const Flat* t, double v0, double v1, double& from, double& to)
    {
        from = HUGE_VAL;
        to = -HUGE_VAL;
        for (int e = 0; e < 3; ++e) {
            const Flat& p = t[e];
            const Flat& q = t[e == 2 ? 0 : e + 1];
            const double low = std::max(v0, std::min(p.v, q.v)), high = std::min(v1, std::max(p.v, q.v));
            if (low > high)
                continue;
            if (p.v == q.v) {
                from = std::min({from, p.u, q.u});
                to = std::max({to, p.u, q.u});
                continue;
            }
            for (const double v : {low, high}) {
                const double u = p.u + (q.u - p.u) * ((v - p.v) / (q.v - p.v));
                from = std::min(from, u);
                to = std::max(to, u);
            }
        }
        if (from > to)
            from = to = t[0].u;  // rounding left the row empty: one cell
    }

    // The live ones of list[from, to), those that are not swapped past the
    // end, which moves back.
    template <class Live, class F>
    static bool visit(std::vector<std::size_t>& list, std::size_t from, std::size_t& to, Live live, F f)
    {
        for (std::size_t k = from; k < to;) {
            if (!live(list[k])) {
                list[k] = list[--to];
                continue;
            }
            if (!f(list[k++]))
                return false;
        }
        return true;
    }

    std::size_t column(double u) const { return index(u - lo_.u, scaleU_, columns_); }
    std::size_t row(double v) const { return index(v - lo_.v, scaleV_, rows_); }
    std::size_t cellOf(const Flat& p) const { return row(p.v) * columns_ + column(p.u); }
    static std::size_t index(double offset, double scale, std::size_t cells)
    {
        const double at = offset * scale;
        if (!(at > 0.0))
            return 0;
        // Compared before the conversion: a far corner's cell may not fit a size_t.
        return at >= static_cast<double>(cells - 1) ? cells - 1 : static_cast<std::size_t>(at);
    }

    Flat lo_, hi_;  // the corners' box
    double scaleU_ = 0.0, scaleV_ = 0.0;
    std::size_t columns_ = 1, rows_ = 1;
    std::vector<std::size_t> start_, end_, corners_;  // a cell's corners: from its start to its end
    std::vector<std::size_t> all_;                   // every corner, up to allEnd_
    std::size_t allEnd_ = 0;
};

// Ear clipping over a ring of the corners left: each clip costs a look at the
// reflex corners near its neighbours, so a convex face takes linear time.
class EarClipper {
public:
    EarClipper(std::vector<Flat> p, std::vector<std::size_t>& out)
        : p_(std::move(p)), next_(p_.size()), prev_(p_.size()), reflex_(p_.size()), removed_(p_.size()),
          touched_(p_.size()), queued_(p_.size()), out_(out)
    {
        const std::size_t n = p_.size();
        for (std::size_t i = 0; i < n; ++i) {
            next_[i] = i + 1 == n ? 0 : i + 1;
            prev_[i] = i == 0 ? n - 1 : i - 1;
        }
        // Only a corner that turns back can stand in an ear's way: a chain of
        // edges that enters the ear's triangle across its open side must turn
        // inside to leave it the same way.
        for (std::size_t i = 0; i < n; ++i) {
            reflex_[i] = turn(p_[prev_[i]], p_[i], p_[next_[i]]) < 0.0;
            reflexLeft_ += reflex_[i];
        }
        grid_.reset(new ReflexGrid(p_, reflex_));
    }

    // Every ear is found once at the start; clipping one changes only whether
    // its two neighbours are ears, so only they are looked at again.
    void run()
    {
        std::size_t left = p_.size(), head = 0, first = 0;
        // Taken in turn round the polygon, so that the triangles stay small.
        std::vector<std::size_t> ears;
        const auto queue = [&](std::size_t k) {
            if (!queued_[k])
                ears.push_back(k);
            queued_[k] = true;
        };
        for (std::size_t i = 0; i < p_.size(); ++i)
            if (isEar(i))
                queue(i);
        // Past this much work the face is a hostile one: the rest goes
        // without looking for ears, so that no face takes more than linear
        // time.
        const std::uint64_t budget = 64 * static_cast<std::uint64_t>(left) + 4096;
        while (left > 3) {
            const bool searching = work_ <= budget;
            std::size_t b = head;
            const bool ear = searching && first < ears.size();
            if (ear) {
                b = ears[first++];
                queued_[b] = false;
                if (removed_[b])
                    continue;
                // A corner beside one just clipped waits for the next round,
                // so that a convex face is not fanned from one corner.
                if (touched_[b]) {
                    touched_[b] = false;
                    queue(b);
                    continue;
                }
                if (!isEar(b))
                    continue;
            }
            // With no ear left the edges cross, or all lie on a line: a corner
            // goes anyway, every other one round the polygon, so that no
            // corner gathers many triangles.
            const std::size_t a = prev_[b], c = next_[b];
            clip(b);
            --left;
            head = ear ? c : next_[c];
            if (searching)
                for (const std::size_t k : {a, c})
                    if (isEar(k))
                        queue(k);
        }
        emit(prev_[head], head, next_[head]);
    }

private:
    void emit(std::size_t a, std::size_t b, std::size_t c)
    {
        out_.push_back(a);
        out_.push_back(b);
        out_.push_back(c);
    }

    void clip(std::size_t b)
    {
        const std::size_t a = prev_[b], c = next_[b];
        emit(a, b, c);
        next_[a] = c;
        prev_[c] = a;
        removed_[b] = true;
        touched_[a] = touched_[c] = true;
        if (reflex_[b])
            unflag(b);
        // In a simple polygon a neighbour only ever turns convex.
        for (const std::size_t k : {a, c})
            if (reflex_[k] && turn(p_[prev_[k]], p_[k], p_[next_[k]]) >= 0.0)
                unflag(k);
    }

    void unflag(std::size_t k)
    {
        reflex_[k] = false;
        --reflexLeft_;
    }

    // A convex corner whose triangle a, b, c holds no reflex corner inside or
    // on its edges, but for those at its own corners' places (where a face
    // touches itself). A corner on a straight line is none: it goes with the
    // corners across from it, unless nothing else is left.
    bool isEar(std::size_t b)
    {
        ++work_;
        const std::size_t a = prev_[b], c = next_[b];
        const Flat &pa = p_[a], &pb = p_[b], &pc = p_[c];
        if (turn(pa, pb, pc) <= 0.0)
            return false;
        if (reflexLeft_ == 0)
            return true;
        const auto live = [&](std::size_t k) {
            ++work_;
            return reflex_[k] != 0;
        };
        const auto outside = [&](std::size_t k) {
            if (k == a || k == b || k == c)
                return true;
            const Flat& q = p_[k];
            if (same(q, pa) || same(q, pb) || same(q, pc))
                return true;
            return !(turn(pa, pb, q) >= 0.0 && turn(pb, pc, q) >= 0.0 && turn(pc, pa, q) >= 0.0);
        };
        const Flat triangle[3] = {pa, pb, pc};
        return grid_->forEachNear(triangle, live, outside, work_);
    }

    std::vector<Flat> p_;
    std::vector<std::size_t> next_, prev_;
    std::vector<char> reflex_, removed_, touched_, queued_;
    std::unique_ptr<ReflexGrid> grid_;
    std::uint64_t work_ = 0;
    std::size_t reflexLeft_ = 0;  // corners flagged reflex
    std::vector<std::size_t>& out_;
};

}  // namespace

void triangulatePolygon(const std::vector<double>& xyz, std::vector<std::size_t>& triangles)
{
    const std::size_t n = xyz.size() / 3;
    if (n < 3)
        return;
    triangles.reserve(triangles.size() + 3 * (n - 2));
    if (n == 3) {
        triangles.insert(triangles.end(), {0, 1, 2});
        return;
    }
    EarClipper(flatten(xyz), triangles).run();
}

}  // namespace cwtool
