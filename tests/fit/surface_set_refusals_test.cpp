// Refused allocations in the set fit's boundary, sides, corners, point sets
// and span grids: each refusal fails the call whole and leaves nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "fit/surface_set/set_boundary_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "fit/surface_set/span_grid_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "object/model/attributes.h"
#include "spline_fixtures.h"
#include "surface_set_fixtures.h"

namespace {

using settest::Arm;
using settest::Plane;
using settest::rect;

// Owns one set of side data tables. ns keeps its own copy of the segment counts because the
// release in the destructor needs the same counts as the allocation. cp and cn start at zero, so
// digest reads defined values even where a call leaves a corner unwritten.
struct Sides {
    int ns[4];
    int *cnt[4], *scnt[4];
    double ***pts[4], ***nml[4], ***spt[4];
    double cp[4][3] = {}, cn[4][3] = {};
    bool ok;
    explicit Sides(const int *n)
    {
        for (int i = 0; i < 4; ++i)
            ns[i] = n[i];
        // The tables hold nothing usable unless the allocation returned 0, so ok decides whether
        // the destructor releases them.
        ok = ks_srf_set_side_data_alloc(ns, cnt, pts, nml, scnt, spt) == 0;
    }
    ~Sides()
    {
        if (ok)
            ks_srf_set_side_data_free(ns, cnt, pts, nml, scnt, spt);
    }
};

// Every count and coordinate of side data and corners, in order.
std::vector<double> digest(const Sides &s)
{
    // The counts go in beside the coordinates, so two results that split the same points
    // differently over the segments still compare unequal.
    std::vector<double> d;
    for (int i = 0; i < 4; ++i) {
        for (int e = 0; e < 3; ++e) {
            d.push_back(s.cp[i][e]);
            d.push_back(s.cn[i][e]);
        }
        for (int j = 0; j < s.ns[i]; ++j) {
            d.push_back(s.cnt[i][j]);
            d.push_back(s.scnt[i][j]);
            for (int k = 0; k < s.cnt[i][j]; ++k)
                for (int e = 0; e < 3; ++e) {
                    d.push_back(s.pts[i][j][k][e]);
                    // A segment may have points but no normals; its row is then null and adds only
                    // the points.
                    if (s.nml[i][j])
                        d.push_back(s.nml[i][j][k][e]);
                }
            for (int k = 0; k < s.scnt[i][j]; ++k)
                for (int e = 0; e < 3; ++e)
                    d.push_back(s.spt[i][j][k][e]);
        }
    }
    return d;
}

// Four sides of segments: side 0 a free segment then a neighbour (code 2),
// the others free.
struct Layout {
    // S covers x from 0 to 4 and J covers x from 2 to 4 just below it, so J touches only the
    // second half of side 0. That is why side 0 has two segments, the first with a null neighbour.
    ks_surface *S, *J;
    int n[4] = {2, 1, 1, 1};
    ks_surface *s0[2], *s1[1] = {nullptr}, *s2[1] = {nullptr}, *s3[1] = {nullptr};
    int c0[2] = {0, 2}, c1[1] = {0}, c2[1] = {0}, c3[1] = {0};
    ks_surface **sp[4];
    int *cp[4];
    explicit Layout(int code = 2)
    {
        S = settest::make(rect(0.0, 0.0, 4.0, 1.0, 2, 1), 3);
        J = settest::make(rect(2.0, -1.0, 2.0, 1.0, 1, 1), 3);
        s0[0] = nullptr;
        s0[1] = J;
        c0[1] = code;
        // sp and cp point into this object's own arrays, so the tables are valid only while the
        // Layout itself lives and stays in place.
        sp[0] = s0;
        sp[1] = s1;
        sp[2] = s2;
        sp[3] = s3;
        cp[0] = c0;
        cp[1] = c1;
        cp[2] = c2;
        cp[3] = c3;
    }
    ~Layout()
    {
        // s0[1] is a second pointer to J, not another surface, so J is released once, here.
        ks_db_srf(&J);
        ks_db_srf(&S);
    }
};

} // namespace

