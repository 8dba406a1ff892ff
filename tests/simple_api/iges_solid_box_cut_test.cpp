// An imported solid cut by a box: the half cylinder x^2 + y^2 <= 4, y >= 0,
// 0 <= z <= 3 written as a writer of trimmed surfaces writes a solid --
// four 144 faces in a 402 group, each bounded by a 142 with both its
// parameter-space curves and its model-space curves (lines, and arcs (100)
// placed by matrices (124)), everything turned by 0.5 rad about z and moved
// by (10.1, 20.2, 30.3) with ten significant digits.  The arcs' ends, which
// the reader computes through the matrices, and the lines' ends, typed,
// meet a rounding apart, so joining the faces trues up every vertex where a
// curved edge ends.  The joined solid must be closed with every edge on its
// faces, and ks_sh_diff with boxes must answer the exact volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "topology_fixtures.h"
#include "boolean/records/orientation_edits.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"
#include "query/integrals/face_integrals.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/joins.h"
#include "topology/records/topology_queries.h"

namespace {

using P3 = std::array<double, 3>;

constexpr double kRadius = 2.0, kHeight = 3.0;

// The placement, as the file types it: cos and sin of 0.5 to ten digits.
constexpr double kCos = 0.8775825619, kSin = 0.4794255386;
constexpr double kMove[3] = {10.1, 20.2, 30.3};

P3 place(const P3 &p)
{
    return {kCos * p[0] - kSin * p[1] + kMove[0], kSin * p[0] + kCos * p[1] + kMove[1], p[2] + kMove[2]};
}

// Back to the solid's own frame (the typed rotation is orthogonal to 1e-10).
P3 unplace(const P3 &P)
{
    const double x = P[0] - kMove[0], y = P[1] - kMove[1];
    return {kCos * x + kSin * y, -kSin * x + kCos * y, P[2] - kMove[2]};
}

std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

std::string nums(const std::vector<double> &v)
{
    std::string s;
    for (double x : v)
        s += (s.empty() ? "" : ",") + num(x);
    return s;
}

IgesEntry sub(int trans = 0, int use = 0)
{
    IgesEntry e;
    e.sub = 1;
    e.trans = trans;
    e.use = use;
    return e;
}

// The file's entities, built the way the solid's writer lays them out.
struct HalfCylinderFile {
    IgesFileBuilder b;

