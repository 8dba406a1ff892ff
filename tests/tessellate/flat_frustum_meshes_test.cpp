// Very flat frustums built as a host builds them (kss_cone: a rational
// lateral face with a twinned seam, two planar discs), meshed alone by
// ks_tss_shell: radii close together (a lateral band a hundredth wide that
// stands almost upright) and far apart (a lateral face that is nearly an
// annulus) over heights from 1e-3 to 1e-1, at face tolerances from 1e-3
// to 0.05.  Each shell is sound (ks_check); its mesh must come with code 0,
// closed and proper, every sampled point of every polygon within ftol of
// the exact frustum (its distance in the half-plane (rho, z) to the
// trapezoid of its section), and enclose the exact volume
// pi h (r0^2 + r0 r1 + r1^2) / 3 less at most ftol times its area (the
// mesh is inscribed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"

#include "../boolean/boolean_placements.h"
#include "../boolean/host_solids.h"
#include "shell_mesh_checks.h"
#include "tss_holders.h"

namespace {

using boolplace::M34;
using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

constexpr double kPi = 3.14159265358979323846;

double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::min(1.0, std::max(0.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The unsigned distance of the world point P to the boundary of the
// frustum kss_cone(r0, r1, h, H) (H a rigid motion): in its local frame,
// the distance in (rho, z) to the section's bottom, side and top.
double frustum_distance(const M34 &H, double r0, double r1, double h, const double *P)
{
    double q[3] = {0, 0, 0};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            q[j] += H[4 * i + j] * (P[i] - H[4 * i + 3]);
    const double rho = std::hypot(q[0], q[1]), z = q[2];
    return std::min(segment_distance(rho, z, 0, 0, r0, 0),
                    std::min(segment_distance(rho, z, r0, 0, r1, h), segment_distance(rho, z, 0, h, r1, h)));
}

// The farthest of the points sampled on the mesh's polygons (each fanned
// from its first vertex: the vertices, the edges' and fan triangles'
// midpoints, the triangles' centroids and the points half way from the
// centroid to each corner) from the frustum.
double farthest_point(KS_TSS_MESH *m, const M34 &H, double r0, double r1, double h)
{
    double worst = 0.0;
    const auto at = [&](const double *A, const double *B, const double *C, double a, double b) {
        const double c = 1.0 - a - b;
        const double X[3] = {a * A[0] + b * B[0] + c * C[0], a * A[1] + b * B[1] + c * C[1],
                             a * A[2] + b * B[2] + c * C[2]};
        worst = std::max(worst, frustum_distance(H, r0, r1, h, X));
    };
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ks_tss_edge *e = p->edge;
        const double *O = e->vert[0]->xyz;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            at(A, B, O, 1, 0);
            at(A, B, O, 0.5, 0.5);
            if (k == 0 || k == p->num_edge - 1)
                continue;
            at(A, B, O, 1.0 / 3, 1.0 / 3);
            at(A, B, O, 2.0 / 3, 1.0 / 6);
            at(A, B, O, 1.0 / 6, 2.0 / 3);
            at(A, B, O, 1.0 / 6, 1.0 / 6);
            at(A, B, O, 0, 0.5);
            at(A, B, O, 0.5, 0);
        }
    }
    return worst;
}

struct Flat {
    double r0, r1, h, ftol;
    // Where the mesh is still refused: the cause (printed when met, not
    // failed); a mesh that comes is held like any other.
    const char *refused = nullptr;
};

// Radii near (10 -> 10.01, 10 -> 9.99, 1 -> 1.001) and far apart (10 -> 2,
// 2 -> 10, 1 -> 5, 10 -> 1, 1 -> 0.5), over heights 1e-3 .. 1e-1 and
// tolerances 1e-3 .. 0.05.  The band a hundredth wide is cut by the face
// driver into as many rows across as there are chords along (each cell it
// halves is halved both ways): a row of cells a few hundred thousandths
// wide runs along each circle.  The finest tolerances are taken on the
// smaller radii, whose meshes stay small.
const Flat kNear[] = {
    {10, 10.01, 1e-3, 0.05},
    {10, 10.01, 1e-3, 0.02},
    {10, 10.01, 1e-2, 0.03},
    {10, 10.01, 0.1, 0.02},
    {10, 9.99, 1e-3, 0.02},
    {1, 1.001, 1e-3, 1e-3},
    {1, 1.001, 1e-2, 5e-3},
    // The band cut into many rows along its circles: a cell of the row
    // along a circle is not halved for its border's bulge (the new vertex
    // in the next row's side turned that row's triangles against the
    // slope); as placed above and turned.
    {1, 1.001, 1e-2, 5e-3},
    // The same cause on wider radii and a taller band (as built).
    {2, 2.01, 1e-2, 8e-3},
    {10, 10.01, 0.1, 0.05},
    // Disc border vertices that the band's edge along the circle takes
    // inside its chord, where the triangles from them to the thin row
    // beside it turned over with the vertices on the circle (one or two
    // in one edge, the row's vertex at another angle round the circle):
    // they go onto the band's chord (prepared, then prepared and turned).
    {1, 1.001, 1e-2, 8e-3},
    {2, 2.01, 1e-2, 2e-3},
};
const Flat kFar[] = {
    {10, 2, 1e-3, 1e-2}, {2, 10, 1e-3, 0.05}, {1, 5, 1e-2, 1e-2}, {10, 1, 0.1, 1e-2}, {1, 0.5, 1e-3, 1e-3},
};

void expect_meshes(const Flat &c, const M34 &H, bool prepared, const std::string &what)
{
    OwnedShell sh{kss_cone(c.r0, c.r1, c.h, H.data())};
    ASSERT_NE(sh.s, nullptr) << what;
    // As built the discs' circles are not split into monotone pieces (the
    // check refuses that; the mesher prepares stand-ins); prepared, the
    // shell is sound.
    if (prepared) {
        ASSERT_EQ(kss_prepare(sh.s), 0) << what;
        ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(sh.s)), 0) << what << ": the frustum is not sound";
    }
    OwnedSetup su;
    ks_tss_setup_subd_crit_ftol(su.s, c.ftol);
    Mesh m;
    const int code = ks_tss_shell(sh.s, su.s, &m.m);
    if (code != 0 && c.refused) {
        std::printf("[ refused  ] %s: %s\n", what.c_str(), c.refused);
        return;
    }
    ASSERT_EQ(code, 0) << what;
    ASSERT_NE(m.m, nullptr) << what;
    tsstest::expect_closed_and_proper(m.m, what);
    // rounding of the frame's and the circles' points: far below ftol
    EXPECT_LE(farthest_point(m.m, H, c.r0, c.r1, c.h), c.ftol * (1 + 1e-6)) << what;
    double area = 0, volume = 0;
    tsstest::area_and_volume(m.m, &area, &volume);
    const double exact = kPi * c.h * (c.r0 * c.r0 + c.r0 * c.r1 + c.r1 * c.r1) / 3;
    EXPECT_LE(volume, exact * (1 + 1e-9)) << what;
    EXPECT_GE(volume, exact - c.ftol * area) << what;
}

