// A face's loops as dense polygons in its parameter plane, and the even-odd
// test of a parameter point against them: the independent view of a read
// face's trimming that the IGES file tests compare the reader's face with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace face_loops {

using P2 = std::array<double, 2>;

// The face's loops as polygons in the parameter plane (pedges densely
// sampled).
inline std::vector<std::vector<P2>> loop_polygons(ks_face *f)
{
    std::vector<std::vector<P2>> loops;
    ks_boundary *b = f->ob;
    do {
        std::vector<P2> poly;
        ks_tedge *te = b->te0;
        do {
            double dom[2];
            EXPECT_EQ(ks_domain(te->pedge, dom), 0);
            for (int k = 0; k < 200; ++k) {
                P2 uv{};
                if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 200.0, te->pedge, uv.data()) >= 0)
                    poly.push_back(uv);
            }
            te = te->next;
        } while (te != b->te0);
        loops.push_back(poly);
        b = b->next;
    } while (b != f->ob);
    return loops;
}

// Even-odd rule over all loops; *margin is the distance to the nearest
// polygon side.
inline bool inside(const std::vector<std::vector<P2>> &loops, const P2 &q, double *margin)
{
    bool in = false;
    double m = 1e300;
    for (const auto &poly : loops) {
        for (size_t i = 0; i < poly.size(); ++i) {
            const P2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
            if ((a[1] > q[1]) != (b[1] > q[1]) && q[0] < a[0] + (q[1] - a[1]) / (b[1] - a[1]) * (b[0] - a[0]))
                in = !in;
            const double dx = b[0] - a[0], dy = b[1] - a[1];
            const double len2 = dx * dx + dy * dy;
            double s = len2 > 0.0 ? ((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / len2 : 0.0;
            s = std::clamp(s, 0.0, 1.0);
            m = std::min(m, std::hypot(q[0] - a[0] - s * dx, q[1] - a[1] - s * dy));
        }
    }
    *margin = m;
    return in;
}

} // namespace face_loops
