// Solids whose planar faces are trimmed by edges not prepared for the ray
// solves of the parameter plane (mono 0: a whole circle, or a whole closed
// B-spline profile, as one spline that most iso lines cross twice), built as
// a host builds them: a cylinder, a cone, a solid of revolution and a
// B-spline prism.  The mesher prepares stand-ins for such edges itself and
// gives the caller's edges back as they came.  Each solid is meshed by
// ks_tss_shell at ftol 1e-3 and held closed (every edge twinned both ways),
// of proper polygons, every vertex within ftol of the exact solid (the
// implicit equations of the cylinder and the cone, the revolved and the
// extruded profiles by an evaluator of the test's own, the discs' planes
// inside their rims), its enclosed volume within ftol times its area of the
// exact one; the mesh is the one the same solid gives after kss_prepare,
// and the shell's p-curves, flags and check answer are as before.  Each
// cap alone through ks_tss_face, and the other shell paths, likewise; a
// loop the mesher turns round (a wrong loop type) turns the caller's own
// p-curve.  Last, every allocation of ks_tss_face on an unprepared disc is
// refused in turn: -1, no mesh, nothing left allocated, the face as it
// came.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "curve/editing/curve_merge.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/shell/tss_shell.h"
#include "tessellate/tss_mesh.h"
#include "tessellate/tss_mesh_polygon_check_internal.h"

// The solids as a host builds them (each test uses a few of the builders).
#include "../boolean/host_solids.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;
using tsstest::OwnedSetup;
using tsstest::OwnedShell;

const double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr double kFtol = 1e-3;

// ---------------------------------------------------------------- profiles

// The point at t of the clamped B-spline of degree p over the full knot
// vector U with 2-D control points P (x, y pairs), by de Boor's algorithm.
void de_boor(int p, const std::vector<double> &U, const std::vector<double> &P, double t, double out[2])
{
    const int n = static_cast<int>(P.size()) / 2;
    int k = p;
    while (k < n - 1 && !(t < U[static_cast<size_t>(k) + 1]))
        ++k;
    double d[8][2];
    for (int j = 0; j <= p; ++j)
        for (int c = 0; c < 2; ++c)
            d[j][c] = P[2 * static_cast<size_t>(j + k - p) + c];
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const double a = U[static_cast<size_t>(j + k - p)], b = U[static_cast<size_t>(j + 1 + k - r)];
            const double al = (t - a) / (b - a);
            for (int c = 0; c < 2; ++c)
                d[j][c] = (1.0 - al) * d[j - 1][c] + al * d[j][c];
        }
    out[0] = d[p][0];
    out[1] = d[p][1];
}

// A clamped cubic in a plane with its derivative's control points.
struct Cubic {
    std::vector<double> U, P, dU, dP;
    Cubic(std::vector<double> knots, std::vector<double> pts) : U(std::move(knots)), P(std::move(pts))
    {
        const size_t n = P.size() / 2;
        for (size_t i = 0; i + 1 < n; ++i)
            for (int c = 0; c < 2; ++c)
                dP.push_back(3.0 * (P[2 * (i + 1) + c] - P[2 * i + c]) / (U[i + 4] - U[i + 1]));
        dU.assign(U.begin() + 1, U.end() - 1);
    }
    void at(double t, double out[2]) const { de_boor(3, U, P, t, out); }
    void slope(double t, double out[2]) const { de_boor(2, dU, dP, t, out); }
    // The distance from (a, b) to the curve: the nearest of dense samples,
    // then a golden-section search on the intervals beside it.
    double distance(double a, double b) const
    {
        constexpr int kSamples = 200;
        const auto d2 = [&](double t) {
            double q[2];
            at(t, q);
            return (q[0] - a) * (q[0] - a) + (q[1] - b) * (q[1] - b);
        };
        int best = 0;
        double bd = d2(0.0);
        for (int i = 1; i <= kSamples; ++i) {
            const double d = d2(static_cast<double>(i) / kSamples);
            if (d < bd) {
                bd = d;
                best = i;
            }
        }
        double lo = std::fmax(0.0, (best - 1.0) / kSamples), hi = std::fmin(1.0, (best + 1.0) / kSamples);
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = d2(x1), f2 = d2(x2);
        for (int it = 0; it < 60; ++it) {
            if (f1 < f2) {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - g * (hi - lo);
                f1 = d2(x1);
            } else {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + g * (hi - lo);
                f2 = d2(x2);
            }
        }
        return std::sqrt(std::fmin(bd, std::fmin(f1, f2)));
    }
    // The integral of f(t) over [0, 1], 8-point Gauss-Legendre on every
    // span (exact for the polynomials used here).
    double integral(const std::function<double(double)> &f) const
    {
        static const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
        static const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};
        double s = 0.0;
        for (size_t i = 3; i + 4 < U.size(); ++i) {
            const double a = U[i], b = U[i + 1];
            if (!(b > a))
                continue;
            const double m = 0.5 * (a + b), h = 0.5 * (b - a);
            for (int k = 0; k < 4; ++k)
                s += h * w[k] * (f(m - h * x[k]) + f(m + h * x[k]));
        }
        return s;
    }
};

