#include "mapping/pullback/curve_pullback.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "curve/conics/lines_circles.h"
#include "mapping/fitting/cubic_fitter.h"
#include "mapping/pullback/curve_pullback_ends.h"
#include "mapping/pullback/pullback_seams.h"
#include "curve/forms/spline_cleanup.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "eval/compact/compact_eval.h"
#include "surface/editing/surface_orientation.h"
#include "object/topology/topology_records.h"

// No object with a destructor lives in the frames below rma_pullback: a
// caller's search callback may unwind through them.

namespace {

enum { DIR_NONE = 0, DIR_U = 1, DIR_V = 2 };

// One seam code and the deciding direction from an end's u and v side
// codes.
void combine(int cu, int cv, bool at_end, int *code, int *dir)
{
    if (cu == 0 && cv == 0) {
        *code = 0;
        *dir = DIR_NONE;
    } else if (cu == 0) {
        *code = cv;
        *dir = DIR_V;
    } else if (cv == 0 || cu == 3) {
        *code = cu;
        *dir = DIR_U;
    } else if (cv == 3) {
        *code = 3;
        *dir = DIR_V;
    } else if (cu == cv) {
        *code = cu;
        *dir = DIR_U;
    } else if (cu == 1) { /* (1, 2) */
        *code = at_end ? 1 : 2;
        *dir = at_end ? DIR_U : DIR_V;
    } else { /* (2, 1) */
        *code = at_end ? 1 : 2;
        *dir = at_end ? DIR_V : DIR_U;
    }
}

struct End {
    double P[3], T[3];
    double uv[2], duv[2];
    int su, sv;    /* side codes */
    int code, dir; /* combined */
    bool given;    /* uv from the caller */
};

bool unit_tangent_point(ks_ob *crv, double t, int side, double P[3], double T[3])
{
    if (ks_eval1_0tk(t, crv, side, P, T, nullptr) < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(P[i]) || !std::isfinite(T[i]))
            return false;
    return true;
}

// Pulls back one end of the curve; false on failure.
bool pull_end(rma_pullback_rec *rec, double t0, double t1, bool at_end, const double *uv,
              const double *duv, End *e)
{
    e->given = uv != nullptr;
    if (uv && duv) {
        e->uv[0] = uv[0];
        e->uv[1] = uv[1];
        e->duv[0] = duv[0];
        e->duv[1] = duv[1];
        e->su = e->sv = 0;
        return true;
    }
    if (!unit_tangent_point(rec->crv, at_end ? t1 : t0, at_end ? -1 : 1, e->P, e->T))
        return false;
    e->uv[0] = uv ? uv[0] : 0.0;
    e->uv[1] = uv ? uv[1] : 0.0;
    if (cwm_pullback_P_and_T(rec, e->P, e->T, t0, t1, at_end ? 1 : 0, uv ? -1 : 0, e->uv,
                             e->duv) < 0)
        return false;
    if (duv) {
        e->duv[0] = duv[0];
        e->duv[1] = duv[1];
    }
    e->su = e->sv = 0;
    ks_q_seam_P_and_T(rec, e->uv, e->duv, &e->su, &e->sv);
    return true;
}

// Puts a free end on the other side of the seam in each coordinate whose
// side code is flip (2 at the start: the direction leaves the domain; 1 at
// the end: the curve arrives across the seam), then recomputes its
// direction and codes.  False when the new pullback fails.
bool cross_seam(rma_pullback_rec *rec, End *e, int flip, const double *duv_given)
{
    double other[2];
    int fu = 0, fv = 0;
    if (!ks_q_seam_P(rec, e->uv, other, &fu, &fv))
        return true;
    if (fu && e->su == flip)
        e->uv[0] = other[0];
    if (fv && e->sv == flip)
        e->uv[1] = other[1];
    double d[2];
    if (rma_pullback_P_and_T_guts(rec, e->P, e->T, -1, e->uv, d) < 0)
        return false;
    if (duv_given) {
        e->duv[0] = duv_given[0];
        e->duv[1] = duv_given[1];
    } else {
        e->duv[0] = d[0];
        e->duv[1] = d[1];
    }
    e->su = e->sv = 0;
    ks_q_seam_P_and_T(rec, e->uv, e->duv, &e->su, &e->sv);
    return true;
}

// The fitter's callback record with the pullback as its context.
struct FitCtx {
    rma_fitter_rec base; /* first: the fitter hands this back */
    rma_pullback_rec *pb;
    double tol2;
};

// Global pullback of a sample, moved across a seam coordinate by
// coordinate when the other-side value lies nearer the neighbours' mean.
int global_sample(rma_pullback_rec *pb, const double *P, const double *T, const double mean[2],
                  double uv[2], double duv[2])
{
    if (rma_pullback_P_and_T_guts(pb, P, T, 0, uv, duv) < 0)
        return -1;
    double other[2];
    int fu = 0, fv = 0;
    if (ks_q_seam_P(pb, uv, other, &fu, &fv)) {
        bool moved = false;
        for (int k = 0; k < 2; ++k) {
            if (!(k == 0 ? fu : fv))
                continue;
            if (std::fabs(other[k] - mean[k]) < std::fabs(uv[k] - mean[k])) {
                uv[k] = other[k];
                moved = true;
            }
        }
        if (moved && rma_pullback_P_and_T_guts(pb, P, T, -1, uv, duv) < 0)
            return -1;
    }
    return 0;
}

int sample_eval(rma_fitter_rec *rec, int depth, int, void *, int, const int *, const double *,
                const double *P_a, const double *, const double *, const double *P_b,
                const double *, const double *t_s, double *P_s, double *T_s)
{
    FitCtx *ctx = reinterpret_cast<FitCtx *>(rec);
    rma_pullback_rec *pb = ctx->pb;
    double P[3], T[3];
    if (!unit_tangent_point(pb->crv, t_s[0], 1, P, T))
        return -1;
    const double mean[2] = {0.5 * (P_a[0] + P_b[0]), 0.5 * (P_a[1] + P_b[1])};
    double uv[2] = {mean[0], mean[1]}, duv[2];
    const ks_surface *srf = pb->srf;
    if (depth < 2 || srf->poleu || srf->polev ||
        rma_pullback_P_and_T_guts(pb, P, T, 1, uv, duv) < 0) {
        if (global_sample(pb, P, T, mean, uv, duv) < 0)
            return -1;
    }
    P_s[0] = uv[0];
    P_s[1] = uv[1];
    T_s[0] = duv[0];
    T_s[1] = duv[1];
    return 0;
}

int sample_accept(rma_fitter_rec *rec, int, int, void *, int, const int *, const double *P_true,
                  const double *P_fit)
{
    FitCtx *ctx = reinterpret_cast<FitCtx *>(rec);
    double A[3], B[3];
    if (ks_eval2_0(P_true[0], P_true[1], ctx->pb->srf, A) < 0 ||
        ks_eval2_0(P_fit[0], P_fit[1], ctx->pb->srf, B) < 0)
        return 1;
    const double d2 = (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                      (A[2] - B[2]) * (A[2] - B[2]);
    return !(d2 <= ctx->tol2);
}

// The domain end on the side of x in a direction [lo, hi].
double side_end(double x, double lo, double hi)
{
    return x < 0.5 * (lo + hi) ? lo : hi;
}

// Compares an end with a probe towards the middle; in each closed
// direction where they lie in opposite halves, the end goes to the domain
// end on the probe's side.  True when the end moved.
bool probe_end(rma_pullback_rec *rec, double tp, End *e)
{
    double P[3], T[3], uv[2] = {0.0, 0.0}, duv[2];
    if (!unit_tangent_point(rec->crv, tp, 1, P, T) ||
        rma_pullback_P_and_T_guts(rec, P, T, 0, uv, duv) < 0)
        return false;
    const double lo[2] = {rec->umin, rec->vmin}, hi[2] = {rec->umax, rec->vmax};
    const int form[2] = {rec->srf->formu, rec->srf->formv};
    bool moved = false;
    for (int k = 0; k < 2; ++k) {
        if (!form[k])
            continue;
        const double mid = 0.5 * (lo[k] + hi[k]);
        if ((e->uv[k] < mid) != (uv[k] < mid)) {
            const double x = side_end(uv[k], lo[k], hi[k]);
            if (x != e->uv[k]) {
                e->uv[k] = x;
                moved = true;
            }
        }
    }
    return moved;
}

// The curve runs along a seam: all three points are put on one seam side.
void along_seam(rma_pullback_rec *rec, End *s, double um[2], End *e)
{
    const double umin = rec->umin, umax = rec->umax, vmin = rec->vmin, vmax = rec->vmax;
    int su = 0, sv = 0, eu = 0, ev = 0, mu = 0, mv = 0;
    ks_q_seam_P(rec, s->uv, nullptr, &su, &sv);
    ks_q_seam_P(rec, e->uv, nullptr, &eu, &ev);
    ks_q_seam_P(rec, um, nullptr, &mu, &mv);
    if (s->given && e->given)
        return;
    if (e->given) {
        if (eu && !ev) {
            s->uv[0] = um[0] = e->uv[0];
        } else if (ev && !eu) {
            s->uv[1] = um[1] = e->uv[1];
        } else if (eu && ev) {
            if (eu == ev) {
                if (su && su != eu)
                    s->uv[0] = e->uv[0];
                if (sv == ev)
                    s->uv[1] = eu == 1 ? vmax : vmin;
            } else {
                if (sv && sv != ev)
                    s->uv[1] = e->uv[1];
                if (su == eu)
                    s->uv[0] = ev == 1 ? umax : umin;
            }
        }
    } else if (s->given) {
        if (su && !sv) {
            e->uv[0] = um[0] = s->uv[0];
        } else if (sv && !su) {
            e->uv[1] = um[1] = s->uv[1];
        } else if (su && sv) {
            if (su == sv) {
                if (ev && ev != sv)
                    e->uv[1] = s->uv[1];
                if (eu == su)
                    e->uv[0] = su == 1 ? umax : umin;
            } else {
                if (eu && eu != su)
                    e->uv[0] = s->uv[0];
                if (ev == sv)
                    e->uv[1] = sv == 1 ? vmin : vmax;
            }
        }
    } else if (mu) {
        const double u = e->uv[1] > s->uv[1] ? umax : umin;
        s->uv[0] = um[0] = e->uv[0] = u;
    } else if (mv) {
        const double v = e->uv[0] > s->uv[0] ? vmin : vmax;
        s->uv[1] = um[1] = e->uv[1] = v;
    }
}

// Removes interior knots within 2 KS_tol_knot and turns a straight result
// into a degree-1 line over the same knot range.
void tidy(ks_spline **out)
{
    ks_spline *bs = *out;
    rma_improve_bs(bs, 0, 0, 1, 2.0 * KS_tol_knot);
    if (bs->m <= 1 || !bs->node0 || !bs->noden || rma_is_line_segment(bs, 2.0 * KS_tol_knot) != 1)
        return;
    ks_cnode *last = bs->noden;
    while (last->next && last->next->Pw)
        last = last->next;
    ks_spline *line = ks_bs_line_t2pt(*bs->node0->t, *bs->noden->t, bs->node0->Pw, last->Pw,
                                      bs->dim);
    if (!line)
        return;
    ks_db_bs(out);
    *out = line;
}

int guts(rma_pullback_rec *rec, double t0, const double *uv0, const double *duv0, double t1,
         const double *uv1, const double *duv1, int max_depth, ks_spline **out,
         int stop_on_seam, int *seam_result)
{
    ks_ob *crv = rec->crv;
    double cd[2], sd[4];
    if (!crv || ks_dim(rec->srf) != 3 || ks_dim(crv) != 3 || ks::curve_domain(crv, cd) != 0 ||
        ks_domain(rec->srf, sd) != 0)
        return -1;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(cd[0]) ||
        !std::isfinite(cd[1]) || !std::isfinite(rec->tol))
        return -1;
    const double *given[4] = {uv0, duv0, uv1, duv1};
    for (const double *g : given)
        if (g && (!std::isfinite(g[0]) || !std::isfinite(g[1])))
            return -1;

    // 2. The interval within the curve's domain.
    if (t0 < cd[0])
        t0 = cd[0];
    if (t1 > cd[1])
        t1 = cd[1];
    if (!(t1 - t0 > KS_tol_knot))
        return -1;
    const double tm = 0.5 * (t0 + t1);

    // 3, 4. Ends.
    End s, e;
    if (!pull_end(rec, t0, t1, false, uv0, duv0, &s) || !pull_end(rec, t0, t1, true, uv1, duv1, &e))
        return -1;

    // 5. Middle.
    double Pm[3], Tm[3], um[2] = {0.0, 0.0}, dm[2];
    if (!unit_tangent_point(crv, tm, 1, Pm, Tm) ||
        rma_pullback_P_and_T_guts(rec, Pm, Tm, 0, um, dm) < 0)
        return -1;
    if (s.su == 3 || s.sv == 3 || e.su == 3 || e.sv == 3)
        rma_snap_uv_to_edge(rec->srf, rec->tol, 0, Pm, um, 1, 1, nullptr);
    um[0] = ks_srf_adjust_u_param(rec->srf, um[0], 1e-7);
    um[1] = ks_srf_adjust_v_param(rec->srf, um[1], 1e-7);
    int mu = 0, mv = 0;
    ks_q_seam_P_and_T(rec, um, dm, &mu, &mv);
    const int mcode = mu ? mu : mv;

    // 6, 7. Combined codes; free ends put across the seam where the curve
    // leaves or arrives through it.
    combine(s.su, s.sv, false, &s.code, &s.dir);
    combine(e.su, e.sv, true, &e.code, &e.dir);
    if (!s.given && s.code == 2) {
        if (!cross_seam(rec, &s, 2, duv0))
            return -1;
        combine(s.su, s.sv, false, &s.code, &s.dir);
    }
    if (!e.given && e.code == 1) {
        if (!cross_seam(rec, &e, 1, duv1))
            return -1;
        combine(e.su, e.sv, true, &e.code, &e.dir);
    }

    // 8. Seam resolution.
    int r = 0;
    const bool both = s.given && e.given;
    if (s.code && mcode && e.code && both) {
        int fu = 0, fv = 0;
        ks_q_seam_P(rec, um, nullptr, &fu, &fv);
        if (fu)
            um[0] = side_end(s.uv[0], rec->umin, rec->umax);
        else if (fv)
            um[1] = side_end(s.uv[1], rec->vmin, rec->vmax);
    }
    if (s.code == 3 && mcode == 3 && e.code == 3) {
        r = 2;
        along_seam(rec, &s, um, &e);
    } else if (s.code == 0 || e.code == 0 || both) {
        r = 0;
    } else {
        const bool ms = probe_end(rec, t0 + 0.1 * (tm - t0), &s);
        const bool me = probe_end(rec, t1 - 0.1 * (t1 - tm), &e);
        r = (ms && s.given) || (me && e.given) ? 1 : 0;
    }
    if (seam_result)
        *seam_result = r;
    if (stop_on_seam && r == 2)
        return -1;

    // 9. Fit.
    FitCtx ctx;
    rma_fitter_record_init(&ctx.base);
    ctx.base.eval = sample_eval;
    ctx.base.accept = sample_accept;
    ctx.pb = rec;
    ctx.tol2 = rec->tol * rec->tol;
    const int dims[1] = {2};
    const double lo[2] = {rec->umin, rec->vmin}, hi[2] = {rec->umax, rec->vmax};
    const double ta[1] = {t0}, tb[1] = {tm}, tc[1] = {t1};
    const int status = rma_fitter_guts(&ctx.base, nullptr, 1, dims, lo, hi, ta, s.uv, s.duv, tb,
                                       um, dm, tc, e.uv, e.duv, max_depth, 0, out);

    // 10, 11. Clean-up and direction.
    if (*out) {
        tidy(out);
        if (r == 1 && ks_bs_dir_rev(*out) != 0) {
            ks_db_bs(out);
            *out = nullptr;
            return -1;
        }
    }
    return status;
}

} // namespace

