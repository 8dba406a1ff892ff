// Shells of bilinear quadrilateral faces for the round-preparation tests.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "topology_fixtures.h"

namespace rndtest {

using P3 = std::array<double, 3>;

// One face: its corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1); its
// normal is Su x Sv.
struct Quad {
    P3 c[4];
};

// A shell of the quads in the order given, each face a bilinear surface
// over [0, 1]^2 with one counter-clockwise loop of four straight edges.
// Edges with the same two corners (in either order) become twins: the
// first built holds the 3-D line (revedge 0, pedge over [0, 1]), the other
// runs it backwards over [-1, 0] (revedge 1).  flipnorm is set on every
// face when asked.
struct QuadShell {
    ks_shell *shell = nullptr;
    std::vector<ks_face *> faces;
    explicit QuadShell(const std::vector<Quad> &quads, int flipnorm = 0)
    {
        static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        auto key = [](const P3 &p) {
            return std::array<long, 3>{std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000)};
        };
        std::map<std::pair<std::array<long, 3>, std::array<long, 3>>, ks_tedge *> held;
        ks_face *first = nullptr;
        for (const Quad &q : quads) {
            std::vector<double> pts;
            for (const P3 &p : q.c)
                pts.insert(pts.end(), p.begin(), p.end());
            const P3 loop[4] = {q.c[0], q.c[1], q.c[3], q.c[2]};
            ks_tedge *te0 = nullptr;
            for (int i = 0; i < 4; ++i) {
                const P3 &A = loop[i], &B = loop[(i + 1) % 4];
                const std::vector<double> a = {uv[i][0], uv[i][1]}, b = {uv[(i + 1) % 4][0], uv[(i + 1) % 4][1]};
                auto it = held.find({key(B), key(A)});
                ks_tedge *te;
                if (it == held.end()) {
                    te = ks_bld_te(te0, nullptr, nullptr,
                                   topotest::line({A[0], A[1], A[2]}, {B[0], B[1], B[2]}), 0.0, 0, -1, 1,
                                   topotest::line(a, b), 0.0, nullptr);
                    held[{key(A), key(B)}] = te;
                } else {
                    te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, topotest::line(a, b, -1.0, 0.0),
                                   0.0, it->second);
                }
                if (!te0)
                    te0 = te;
            }
            ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
            ks_face *f = ks_bld_face(first, nullptr, nullptr, srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts),
                                     flipnorm, 0, bnd);
            if (!first)
                first = f;
            faces.push_back(f);
        }
        shell = ks_bld_sh(nullptr, nullptr, nullptr, 1, first);
    }
    ~QuadShell()
    {
        ks_ob *s = shell;
        if (s)
            ks_delete(&s);
    }
    QuadShell(const QuadShell &) = delete;
    QuadShell &operator=(const QuadShell &) = delete;
};

// The faces of the box [x0, x1] x [0, 1] x [0, 1] with outward normals, one
// unit square each for x in [x0, x0 + 1]: bottom, top, front (y = 0), back
// (y = 1) at x0, and the end caps at x = x0 (left) and x = x0 + 1 (right).
inline Quad bottom(double x0) { return {{P3{x0, 0, 0}, P3{x0, 1, 0}, P3{x0 + 1, 0, 0}, P3{x0 + 1, 1, 0}}}; }
inline Quad top(double x0) { return {{P3{x0, 0, 1}, P3{x0 + 1, 0, 1}, P3{x0, 1, 1}, P3{x0 + 1, 1, 1}}}; }
inline Quad front(double x0) { return {{P3{x0, 0, 0}, P3{x0 + 1, 0, 0}, P3{x0, 0, 1}, P3{x0 + 1, 0, 1}}}; }
inline Quad back(double x0) { return {{P3{x0, 1, 0}, P3{x0, 1, 1}, P3{x0 + 1, 1, 0}, P3{x0 + 1, 1, 1}}}; }
inline Quad left_cap(double x) { return {{P3{x, 0, 0}, P3{x, 0, 1}, P3{x, 1, 0}, P3{x, 1, 1}}}; }
inline Quad right_cap(double x) { return {{P3{x, 0, 0}, P3{x, 1, 0}, P3{x, 0, 1}, P3{x, 1, 1}}}; }

} // namespace rndtest