// Two surfaces side by side form one boundary. Side 0 runs along both, so its curve must hold more
// than one spline: bs0->next leading back to bs0 would mean a single one. Corner 2 is the far
// corner of b, at x = 2 + 2 = 4.
TEST(SurfaceSetRefusals, BoundaryOfASet)
{
    settest::sweep(
        [](Arm &arm) {
            const Plane a = rect(0.0, 0.0, 2.0, 1.0, 2, 1), b = rect(2.0, 0.0, 2.0, 1.0, 1, 1);
            ks_surface *s[2] = {settest::make(a, 3), settest::make(b, 3)};
            std::vector<double> Q[4] = {a.at(0, 0), b.at(1, 0), b.at(1, 1), a.at(0, 1)};
            double *corners[4] = {Q[0].data(), Q[1].data(), Q[2].data(), Q[3].data()};
            double cp[4][3], cn[4][3];
            ks_curve *crv[4];
            arm.on();
            int rc = ks_srf_set_bnd_crvs(2, s, corners, 0.01, cp, cn, crv);
            double Lc[4];
            // The corner spans need the four curves, so they are computed only after the boundary
            // succeeded. Both calls sit between arm.on and arm.off, so one sweep covers the
            // allocations of both.
            if (!rc)
                rc = ks_srf_set_corner_spans(crv, Lc);
            arm.off();
            if (!rc && (crv[0]->bs0->next == crv[0]->bs0 || std::fabs(Lc[1] - 2.0 * std::hypot(1.0, 0.1)) > 1e-6 ||
                        std::fabs(cp[2][0] - 4.0) > 1e-12))
                rc = settest::kWrongData;
            // The release goes by crv[0] and not by rc: when ks_srf_set_corner_spans fails, rc is
            // nonzero although the curves were already built.
            if (crv[0])
                for (ks_curve *&c : crv)
                    ks_db_crv(&c);
            ks_db_srf(&s[0]);
            ks_db_srf(&s[1]);
            return rc;
        },
        "set boundary", true);
}

TEST(SurfaceSetRefusals, SideDataAndMatching)
{
    settest::sweep(
        [](Arm &arm) {
            // Unequal counts, seven segments in all, make the sides differ in size. The release
            // must be given the same n.
            const int n[4] = {2, 1, 3, 1};
            arm.on();
            int *cnt[4], *scnt[4];
            double ***pts[4], ***nml[4], ***spt[4];
            const int rc = ks_srf_set_side_data_alloc(n, cnt, pts, nml, scnt, spt);
            arm.off();
            if (!rc)
                ks_srf_set_side_data_free(n, cnt, pts, nml, scnt, spt);
            return rc;
        },
        "side data");
    for (int mode = 0; mode < 3; ++mode)
        settest::sweep(
            [mode](Arm &arm) {
                const Plane q = rect(2.0, -1.0, 2.0, 1.0, 1, 1);
                ks_surface *J = settest::make(q, 3);
                // Modes 0 and 1 look from the middle of the neighbour's upper side, mode 2 from
                // the corner where that side starts. Both points lie on side 2, the value expected
                // of M below.
                std::vector<double> P = q.at(mode == 2 ? 0.0 : 0.5, 1.0);
                const double T[3] = {1, 0, 0.1};
                // M starts at -1, so a call that returns 0 without setting it is reported as wrong
                // data.
                int M = -1, rev = -1;
                double l = 0;
                ks_spline *S = nullptr;
                arm.on();
                const int rc = ks_srf_side_match(J, P.data(), T, 0.01, mode, &M, &rev, &S, &l);
                arm.off();
                if (S)
                    ks_db_bs(&S);
                ks_db_srf(&J);
                return rc ? rc : M != 2 ? settest::kWrongData : 0;
            },
            "side match", true);
    // S has two spans over x from 0 to 4, so the parameter along its side 0 is x / 2. The touching
    // neighbour begins at x = 2, giving K = 1; the crossing one begins at x = 1, giving K = 0.5.
    for (int crossing = 0; crossing < 2; ++crossing)
        settest::sweep(
            [crossing](Arm &arm) {
                Plane p = rect(0.0, 0.0, 4.0, 1.0, 2, 1);
                Plane q = crossing ? rect(1.0, -0.5, 2.0, 1.0, 1, 1) : rect(2.0, -1.0, 2.0, 1.0, 1, 1);
                p.a = p.b = q.a = q.b = 0.0;
                ks_surface *S = settest::make(p, 3);
                ks_surface *J = settest::make(q, 3);
                ks_curve *g = ks_bld_crv(3);
                // The side spline is handed to g and has no release of its own; ks_db_crv at the
                // end covers it.
                ks_crv_app_bs(g, ks_srf_side_bs(S, 0));
                ks_set_form_crv(g);
                double K = 0, uv[2];
                arm.on();
                const int rc = ks_srf_set_next_start(g, J, crossing, 0.002, 0.0, &K, uv);
                arm.off();
                ks_db_crv(&g);
                ks_db_srf(&J);
                ks_db_srf(&S);
                return rc ? rc : std::fabs(K - (crossing ? 0.5 : 1.0)) > 1e-6 ? settest::kWrongData : 0;
            },
            "next start", true, crossing == 1);
}

