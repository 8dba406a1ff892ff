// Tessellating round solids: planar discs trimmed by one circle, the
// closed cylinder, and the union of two spheres.  Every mesh answered as a
// success must lie within the face tolerance of its faces (vertices and
// triangle centroids against the exact shapes), cover them (exact areas)
// and, for a shell, be closed and bound the solid's volume.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "round_solids.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/shell/tss_shell_stitch.h"
#include "tessellate/tss_mesh.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

struct OwnedFace {
    ks_face *f;
    ~OwnedFace() { topotest::free_hand_face(f); }
};

// What a mesh says about itself: vertices, triangle centroids, area (each
// polygon fanned from its first vertex), volume bounded (divergence of
// (x, y, z) / 3 over the fanned triangles), edges without twin and link
// faults.
struct MeshFacts {
    std::vector<std::vector<double>> points; // vertices, then centroids
    std::vector<std::vector<double>> mids;   // edge midpoints
    double area = 0.0, volume = 0.0;
    int open = 0, polys = 0;
    std::string fault;
};

MeshFacts facts_of(KS_TSS_MESH *m)
{
    MeshFacts f;
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        f.points.push_back({v->xyz[0], v->xyz[1], v->xyz[2]});
    ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        ++f.polys;
        ks_tss_edge *e = p->edge;
        const double *O = e->vert[0]->xyz;
        std::vector<double> c(3, 0.0);
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext) {
            for (int d = 0; d < 3; ++d)
                c[d] += e->vert[0]->xyz[d] / p->num_edge;
            if (e->pnext->vert[0] != e->vert[1])
                f.fault += "open polygon; ";
            const double *S = e->vert[0]->xyz, *T = e->vert[1]->xyz;
            f.mids.push_back({0.5 * (S[0] + T[0]), 0.5 * (S[1] + T[1]), 0.5 * (S[2] + T[2])});
            if (!e->twin)
                ++f.open;
            else if (e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
                f.fault += "twin; ";
            if (k == 0 || k == p->num_edge - 1)
                continue;
            const double *A = e->vert[0]->xyz, *B = e->vert[1]->xyz;
            const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]}, b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
            const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            f.area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            f.volume += (O[0] * n[0] + O[1] * n[1] + O[2] * n[2]) / 6.0;
        }
        f.points.push_back(c);
    }
    return f;
}

// The largest distance of a mesh point (vertex or centroid) to a shape.
template <class Dist> double farthest(const std::vector<std::vector<double>> &points, Dist dist)
{
    double worst = 0.0;
    for (const auto &P : points)
        worst = std::fmax(worst, dist(P.data()));
    return worst;
}

template <class Dist> double farthest(const MeshFacts &f, Dist dist) { return farthest(f.points, dist); }

OwnedSetup triangles_within(double ftol)
{
    OwnedSetup s;
    ks_tss_setup_output_type(s.s, 0);
    ks_tss_setup_subd_crit_ftol(s.s, ftol);
    return s;
}

const double kTolerances[] = {0.3, 0.01, 0.001};

// A planar disc of radius r: inside the circle, on the plane, and of the
// area of the inscribed polygon of chord height at most ftol.
void expect_disc(const MeshFacts &f, double cx, double cy, double z, double r, double ftol, const std::string &what)
{
    EXPECT_EQ(f.fault, "") << what;
    EXPECT_GT(f.polys, 0) << what;
    const double worst = farthest(f, [&](const double *P) {
        return std::fmax(std::fabs(P[2] - z), std::hypot(P[0] - cx, P[1] - cy) - r);
    });
    EXPECT_LE(worst, 1e-9) << what;
    const double exact = M_PI * r * r;
    EXPECT_LE(f.area, exact + 1e-9) << what;
    EXPECT_GE(f.area, exact - 2.0 * M_PI * r * ftol) << what;
}

} // namespace

TEST(RoundSolidTessellation, DiscBoundedByItsOwnCircle)
{
    for (bool raw : {false, true})
        for (double ftol : kTolerances) {
            const std::string what = std::string(raw ? "whole circle " : "prepared ") + std::to_string(ftol);
            OwnedFace face{roundtest::disc_face(0.5, -0.25, 1.5, raw)};
            OwnedSetup s = triangles_within(ftol);
            Mesh m;
            // Whole circles are not prepared for the line crossings: they
            // must end, and right or reported.
            const int code = ks_tss_face(face.f, s.s, &m.m);
            if (raw && code != 0)
                continue;
            ASSERT_EQ(code, 0) << what;
            expect_disc(facts_of(m.m), 0.5, -0.25, 0.0, 1.5, ftol, what);
        }
}