// The distance from (rho, z) to the closed disc of radius r in the plane z0.
double disc_distance(double rho, double z, double z0, double r)
{
    return std::hypot(z - z0, std::fmax(0.0, rho - r));
}

// The distance from (a, b) to the segment A B.
double segment_distance(double a, double b, const double A[2], const double B[2])
{
    const double dx = B[0] - A[0], dy = B[1] - A[1];
    double s = ((a - A[0]) * dx + (b - A[1]) * dy) / (dx * dx + dy * dy);
    s = std::fmin(1.0, std::fmax(0.0, s));
    return std::hypot(a - A[0] - s * dx, b - A[1] - s * dy);
}

// The profile of the solid of revolution: radii r at heights h times the
// Greville points of its knots (so z = h t exactly).
const double kRevRadii[6] = {0.5, 0.62, 0.38, 0.45, 0.57, 0.48};
const double kRevHeight = 1.1;
Cubic rev_profile()
{
    std::vector<double> pts;
    for (int j = 0; j < 6; ++j) {
        pts.push_back(kRevRadii[j]);
        pts.push_back(kRevHeight * kss_grev[j]);
    }
    return Cubic({0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}, pts);
}

// The prism's closed profile (first point = last, counter-clockwise) over
// the full knot vector of kss_prof_knots.
const double kPrismXY[14] = {0, 0, 1, -0.2, 1.3, 0.5, 0.9, 1.2, 0.2, 1.1, -0.3, 0.4, 0, 0};
const double kPrismHeight = 0.8;
Cubic prism_profile()
{
    return Cubic({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}, std::vector<double>(kPrismXY, kPrismXY + 14));
}

// The distance from P to the boundary of a solid bounded by a lateral
// surface and two planar caps at z = 0 and z = h: the nearest of the three
// (each a closed piece).
struct Solid {
    const char *name;
    std::function<ks_shell *()> build;
    std::function<double(const double *)> distance;
    double volume;
};