int rma_pullback_guts(rma_pullback_rec *rec, double t0, const double *uv0, const double *duv0,
                      double t1, const double *uv1, const double *duv1, int max_depth,
                      ks_spline **out, int stop_on_seam, int *seam_result)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!rec || !rec->srf)
        return -1;
    // The point pullback changes the surface's form flags for moments; they
    // are put back here whatever happened below.
    ks_surface *srf = rec->srf;
    const int formu = srf->formu, formv = srf->formv;
    const int r = guts(rec, t0, uv0, duv0, t1, uv1, duv1, max_depth, out, stop_on_seam,
                       seam_result);
    srf->formu = formu;
    srf->formv = formv;
    return r;
}

int rma_pullback(ks_ob *obj, ks_ob *crv, double t0, const double *uv0, const double *duv0,
                 double t1, const double *uv1, const double *duv1, double tol, int max_depth,
                 ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!obj || !crv || !out || !std::isfinite(tol))
        return -1;
    ks_surface *srf = nullptr;
    switch (ks_id_object(obj)) {
    case KS_SURFACE_ID:
        srf = static_cast<ks_surface *>(obj);
        break;
    case KS_FACE_ID:
        srf = static_cast<ks_face *>(obj)->srf;
        break;
    case KS_SHELL_ID: {
        const ks_face *f = static_cast<ks_shell *>(obj)->face0;
        if (!f || (f->next && f->next != f))
            return -1;
        srf = f->srf;
        break;
    }
    default:
        return -1;
    }
    if (!srf)
        return -1;
    rma_pullback_rec rec;
    rma_pullback_record_init(&rec, srf);
    rec.crv = crv;
    rec.tol = tol < KS_tol_dist ? KS_tol_dist : tol;
    // The record's searches are the default ones, so nothing unwinds
    // through this frame.  A refusal inside a point pullback reads as a
    // failed sample, which the fitter keeps as a piece with a positive
    // status; callers take a positive status for a spline that merely
    // misses its tolerance, so any refusal fails the whole call instead.
    ks_mem::RefusalWatch watch;
    const int r =
        rma_pullback_guts(&rec, t0, uv0, duv0, t1, uv1, duv1, max_depth, out, 0, nullptr);
    if (!watch.refused())
        return r;
    if (*out)
        ks_db_bs(out);
    *out = nullptr;
    return -1;
}
