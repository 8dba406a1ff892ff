// Normals, normal curvature and parameter mapping at surface and face
// points.
#include "eval/surface_normals.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "object/model/layer_operations.h"
#include "object/point/box.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"

namespace {

// The routine number both failure exits of ks_curva_srf_pdir hand to ks_error; the location
// argument, 1 or 2, tells the exits apart.
constexpr int kCurvaRoutine = 4245;

// The parameter rectangle between the first and last nodes. Nothing here checks its widths, so
// code that divides by one must test it for zero first.
struct Domain {
    double umin, vmin, umax, vmax;
};

// Reads the corners through the knot pointers of node0 and noden. On false d is left unset, so
// callers must not read it.
bool domain_of(const ks_surface *srf, Domain &d)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return false;
    d.umin = *srf->node0->u;
    d.vmin = *srf->node0->v;
    d.umax = *srf->noden->u;
    d.vmax = *srf->noden->v;
    return true;
}

// Normalises a cross product diagnosed by ks_V_AxB_ok: -1 when it is
// exactly zero, 1 when its factors were flagged, else 0.
int unit_normal(double *N, int diagnosis)
{
    const double len = ks_v_len(N, 3);
    if (len == 0.0)
        return -1;
    for (int c = 0; c < 3; ++c)
        N[c] /= len;
    return diagnosis != 0 ? 1 : 0;
}

// Length of the diagonal of the surface's cached box when it holds one that
// is valid and not flat, else 1: the scale against which a partial counts
// as degenerate.
double box_scale(const ks_surface *srf)
{
    // The negated comparison also rejects a NaN bound, so such a box falls back to 1.
    const ks_mmbox *box = srf->box;
    if (!box || !box->min || !box->max || !(box->min[0] < box->max[0]))
        return 1.0;
    const double d = ks_v_dist(box->min, box->max, srf->dim);
    return d > 0.0 ? d : 1.0;
}

double *cell_array(ks_spoint *c) { return c ? c->P : nullptr; }

// The arrays of an order-2 triangle: S, Su, Sv, Suu, Suv, Svv.
void triangle_arrays(ks_spoint *S, double *a[6])
{
    // One unext step is a u derivative and one vnext step a v derivative, so Suv is reached
    // through Su. A missing cell gives null for itself and for what lies beyond it, which lets
    // callers test the arrays alone.
    ks_spoint *u = S ? S->unext : nullptr;
    ks_spoint *v = S ? S->vnext : nullptr;
    a[0] = cell_array(S);
    a[1] = cell_array(u);
    a[2] = cell_array(v);
    a[3] = cell_array(u ? u->unext : nullptr);
    a[4] = cell_array(u ? u->vnext : nullptr);
    a[5] = cell_array(v ? v->vnext : nullptr);
}

void negate3(double *N)
{
    for (int c = 0; c < 3; ++c)
        N[c] = -N[c];
}

// The patch kernel at the cursor's patch into the grid; 0, or -1 when it
// cannot evaluate.
int kernel_grid(double u, double v, int n, ks_surface *srf, ks_spoint *S)
{
    // The workspace is closed on every path, a failed open included. No patch is searched for
    // here, so the caller must have set the cursor for (u, v) beforehand.
    ks_bisp_ws ws;
    int r = ks__bisp_ws_open(&ws, n, n, srf);
    if (r == 0)
        r = ks_eval_bisp_ws_spt(u, v, n, n, srf, S, &ws);
    ks__bisp_ws_close(&ws);
    return r;
}

// The unit-normal evaluators share this: partials into the caller's arrays
// or local ones, then the normal.
int eval_normal(double u, double v, ks_surface *srf, int order, double *P, double *Su, double *Sv,
                double *Suu, double *Suv, double *Svv, double *N)
{
    if (!srf || srf->dim != 3 || !N)
        return -1;
    // The normal needs both first partials even when the caller wants neither, so null outputs are
    // replaced by local arrays.
    double lu[3], lv[3], luv[3];
    double *su = Su ? Su : lu;
    double *sv = Sv ? Sv : lv;
    int r;
    if (order == 1) {
        r = ks_eval_srf_1(u, v, srf, P, su, sv);
        Suv = nullptr;
    } else {
        // Suv is kept even if the caller did not ask for it: at a collapsed edge
        // ks_srf_normal_sing can then use it instead of evaluating the patch again. The order-1
        // branch passes null and leaves that evaluation to the rare case.
        if (!Suv)
            Suv = luv;
        r = ks_eval_srf_2(u, v, srf, P, su, sv, Suu, Suv, Svv);
    }
    if (r < 0)
        return -1;
    return ks_srf_normal_sing(u, v, srf, su, sv, Suv, N);
}

} // namespace