std::vector<Solid> solids()
{
    std::vector<Solid> out;
    {
        const double r = 0.5, h = 1.0;
        out.push_back({"cylinder", [=] { return kss_cyl(r, h, kIdentity); },
                       [=](const double *P) {
                           const double rho = std::hypot(P[0], P[1]);
                           const double lat = std::hypot(rho - r, std::fmax(0.0, std::fmax(-P[2], P[2] - h)));
                           return std::fmin(lat, std::fmin(disc_distance(rho, P[2], 0, r),
                                                           disc_distance(rho, P[2], h, r)));
                       },
                       M_PI * r * r * h});
    }
    {
        const double r0 = 0.5, r1 = 0.3, h = 0.9;
        out.push_back({"cone", [=] { return kss_cone(r0, r1, h, kIdentity); },
                       [=](const double *P) {
                           const double rho = std::hypot(P[0], P[1]);
                           const double A[2] = {r0, 0}, B[2] = {r1, h};
                           return std::fmin(segment_distance(rho, P[2], A, B),
                                            std::fmin(disc_distance(rho, P[2], 0, r0),
                                                      disc_distance(rho, P[2], h, r1)));
                       },
                       M_PI * h * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0});
    }
    {
        const Cubic prof = rev_profile();
        const double h = kRevHeight;
        const double vol = h * prof.integral([&](double t) {
            double q[2];
            prof.at(t, q);
            return M_PI * q[0] * q[0];
        });
        out.push_back({"solid of revolution", [] { return kss_rev(kRevRadii, kRevHeight, kIdentity); },
                       [=](const double *P) {
                           const double rho = std::hypot(P[0], P[1]);
                           const double caps = std::fmin(disc_distance(rho, P[2], 0, kRevRadii[0]),
                                                         disc_distance(rho, P[2], h, kRevRadii[5]));
                           return caps == 0.0 ? 0.0 : std::fmin(caps, prof.distance(rho, P[2]));
                       },
                       vol});
    }
    {
        const Cubic prof = prism_profile();
        const double h = kPrismHeight;
        // Green's theorem: the area is the integral of x y'.
        const double area = prof.integral([&](double t) {
            double q[2], d[2];
            prof.at(t, q);
            prof.slope(t, d);
            return q[0] * d[1];
        });
        // A point of a cap lies inside the profile (the ray to +x crosses the
        // profile's dense polyline an odd number of times) or is measured to
        // the profile.
        std::vector<double> ring;
        for (int i = 0; i <= 2000; ++i) {
            double q[2];
            prof.at(i / 2000.0, q);
            ring.push_back(q[0]);
            ring.push_back(q[1]);
        }
        const auto cap = [=](const double *P, double z0) {
            bool inside = false;
            for (size_t i = 0; i + 3 < ring.size(); i += 2) {
                const double ax = ring[i], ay = ring[i + 1], bx = ring[i + 2], by = ring[i + 3];
                if ((ay > P[1]) != (by > P[1]) && P[0] < ax + (P[1] - ay) * (bx - ax) / (by - ay))
                    inside = !inside;
            }
            const double off = inside ? 0.0 : prof.distance(P[0], P[1]);
            return std::hypot(P[2] - z0, off);
        };
        out.push_back({"B-spline prism", [] { return kss_bprism(7, kPrismXY, kPrismHeight, kIdentity); },
                       [=](const double *P) {
                           const double lat =
                               std::hypot(prof.distance(P[0], P[1]), std::fmax(0.0, std::fmax(-P[2], P[2] - h)));
                           // A cap is no nearer than the distance to its plane.
                           double best = lat;
                           for (double z0 : {0.0, h})
                               if (std::fabs(P[2] - z0) < best)
                                   best = std::fmin(best, cap(P, z0));
                           return best;
                       },
                       area * h});
    }
    return out;
}

// ------------------------------------------------------------------ meshes

// Volume enclosed by the mesh (each polygon a fan from its first vertex)
// and its area.
void volume_and_area(const KS_TSS_MESH *m, double *vol, double *area)
{
    *vol = *area = 0.0;
    const ks_tss_poly *p = m->poly;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        const ks_tss_edge *e = p->edge;
        const double *a = e->vert[0]->xyz;
        e = e->pnext;
        for (int k = 1; k + 1 < p->num_edge; ++k, e = e->pnext) {
            const double *b = e->vert[0]->xyz, *c = e->vert[1]->xyz;
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            *vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                     a[2] * (b[0] * c[1] - b[1] * c[0])) /
                    6.0;
            *area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        }
    }
}

// Edges without twin, and twins that do not run back between the same two
// vertices.
int open_or_mismatched(const KS_TSS_MESH *m)
{
    int bad = 0;
    const ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next)
        if (!e->twin || e->twin->twin != e || e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
            ++bad;
    return bad;
}

double farthest_vertex(const KS_TSS_MESH *m, const Solid &s)
{
    double worst = 0.0;
    const ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next)
        worst = std::fmax(worst, s.distance(v->xyz));
    return worst;
}

std::vector<ks_face *> faces_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != s->face0);
    return out;
}

std::vector<ks_tedge *> tedges_of(ks_face *f)
{
    std::vector<ks_tedge *> out;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            out.push_back(te);
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != f->ob);
    return out;
}