TEST(RoundSolidTessellation, CylinderFacesOneByOne)
{
    const double cx = 0.25, cy = -0.5, r = 1.0, z0 = -0.5, z1 = 1.5;
    for (bool raw : {false, true})
        for (double ftol : kTolerances) {
            OwnedShell sh{roundtest::cylinder_shell(cx, cy, r, z0, z1, raw)};
            const std::vector<ks_face *> faces = roundtest::faces_of(sh.s);
            ASSERT_EQ(faces.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                const std::string what =
                    std::string(raw ? "whole circle " : "prepared ") + std::to_string(ftol) + " face " + std::to_string(i);
                OwnedSetup s = triangles_within(ftol);
                Mesh m;
                const int code = ks_tss_face(faces[i], s.s, &m.m);
                if (raw && code != 0)
                    continue;
                ASSERT_EQ(code, 0) << what;
                const MeshFacts f = facts_of(m.m);
                if (i == 0) {
                    // The lateral face: on the wall, and of its area less the
                    // chord height's loss.
                    EXPECT_EQ(f.fault, "") << what;
                    const double worst = farthest(f, [&](const double *P) {
                        return std::fmax(std::fabs(std::hypot(P[0] - cx, P[1] - cy) - r),
                                         std::fmax(z0 - P[2], P[2] - z1));
                    });
                    EXPECT_LE(worst, ftol) << what;
                    const double exact = 2.0 * M_PI * r * (z1 - z0);
                    EXPECT_LE(f.area, exact + 1e-9) << what;
                    EXPECT_GE(f.area, exact * (1.0 - ftol / r)) << what;
                } else {
                    expect_disc(f, cx, cy, i == 1 ? z0 : z1, r, ftol, what);
                }
            }
        }
}

TEST(RoundSolidTessellation, ClosedCylinderIsClosedAndOnItsSurface)
{
    const double cx = 0.25, cy = -0.5, r = 1.0, z0 = -0.5, z1 = 1.5;
    for (bool raw : {false, true})
        for (double ftol : kTolerances) {
            const std::string what = std::string(raw ? "whole circle " : "prepared ") + std::to_string(ftol);
            OwnedShell sh{roundtest::cylinder_shell(cx, cy, r, z0, z1, raw)};
            OwnedSetup s = triangles_within(ftol);
            Mesh m;
            const int code = ks_tss_shell(sh.s, s.s, &m.m);
            if (raw && code != 0) {
                EXPECT_EQ(m.m, nullptr) << what;
                continue;
            }
            ASSERT_EQ(code, 0) << what;
            ASSERT_NE(m.m, nullptr);
            const MeshFacts f = facts_of(m.m);
            EXPECT_EQ(f.fault, "") << what;
            EXPECT_EQ(f.open, 0) << what;
            const double worst =
                farthest(f, [&](const double *P) { return roundtest::cylinder_distance(P, cx, cy, r, z0, z1); });
            EXPECT_LE(worst, ftol) << what;
            // Inscribed: the area and volume fall short of the exact ones by
            // no more than the chord height allows.
            const double area = 2.0 * M_PI * r * r + 2.0 * M_PI * r * (z1 - z0);
            const double volume = M_PI * r * r * (z1 - z0);
            EXPECT_LE(f.area, area + 1e-9) << what;
            EXPECT_GE(f.area, area * (1.0 - 2.0 * ftol / r)) << what;
            EXPECT_LE(f.volume, volume + 1e-9) << what;
            EXPECT_GE(f.volume, volume * (1.0 - 2.0 * ftol / r)) << what;
        }
}