TEST(SurfaceSetRefusals, Sides)
{
    for (int refit = 0; refit < 2; ++refit)
        settest::sweep(
            [refit](Arm &arm) {
                Layout L;
                // The unrefused run's data first.
                std::vector<double> ref;
                {
                    // The reference is computed before arm.on, in a scope of its own, so r is
                    // released before any refusal can happen and only its digest remains.
                    Sides r(L.n);
                    const int rr = refit ? ks_srf_set_sides_refit(L.S, L.n, L.sp, L.cp, 0.01, 6, r.cp, r.cn, r.cnt,
                                                                  r.pts, r.nml, r.scnt, r.spt)
                                         : ks_srf_set_sides(L.S, nullptr, L.n, L.sp, L.cp, 0.01, 6, r.cp, r.cn,
                                                            r.cnt, r.pts, r.nml, r.scnt, r.spt);
                    // 100 marks a failure of the preparation, which ran with nothing refused.
                    if (rr)
                        return 100;
                    ref = digest(r);
                }
                // Built before arm.on, so the refusals fall on the call under test and not on the
                // tables it fills.
                Sides sd(L.n);
                arm.on();
                int rc = refit ? ks_srf_set_sides_refit(L.S, L.n, L.sp, L.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt,
                                                              sd.pts, sd.nml, sd.scnt, sd.spt)
                                     : ks_srf_set_sides(L.S, nullptr, L.n, L.sp, L.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt,
                                                        sd.pts, sd.nml, sd.scnt, sd.spt);
                arm.off();
                // The comparison is exact. It catches a call that met a refusal, carried on with
                // less data and still returned 0.
                if (!rc && digest(sd) != ref)
                    rc = settest::kWrongData;
                // A failed call must null the point entry of each of the 2 + 1 + 1 + 1 = 5
                // segments. The tables holding those entries still belong to sd, whose destructor
                // releases them.
                if (rc) {
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < sd.ns[i]; ++j)
                            EXPECT_EQ(sd.pts[i][j], nullptr) << "cleared on failure";
                }
                return rc;
            },
            refit ? "refit sides" : "set sides", true);
}