// What a caller's trimming edges hold: each p-curve (the record, its spline
// count and a copy of it), the flag, and the check answer of the shell.
class EdgeRecord {
  public:
    explicit EdgeRecord(ks_shell *s) : shell_(s), check_(ks_check(reinterpret_cast<ks_ob *>(s)))
    {
        for (ks_face *f : faces_of(s))
            for (ks_tedge *te : tedges_of(f))
                held_.push_back({te, te->pedge, te->pedge->nbs, te->mono, ks_copy(reinterpret_cast<ks_ob *>(te->pedge))});
    }
    ~EdgeRecord()
    {
        for (Held &h : held_)
            ks_delete(&h.copy);
    }
    EdgeRecord(const EdgeRecord &) = delete;
    EdgeRecord &operator=(const EdgeRecord &) = delete;
    int unprepared() const
    {
        int n = 0;
        for (const Held &h : held_)
            n += h.mono == 0;
        return n;
    }
    // Empty when every edge is as recorded.
    std::string changes() const
    {
        std::string why;
        for (size_t i = 0; i < held_.size(); ++i) {
            const Held &h = held_[i];
            const std::string at = " (edge " + std::to_string(i) + ")";
            if (h.te->pedge != h.pedge)
                why += "another p-curve" + at;
            else if (h.te->pedge->nbs != h.nbs)
                why += "splines " + std::to_string(h.nbs) + " -> " + std::to_string(h.te->pedge->nbs) + at;
            else if (ks_compare(reinterpret_cast<ks_ob *>(h.te->pedge), h.copy) != 0)
                why += "p-curve changed" + at;
            if (h.te->mono != h.mono)
                why += "mono changed" + at;
        }
        if (ks_check(reinterpret_cast<ks_ob *>(shell_)) != check_)
            why += "check answer changed";
        return why;
    }

  private:
    struct Held {
        ks_tedge *te;
        ks_curve *pedge;
        int nbs, mono;
        ks_ob *copy;
    };
    ks_shell *shell_;
    int check_;
    std::vector<Held> held_;
};

struct Outcome {
    int code = -100;
    int polys = 0, edges = 0, verts = 0;
    double vol = 0.0, area = 0.0;
};

Outcome summary(int code, const KS_TSS_MESH *m)
{
    Outcome o;
    o.code = code;
    if (m) {
        o.polys = m->num_poly;
        o.edges = m->num_edge;
        o.verts = m->num_vert;
        volume_and_area(m, &o.vol, &o.area);
    }
    return o;
}

// ------------------------------------------------------------------ tests

// Each solid as built (disc edges unprepared) through ks_tss_shell: closed,
// proper, on the solid, of its volume, the mesh of the prepared solid, the
// shell as it came.
TEST(ShellUnpreparedEdges, ShellMeshesAsPrepared)
{
    for (const Solid &s : solids()) {
        OwnedShell raw{s.build()}, prepared{s.build()};
        ASSERT_NE(raw.s, nullptr) << s.name;
        ASSERT_NE(prepared.s, nullptr) << s.name;
        ASSERT_EQ(kss_prepare(prepared.s), 0) << s.name;
        const EdgeRecord before(raw.s);
        ASSERT_EQ(before.unprepared(), 2) << s.name << ": both cap edges built unprepared";

        OwnedSetup su;
        ks_tss_setup_subd_crit_ftol(su.s, kFtol);
        Mesh m;
        const int code = ks_tss_shell(raw.s, su.s, &m.m);
        ASSERT_EQ(code, 0) << s.name;
        ASSERT_NE(m.m, nullptr) << s.name;
        EXPECT_EQ(ks_tss_mesh_check_polygons(m.m), 0) << s.name;
        EXPECT_EQ(open_or_mismatched(m.m), 0) << s.name;
        EXPECT_LE(farthest_vertex(m.m, s), kFtol) << s.name;
        const Outcome got = summary(code, m.m);
        EXPECT_GT(got.vol, 0.0) << s.name;
        EXPECT_LE(std::fabs(got.vol - s.volume), kFtol * got.area) << s.name << ": " << got.vol << " vs " << s.volume;
        EXPECT_EQ(before.changes(), "") << s.name;

        OwnedSetup su2;
        ks_tss_setup_subd_crit_ftol(su2.s, kFtol);
        Mesh pm;
        const int pcode = ks_tss_shell(prepared.s, su2.s, &pm.m);
        const Outcome want = summary(pcode, pm.m);
        ASSERT_EQ(want.code, 0) << s.name;
        EXPECT_EQ(got.polys, want.polys) << s.name;
        EXPECT_EQ(got.edges, want.edges) << s.name;
        EXPECT_EQ(got.verts, want.verts) << s.name;
        EXPECT_NEAR(got.vol, want.vol, 1e-12) << s.name;
    }
}