TEST(RoundSolidTessellation, ClosedSeamWalkEndsAtItsLastVertex)
{
    // The closed cylinder's bottom circle is a closed seam: its walk starts
    // and ends at the vertex where the circle closes, K = (cx + r, cy, z0).
    // The lateral face's last border vertex before K is moved onto the
    // circle, eps short of K.  Beyond a side's last vertex the next border
    // edge of the same trimming edge is the seam's first again: a walk that
    // went on there found the moved vertex near the other side's next one,
    // K, and merged the two, so that the edge between them ran from a
    // vertex to itself.  The mesh must stay closed, every edge between two
    // vertices.
    const double cx = 0.25, cy = -0.5, r = 1.0, z0 = -0.5, z1 = 1.5;
    for (double eps : {1e-3, 1e-2}) {
        OwnedShell sh{roundtest::cylinder_shell(cx, cy, r, z0, z1)};
        const std::vector<ks_face *> faces = roundtest::faces_of(sh.s);
        ASSERT_EQ(faces.size(), 3u);
        OwnedSetup s = triangles_within(0.01);
        std::vector<KS_TSS_MESH *> ms;
        for (ks_face *face : faces) {
            KS_TSS_MESH *m = nullptr;
            EXPECT_EQ(ks_tss_face(reinterpret_cast<ks_ob *>(face), s.s, &m), 0);
            ms.push_back(m);
        }
        ASSERT_NE(ms[0], nullptr);
        // faces[0] is the lateral face: its bottom vertex nearest K from
        // below the angle 2 pi.
        ks_tss_vert *last = nullptr;
        double best = 1.0;
        ks_tss_vert *v = ms[0]->vert;
        for (int i = 0; i < ms[0]->num_vert; ++i, v = v->next) {
            const double angle = std::atan2(v->xyz[1] - cy, v->xyz[0] - cx);
            if (v->xyz[2] == z0 && angle < 0.0 && -angle < best) {
                best = -angle;
                last = v;
            }
        }
        ASSERT_NE(last, nullptr);
        ASSERT_GT(best, 10.0 * eps); // eps is below a tenth of its edge
        last->xyz[0] = cx + r * std::cos(eps);
        last->xyz[1] = cy - r * std::sin(eps);
        Mesh m;
        m.m = ks_tss_shell_stitch(sh.s, s.s, ms.data(), static_cast<int>(ms.size()));
        ASSERT_NE(m.m, nullptr) << eps;
        const MeshFacts f = facts_of(m.m);
        EXPECT_EQ(f.fault, "") << eps;
        EXPECT_EQ(f.open, 0) << eps;
        int self_edges = 0;
        ks_tss_edge *e = m.m->edge;
        for (int i = 0; i < m.m->num_edge; ++i, e = e->next)
            self_edges += e->vert[0] == e->vert[1];
        EXPECT_EQ(self_edges, 0) << eps;
        EXPECT_EQ(2 * m.m->num_vert - m.m->num_edge + 2 * m.m->num_poly, 4) << eps;
        EXPECT_LE(farthest(f, [&](const double *P) { return roundtest::cylinder_distance(P, cx, cy, r, z0, z1); }),
                  0.01)
            << eps;
    }
}

