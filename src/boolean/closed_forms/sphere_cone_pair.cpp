// Sphere/cone face pairs whose sphere is centred on the cone's axis and
// touches the cone along a circle.
#include "boolean/closed_forms/sphere_cone_pair.h"

#include <cmath>
#include <cstring>

#include "boolean/closed_forms/closed_form_support_internal.h"
#include "boolean/closed_forms/crossing_tables.h"
#include "boolean/closed_forms/evaluator_piece_fit.h"
#include "boolean/closed_forms/knot_line_points.h"
#include "boolean/closed_forms/piece_codes.h"
#include "boolean/closed_forms/piece_list.h"
#include "boolean/face_face/crossing_directions.h"
#include "eval/surface_eval.h"
#include "numerics/sorting.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "query/point_on/point_inversion.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/sphere_cone_intersection.h"
#include "topology/crossings/point_face_classification.h"

using namespace ks_cf;

namespace {

// Largest number of crossings or knot-line points of one pair.
constexpr long kMaxPoints = 10000;

// Work tables of one call, all in one block from the memory hooks.
struct Tables {
    // Owns the storage of every table below; the other pointers only point into it, so they are
    // valid until the next make() or release().
    void *block = nullptr;
    size_t bytes = 0;
    double (*P)[3] = nullptr; // crossing table: points
    double (*D)[3] = nullptr; //   directions
    int *Vid = nullptr;       //   vertex ids
    // Rows shared by P, D and Vid. This exceeds the number of crossings, because ks_xff_Vid_calc
    // is handed the same table with its running count while the pieces are built.
    int cross_cap = 0;
    double (*pts)[3] = nullptr; // knot-line and crossing points
    double (*uvA)[2] = nullptr;
    double (*uvB)[2] = nullptr;
    int pts_cap = 0;
    double *ang = nullptr; // angles
    int ang_cap = 0;
    int *sel = nullptr; // selected intervals
    int sel_cap = 0;

    ~Tables() { release(); }

    // Needs bytes as it was at allocation, since the hook is given the size back. Clearing block
    // makes a second call, such as the destructor's after a failed make(), do nothing.
    void release()
    {
        if (block)
            ks_dal_mem(&block, bytes);
        block = nullptr;
        bytes = 0;
    }