extern "C" {

/* ------------------------------------------------------------ set-up */

int ks_set_srf_uv(ks_surface *srf, double *u, double *v)
{
    if (!srf || !u || !v)
        return 0;
    Domain d;
    // The shift must come before the node search, which would otherwise look for a parameter
    // outside the knots. A surface without a readable domain is searched with the parameters as
    // given.
    if (domain_of(srf, d)) {
        if (srf->formu > 0)
            ks_period_shift(d.umin, d.umax, u);
        if (srf->formv > 0)
            ks_period_shift(d.vmin, d.vmax, v);
    }
    return ks_find_snode(*u, *v, srf);
}

int ks_q_pln(ks_surface *srf)
{
    if (!srf || (srf->stype != KS_PLANE && srf->stype != KS_PLNQUAD))
        return 0;
    if (srf->nu != 1 || srf->nv != 1 || srf->mu != 1 || srf->mv != 1 || srf->ratu != 0 ||
        srf->ratv != 0)
        return 0;
    return ks__layer_operations()->ks_q_srf_prc(srf) ? 0 : 1;
}

int ks_eval_pln(double u, double v, ks_surface *srf, double *P)
{
    if (!srf || !srf->node0)
        return 0;
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00->unext;
    const ks_snode *n01 = n00->vnext;
    // The corner opposite n00 is reached by way of n10; a gap in either link makes the patch
    // unusable.
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    if (!n10 || !n01 || !n11 || !n00->u || !n00->v || !n10->u || !n01->v || !n00->Pw ||
        !n10->Pw || !n01->Pw || !n11->Pw)
        return 0;
    const double u0 = *n00->u, u1 = *n10->u, v0 = *n00->v, v1 = *n01->v;
    // Written as a negated test so that a NaN knot is refused along with a zero or reversed span,
    // before the divisions below.
    if (!(u1 - u0 > 0.0) || !(v1 - v0 > 0.0))
        return 0;
    const double s = (u - u0) / (u1 - u0);
    const double r = (v - v0) / (v1 - v0);
    if (P) {
        // The four weights sum to 1. For s = 0.25 and r = 0.5 they are a00 = 0.375, a10 = 0.125,
        // a01 = 0.375 and a11 = 0.125. No weight is divided out, which suits the non-rational
        // patches ks_q_pln accepts.
        const double a00 = (1.0 - r) * (1.0 - s), a10 = (1.0 - r) * s;
        const double a01 = r * (1.0 - s), a11 = r * s;
        for (int c = 0; c < srf->dim; ++c)
            P[c] = a00 * n00->Pw[c] + a10 * n10->Pw[c] + a01 * n01->Pw[c] + a11 * n11->Pw[c];
    }
    // The tolerance applies to the normalised s and r, so the slack in u and v grows with the
    // width of the span.
    const double lo = -KS_tol_knot, hi = 1.0 + KS_tol_knot;
    return lo <= s && s <= hi && lo <= r && r <= hi ? 1 : 0;
}

/* ----------------------------------------------------------- normals */

int ks_srf_normal_sing(double u, double v, ks_surface *srf, const double *Su, const double *Sv,
                       const double *Suv, double *N)
{
    if (!srf || srf->dim != 3 || !Su || !Sv || !N)
        return -1;
    // N is filled at once, so each later return of provisional leaves the plain cross product's
    // normal in place.
    const int provisional = unit_normal(N, ks_V_AxB_ok(Su, Sv, N));

    Domain d;
    if (!domain_of(srf, d) || (srf->poleu == 0 && srf->polev == 0))
        return provisional;
    // A partial times its domain width is a length in model units, comparable with the box
    // diagonal. Stretching the parameter range shrinks the partial by the same factor, so the test
    // does not depend on the parameterisation.
    const double scale = KS_tol_mach10 * box_scale(srf);
    const bool su_degenerate = scale >= ks_v_len(Su, 3) * (d.umax - d.umin);
    const bool sv_degenerate = scale >= ks_v_len(Sv, 3) * (d.vmax - d.vmin);
    if (!su_degenerate && !sv_degenerate)
        return provisional;

    // The collapsed edge holding (u, v).  The edge is chosen from the pole
    // flags, which is also how the collapse test answers for a surface that
    // has any, so the side is known to collapse.
    const int pu = srf->poleu, pv = srf->polev;
    // The tests run in a fixed order, so at a corner where two collapsed edges meet the first
    // match wins; the check after them then requires that edge's own partial to be the degenerate
    // one.
    const double tol = KS_tol_knot;
    int side;
    if ((pv == 1 || pv == 3) && std::fabs(v - d.vmin) < tol)
        side = 0;
    else if ((pu == 2 || pu == 3) && std::fabs(u - d.umax) < tol)
        side = 1;
    else if ((pv == 2 || pv == 3) && std::fabs(v - d.vmax) < tol)
        side = 2;
    else if ((pu == 1 || pu == 3) && std::fabs(u - d.umin) < tol)
        side = 3;
    else
        return provisional;
    // The partial that vanishes must be the one along the edge.
    if ((side == 0 || side == 2) ? !su_degenerate : !sv_degenerate)
        return provisional;

    // Declared outside the block because Suv may be left pointing into S[4], which the switch
    // below still reads.
    double S[6][3];
    if (!Suv) {
        // Only the by-value copies of u and v are shifted. The evaluation uses the patch the
        // cursor is already on, so the caller must have left it at this point.
        if (srf->formu > 0)
            ks_period_shift(d.umin, d.umax, &u);
        if (srf->formv > 0)
            ks_period_shift(d.vmin, d.vmax, &v);
        double *out[6] = {S[0], S[1], S[2], S[3], S[4], S[5]};
        ks_bisp_ws ws;
        int r = ks__bisp_ws_open(&ws, 2, 2, srf);
        if (r == 0)
            r = ks_eval_bisp_ws(u, v, 2, 2, srf, out, &ws);
        ks__bisp_ws_close(&ws);
        if (r < 0)
            return -1;
        Suv = S[4];
    }
    // Near the edge the vanishing partial grows like the distance from it
    // times Suv, so its cross product with the other partial turns into
    // the mixed partial's, signed by the side of the domain the edge is on.
    int diagnosis;
    // On side 0 Su is about (v - vmin) Suv with a positive factor, so Su x Sv points along Suv x
    // Sv. On side 2 the factor v - vmax is negative, which swaps the operands to Sv x Suv. Sides 3
    // and 1 follow in the same way from Sv, about (u - umin) Suv and (u - umax) Suv.
    switch (side) {
    case 0:
        diagnosis = ks_V_AxB_ok(Suv, Sv, N);
        break;
    case 1:
        diagnosis = ks_V_AxB_ok(Suv, Su, N);
        break;
    case 2:
        diagnosis = ks_V_AxB_ok(Sv, Suv, N);
        break;
    default:
        diagnosis = ks_V_AxB_ok(Su, Suv, N);
        break;
    }
    return unit_normal(N, diagnosis);
}

int ks_eval_srf_1_n(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv,
                    double *N)
{
    return eval_normal(u, v, srf, 1, P, Su, Sv, nullptr, nullptr, nullptr, N);
}

int ks_eval_srf_2_n(double u, double v, ks_surface *srf, double *P, double *Su, double *Sv,
                    double *Suu, double *Suv, double *Svv, double *N)
{
    return eval_normal(u, v, srf, 2, P, Su, Sv, Suu, Suv, Svv, N);
}

int ks_eval_srf_n(double u, double v, ks_surface *srf, double *N)
{
    return ks_eval_srf_1_n(u, v, srf, nullptr, nullptr, nullptr, N);
}

int ks_eval_srf_0_n(double u, double v, ks_surface *srf, double *P, double *N)
{
    return ks_eval_srf_1_n(u, v, srf, P, nullptr, nullptr, N);
}

int ks_eval_srf_norm_mid(ks_surface *srf, double *P, double *N)
{
    Domain d;
    if (!srf || !domain_of(srf, d))
        return -1;
    return ks_eval_srf_0_n(0.5 * (d.umin + d.umax), 0.5 * (d.vmin + d.vmax), srf, P, N);
}

int ks_eval_face_1_n(double u, double v, ks_face *face, double *P, double *Su, double *Sv,
                     double *N)
{
    if (!face)
        return -1;
    const int r = ks_eval_srf_1_n(u, v, face->srf, P, Su, Sv, N);
    // Results 0 and 1 both carry a usable normal and are flipped; after -1 N is left alone.
    if (r >= 0 && face->flipnorm)
        negate3(N);
    return r;
}

int ks_eval_face_0_n(double u, double v, ks_face *face, double *P, double *N)
{
    return ks_eval_face_1_n(u, v, face, P, nullptr, nullptr, N);
}

int ks_eval_face_2n(double *uv, ks_face *face, ks_spoint *S, double *N)
{
    if (!face || !uv || !S)
        return 0;
    double *a[6];
    // Cells the triangle lacks come back as null, and the normal is still found because
    // eval_normal supplies its own Su, Sv and Suv.
    triangle_arrays(S, a);
    const int r = ks_eval_srf_2_n(uv[0], uv[1], face->srf, a[0], a[1], a[2], a[3], a[4], a[5], N);
    if (r < 0)
        return 0;
    if (face->flipnorm)
        negate3(N);
    return 1;
}

int ks_edge_dE(int reversed, double t, ks_ob *edge, double *D)
{
    const int dim = edge ? ks_dim(edge) : 0;
    // Takes the curve point that is evaluated along with the derivative and then discarded.
    ks::scratch<8> point(dim);
    if (!point)
        return -1;
    const int r = ks_eval_crv_1(t, edge, point.get(), D);
    if (reversed && D)
        for (int c = 0; c < dim; ++c)
            D[c] = -D[c];
    return r;
}

/* --------------------------------------------------------- curvature */

int ks_curva_srf(ks_surface *srf, double *uv, double k[2], double pdir[2][3], double pduv[2][2],
                 double adir[2][3], double aduv[2][2], int *err)
{
    *err = 0;
    if (!srf || !uv || srf->dim != 3)
        return 0;
    double P[3], Su[3], Sv[3], N[3];
    ks_spoint cS, cSu, cSv;
    ks_set_sp1(&cS, &cSu, &cSv, P, Su, Sv);
    ks_srfd d;
    ks_set_srfdat(srf, uv, P, Su, Sv, N, &cS, nullptr, &d);
    // uv is used as given, so a parameter a whole period outside the domain is not brought back
    // in.
    ks_find_snode(uv[0], uv[1], srf);
    return ks__layer_operations()->ks_set_tan_pl(&d, nullptr, k, pdir, pduv, adir, aduv,
                                                 err);
}

void ks_curva_srf_pdir(double a, double b, int flip, ks_spoint *S, double *kn, int *err)
{
    *err = 0;
    double *x[6];
    triangle_arrays(S, x);
    const double *Su = x[1], *Sv = x[2], *Suu = x[3], *Suv = x[4], *Svv = x[5];
    double N[3] = {0.0, 0.0, 0.0};
    double len = 0.0;
    // Any missing array leaves len at 0, which leads into the no-normal exit below.
    if (Su && Sv && Suu && Suv && Svv) {
        ks_V_AxB(Su, Sv, N);
        len = ks_v_len(N, 3);
    }
    if (!(len >= KS_tol_mach)) {
        // err also goes to ks_error, so the code is stored after the call to make sure the caller
        // sees 1.
        ks_error(kCurvaRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
        *kn = 0.0;
        *err = 1;
        return;
    }
    // The flip is folded into the scale: it reverses N and with it L, M and Nn, so only the sign
    // of the curvature changes.
    const double s = flip ? -1.0 / len : 1.0 / len;
    for (int c = 0; c < 3; ++c)
        N[c] *= s;
    const double L = ks_v_dot(N, Suu, 3), M = ks_v_dot(N, Suv, 3), Nn = ks_v_dot(N, Svv, 3);
    const double E = ks_v_dot(Su, Su, 3), F = ks_v_dot(Su, Sv, 3), G = ks_v_dot(Sv, Sv, 3);
    // The squared length of a Su + b Sv. Dividing by it makes the length of (a, b) cancel: on a
    // cylinder of radius 2 with E = 4, L = -2 and F = M = 0, both (1, 0) and (3, 0) give -0.5.
    const double I = a * a * E + 2.0 * a * b * F + b * b * G;
    if (std::fabs(I) < KS_tol_mach) {
        ks_error(kCurvaRoutine, 2, KS_ERR_KIND_FAIL, 2, err);
        *kn = 0.0;
        *err = 2;
        return;
    }
    *kn = (a * a * L + 2.0 * a * b * M + b * b * Nn) / I;
}

void ks_curva_srf_ns(double *uv, const double *V, int reverse, int order, ks_surface *srf,
                     double *kn, int *err)
{
    *kn = 0.0;
    if (!srf || !uv || !V || srf->dim != 3) {
        *err = 1;
        return;
    }
    // The extra double makes up for the remainder the integer division drops.
    double buf[KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(2)) / sizeof(double) + 1];
    ks_spoint *S = ks_init_spts2(buf);
    double *x[6];
    // These pointers into buf are taken once; a second kernel_grid call refills the same cells, so
    // x then shows the new patch.
    triangle_arrays(S, x);

    // Local copies keep the periodic shift away from the caller's uv.
    double u = uv[0], v = uv[1];
    const int inside = ks_set_srf_uv(srf, &u, &v);
    if (kernel_grid(u, v, 2, srf, S) != 0) {
        *err = 1;
        return;
    }
    // Remembered to tell whether the directional search below moves the cursor.
    const ks_snode *patch = srf->node;

    // The tangent direction perpendicular to V and its parameter direction.
    double duv[2];
    // Reads the partials through x at each call, so it must run again after the grid is refilled.
    // N is not normalised, since the length of duv cancels in the curvature. Reversing D does not
    // alter the curvature formula either; its sense matters for choosing the patch at a knot line.
    auto direction = [&]() {
        double N[3], D[3];
        ks_V_AxB(x[1], x[2], N);
        if (order == 0)
            ks_V_AxB(N, V, D);
        else
            ks_V_AxB(V, N, D);
        if (reverse == 1)
            negate3(D);
        int e = 0;
        ks__layer_operations()->ks_set_ssx_pdir(D, x[1], x[2], duv, &e);
        return e == 0;
    };
    if (!direction()) {
        *err = 1;
        return;
    }
    if (inside == 1) {
        // On a knot line the curvature belongs to the patch the direction
        // points into.
        ks_find_snode_dir(u, v, duv[0], duv[1], srf);
        if (srf->node != patch) {
            // The direction came from the old patch's partials, so both grid and direction are
            // renewed on the new one; a point off knot lines keeps the first evaluation.
            if (kernel_grid(u, v, 2, srf, S) != 0 || !direction()) {
                *err = 1;
                return;
            }
        }
    }
    // A separate flag keeps *err untouched on success and turns either failure of
    // ks_curva_srf_pdir into 2. The order argument is passed as the flip, so V x N is paired with
    // the negated normal.
    int local = 0;
    ks_curva_srf_pdir(duv[0], duv[1], order, S, kn, &local);
    if (local != 0)
        *err = 2;
}

/* ------------------------------------------------- parameter mapping */

void ks_uv01_to_uv(const double *st, ks_surface *srf, double *uv)
{
    Domain d;
    if (!st || !uv || !domain_of(srf, d))
        return;
    // This form gives the bounds exactly at 0 and 1. With the range [2, 6], 0.25 maps to 3; values
    // outside 0 to 1 extrapolate.
    uv[0] = (1.0 - st[0]) * d.umin + st[0] * d.umax;
    uv[1] = (1.0 - st[1]) * d.vmin + st[1] * d.vmax;
}

int ks_uv_to_uv01(double *st, ks_surface *srf, const double *uv)
{
    Domain d;
    if (!st || !uv || !domain_of(srf, d))
        return 0;
    int flat = 0;
    const double wu = d.umax - d.umin, wv = d.vmax - d.vmin;
    // Avoids the division by zero; 0.5 maps back to the single parameter value through
    // ks_uv01_to_uv.
    if (wu == 0.0) {
        st[0] = 0.5;
        flat = 1;
    } else {
        st[0] = (uv[0] - d.umin) / wu;
    }
    if (wv == 0.0) {
        st[1] = 0.5;
        flat = 1;
    } else {
        st[1] = (uv[1] - d.vmin) / wv;
    }
    return flat;
}

void ks_eval_srf_cpl(ks_surface *srf, ks_cp_list *cpl)
{
    if (!srf || !cpl || srf->dim < 1)
        return;
    // The surface point replaces the parameters in place: the list's points
    // must hold both.
    if (cpl->dim < 2 || cpl->dim < srf->dim)
        return;
    // The walk stops at n points or at the end of the links, whichever comes first. Both
    // parameters are passed by value, so writing the result over them is harmless.
    ks_cpoint *c = cpl->cp1;
    for (int k = 0; k < cpl->n && c; ++k, c = c->next)
        if (c->P)
            ks_eval_srf_0(c->P[0], c->P[1], srf, c->P);
}

void ks_pt_on_srf_cpl(ks_surface *srf, ks_cp_list *cpl, int *n_off, int *err)
{
    *err = 0;
    *n_off = 0;
    if (!srf || !cpl)
        return;
    if (cpl->dim < 3) {
        *err = 1;
        return;
    }
    Domain d;
    const bool have_domain = domain_of(srf, d);
    // A period of 0 marks a direction that is not closed and switches off its unwrapping below.
    const double pu = have_domain && srf->formu > 0 ? d.umax - d.umin : 0.0;
    const double pv = have_domain && srf->formv > 0 ? d.vmax - d.vmin : 0.0;
    double off_u = 0.0, off_v = 0.0;
    double prev_u = 0.0, prev_v = 0.0;
    bool first = true;
    ks_cpoint *c = cpl->cp1;
    for (int k = 0; k < cpl->n && c; ++k, c = c->next) {
        if (!c->P)
            continue;
        double u = 0.0, v = 0.0;
        int e = 0;
        const int on =
            ks__layer_operations()->ks_pt_on_srf(srf, c->P, &u, &v, KS_tol_dist, &e);
        // An error is recorded but does not end the walk; the answer in on alone decides whether
        // the point is replaced.
        if (e)
            *err = 1;
        // Skipped points do not touch prev_u and prev_v, so continuity is judged from the last
        // point found on the surface.
        if (on != 1) {
            ++*n_off;
            continue;
        }
        if (first) {
            prev_u = u;
            prev_v = v;
            first = false;
        }
        // Across the seam the raw parameter jumps by about a period; the
        // running offsets undo the jump.
        if (pu > 0.0) {
            // With period 1 the raw values 0.9, 0.1, 0.2 become 0.9, 1.1, 1.2: the drop of 0.8
            // exceeds half a period and adds 1 to the offset, which stays for later points.
            // Neighbours must therefore lie less than half a period apart to be followed
            // correctly.
            if (prev_u - u > 0.5 * pu)
                off_u += pu;
            else if (u - prev_u > 0.5 * pu)
                off_u -= pu;
        }
        if (pv > 0.0) {
            if (prev_v - v > 0.5 * pv)
                off_v += pv;
            else if (v - prev_v > 0.5 * pv)
                off_v -= pv;
        }
        // The raw parameters are kept, not the unwrapped ones; comparing against unwrapped values
        // would count the same seam crossing again.
        prev_u = u;
        prev_v = v;
        c->P[0] = u + off_u;
        c->P[1] = v + off_v;
        c->P[2] = 0.0;
    }
}

} // extern "C"