    // The matrix from an arc's own frame to the model: the placement, after
    // a half turn about x when flip (so that the arc, counter-clockwise in
    // its frame, runs clockwise about z).
    int matrix(bool flip)
    {
        const double f = flip ? -1.0 : 1.0;
        return b.entity(124, "124," + nums({kCos, -kSin * f, 0, kMove[0], kSin, kCos * f, 0, kMove[1], 0, 0, f,
                                            kMove[2]}) + ";",
                        sub());
    }
    int line(const P3 &p, const P3 &q)
    {
        const P3 A = place(p), B = place(q);
        return b.entity(110, "110," + nums({A[0], A[1], A[2], B[0], B[1], B[2]}) + ";", sub());
    }
    // The half circle of radius 2 about the axis at height zt of its frame,
    // from (x0, 0) to (-x0, 0).
    int arc(double zt, double x0, bool flip)
    {
        const int m = matrix(flip);
        return b.entity(100, "100," + nums({zt, 0, 0, x0, 0, -x0, 0}) + ";", sub(m));
    }
    int composite(const std::vector<int> &parts)
    {
        std::string s = "102," + std::to_string(parts.size());
        for (int p : parts)
            s += "," + std::to_string(p);
        return b.entity(102, s + ";", sub());
    }
    int uv_line(double u0, double v0, double u1, double v1)
    {
        return b.entity(110, "110," + nums({u0, v0, 0, u1, v1, 0}) + ";", sub());
    }
    // A half ellipse in the parameter plane: the rational quadratic over the
    // five control points (weights 1, 1/sqrt 2, 1, 1/sqrt 2, 1).
    int uv_half_ellipse(const std::vector<std::array<double, 2>> &cp)
    {
        const double w = std::sqrt(0.5);
        std::vector<double> v = {4, 2, 1, 0, 0, 0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1, w, 1, w, 1};
        for (const auto &q : cp)
            v.insert(v.end(), {q[0], q[1], 0});
        v.insert(v.end(), {0, 1, 0, 0, 1});
        return b.entity(126, "126," + nums(v) + ";", sub());
    }
    // The plane patch S(u, v) = X(u, v), bilinear over [0, 1]^2.
    template <class F> int bilinear(F X)
    {
        std::vector<double> v = {1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1};
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const P3 P = place(X(i, j));
                v.insert(v.end(), P.begin(), P.end());
            }
        v.insert(v.end(), {0, 1, 0, 1});
        return b.entity(128, "128," + nums(v) + ";", sub());
    }
    // The half cylinder's side: the half circle from angle 0 to pi (rational
    // quadratic in u) times the height (linear in v).
    int half_cylinder()
    {
        const double w = std::sqrt(0.5);
        const double cp[5][2] = {{2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}};
        std::vector<double> v = {4, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 0, 0, 1, 1};
        for (int j = 0; j < 2; ++j)
            for (double wi : {1.0, w, 1.0, w, 1.0})
                v.push_back(wi);
        for (int j = 0; j < 2; ++j)
            for (const auto &q : cp) {
                const P3 P = place({q[0], q[1], kHeight * j});
                v.insert(v.end(), P.begin(), P.end());
            }
        v.insert(v.end(), {0, 1, 0, 1});
        return b.entity(128, "128," + nums(v) + ";", sub());
    }
    int face(int srf, int pc, int crv)
    {
        const int cos = b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(pc) + "," +
                                          std::to_string(crv) + ",3;",
                                 sub(0, 5));
        IgesEntry e;
        e.sub = 2;
        return b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";", e);
    }

    std::string text()
    {
        const double H = kHeight;
        std::vector<int> faces;
        // z = 0, outward -z: x = -2 + 4v, y = 2u.
        faces.push_back(face(bilinear([](int u, int v) { return P3{-2.0 + 4 * v, 2.0 * u, 0}; }),
                             composite({uv_line(0, 1, 0, 0), uv_half_ellipse({{{0, 0}, {1, 0}, {1, .5}, {1, 1},
                                                                               {0, 1}}})}),
                             composite({line({2, 0, 0}, {-2, 0, 0}), arc(0, -kRadius, true)})));
        // z = 3, outward +z: x = -2 + 4u, y = 2v.
        faces.push_back(face(bilinear([H](int u, int v) { return P3{-2.0 + 4 * u, 2.0 * v, H}; }),
                             composite({uv_line(0, 0, 1, 0), uv_half_ellipse({{{1, 0}, {1, 1}, {.5, 1}, {0, 1},
                                                                               {0, 0}}})}),
                             composite({line({-2, 0, H}, {2, 0, H}), arc(H, kRadius, false)})));
        // y = 0, outward -y: x = -2 + 4u, z = 3v.
        faces.push_back(face(bilinear([H](int u, int v) { return P3{-2.0 + 4 * u, 0, H * v}; }),
                             composite({uv_line(0, 0, 1, 0), uv_line(1, 0, 1, 1), uv_line(1, 1, 0, 1),
                                        uv_line(0, 1, 0, 0)}),
                             composite({line({-2, 0, 0}, {2, 0, 0}), line({2, 0, 0}, {2, 0, H}),
                                        line({2, 0, H}, {-2, 0, H}), line({-2, 0, H}, {-2, 0, 0})})));
        // The curved side, outward.
        faces.push_back(face(half_cylinder(),
                             composite({uv_line(0, 0, 1, 0), uv_line(1, 0, 1, 1), uv_line(1, 1, 0, 1),
                                        uv_line(0, 1, 0, 0)}),
                             composite({arc(0, kRadius, false), line({-2, 0, 0}, {-2, 0, H}),
                                        arc(-H, -kRadius, true), line({2, 0, H}, {2, 0, 0})})));
        std::string group = "402," + std::to_string(faces.size());
        for (int f : faces)
            group += "," + std::to_string(f);
        IgesEntry g;
        g.form = 1;
        b.entity(402, group + ";", g);
        return b.text();
    }
};