TEST(RoundSolidTessellation, UnionOfTwoSpheresFollowsBothSpheres)
{
    // Unit spheres about c1 and c2: the union's surface is each sphere's
    // part outside the other, meeting in one circle.
    // Both sphere constructions: the four-patch one and the two-face one.
    double c1[3] = {0, 0, 0}, c2[3] = {1, 0.3, 0.2};
    for (int two_face = 0; two_face < 2; ++two_face) {
        SCOPED_TRACE(two_face ? "two-face spheres" : "spheres with poles");
        OwnedShell A{two_face ? ks_sh_sph(c1, 1.0) : ks_sh_sph_wop(c1, 1.0, 1e-6, nullptr)};
        OwnedShell B{two_face ? ks_sh_sph(c2, 1.0) : ks_sh_sph_wop(c2, 1.0, 1e-6, nullptr)};
        ASSERT_NE(A.s, nullptr);
        ASSERT_NE(B.s, nullptr);
        int err = 0;
        OwnedShell U{ks_sh_union(A.s, B.s, 1e-6, &err)};
        ASSERT_EQ(err, 0);
        ASSERT_NE(U.s, nullptr);
        const double D = std::sqrt(1.0 + 0.09 + 0.04), a = 0.5 * D, rho = std::sqrt(1.0 - a * a);
        const double n[3] = {c2[0] / D, c2[1] / D, c2[2] / D};
        // Distance to the part of the sphere about c (axis n towards the other
        // centre) that lies outside the other sphere: to the sphere where the
        // nearest point is outside, else to the circle.
        auto part = [&](const double *P, const double *c, double sign) {
            const double d[3] = {P[0] - c[0], P[1] - c[1], P[2] - c[2]};
            const double x = sign * (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
            const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double radial = std::sqrt(std::fmax(0.0, l * l - x * x));
            if (l > 0.0 && x / l <= a)
                return std::fabs(l - 1.0);
            return std::hypot(x - a, radial - rho);
        };
        auto dist = [&](const double *P) { return std::fmin(part(P, c1, 1.0), part(P, c2, -1.0)); };
        const double area = 8.0 * M_PI - 4.0 * M_PI * (1.0 - a);
        const double volume = 8.0 * M_PI / 3.0 - M_PI * (4.0 + D) * (2.0 - D) * (2.0 - D) / 12.0;
        for (double ftol : {1e-2, 1e-3}) {
            OwnedSetup s = triangles_within(ftol);
            Mesh m;
            ASSERT_EQ(ks_tss_shell(U.s, s.s, &m.m), 0) << ftol;
            const MeshFacts f = facts_of(m.m);
            EXPECT_EQ(f.fault, "") << ftol;
            EXPECT_EQ(f.open, 0) << ftol;
            EXPECT_LE(farthest(f, dist), ftol) << ftol;
            EXPECT_NEAR(f.area, area, ftol == 1e-3 ? 0.005 * area : 0.03 * area) << ftol;
            EXPECT_NEAR(std::fabs(f.volume), volume, ftol == 1e-3 ? 0.005 * volume : 0.03 * volume) << ftol;
        }
    }
}

TEST(RoundSolidTessellation, TwoFaceSphereAndItsStitchedEndRecords)
{
    // The unit sphere of two faces: the mesh within the face tolerance of
    // the sphere, closed, of nearly the sphere's area and volume; every end
    // record of a border edge names where its vertex lies, on the face's
    // surface by its (u, v) and on the edge's curve by its t (edges inside
    // a face keep iso labels in s and t).
    double c[3] = {0.5, -0.25, 1.0};
    OwnedShell S{ks_sh_sph(c, 1.0)};
    ASSERT_NE(S.s, nullptr);
    auto dist = [&](const double *P) { return std::fabs(std::hypot(P[0] - c[0], P[1] - c[1], P[2] - c[2]) - 1.0); };
    for (double ftol : {1e-2, 1e-3}) {
        OwnedSetup s = triangles_within(ftol);
        Mesh m;
        ASSERT_EQ(ks_tss_shell(S.s, s.s, &m.m), 0) << ftol;
        const MeshFacts f = facts_of(m.m);
        EXPECT_EQ(f.fault, "") << ftol;
        EXPECT_EQ(f.open, 0) << ftol;
        EXPECT_LE(farthest(f, dist), ftol) << ftol;
        // The chords too: an edge's middle sags the most along it.
        EXPECT_LE(farthest(f.mids, dist), ftol) << ftol;
        EXPECT_LE(f.area, 4.0 * M_PI + 1e-9) << ftol;
        EXPECT_GE(f.area, 4.0 * M_PI * (1.0 - 2.0 * ftol)) << ftol;
        EXPECT_GE(std::fabs(f.volume), 4.0 / 3.0 * M_PI * (1.0 - 3.0 * ftol)) << ftol;
        int ends = 0;
        double worst_uv = 0.0, worst_t = 0.0;
        ks_tss_edge *e = m.m->edge;
        for (int i = 0; i < m.m->num_edge; ++i, e = e->next)
            for (int k = 0; k < 2; ++k) {
                ks_ob *o = e->end[k].obj;
                if (!e->on_bnd || !o || ks_id_object(o) != KS_TEDGE_ID)
                    continue;
                auto *te = reinterpret_cast<ks_tedge *>(o);
                const double *X = e->vert[k]->xyz;
                double P[3], C[3];
                ASSERT_GE(ks_eval2_0(e->end[k].u, e->end[k].v, reinterpret_cast<ks_ob *>(te->owner->owner->srf), P),
                          0);
                worst_uv = std::fmax(worst_uv, std::hypot(P[0] - X[0], P[1] - X[1], P[2] - X[2]));
                if (ks_curve *c3 = ks_edge_of_te(te)) {
                    ASSERT_GE(ks_eval1_0(e->end[k].t, reinterpret_cast<ks_ob *>(c3), C), 0);
                    worst_t = std::fmax(worst_t, std::hypot(C[0] - X[0], C[1] - X[1], C[2] - X[2]));
                }
                ++ends;
            }
        EXPECT_GT(ends, 0) << ftol;
        // Within the p-curves' tolerance (0.002 / sqrt 2) of both sides.
        EXPECT_LE(worst_uv, 3e-3) << ftol;
        EXPECT_LE(worst_t, 3e-3) << ftol;
    }
}
