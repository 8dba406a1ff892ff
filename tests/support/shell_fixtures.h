// Closed polyhedral shells of any size and shape, for the shell query
// tests: boxes and convex polyhedra given by corners and faces.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace shelltest {

using Vec = std::array<double, 3>;

inline Vec sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec cross(const Vec &a, const Vec &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec unit(const Vec &a)
{
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

// A closed shell (outer flag as given) of planar faces, one per convex
// polygon of corner indices listed counter-clockwise seen from outside.
// Each face lies on a bilinear plane O + u e1 + v e2 (e1 x e2 the outward
// normal) over the polygon's uv box, with one counter-clockwise loop of
// straight trimming edges.  Of the two faces along an edge the first built
// holds the 3-D line (revedge 0, pedge over [0, 1]); the other runs it
// backwards over [-1, 0] (revedge 1, no curve) as its twin.
struct Polyhedron {
    ks_shell *shell = nullptr;
    std::vector<ks_face *> faces;
    Polyhedron(const std::vector<Vec> &V, const std::vector<std::vector<int>> &polys, int outer = 1)
    {
        std::map<std::pair<int, int>, ks_tedge *> held;
        ks_face *first = nullptr;
        for (const std::vector<int> &poly : polys) {
            const Vec O = V[static_cast<size_t>(poly[0])];
            const Vec e1 = unit(sub(V[static_cast<size_t>(poly[1])], O));
            const Vec N = unit(cross(sub(V[static_cast<size_t>(poly[1])], O), sub(V[static_cast<size_t>(poly[2])], O)));
            const Vec e2 = cross(N, e1);
            std::vector<std::vector<double>> uv;
            double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
            for (int c : poly) {
                const Vec d = sub(V[static_cast<size_t>(c)], O);
                const double u = dot(d, e1), v = dot(d, e2);
                uv.push_back({u, v});
                u0 = std::fmin(u0, u);
                u1 = std::fmax(u1, u);
                v0 = std::fmin(v0, v);
                v1 = std::fmax(v1, v);
            }
            std::vector<double> pts;
            for (double v : {v0, v1})
                for (double u : {u0, u1})
                    for (int i = 0; i < 3; ++i)
                        pts.push_back(O[static_cast<size_t>(i)] + u * e1[static_cast<size_t>(i)] + v * e2[static_cast<size_t>(i)]);
            ks_tedge *te0 = nullptr;
            const size_t n = poly.size();
            for (size_t i = 0; i < n; ++i) {
                const int A = poly[i], B = poly[(i + 1) % n];
                const Vec &a = V[static_cast<size_t>(A)], &b = V[static_cast<size_t>(B)];
                auto it = held.find({B, A});
                ks_tedge *te;
                if (it == held.end()) {
                    te = ks_bld_te(te0, nullptr, nullptr, topotest::line({a[0], a[1], a[2]}, {b[0], b[1], b[2]}), 0.0,
                                   0, -1, 1, topotest::line(uv[i], uv[(i + 1) % n]), 0.0, nullptr);
                    held[{A, B}] = te;
                } else {
                    te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1,
                                   topotest::line(uv[i], uv[(i + 1) % n], -1.0, 0.0), 0.0, it->second);
                }
                if (!te0)
                    te0 = te;
            }
            ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
            ks_face *f = ks_bld_face(first, nullptr, nullptr,
                                     srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1}, pts), 0, 0, bnd);
            if (!first)
                first = f;
            faces.push_back(f);
        }
        shell = ks_bld_sh(nullptr, nullptr, nullptr, outer, first);
    }
    ~Polyhedron()
    {
        ks_ob *s = shell;
        if (s)
            ks_delete(&s);
    }
    Polyhedron(const Polyhedron &) = delete;
    Polyhedron &operator=(const Polyhedron &) = delete;
};

// The corners of the box lo .. hi, numbered by the bits x + 2y + 4z, and
// its six faces counter-clockwise from outside.
inline std::vector<Vec> box_corners(const Vec &lo, const Vec &hi)
{
    std::vector<Vec> V;
    for (int c = 0; c < 8; ++c)
        V.push_back({(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]});
    return V;
}
inline std::vector<std::vector<int>> box_faces()
{
    return {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
}

struct Box : Polyhedron {
    Box(const Vec &lo, const Vec &hi, int outer = 1) : Polyhedron(box_corners(lo, hi), box_faces(), outer) {}
};

// The tetrahedron with corners O, O + s x, O + s y, O + s z.
struct Tetrahedron : Polyhedron {
    explicit Tetrahedron(double s = 1.0, const Vec &O = {0, 0, 0})
        : Polyhedron({O, {O[0] + s, O[1], O[2]}, {O[0], O[1] + s, O[2]}, {O[0], O[1], O[2] + s}},
                     {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}})
    {
    }
};

// Every face of the shell flipped: flipnorm set and outer flag -1.
inline void flip_all(ks_shell *s, const std::vector<ks_face *> &faces)
{
    for (ks_face *f : faces)
        f->flipnorm = 1 - f->flipnorm;
    s->outer = -s->outer;
}

} // namespace shelltest