std::vector<ks_face *> faces_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f && f != s->face0 && out.size() < 10000);
    return out;
}

// 1/3 of the sum over the faces of the integral of S . (Su x Sv).
double volume(ks_shell *s)
{
    double V = 0;
    for (ks_face *f : faces_of(s)) {
        ks_vol_srf_data d{f->srf, {0, 0, 0}};
        double v = 0, e = 0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-11, 1e-12, 1, &v, &e) != 0)
            return NAN;
        V += v;
    }
    return V / 3.0;
}

// How far the point lies from the half cylinder's boundary (measured in the
// solid's own frame, on the pieces whose extent holds the point, widened by
// e for the file's ten digits).
double boundary_gap(const P3 &P)
{
    const P3 q = unplace(P);
    const double r = std::hypot(q[0], q[1]), e = 1e-6;
    double gap = 1e300;
    const bool in_height = q[2] > -e && q[2] < kHeight + e;
    if (in_height && q[1] > -e)
        gap = std::min(gap, std::fabs(r - kRadius));
    if (in_height && std::fabs(q[0]) < kRadius + e)
        gap = std::min(gap, std::fabs(q[1]));
    if (r < kRadius + e && q[1] > -e)
        gap = std::min({gap, std::fabs(q[2]), std::fabs(q[2] - kHeight)});
    return gap;
}

// The joined shell of the file's faces, outward, or null (a failure of the
// test already reported).
ks_shell *joined_solid()
{
    HalfCylinderFile file;
    IgesRead r = read_iges(text_file(file.text()));
    EXPECT_EQ(r.code, 4) << r.log;
    if (!r.ob || ks_id_object(r.ob) != KS_LIST_ID) {
        ADD_FAILURE() << "no list of faces" << r.log;
        ks_delete(&r.ob);
        return nullptr;
    }
    EXPECT_EQ(ks_count(r.ob), 4);
    ks_ob *ob = r.ob;
    EXPECT_EQ(Ks_join_list(&ob), 0);
    if (!ob || ks_id_object(ob) != KS_SHELL_ID) {
        ADD_FAILURE() << "the faces were not joined into one shell";
        ks_delete(&ob);
        return nullptr;
    }
    ks_shell *s = static_cast<ks_shell *>(ob);
    ks_sh_set_outer(s);
    if (s->outer == -1)
        ks_sh_flipnrm(s);
    return s;
}

// The box [lo, hi] of the solid's own frame, placed as the solid is.
ks_shell *placed_box(const P3 &lo, const P3 &hi)
{
    topotest::CubeShell c;
    const P3 O = place(lo);
    const double d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const double H[16] = {kCos * d[0], -kSin * d[1], 0, O[0], kSin * d[0], kCos * d[1], 0, O[1],
                          0,           0,            d[2], O[2], 0,           0,           0,    1};
    ks_transform_4x4(c.shell, H);
    ks_boxdel(c.shell);
    return c.release();
}

void drop(ks_shell *&s)
{
    ks_ob *o = s;
    ks_delete(&o);
    s = nullptr;
}