// Each cap alone through ks_tss_face: proper polygons on the solid, the
// mesh of the prepared cap, the cap's edge as it came.
TEST(ShellUnpreparedEdges, FacesMeshAlone)
{
    for (const Solid &s : solids()) {
        OwnedShell raw{s.build()}, prepared{s.build()};
        ASSERT_EQ(kss_prepare(prepared.s), 0) << s.name;
        const EdgeRecord before(raw.s);
        const std::vector<ks_face *> fr = faces_of(raw.s), fp = faces_of(prepared.s);
        ASSERT_EQ(fr.size(), fp.size());
        int meshed = 0;
        for (size_t i = 0; i < fr.size(); ++i) {
            // The lateral faces were built prepared: they are meshed above.
            if (fr[i]->ob->te0->mono != 0)
                continue;
            ++meshed;
            const std::string what = std::string(s.name) + " face " + std::to_string(i);
            OwnedSetup a, b;
            ks_tss_setup_subd_crit_ftol(a.s, kFtol);
            ks_tss_setup_subd_crit_ftol(b.s, kFtol);
            Mesh mr, mp;
            const int rcode = ks_tss_face(reinterpret_cast<ks_ob *>(fr[i]), a.s, &mr.m);
            const int pcode = ks_tss_face(reinterpret_cast<ks_ob *>(fp[i]), b.s, &mp.m);
            const Outcome got = summary(rcode, mr.m), want = summary(pcode, mp.m);
            ASSERT_EQ(got.code, 0) << what;
            ASSERT_EQ(want.code, 0) << what;
            EXPECT_EQ(ks_tss_mesh_check_polygons(mr.m), 0) << what;
            EXPECT_LE(farthest_vertex(mr.m, s), kFtol) << what;
            EXPECT_EQ(got.polys, want.polys) << what;
            EXPECT_EQ(got.verts, want.verts) << what;
            EXPECT_NEAR(got.area, want.area, 1e-12) << what;
        }
        EXPECT_EQ(meshed, 2) << s.name;
        EXPECT_EQ(before.changes(), "") << s.name;
    }
}

// The shell paths that mesh each face with a setup of its own and align
// the meshes: the unprepared cylinder meshes as the prepared one does.
// (Their union keeps each face's own vertex records along the shared
// edges, twinned across, so the stitched mesh's polygon check is not
// theirs.)
TEST(ShellUnpreparedEdges, OtherShellPathsMeshAsPrepared)
{
    const Solid s = solids()[0];
    OwnedShell raw{s.build()}, prepared{s.build()};
    ASSERT_EQ(kss_prepare(prepared.s), 0);
    const EdgeRecord before(raw.s);
    for (int path = 0; path < 2; ++path) {
        const char *what = path == 0 ? "ks_tss_sh_num_ply" : "ks_tss_sh_std_fit";
        Outcome out[2];
        for (int k = 0; k < 2; ++k) {
            ks_shell *sh = k == 0 ? raw.s : prepared.s;
            OwnedSetup su;
            Mesh m;
            const int code = path == 0 ? ks_tss_sh_num_ply(sh, su.s, 400, 0, &m.m)
                                       : ks_tss_sh_std_fit(sh, su.s, 0.2, 1e-3, 0.1, 0, &m.m);
            out[k] = summary(code, m.m);
            ASSERT_EQ(code, 0) << what << (k ? " prepared" : " as built");
            EXPECT_LE(farthest_vertex(m.m, s), 1e-9) << what;
        }
        EXPECT_EQ(out[0].polys, out[1].polys) << what;
        EXPECT_EQ(out[0].verts, out[1].verts) << what;
        EXPECT_NEAR(out[0].vol, out[1].vol, 1e-12) << what;
    }
    EXPECT_EQ(before.changes(), "");
}