// Each case in one form, by turns: as placed or turned and shifted, as
// built or prepared.
template <size_t N> void run_table(const Flat (&table)[N])
{
    const M34 moved = boolplace::compose(boolplace::shift(0.3, -2, 1.5), boolplace::turn(1, 2, 3, 0.7));
    for (size_t k = 0; k < N; ++k) {
        const Flat &c = table[k];
        const bool placed = k % 2 == 1, prepared = (k / 2) % 2 == 1;
        const std::string what = "r " + std::to_string(c.r0) + " -> " + std::to_string(c.r1) + ", h " +
                                 std::to_string(c.h) + ", ftol " + std::to_string(c.ftol) +
                                 (placed ? ", turned" : "") + (prepared ? ", prepared" : ", as built");
        expect_meshes(c, placed ? moved : boolplace::identity(), prepared, what);
    }
}

// The lateral face a band far narrower than its chords are long: the
// shell stitch fills its borders in with the discs' vertices (its polygons
// next to each circle are thin triangles whose third vertex lies a few
// hundred thousandths inside).
TEST(FlatFrustumMeshes, RadiiCloseTogether)
{
    run_table(kNear);
}

// The lateral face nearly an annulus, almost square to the axis.
TEST(FlatFrustumMeshes, RadiiFarApart)
{
    run_table(kFar);
}

} // namespace