TEST(IgesSolidBoxCut, FacesJoinClosedWithEveryEdgeOnTheSolid)
{
    KsCountingMemory mem;
    {
        ks_shell *s = joined_solid();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
        EXPECT_EQ(s->outer, 1);
        EXPECT_EQ(ks_check(s), 0);
        // Every edge's 3-D curve lies on the solid's boundary, and runs along
        // the image of its parameter-space curve on its face within the
        // edge's tolerances.  (Truing a vertex once bent the arcs: their
        // middles left the cylinder by a tenth of the radius.)
        int edges = 0;
        for (ks_face *f : faces_of(s)) {
            ks_tedge *te = f->ob->te0;
            do {
                ++edges;
                ks_curve *E = ks_edge_of_te(te);
                ASSERT_NE(E, nullptr);
                double ed[4], pd[4];
                ASSERT_EQ(ks_domain(E, ed), 0);
                ASSERT_EQ(ks_domain(te->pedge, pd), 0);
                for (int i = 0; i <= 40; ++i) {
                    double X[3], uv[3], S[3];
                    ASSERT_GE(ks_eval1_0(ed[0] + (ed[1] - ed[0]) * i / 40.0, E, X), 0);
                    EXPECT_LT(boundary_gap({X[0], X[1], X[2]}), 1e-7) << edges << " " << i;
                    ASSERT_GE(ks_eval1_0(pd[0] + (pd[1] - pd[0]) * i / 40.0, te->pedge, uv), 0);
                    ASSERT_GE(ks_eval2_0(uv[0], uv[1], f->srf, S), 0);
                    double t = te->revedge ? -(pd[0] + (pd[1] - pd[0]) * i / 40.0) : ed[0];
                    double best = 1e300;
                    for (int j = 0; j <= 200; ++j) {
                        const double tj = ed[0] + (ed[1] - ed[0]) * j / 200.0;
                        double Q[3];
                        ASSERT_GE(ks_eval1_0(tj, E, Q), 0);
                        const double d = std::hypot(Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]);
                        if (d < best) {
                            best = d;
                            t = tj;
                        }
                    }
                    ASSERT_EQ(rma_clspt_crv(E, S, 5, &t), 0);
                    double Q[3];
                    ASSERT_GE(ks_eval1_0(t, E, Q), 0);
                    EXPECT_LE(std::hypot(Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]), te->e_tol + te->pe_tol)
                        << edges << " " << i;
                }
                te = te->next;
            } while (te != f->ob->te0);
        }
        EXPECT_EQ(edges, 12);
        // Exact but for the ten digits of the typed rotation.
        const double whole = 0.5 * M_PI * kRadius * kRadius * kHeight;
        EXPECT_NEAR(volume(s), whole, 1e-8 * whole);
        drop(s);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(IgesSolidBoxCut, BoxCutsToTheExactVolume)
{
    const double whole = 0.5 * M_PI * kRadius * kRadius * kHeight; // 6 pi
    const struct Case {
        const char *what;
        P3 lo, hi;
        double tol, volume;
    } cases[] = {
        // x >= 1 above z = 1: through the top, the flat side and the
        // curved side; the half-disc segment x >= 1 (2 pi / 3 - sqrt 3 / 2)
        // two high is taken away.
        {"corner through the top", {1, -1, 1}, {3, 3, 4}, 1e-6, whole - 2 * (2 * M_PI / 3 - std::sqrt(3) / 2)},
        {"corner through the top, tolerance 1e-5", {1, -1, 1}, {3, 3, 4}, 1e-5,
         whole - 2 * (2 * M_PI / 3 - std::sqrt(3) / 2)},
        // x <= -1, y >= 1, the whole height: through both caps and both
        // arcs; the piece of the disc there is pi / 3 - sqrt 3 + 1.
        {"slot through both arcs", {-3, 1, -1}, {-1, 3, 4}, 1e-6, whole - 3 * (M_PI / 3 - std::sqrt(3) + 1)},
        // The same slot moved to x >= 1 and not reaching the bottom.
        {"slot moved", {1, 1, 0.5}, {3, 3, 4}, 1e-6, whole - 2.5 * (M_PI / 3 - std::sqrt(3) + 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_shell *s = joined_solid();
        ASSERT_NE(s, nullptr);
        ks_shell *box = placed_box(c.lo, c.hi);
        int err = 0;
        ks_shell *cut = ks_sh_diff(s, box, c.tol, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(ks_n_sh_null_twin(cut, 0), 0);
        // The new edges are intersection curves to the tolerance: within it
        // relatively, the volume is exact.
        EXPECT_NEAR(volume(cut), c.volume, c.tol * c.volume);
        drop(cut);
        drop(s);
        drop(box);
    }
}

} // namespace