// A loop of the wrong type is reversed in place by ks_tss_face (its
// documented normalisation).  A disc's loop turned round by hand and
// labelled inner is turned back: with the edge unprepared the reversal made
// on the stand-in reaches the caller's own p-curve too, which afterwards is
// the curve it was before the hand's turn, and the face meshes as the
// prepared one treated alike does.
TEST(ShellUnpreparedEdges, ReversedLoopTurnsTheCallersCurve)
{
    OwnedShell raw{kss_cyl(0.5, 1.0, kIdentity)}, prepared{kss_cyl(0.5, 1.0, kIdentity)};
    ASSERT_EQ(kss_prepare(prepared.s), 0);
    ks_face *disc = faces_of(raw.s)[2], *pdisc = faces_of(prepared.s)[2];
    ks_tedge *te = disc->ob->te0;
    ks_curve *own = te->pedge;
    ks_ob *as_built = ks_copy(reinterpret_cast<ks_ob *>(own));
    ASSERT_NE(as_built, nullptr);
    const int revedge = te->revedge;
    for (ks_face *f : {disc, pdisc}) {
        ks_crv_rev_dir(f->ob->te0->pedge);
        f->ob->te0->revedge = 1 - f->ob->te0->revedge;
        f->ob->btype = 1;
    }
    OwnedSetup a, b;
    Mesh mr, mp;
    const int rcode = ks_tss_face(reinterpret_cast<ks_ob *>(disc), a.s, &mr.m);
    const int pcode = ks_tss_face(reinterpret_cast<ks_ob *>(pdisc), b.s, &mp.m);
    const Outcome got = summary(rcode, mr.m), want = summary(pcode, mp.m);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(want.code, 0);
    EXPECT_EQ(got.polys, want.polys);
    EXPECT_NEAR(got.area, want.area, 1e-12);
    EXPECT_EQ(disc->ob->btype, 0);
    EXPECT_EQ(te->pedge, own);
    EXPECT_EQ(te->mono, 0);
    EXPECT_EQ(te->pedge->nbs, 1);
    EXPECT_EQ(te->revedge, revedge);
    EXPECT_EQ(ks_compare(reinterpret_cast<ks_ob *>(own), as_built), 0);
    ks_delete(&as_built);
}

// Every allocation of ks_tss_face on an unprepared disc refused in turn:
// -1, no mesh, nothing left allocated, the disc's edge as it came.
TEST(ShellUnpreparedEdges, RefusedAllocationsLeaveTheFaceAsItCame)
{
    OwnedShell raw{kss_cyl(0.5, 1.0, kIdentity)};
    ks_face *disc = faces_of(raw.s)[2];
    const EdgeRecord before(raw.s);
    // Boxes the records work out once and keep are had before the sweep.
    ks_box(reinterpret_cast<ks_ob *>(disc));
    ks_box(reinterpret_cast<ks_ob *>(disc->ob));
    for (long k = 0;; ++k) {
        int code = 0;
        bool refused = false;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_tss_setup *setup = ks_tss_fetch_setup();
            KS_TSS_MESH *m = nullptr;
            if (setup) {
                ks_tss_setup_subd_crit_ftol(setup, kFtol);
                code = ks_tss_face(reinterpret_cast<ks_ob *>(disc), setup, &m);
            }
            refused = mem.refusals() != 0;
            if (refused && setup) {
                EXPECT_EQ(code, -1) << k;
                EXPECT_EQ(m, nullptr) << k;
            } else if (!refused) {
                EXPECT_EQ(code, 0);
            }
            ks_tss_return_mesh(&m);
            ks_tss_return_setup(&setup);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
        EXPECT_EQ(before.changes(), "") << k;
        if (!refused || ::testing::Test::HasFailure()) {
            // The preparation itself takes some of them (the copy, its
            // divided splines and its box) before the mesher's own.
            EXPECT_GT(k, 20);
            break;
        }
    }
}

} // namespace