TEST(SurfaceSetRefusals, MergePointSetsJunctionUv)
{
    settest::sweep(
        [](Arm &arm) {
            Layout L;
            Sides sd(L.n);
            int rc = ks_srf_set_sides(L.S, nullptr, L.n, L.sp, L.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                      sd.scnt, sd.spt);
            if (rc)
                return 100;
            int n = 0, *codes = nullptr;
            double **mp = nullptr, **mn = nullptr;
            arm.on();
            // Merges the two segments of side 0; the leading 2 has to match L.n[0].
            rc = ks_srf_set_side_merge(2, sd.cnt[0], sd.pts[0], sd.nml[0], &n, &mp, &mn, &codes);
            arm.off();
            if (!rc)
                ks_srf_set_side_merge_free(n, &mp, &mn, &codes);
            return rc;
        },
        "side merge");
    for (int refit = 0; refit < 2; ++refit)
        settest::sweep(
            [refit](Arm &arm) {
                Layout L;
                Sides sd(L.n);
                if (ks_srf_set_sides(L.S, nullptr, L.n, L.sp, L.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                     sd.scnt, sd.spt))
                    return 100;
                // A single sample at the origin serves both calls: the refit takes the row of
                // points directly, the other call takes a list of sample sets, here one set with
                // count 1.
                double P[3] = {0, 0, 0};
                double *row[1] = {P};
                double **sp[1] = {row};
                int sc[1] = {1};
                ks_srf_set_tols tols = {0.01, 0.01, 0.01, 0.1, 0.1, 0.1};
                // The refit call is not given dt and at, so they stay null there, yet both
                // variants share the release below.
                double *dt = nullptr, *at = nullptr;
                int n = 0, *counts = nullptr;
                double ***pts = nullptr, ***nml = nullptr;
                arm.on();
                int rc = refit ? ks_srf_set_psets_refit(L.n, sd.cnt, sd.pts, sd.nml, sd.scnt, sd.spt, 1, row, sd.cp,
                                                        sd.cn, &n, &counts, &pts, &nml)
                               : ks_srf_set_psets(L.n, sd.cnt, sd.pts, sd.nml, sd.scnt, sd.spt, 1, sc, sp, sd.cp,
                                                  sd.cn, &tols, &dt, &at, &n, &counts, &pts, &nml);
                double **uv = nullptr;
                if (!rc) {
                    // 5 segments, one with strips, one sample set, the junctions.
                    EXPECT_EQ(n, 8);
                    // The junctions are the last set, hence index n - 1. This allocation is also
                    // made while armed, and its refusal is turned into return code 1.
                    uv = ks_al_pdps(counts[n - 1], 2);
                    rc = uv ? ks_srf_set_jct_uv(counts[n - 1], pts[n - 1], L.S, 0.01, uv) : 1;
                }
                arm.off();
                // uv goes first, because its row count is read from counts, which the next release
                // takes away.
                if (uv)
                    ks_dal_pdps(&uv, counts[n - 1], 2);
                // Tested by counts and not by rc: if uv or the junction parameters are refused, rc
                // is nonzero but the point sets exist and must still be released.
                if (counts)
                    ks_srf_set_psets_free(n, &counts, &pts, &nml, &dt, &at);
                return rc;
            },
            refit ? "refit point sets" : "set point sets");
}

TEST(SurfaceSetRefusals, SpanGrids)
{
    for (int with_uv = 0; with_uv < 2; ++with_uv)
        settest::sweep(
            [with_uv](Arm &arm) {
                ks_surface *S = settest::make(rect(0.0, 0.0, 4.0, 1.0, 2, 1), 3);
                int n = 0;
                double **pts = nullptr, **uv = nullptr;
                arm.on();
                // Without parameters the call gets a null in place of &uv, so uv keeps its initial
                // null and reaches ks_dal_pdps that way.
                const int rc = ks_srf_set_sample(S, nullptr, 3.0, with_uv, &n, &pts, with_uv ? &uv : nullptr);
                arm.off();
                if (!rc) {
                    ks_dal_pdps(&pts, n, 3);
                    ks_dal_pdps(&uv, n, 2);
                }
                ks_db_srf(&S);
                return rc;
            },
            "span grid");
    settest::sweep(
        [](Arm &arm) {
            // The two surfaces differ in span counts, 1 by 1 and 1 by 2, so their grids are not
            // simply copies of each other.
            ks_surface *s[2] = {settest::make(rect(0.0, 0.0, 1.0, 1.0, 1, 1), 3),
                                settest::make(rect(1.0, 0.0, 1.0, 1.0, 1, 2), 2)};
            int *c = nullptr;
            double ***p = nullptr;
            arm.on();
            const int rc = ks_srf_set_sample_all(2, s, 4.0, 1, &c, &p);
            arm.off();
            // On success the caller owns the counts and grids, released with the same surface
            // count of 2; after a refusal there is nothing to release.
            if (!rc)
                ks_srf_set_sample_all_free(2, &c, &p);
            ks_db_srf(&s[0]);
            ks_db_srf(&s[1]);
            return rc;
        },
        "span grids of a set");
}