    // Room for ncross crossings, nk knot-line points and the angles and
    // intervals they give; false on refused memory.
    bool make(long ncross, long nk)
    {
        // Growing starts over: the old contents are not carried across, so the caller must fill
        // the tables again after each make().
        release();
        const long npts = nk + ncross;
        // The ten slots beyond the points leave room for the angles ks_sph_cne_bnd adds and for
        // the closing angle. With ncross 0 and nk 32 this gives npts 32, nang 42 and ncr 86.
        const long nang = npts + 8 + 2;
        const long ncr = ncross + 2 * nang + 2;
        const size_t b = static_cast<size_t>(ncr) * (6 * sizeof(double) + sizeof(int)) +
                         static_cast<size_t>(npts) * 7 * sizeof(double) +
                         static_cast<size_t>(nang) * (sizeof(double) + sizeof(int)) + 64;
        block = ks_al_mem(b);
        if (!block)
            return false;
        bytes = b;
        // The double tables are carved first and the int tables last, so each stays aligned
        // without padding. The order and row widths here must match the size formula: 6 doubles
        // and an int per crossing row, 7 doubles per point, a double and an int per angle.
        auto *d = static_cast<double *>(block);
        P = reinterpret_cast<double(*)[3]>(d);
        d += 3 * ncr;
        D = reinterpret_cast<double(*)[3]>(d);
        d += 3 * ncr;
        pts = reinterpret_cast<double(*)[3]>(d);
        d += 3 * npts;
        uvA = reinterpret_cast<double(*)[2]>(d);
        d += 2 * npts;
        uvB = reinterpret_cast<double(*)[2]>(d);
        d += 2 * npts;
        ang = d;
        d += nang;
        auto *i = reinterpret_cast<int *>(d);
        Vid = i;
        i += ncr;
        sel = i;
        cross_cap = static_cast<int>(ncr);
        pts_cap = static_cast<int>(npts);
        ang_cap = static_cast<int>(nang);
        sel_cap = static_cast<int>(nang);
        return true;
    }
};

// uv on the sphere (rec.srfS) or the cone (rec.srfC) at angle t of the
// record's branch, with the uv direction of the branch tangent.
void uv_on(double t, const ks_sph_cne_data *rec, bool sphere, double *uv, double *uvdir, int *err)
{
    // A missing branch point is an error here, whereas middle_inside treats it as outside: the
    // fitter asks only about intervals already accepted.
    double Q[3], T[3];
    if (!ks_sph_cne_pcrv_Q(t, rec, Q, rec->branch)) {
        *err = 1;
        return;
    }
    ks_surface *srf = sphere ? rec->srfS : rec->srfC;
    const int on = sphere ? ks_pnt_on_sph(srf, Q, &uv[0], &uv[1], 1e-7, err)
                          : ks_pnt_on_cne(srf, Q, &uv[0], &uv[1], 1e-7, err);
    if (*err)
        return;
    if (!on) {
        *err = 1;
        return;
    }
    ks_sph_cne_pcrv_dQ(t, rec, T, rec->branch);
    double P[3], Su[3], Sv[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0) {
        *err = 1;
        return;
    }
    // A tangent that yields no uv direction leaves a zero direction; the uv position found above
    // still stands.
    if (ks_set_pdir_ffx(0, T, Su, Sv, uvdir, err) != 0)
        uvdir[0] = uvdir[1] = 0.0;
}

// Adapter giving uv_on the callback signature of ks_ff_fit_peab; data must be the ks_sph_cne_data
// record passed beside it.
void uv_on_sphere(double t, void *data, double *uv, double *uvdir, int *err)
{
    uv_on(t, static_cast<const ks_sph_cne_data *>(data), true, uv, uvdir, err);
}

void uv_on_cone(double t, void *data, double *uv, double *uvdir, int *err)
{
    uv_on(t, static_cast<const ks_sph_cne_data *>(data), false, uv, uvdir, err);
}

// 1 when the branch point at t exists and lies within 1e-7 on both
// surfaces with its uv inside both faces.
int middle_inside(double t, const ks_sph_cne_data *rec, ks_fAfBxd *pair, int *err)
{
    // Zero means outside as well as failed, so callers must look at *err before trusting the
    // answer.
    double Q[3];
    if (!ks_sph_cne_pcrv_Q(t, rec, Q, rec->branch))
        return 0;
    double R[3] = {Q[0], Q[1], Q[2]}, u = 0.0, v = 0.0;
    int flag = 0;
    const int onC = ks_pnt_on_cne(rec->srfC, R, &u, &v, 1e-7, err);
    if (*err || !onC || ks_bnd_active(u, v, pair->fB->ob, &flag) == 0)
        return 0;
    // A fresh copy of the branch point, so the sphere test does not depend on what the cone test
    // did with R.
    double S[3] = {Q[0], Q[1], Q[2]};
    const int onS = ks_pnt_on_sph(rec->srfS, S, &u, &v, 1e-7, err);
    if (*err || !onS || ks_bnd_active(u, v, pair->fA->ob, &flag) == 0)
        return 0;
    return 1;
}

} // namespace

