// A unit cube mapped by an affine map, its six faces on bicubics of 8 x 8
// spans (11 x 11 control points, non-rational) bulged out along their
// normals, its edges twinned along the twelve straight borders: free-form
// faces for the boolean's tests and benchmarks.
#ifndef KS_TESTS_BOOLEAN_BULGED_CUBE_H
#define KS_TESTS_BOOLEAN_BULGED_CUBE_H

#include <cmath>
#include <vector>

#include "curve/conics/lines_circles.h"
#include "object/model/array_layouts.h"
#include "object/topology/topology_records.h"
#include "topology/records/topology_builders.h"

namespace host {

// The bicubic of 8 x 8 spans over [0, 1]^2 on the face with corner O and
// sides e1 (along s) and e2 (along t), bulged by bulge sin(pi s) sin(pi t)
// along the unit normal e1 x e2: non-rational, 11 x 11 control points.
inline ks_surface *bulged_patch(const double O[3], const double e1[3], const double e2[3], double bulge)
{
    double knots[13] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    for (int i = 1; i <= 7; ++i)
        knots[2 + i] = i / 8.0;
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    std::vector<double> pts;
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i) {
            const double a = i / 10.0, b = j / 10.0;
            const double h = bulge * std::sin(M_PI * a) * std::sin(M_PI * b) / l;
            for (int k = 0; k < 3; ++k)
                pts.push_back(O[k] + a * e1[k] + b * e2[k] + h * n[k]);
        }
    int st = 0;
    return ks_srf_array(3, 8, knots, 3, 8, knots, 0, 0, pts.data(), 3, 0, &st);
}

// The unit cube mapped by the affine H (positive determinant), its six
// faces on bulged bicubics with outward normals, edges twinned along its
// twelve straight borders.  With swapped parameters every surface runs the
// other way round (its normal pointing in) and the face presents it
// reversed.
inline ks_shell *bulged_cube(const double H[12], double bulge, bool swapped = false)
{
    // Corner numbers are the bits x + 2y + 4z; each face lists the corners
    // at (s, t) = (0, 0), (1, 0), (0, 1), (1, 1).
    static const int corners[6][4] = {{0, 2, 1, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                      {2, 6, 3, 7}, {0, 4, 2, 6}, {1, 3, 5, 7}};
    static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto point = [&](int c, double *P) {
        const double x = c & 1, y = (c >> 1) & 1, z = (c >> 2) & 1;
        for (int k = 0; k < 3; ++k)
            P[k] = H[4 * k] * x + H[4 * k + 1] * y + H[4 * k + 2] * z + H[4 * k + 3];
    };
    ks_tedge *held[8][8] = {};
    ks_face *first = nullptr;
    for (const auto &fc : corners) {
        double O[3], P1[3], P2[3], e1[3], e2[3];
        point(fc[0], O);
        point(fc[1], P1);
        point(fc[2], P2);
        for (int k = 0; k < 3; ++k) {
            e1[k] = P1[k] - O[k];
            e2[k] = P2[k] - O[k];
        }
        const int loop[4] = {fc[0], fc[1], fc[3], fc[2]};
        ks_tedge *te0 = nullptr;
        for (int i = 0; i < 4; ++i) {
            const int A = loop[i], B = loop[(i + 1) % 4];
            const double a[2] = {uv[i][swapped ? 1 : 0], uv[i][swapped ? 0 : 1]};
            const double b[2] = {uv[(i + 1) % 4][swapped ? 1 : 0], uv[(i + 1) % 4][swapped ? 0 : 1]};
            ks_tedge *te;
            if (!held[B][A]) {
                double PA[3], PB[3];
                point(A, PA);
                point(B, PB);
                te = ks_bld_te(te0, nullptr, nullptr, ks_crv_line_t2pt(0, 1, PA, PB, 3), 0.0, 0, -1, 1,
                               ks_crv_line_t2pt(0, 1, a, b, 2), 0.0, nullptr);
                held[A][B] = te;
            } else {
                te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, ks_crv_line_t2pt(-1, 0, a, b, 2), 0.0,
                               held[B][A]);
            }
            if (!te0)
                te0 = te;
        }
        ks_surface *srf = swapped ? bulged_patch(O, e2, e1, -bulge) : bulged_patch(O, e1, e2, bulge);
        ks_face *f = ks_bld_face(first, nullptr, nullptr, srf, swapped ? 1 : 0, 0,
                                 ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0));
        if (!first)
            first = f;
    }
    return ks_bld_sh(nullptr, nullptr, nullptr, 1, first);
}

// The unit cube at (at, at, at), bulged by bulge (0: flat faces).
inline ks_shell *bulged_cube_at(double at, double bulge = 0.05)
{
    const double H[12] = {1, 0, 0, at, 0, 1, 0, at, 0, 0, 1, at};
    return bulged_cube(H, bulge);
}

} // namespace host

#endif
