#include "surface_intersect/curves/uv_curve_image.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/forms/spline_reparam.h"
#include "eval/curve_eval.h"
#include "eval/spline_knots.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface_intersect/curves/traced_curve_fit.h"

namespace {

// Refused memory while fitting a piece.
constexpr int kFitMemory = 9;

bool spline_domain(const ks_spline *bs, double *a, double *b)
{
    if (!bs || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    *a = *bs->node0->t;
    *b = *bs->noden->t;
    return std::isfinite(*a) && std::isfinite(*b) && *a < *b;
}

// The 3-D spline of a uv line of constant u (dir 0) or v (dir 1) at x from
// the other parameter's value c0 to c1, parametrised over [a, b].  Sets
// *gone when the piece has no image (the iso-line lies outside the domain or
// has no length there); null with *gone false when memory is refused.
ks_spline *iso_piece(ks_surface *srf, int dir, double x, double c0, double c1, double a, double b, bool *gone)
{
    *gone = true;
    if (!srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u || !srf->node0->v || !srf->noden->v)
        return nullptr;
    const double xmin = dir == 0 ? *srf->node0->u : *srf->node0->v;
    const double xmax = dir == 0 ? *srf->noden->u : *srf->noden->v;
    const double cmin = dir == 0 ? *srf->node0->v : *srf->node0->u;
    const double cmax = dir == 0 ? *srf->noden->v : *srf->noden->u;
    const double tk = KS_tol_knot;
    const double lo = std::fmax(std::fmin(c0, c1), cmin), hi = std::fmin(std::fmax(c0, c1), cmax);
    if (x < xmin - tk || x > xmax + tk || !(hi - lo > tk))
        return nullptr;
    *gone = false;
    ks_spline *iso = dir == 0 ? ks_bs_srf_u(x, srf, nullptr) : ks_bs_srf_v(x, srf, nullptr);
    if (!iso)
        return nullptr;
    ks_spline *piece = ks_bs_trim(lo, hi, iso);
    ks_db_bs(&iso);
    if (!piece)
        return nullptr;
    if (c1 < c0 && ks_bs_rev_dir(piece) != 0) {
        ks_db_bs(&piece);
        return nullptr;
    }
    ks_bs_chv_ln(piece, a, b);
    return piece;
}

// The last node holding a control point of bs.
ks_cnode *last_point_node(ks_spline *bs)
{
    ks_cnode *c = bs->noden;
    while (c && c->next && c->next->Pw)
        c = c->next;
    return c;
}

// Writes the Euclidean point E into the control point Pw of bs.
void set_point(ks_spline *bs, double *Pw, const double *E)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int k = 0; k < bs->dim; ++k)
        Pw[k] = E[k] * w;
}

// Closes a curve whose ends lie close together; false when memory is
// refused (the curve is then unchanged).
bool close_curve(ks_curve *crv)
{
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    double a0, b0, a1, b1, S[3], E[3];
    if (!spline_domain(first, &a0, &b0) || !spline_domain(last, &a1, &b1) ||
        ks_eval_bs_0(a0, first, S) < 0 || ks_eval_bs_0(b1, last, E) < 0)
        return true;
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (S[k] - E[k]) * (S[k] - E[k]);
    double limit = 1e-4;
    if (ks_mmbox *box = ks_box(crv)) {
        double diag2 = 0;
        for (int k = 0; k < 3; ++k)
            diag2 += (box->max[k] - box->min[k]) * (box->max[k] - box->min[k]);
        if (1e-4 * diag2 < 1.0)
            limit = 1e-4 * diag2;
    }
    if (limit < KS_tol_mach)
        limit = KS_tol_mach;
    if (!(d2 <= limit))
        return true;
    const int rs = ks_bs_mek(first, -1);
    if (rs == 2)
        return false;
    const int re = ks_bs_mek(last, 1);
    if (re == 3)
        return false;
    double M[3];
    for (int k = 0; k < 3; ++k)
        M[k] = 0.5 * (S[k] + E[k]);
    set_point(first, first->node0->Pw, M);
    ks_cnode *lp = last_point_node(last);
    set_point(last, lp->Pw, M);
    ks_boxdel(first);
    ks_boxdel(last);
    ks_set_box_crv(crv);
    ks_set_form_crv_value(crv, 1);
    return true;
}

} // namespace

extern "C" ks_curve *ks_crv_srf_xyz_uv(ks_surface *srf, ks_curve *uvcrv, double tol, int *flag)
{
    int dummy = 0;
    int &f = flag ? *flag : dummy;
    f = 0;
    if (!srf || !uvcrv || !uvcrv->bs0 || uvcrv->dim != 2 || srf->dim != 3 || uvcrv->nbs < 1 ||
        !std::isfinite(tol)) {
        f = 1;
        return nullptr;
    }
    ks_curve *out = ks_bld_crv(3);
    if (!out) {
        f = 1;
        return nullptr;
    }
    const double tk = KS_tol_knot;
    ks_spline *bs = uvcrv->bs0;
    for (int k = 0; k < uvcrv->nbs && bs; ++k, bs = bs->next) {
        double a, b;
        if (!spline_domain(bs, &a, &b))
            continue;
        // A one-span uv line along u or v is exactly an iso-curve.
        if (bs->m == 1 && bs->n == 1) {
            double P0[2], P1[2];
            if (ks_eval_bs_0(a, bs, P0) >= 0 && ks_eval_bs_0(b, bs, P1) >= 0) {
                int dir = -1;
                if (std::fabs(P0[0] - P1[0]) <= tk)
                    dir = 0;
                else if (std::fabs(P0[1] - P1[1]) <= tk)
                    dir = 1;
                if (dir >= 0) {
                    bool gone = false;
                    ks_spline *piece = iso_piece(srf, dir, P0[dir], P0[1 - dir], P1[1 - dir], a, b, &gone);
                    if (piece) {
                        ks_crv_app_bs(out, piece);
                    } else if (!gone) {
                        ks_db_crv(&out);
                        f = 1;
                        return nullptr;
                    }
                    continue;
                }
            }
        }
        int e = 0;
        ks_curve *fit = ks_crv_fit_bs_uv(bs, srf, tol, 0.0, &e);
        if (e == kFitMemory) {
            ks_db_crv(&fit);
            ks_db_crv(&out);
            f = 1;
            return nullptr;
        }
        if (e)
            f = 1;
        if (fit && fit->bs0) {
            ks_spline *ring = fit->bs0;
            fit->bs0 = fit->bs = nullptr;
            fit->nbs = 0;
            ks_crv_app_bs(out, ring);
        }
        ks_db_crv(&fit);
    }
    if (!out->bs0) {
        // Nothing had an image: no curve.
        ks_db_crv(&out);
        f = 1;
        return nullptr;
    }
    if (ks_get_form_crv(uvcrv) == 1 && ks_get_form_crv(out) < 1 && !close_curve(out)) {
        ks_db_crv(&out);
        f = 1;
        return nullptr;
    }
    if (ks_get_form_crv(out) < 1)
        f = 2;
    return out;
}