extern "C" {

// Checks the configuration, cuts the circle of contact into angle intervals, fits the accepted
// ones into a private piece list and converts that list to ring edges only at the end. A return of
// 0 with *err still 0 means declined, so another method may be tried; 0 with *err set means
// failure.
int ks_te_sph_cne(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB,
                  int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!V_count || !pair || !pair->fA || !pair->fB || !ringA || !ringB)
        return 0;
    ks_surface *sph = pair->fA->srf, *cne = pair->fB->srf;
    if (!sph || !cne || ks_get_srf_type(sph) != KS_SPHERE || ks_get_srf_type(cne) != KS_CONE)
        return 0;
    long ncross = 0;
    if (!std::isfinite(ftol) || !crossings_finite(pair, &ncross)) {
        *err = 1;
        return 0;
    }
    // Bounding the count before any table is sized also keeps the casts of the capacities to int
    // in range.
    if (ncross > kMaxPoints)
        return 0;
    const auto *sp = static_cast<const ks_pro_sph *>(ks_get_srf_pro(sph, err));
    if (*err || !sp)
        return 0;
    const auto *cp = static_cast<const ks_pro_cne *>(ks_get_srf_pro(cne, err));
    if (*err || !cp)
        return 0;
    // The cone: small end C1 (r1), large end C2 (r2), height h, axis C1->C2.
    const double *C2 = cp->centre1, *axis = cp->axis;
    // Different end radii are required because k below divides by r1 - r2. A zero height passes
    // this test but makes rec.f infinite, which is declined further down.
    const double r1 = cp->r0, r2 = cp->r1, h = cp->len;
    if (!finite3(sp->centre) || !std::isfinite(sp->radius) || !finite3(C2) || !finite3(axis) ||
        !std::isfinite(r1) || !std::isfinite(r2) || !std::isfinite(h) || !(std::fabs(r1 - r2) > 0.0))
        return 0;
    ks_sph_cne_data rec;
    std::memset(&rec, 0, sizeof rec);
    rec.srfS = sph;
    rec.srfC = cne;
    const double down[3] = {-axis[0], -axis[1], -axis[2]};
    ks_V_basis_3d(down, rec.A, rec.Y, rec.X);
    // O is the cone's apex, reached from C2 by k along the axis. For r1 = 1, r2 = 2, h = 1, k is
    // -2: the apex lies 2 behind C2, which is 1 beyond C1.
    const double k = h * r2 / (r1 - r2);
    for (int i = 0; i < 3; ++i)
        rec.O[i] = C2[i] + k * axis[i];
    double c[3];
    sub3(sp->centre, rec.O, c);
    rec.cY = dot3(c, rec.Y);
    rec.cX = dot3(c, rec.X);
    rec.cA = dot3(c, rec.A);
    rec.rS = sp->radius;
    // Change of radius per unit length going from C2 towards C1, the direction of down; -1 for the
    // example radii 1 and 2 with height 1.
    rec.f = (r1 - r2) / h;
    rec.branch = 1;
    if (!finite3(rec.O) || !std::isfinite(rec.f))
        return 0;

    // Handled only for a sphere centred on the axis touching the cone.
    const double along = dot3(c, axis);
    // Part of the apex-to-centre vector perpendicular to the axis; its length is how far the
    // sphere's centre lies off the axis.
    double off[3];
    for (int i = 0; i < 3; ++i)
        off[i] = c[i] - along * axis[i];
    // Sine of the cone's half angle. A sphere on the axis at distance d from the apex touches the
    // cone when d times this sine equals its radius: with radii 1 and 2 and height 1 the sine is
    // about 0.7071, so at d = 2 the radius must be about 1.4142.
    const double sin_a = std::fabs(r2 - r1) / std::sqrt((r2 - r1) * (r2 - r1) + h * h);
    if (!(len3(off) <= KS_tol_dist) || !(std::fabs(sin_a * std::fabs(along) - sp->radius) < 1e-8))
        return 0;

    // Knot-line points: the tables grow until they hold them all.
    Tables tb;
    int npts = 0;
    // A negative count asks for a larger table. Capacity doubles from 32, and since 8192 is still
    // below kMaxPoints the last attempt is made with 16384.
    for (long cap = 32;; cap *= 2) {
        if (!tb.make(ncross, cap)) {
            *err = 1;
            return 0;
        }
        // The table keeps room for the crossing points behind the knot-line
        // points.
        npts = ks_x_ss_knot_crvs(sph, cne, tb.pts, tb.uvA, tb.uvB, static_cast<int>(cap), pair,
                                 err);
        if (*err)
            return 0;
        if (npts >= 0)
            break;
        if (cap >= kMaxPoints)
            return 0;
    }
    if (ks_pts_fAfBxd(pair, tb.pts, &npts, tb.pts_cap) != 0)
        return 0;
    int ncr = 0;
    if (ks_list_PTVid(pair, tb.P, tb.D, tb.Vid, &ncr, tb.cross_cap) != 0)
        return 0;

    // Angles cutting the full turn.
    int na = 0;
    // Points become angles about the axis; the branch's own limits are added behind them, so na
    // must be carried from one call to the next.
    ks_sph_cne_theta(&rec, &tb.pts[0][0], npts, tb.ang, &na);
    ks_sph_cne_bnd(&rec, tb.ang, &na);
    for (int i = 0; i < na; ++i) {
        // Brings each angle into [0, 2 pi]. Non-finite values are turned away first because an
        // infinite one would never leave the loops. Both 0 and 2 pi are kept as they are, which
        // the closing test below relies on.
        double &t = tb.ang[i];
        if (!std::isfinite(t))
            return 0;
        while (t > kTwoPi)
            t -= kTwoPi;
        while (t < 0.0)
            t += kTwoPi;
    }
    ks_heap_sort_d(tb.ang, na);
    ks_rem_dup_reals(tb.ang, &na);
    if (na == 0) {
        // Nothing cuts the circle: one full turn from angle 0.
        tb.ang[0] = 0.0;
        tb.ang[1] = kTwoPi;
        na = 2;
    } else if (na == 1 || std::fabs(std::fabs(tb.ang[0] - tb.ang[na - 1]) - kTwoPi) > 1e-7) {
        // Closes the turn by repeating the first angle one turn later. Angles 1 and 4 become 1, 4
        // and about 7.283, giving intervals [1, 4] and [4, 7.283]; a single angle gives one full
        // turn. A list already running from 0 to 2 pi is left alone.
        tb.ang[na] = tb.ang[0] + kTwoPi;
        ++na;
    }

    // Intervals whose middle lies in both faces.
    int nsel = 0;
    // Testing the middle alone suffices as the angles already cut the circle where it meets knot
    // lines, crossings and branch limits.
    for (int i = 0; i + 1 < na; ++i) {
        const int in = middle_inside(0.5 * (tb.ang[i] + tb.ang[i + 1]), &rec, pair, err);
        if (*err)
            return 0;
        if (in)
            tb.sel[nsel++] = i;
    }

    ks_xff_piece *list = nullptr;
    for (int s = 0; s < nsel; ++s) {
        const double t0 = tb.ang[tb.sel[s]], t1 = tb.ang[tb.sel[s] + 1];
        // Sets the shared branch angles of the tangent evaluator, so it must precede the fit and
        // the edge and vertex calls for this interval.
        ks_sph_cne_set_theta(t0, t1);
        const int in = middle_inside(0.5 * (t0 + t1), &rec, pair, err);
        if (*err)
            break;
        if (!in)
            continue;
        ks_spline *crv = nullptr, *pA = nullptr, *pB = nullptr;
        // The piece runs from t1 down to t0. The edge-data and vertex calls below use the same
        // order, so tan0 and V0 belong to t1, and tan1 and V1 to t0.
        ks_ff_fit_peab(t1, t0, ks_sph_cne_pcrv, &rec, uv_on_sphere, &rec, uv_on_cone, &rec, &crv,
                       &pA, &pB, pair->fA, pair->fB, ftol, err);
        if (!*err && (!crv || !pA || !pB))
            *err = 1;
        if (*err) {
            ks_db_bs(&crv);
            ks_db_bs(&pA);
            ks_db_bs(&pB);
            break;
        }
        int tan0 = 0, tan1 = 0, lhs = 0, rhs = 0, tangent = 0;
        if (!ks_xff_edge_data(t1, t0, ks_sph_cne_pcrv, &rec, pair->fA, pair->fB, &tan0, &tan1,
                              &lhs, &rhs, &tangent, err))
            lhs = rhs = 0;
        int V0 = 0, V1 = 0;
        // May add new vertices to the crossing table and advance ncr, so a later piece ending at
        // the same place can find them.
        if (!*err && ks_xff_Vid_calc(t1, t0, ks_sph_cne_pcrv, &rec, tb.P, tb.D, tb.Vid, &ncr,
                                     tb.cross_cap, V_count, &V0, &V1) != 0)
            *err = 1;
        if (*err) {
            ks_db_bs(&crv);
            ks_db_bs(&pA);
            ks_db_bs(&pB);
            break;
        }
        // ks_ffxdl_add_bs reports no status; an unchanged list head is the sign that the piece was
        // not added, and the three splines are then still to be freed here.
        ks_xff_piece *before = list;
        ks_ffxdl_add_bs(crv, pA, pB, V0, V1, tan0, tan1, lhs, rhs, tangent, ftol, ftol, ftol,
                        &list);
        if (list == before) {
            ks_db_bs(&crv);
            ks_db_bs(&pA);
            ks_db_bs(&pB);
            *err = 1;
            break;
        }
    }
    // Every break above with *err set lands here, so pieces finished before the failure are
    // dropped too and the rings receive nothing. *V_count is not set back.
    if (*err) {
        ks_db_xff_pieces(list);
        return 0;
    }
    // The list is null when no interval was accepted; the pair still counts as handled, with no
    // edges.
    list = ks_ffxdl_reorder(list);
    if (ks_ffxdl_to_tedl(list, ringA, ringB) != 0) {
        *err = 1;
        return 0;
    }
    return 1;
}

} // extern "C"
