// Tube surfaces about a rail on a surface: builder, exact evaluator, box,
// intersection with the base and the curve at a distance on a face.
#include "surface_construction/tube_surface.h"

#include <cmath>
#include <new>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/procedural/iso_curve.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval.h"
#include "eval/derivative_algebra.h"
#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/derivatives/curve_on_surface_derivatives.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_cake.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/curves/surface_segments.h"
#include "topology/crossings/face_crossings.h"
#include "object/topology/topology_records.h"

namespace {

// Builds a tube of constant or varying radius along a rail in a base surface, and uses it to find
// the curve at a given distance from a curve on a face. Tube points come from a callback:
// ks_srf_prc_rtu attaches a record holding copies of base, rail and law, which the evaluator and
// box routine read and ks_db_prc_sf_rtu releases. ks_crv_d_crv_fac builds a half tube, has
// ks_xss_rtu_1rail cut it with the base, and keeps the pieces inside the face. Evaluation moves
// the current node of the stored rail and law, so a tube carries state between calls.
constexpr double kPi = 3.14159265358979323846;
// Highest derivative order ks_eval_span_rtu accepts; its local tables hold one row more, for order
// 0.
constexpr int kMaxSpanOrder = 16;

// Takes the address of an object pointer, passed untyped so that surfaces, splines and curves
// share one helper. A null object is skipped, which lets cleanup paths run on partly built data.
void del(void *ob)
{
    auto **p = static_cast<ks_ob **>(ob);
    if (*p)
        ks_delete(p);
}

// Finds the tube's data through its procedural-surface record, or null when there is no such
// record. The data pointer is cast without a check of its kind, so callers must pass a surface
// made by ks_srf_prc_rtu.
ks_tube_data *tube_data(ks_surface *tube)
{
    if (!tube)
        return nullptr;
    auto *rec = static_cast<ks_prc_srf *>(ks_sub_str_get(&tube->sub, KS_SUB_PRC_SURFACE));
    return rec ? static_cast<ks_tube_data *>(rec->data) : nullptr;
}

// Releases the three owned copies, then the block itself. Members still null are skipped, so it
// also serves a builder that stopped halfway.
void free_tube_data(ks_tube_data *d)
{
    if (!d)
        return;
    del(&d->srf);
    del(&d->rail);
    del(&d->law);
    void *p = d;
    ks_dal_mem(&p, sizeof(ks_tube_data));
}

// A chain of cells over caller storage.
template <int N, int D> struct Chain {
    // The cells link to each other and point into P, so a Chain must stay where it was
    // constructed: a copy would still refer to the old storage.
    ks_cpoint cell[N];
    double P[N][D];
    Chain()
    {
        for (int i = 0; i < N; ++i) {
            cell[i].next = i + 1 < N ? &cell[i + 1] : nullptr;
            cell[i].prev = i > 0 ? &cell[i - 1] : nullptr;
            cell[i].P = P[i];
            for (int k = 0; k < D; ++k)
                P[i][k] = 0.0;
        }
    }
};

// A 5 x 5 derivative grid over local storage.
struct Grid {
    // cell[i][j] holds the derivative of order i in u and j in v. Because the cells are linked, a
    // routine started at cell[1][0] sees the derivatives of the u-partial as if they were a grid
    // of their own.
    ks_spoint cell[5][5];
    double P[5][5][3];
    Grid()
    {
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                ks_spoint &c = cell[i][j];
                c.unext = i + 1 < 5 ? &cell[i + 1][j] : nullptr;
                c.uprev = i > 0 ? &cell[i - 1][j] : nullptr;
                c.vnext = j + 1 < 5 ? &cell[i][j + 1] : nullptr;
                c.vprev = j > 0 ? &cell[i][j - 1] : nullptr;
                c.P = P[i][j];
                P[i][j][0] = P[i][j][1] = P[i][j][2] = 0.0;
            }
    }
};

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool unit3(double *a, double tol)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    // The negated comparison also rejects a NaN length, and the zero test matters when tol is 0.
    // On failure the vector is left unscaled.
    if (!(l >= tol) || l == 0.0)
        return false;
    a[0] /= l;
    a[1] /= l;
    a[2] /= l;
    return true;
}

// The radius and its derivatives 0 .. n at s.
bool radius_at(const ks_tube_data *d, double s, int n, double *R)
{
    for (int k = 0; k <= n; ++k)
        R[k] = 0.0;
    // Without a law the radius is constant, and the derivatives stay at the zeros set above.
    if (!d->law) {
        R[0] = d->radius;
        return true;
    }
    double buf[4][4] = {};
    double *out[4] = {buf[0], buf[1], buf[2], buf[3]};
    // ks_eval_span_rtu evaluates on the current span, so the law's node has to be moved to s
    // first.
    ks_find_cnode(s, d->law);
    if (ks_eval_span_rtu(s, n, d->law, out) != 0)
        return false;
    for (int k = 0; k <= n; ++k)
        R[k] = buf[k][0];
    return true;
}

double clamp(double x, double a, double b) { return x < a ? a : (x > b ? b : x); }

bool is_finite(double x) { return std::isfinite(x); }

// A degree-1 spline (one coordinate) with the given distinct knots.
ks_spline *linear_on(const double *kn, int count)
{
    if (count < 2)
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, count - 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    int i = 0;
    for (ks_cnode *c = bs->node0; c && i < count; c = c->next, ++i)
        if (c->t)
            *c->t = kn[i];
    return bs;
}

// The base's distinct knots along a side, in its domain.
ks_spline *side_spline(ks_surface *srf, int side)
{
    // Sides 0 and 2 run along u (at the lowest and highest v), sides 1 and 3 along v, matching the
    // switch in ks_eval_srf_rtu.
    const bool along_u = side == 0 || side == 2;
    int count = 0;
    double last = 0.0;
    for (ks_snode *c = srf->node0; c; c = along_u ? c->unext : c->vnext) {
        const double x = along_u ? *c->u : *c->v;
        // Repeated knots count once: 0, 0, 0.5, 1, 1 gives three values. The filling pass applies
        // the same test, so it writes exactly as many values as were counted here.
        if (count == 0 || x > last + KS_tol_knot)
            ++count, last = x;
        // Compares knot addresses, not values: the walk stops at the first node that shares the
        // end node's knot.
        if ((along_u ? c->u == srf->noden->u : c->v == srf->noden->v))
            break;
    }
    void *mem = ks_al_mem(sizeof(double) * static_cast<size_t>(count > 0 ? count : 1));
    if (!mem)
        return nullptr;
    auto *kn = static_cast<double *>(mem);
    int k = 0;
    for (ks_snode *c = srf->node0; c && k <= count; c = along_u ? c->unext : c->vnext) {
        const double x = along_u ? *c->u : *c->v;
        if (k == 0 || x > kn[k - 1] + KS_tol_knot)
            kn[k++] = x;
        if ((along_u ? c->u == srf->noden->u : c->v == srf->noden->v))
            break;
    }
    ks_spline *bs = linear_on(kn, k);
    ks_dal_mem(&mem, sizeof(double) * static_cast<size_t>(count > 0 ? count : 1));
    return bs;
}

} // namespace

extern "C" {

// Derivatives 0 .. n of A/|A|, from those of A. Returns 0 on success and 1 on failure, the reverse
// of ks_eval_srf_rtu. The limit of 65 on n matches the 66 entries of f and g.
int ks_D_unit(const ks_cpoint *A, ks_cpoint *U, int n, int dim)
{
    if (!A || !U || n < 0 || n > 65 || dim < 1)
        return 1;
    double f[66], g[66];
    // f receives the squared length with its derivatives; the square root below turns it into the
    // length g by which A is divided.
    ks_der1_norm_2(A, dim, f, n);
    if (!(f[0] > 0.0))
        return 1;
    if (ks_der1_sqrt(f, g, n) < 0)
        return 1;
    double s = 0.0;
    for (int k = 0; k <= n; ++k)
        s += std::fabs(g[k]);
    // The length must not be negligible beside the sum of its own derivatives, or the division
    // would return mostly rounding error. A NaN fails the comparison too.
    if (!(g[0] >= (KS_tol_mach + s) * KS_tol_mach))
        return 1;
    return ks_der1_quot_1m(A, dim, g, U, n) < 0 ? 1 : 0;
}

// Evaluates on the spline's current span, so the caller must position it with ks_find_cnode
// beforehand. Null entries of out are skipped. Returns 0 on success, 1 on failure.
int ks_eval_span_rtu(double t, int n, ks_spline *bs, double **out)
{
    if (!bs || !out || n < 0 || n > kMaxSpanOrder || bs->m < 0 || bs->m > 32 || bs->dim < 1 ||
        bs->dim > 3 || !bs->node || !bs->node->next)
        return 1;
    const int dim = bs->dim;
    // Orders above the degree m are not evaluated but written as zero, so a degree-1 rail can be
    // asked for order 4.
    const int top = n < bs->m ? n : bs->m;
    double buf[kMaxSpanOrder + 1][8] = {};
    double *o[kMaxSpanOrder + 1];
    for (int k = 0; k <= kMaxSpanOrder; ++k)
        o[k] = buf[k];
    if (ks_eval_span_n(t, top, bs, o) < 0)
        return 1;
    for (int k = 0; k <= n; ++k) {
        if (!out[k])
            continue;
        for (int e = 0; e < dim; ++e)
            out[k][e] = k <= top ? buf[k][e] : 0.0;
        if (!is_finite(out[k][0]))
            return 1;
    }
    return 0;
}

// Point and partial derivatives of the tube at rail parameter s and angle a. With T the unit rail
// tangent, N the unit base normal and B = T x N, the point is K + R cos(a) B + R sin(a) N. Returns
// 1 on success and 0 on failure. The limit of 3 on ns follows from the local tables, which stop at
// order ns + 1 = 4.
int ks_eval_srf_rtu(double s, double a, int ns, int na, ks_surface *tube, double **out)
{
    if (ns > 3 || na > 3 || ns < 0 || na < 0 || !out)
        return 0;
    ks_tube_data *d = tube_data(tube);
    if (!d || !d->srf || !tube->node0 || !tube->noden)
        return 0;
    // Parameters outside the tube's domain are answered with the values on its border.
    s = clamp(s, *tube->node0->u, *tube->noden->u);
    a = clamp(a, *tube->node0->v, *tube->noden->v);
    ks_surface *srf = d->srf;

    // Rail in the base's parameter space, orders 0 .. ns + 1.
    Chain<5, 3> uv;
    if (d->rail) {
        double *o[5] = {uv.P[0], uv.P[1], uv.P[2], uv.P[3], uv.P[4]};
        ks_find_cnode(s, d->rail);
        if (ks_eval_span_rtu(s, ns + 1, d->rail, o) != 0)
            return 0;
    } else {
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        // With no rail the base's own border is the rail: a straight line in parameter space with
        // one coordinate equal to s, so its first derivative is 1 there and higher ones stay zero.
        switch (d->side) {
        case 0: uv.P[0][0] = s, uv.P[0][1] = v0, uv.P[1][0] = 1.0; break;
        case 1: uv.P[0][0] = u1, uv.P[0][1] = s, uv.P[1][1] = 1.0; break;
        case 2: uv.P[0][0] = s, uv.P[0][1] = v1, uv.P[1][0] = 1.0; break;
        case 3: uv.P[0][0] = u0, uv.P[0][1] = s, uv.P[1][1] = 1.0; break;
        default: return 0;
        }
    }
    Grid S;
    if (ks_eval_srf(uv.P[0][0], uv.P[0][1], ns + 1, ns + 1, srf, &S.cell[0][0]) < 0)
        return 0;

    // Shortcut for a bare point, using first derivatives only. If T or N is too short for unit3,
    // control drops to the general path, whose relative length test may still accept it.
    if (ns == 0 && na == 0) {
        const double *Su = S.P[1][0], *Sv = S.P[0][1];
        double T[3], N[3], B[3], R;
        for (int e = 0; e < 3; ++e)
            T[e] = uv.P[1][0] * Su[e] + uv.P[1][1] * Sv[e];
        cross(Su, Sv, N);
        if (unit3(T, KS_tol_dist) && unit3(N, KS_tol_dist)) {
            if (!radius_at(d, s, 0, &R))
                return 0;
            cross(T, N, B);
            const double c = std::cos(a), sn = std::sin(a);
            if (out[0])
                for (int e = 0; e < 3; ++e)
                    out[0][e] = S.P[0][0][e] + R * c * B[e] + R * sn * N[e];
            return 1;
        }
    }

    // Derivatives along the rail: K, T, N, R N and R B, orders 0 .. ns.
    Chain<5, 3> K, T, Su, Sv, X, N, RN, RB;
    // Chain rule through rail and base. K needs one order more than requested because its first
    // derivative, K.cell[1], is the start of the tangent's own derivative chain.
    ks_D2_crv_srf(&uv.cell[0], &S.cell[0][0], &K.cell[0], ns + 1, 3);
    if (ks_D_unit(&K.cell[1], &T.cell[0], ns, 3) != 0)
        return 0;
    // Starting at cell[1][0] and cell[0][1] carries the two base partials along the rail; their
    // cross product then gives the normal with its derivatives.
    ks_D2_crv_srf(&uv.cell[0], &S.cell[1][0], &Su.cell[0], ns, 3);
    ks_D2_crv_srf(&uv.cell[0], &S.cell[0][1], &Sv.cell[0], ns, 3);
    ks_der1_prod_x(&Su.cell[0], &Sv.cell[0], &X.cell[0], ns);
    if (ks_D_unit(&X.cell[0], &N.cell[0], ns, 3) != 0)
        return 0;
    double R[4];
    if (!radius_at(d, s, ns, R))
        return 0;
    // A varying radius needs the product rule; a constant one just scales each order of N.
    if (d->law) {
        ks_der1_prod_1m(R, &N.cell[0], 3, &RN.cell[0], ns);
    } else {
        for (int i = 0; i <= ns; ++i)
            for (int e = 0; e < 3; ++e)
                RN.P[i][e] = R[0] * N.P[i][e];
    }
    // T x (R N) equals R B, so the radius is already contained and needs no second product.
    ks_der1_prod_x(&T.cell[0], &RN.cell[0], &RB.cell[0], ns);

    // Slots go by angular order first, then rail order, up to total order max(ns, na). For ns = 2,
    // na = 1 they are S, Ss, Sss, Sa, Ssa. A null slot is skipped but still takes its place in the
    // count.
    const int top = ns > na ? ns : na;
    int slot = 0;
    for (int k = 0; k <= na; ++k)
        for (int i = 0; i <= ns && i + k <= top; ++i) {
            double *o = out[slot++];
            if (!o)
                continue;
            // Each angular derivative advances the phase by a quarter turn: for k = 1 the factors
            // are -sin(a) and cos(a). The rail point K does not depend on a, so it enters only for
            // k = 0.
            const double c = std::cos(a + k * kPi / 2), sn = std::sin(a + k * kPi / 2);
            for (int e = 0; e < 3; ++e)
                o[e] = (k == 0 ? K.P[i][e] : 0.0) + c * RB.P[i][e] + sn * RN.P[i][e];
        }
    return 1;
}

// Release callback of the procedural record. Clearing the data pointer afterwards makes a second
// call harmless.
void ks_db_prc_sf_rtu(ks_prc_srf **record, int, int)
{
    if (!record || !*record)
        return;
    free_tube_data(static_cast<ks_tube_data *>((*record)->data));
    (*record)->data = nullptr;
}

// The rail is a 2-D spline in the base's parameters, or null to use border 0 .. 3 named by side. A
// null law means constant radius. The inputs are copied, so the caller keeps its own and owns the
// returned tube; null means refusal or failure.
ks_surface *ks_srf_prc_rtu(ks_surface *srf, ks_spline *rail, int side, ks_spline *law,
                           double radius, double a0, double a1)
{
    if (!srf || srf->dim != 3 || !srf->node0 || !srf->noden)
        return nullptr;
    if (!rail && (side < 0 || side > 3))
        return nullptr;
    if (rail && (rail->dim != 2 || !rail->node0))
        return nullptr;
    if (!is_finite(radius) || !is_finite(a0) || !is_finite(a1) || !(a1 - a0 > KS_tol_knot))
        return nullptr;
    // An angular range up to 0.001 beyond pi gets one span, a wider one is halved: 0 .. 2 pi has
    // knots 0, pi, 2 pi, while the half tube of ks_crv_d_crv_fac stays in one span.
    const int nang = a1 - a0 < 3.142592653589793 ? 1 : 2;

    ks_spline *su = rail ? ks_bld_bskn(rail, 1, nullptr, nullptr, 0, 0, rail->form, 0.0)
                         : side_spline(srf, side);
    double ak[3] = {a0, nang == 1 ? a1 : a0 + (a1 - a0) / 2, a1};
    ks_spline *sv = linear_on(ak, nang + 1);
    ks_surface *tube = su && sv ? ks_bld_srf_uv_bs(3, su, sv) : nullptr;
    del(&su);
    del(&sv);
    if (!tube)
        return nullptr;

    // Until the record exists, d belongs to this function and must be passed here; afterwards the
    // record owns it, and passing it would free it twice.
    auto fail = [&](ks_tube_data *d) -> ks_surface * {
        free_tube_data(d);
        del(&tube);
        return nullptr;
    };
    void *mem = ks_al_mem(sizeof(ks_tube_data));
    if (!mem)
        return fail(nullptr);
    // The new data starts with null pointers so that free_tube_data is valid after any of the
    // copies below fails.
    auto *d = new (mem) ks_tube_data{radius, nullptr, nullptr, side, nullptr};
    d->srf = static_cast<ks_surface *>(ks_copy(srf));
    if (!d->srf)
        return fail(d);
    if (rail && !(d->rail = static_cast<ks_spline *>(ks_copy(rail))))
        return fail(d);
    if (law && !(d->law = static_cast<ks_spline *>(ks_copy(law))))
        return fail(d);
    ks_prc_srf *rec = ks_prc_srf_bld(tube, 0.0, 1, nullptr, d, ks_eval_srf_rtu, ks_srf_box_rtu,
                                     ks_db_prc_sf_rtu);
    if (!rec)
        return fail(d);
    if (!ks_sub_str_add(&tube->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1)) {
        ks_srf_db_prc(&rec, 0, sizeof(ks_prc_srf)); // frees d
        return fail(nullptr);
    }
    if (ks_srf_prc_bicof(tube) != 0)
        return fail(nullptr); // deleting the tube releases the record and d
    return tube;
}

// Boxes the whole tube for mode 0, otherwise the span at the tube's current node. It boxes the
// lines of constant angle at the range's ends, then widens the result for the arcs between them.
// Returns 0 on success.
int ks_srf_box_rtu(ks_surface *tube, int mode, ks_mmbox *box)
{
    ks_tube_data *d = tube_data(tube);
    if (!d || !box || !box->min || !box->max || !tube->node0 || !tube->noden)
        return 1;
    double sa = *tube->node0->u, sb = *tube->noden->u;
    double aa = *tube->node0->v, ab = *tube->noden->v;
    if (mode) {
        ks_snode *c = tube->node;
        if (!c || !c->unext || !c->vnext)
            return 1;
        sa = *c->u, sb = *c->unext->u, aa = *c->v, ab = *c->vnext->v;
    }
    auto iso_box = [&](double at, ks_mmbox *b) -> bool {
        ks_spline *iso = ks_srf_prc_bs(tube, nullptr, 1, at);
        if (!iso)
            return false;
        // The line is a new spline, so its current node has to be moved to the tube's span; the
        // middle parameter avoids ambiguity at a knot.
        if (mode)
            ks_find_cnode((sa + sb) / 2, iso);
        const int r = ks_bs_box_prc(iso, mode ? 1 : 0, b);
        del(&iso);
        return r == 0;
    };
    if (!iso_box(aa, box))
        return 1;
    // For a whole tube closed in the angle the line at aa is enough, given the widening below;
    // otherwise both end lines are merged.
    if (mode == 1 || tube->formv == 0) {
        double lo[3], hi[3];
        ks_mmbox other{lo, hi};
        if (!iso_box(ab, &other))
            return 1;
        for (int e = 0; e < 3; ++e) {
            if (lo[e] < box->min[e])
                box->min[e] = lo[e];
            if (hi[e] > box->max[e])
                box->max[e] = hi[e];
        }
    }
    // From here R becomes an upper bound of the radius: the constant, or the largest value the
    // law's box or control points allow.
    double R = d->radius;
    if (d->law) {
        double lo[8], hi[8];
        ks_mmbox lb{lo, hi};
        if (d->law->dim > 8 || ks_bs_box_prc(d->law, 0, &lb) != 0) {
            // A plain spline: its control points bound it.
            R = -HUGE_VAL;
            for (ks_cnode *c = d->law->node0; c; c = c->next) {
                if (c->Pw && c->Pw[0] > R)
                    R = c->Pw[0];
                if (c == d->law->noden)
                    break;
            }
        } else {
            R = hi[0];
        }
    }
    if (R < 0.0)
        R = 0.0;
    // An arc rises above its chord by at most R (1 - cos(half the angle)). A range of pi gives w =
    // R; a full turn boxed from a single line gives 2 R, the diameter.
    const double w = R * (1.0 - std::cos((ab - aa) / 2));
    for (int e = 0; e < 3; ++e) {
        box->min[e] -= w;
        box->max[e] += w;
    }
    return 0;
}

// Intersects base and tube and returns the first segment as a space curve and a base parameter
// curve, both parametrised by the rail parameter. Returns 0 with both curves owned by the caller,
// or 1 with both null; *err can still be 0 in that case, for example when no segment was found.
int ks_xss_rtu_1rail(ks_surface *srf, ks_surface *tube, double tol, double ftol,
                     ks_curve **crv3d, ks_curve **pcrv, int *err)
{
    int e0 = 0;
    if (!err)
        err = &e0;
    *err = 0;
    if (crv3d)
        *crv3d = nullptr;
    if (pcrv)
        *pcrv = nullptr;
    if (!srf || !tube || !crv3d || !pcrv)
        return 1;
    KS_XSS_HEADER h{KS_XSS_HEADER_ID, srf, tube, tol, ftol, nullptr, nullptr, nullptr};
    ks_xss_3cvs(&h, 0, err);
    if (*err) {
        ks_db_Hsegs_contents(&h);
        return 1;
    }
    ks_xss_crvseg *seg = h.cseg0;
    ks_curve *c3 = nullptr, *pc = nullptr, *tc = nullptr;
    // Turns a segment curve into a curve built on one spline. The new curve takes over the spline,
    // which is therefore deleted only when building the curve fails.
    auto one = [](ks_curve *c) -> ks_curve * {
        ks_spline *bs = ks_bs_crv(c);
        if (!bs)
            return nullptr;
        ks_curve *out = ks_crv_bs(bs);
        if (!out)
            ks_delete(reinterpret_cast<ks_ob **>(&bs));
        return out;
    };
    if (seg && seg->crv && seg->pcrvA && seg->pcrvB) {
        c3 = one(seg->crv);
        pc = one(seg->pcrvA);
        tc = one(seg->pcrvB);
    }
    bool ok = c3 && pc && tc;
    if (ok) {
        Chain<1, 4> a, b;
        ks_spline *tb = tc->bs0;
        ok = ks_eval_bs(*tb->node0->t, 0, tb, &a.cell[0]) >= 0 &&
             ks_eval_bs(*tb->noden->t, 0, tb, &b.cell[0]) >= 0;
        // The first coordinate of the tube's parameter curve is the rail parameter. If it falls
        // from start to end, all three curves are reversed together, so that equal parameters keep
        // naming the same point.
        if (ok && b.P[0][0] < a.P[0][0]) {
            ks_bs_dir_rev(c3->bs0);
            ks_bs_dir_rev(pc->bs0);
            ks_bs_dir_rev(tb);
        }
    }
    // Reparametrise by the rail parameter: every distinct knot value becomes
    // the tube curve's first coordinate there.
    auto reparam = [&](ks_spline *bs) -> bool {
        // Splitting into Bezier spans comes first so that new knot values rescale each span
        // without changing its shape.
        if (ks_bs_Bez_spans(bs) != 0)
            return false;
        // Nodes may share one knot through the same pointer. Skipping a pointer already handled
        // prevents a replaced value from being read as an original one.
        double *last_ptr = nullptr, last_orig = 0.0, last_new = 0.0;
        bool any = false;
        for (ks_cnode *c = bs->node0; c; c = c->next) {
            if (!c->t || c->t == last_ptr)
                continue;
            const double orig = *c->t;
            double nv;
            // Separate knots with equal values must stay equal, so the earlier result is reused.
            // Knots 0, 0.4, 1 where the tube curve's first coordinate is 2, 3, 5 become 2, 3, 5.
            if (any && orig == last_orig) {
                nv = last_new;
            } else {
                Chain<1, 4> p;
                if (ks_eval_bs(orig, 0, tc->bs0, &p.cell[0]) < 0 || !is_finite(p.P[0][0]))
                    return false;
                nv = p.P[0][0];
            }
            *c->t = nv;
            last_ptr = c->t, last_orig = orig, last_new = nv, any = true;
        }
        if (bs->box)
            ks_boxdel(bs);
        bs->node = bs->node0;
        return true;
    };
    if (ok && !(reparam(pc->bs0) && reparam(c3->bs0)))
        ok = false;
    if (ok) {
        if (c3->box)
            ks_boxdel(c3);
        if (pc->box)
            ks_boxdel(pc);
    } else {
        del(&c3);
        del(&pc);
    }
    // The tube curve had to keep its original parameters until both other curves were converted,
    // as reparam evaluates it at their old knots.
    del(&tc);
    ks_db_Hsegs_contents(&h);
    *crv3d = c3;
    *pcrv = pc;
    return pc ? 0 : 1;
}

// Curve at distance radius from crv, measured with a tube about uvcrv and trimmed to the face.
// sidemode 0 is left of the curve seen along the face normal, 1 is right; above 1, Q supplies both
// side and radius. *status becomes 0 once trimming completes, even if no piece lies on the face
// and the result is null. The caller owns the result.
ks_curve *ks_crv_d_crv_fac(ks_face *face, ks_curve *crv, ks_curve *uvcrv, int sidemode,
                           const double *Q, double radius, double tol, int *status, int *err)
{
    int s0 = 0, e0 = 0;
    if (!status)
        status = &s0;
    if (!err)
        err = &e0;
    *status = 1;
    *err = 0;
    if (!face || !face->srf || !crv || !uvcrv || (sidemode > 1 && !Q))
        return nullptr;
    ks_surface *srf = face->srf;
    ks_spline *rail = ks_bs_crv(uvcrv);
    if (!rail)
        return nullptr;
    // The rail must be a single spline, linked to itself in its ring, with two coordinates.
    if (rail->next != rail || rail->dim != 2) {
        del(&rail);
        return nullptr;
    }
    if (sidemode > 1) {
        // Side and radius from Q: any failure of the foot or the frame
        // leaves them unknown, and the answer is then a failure.
        double t = 0.0;
        int e = 0;
        // The foot of Q on crv gives a parameter that is then used on the rail, so crv and uvcrv
        // must share their parametrisation.
        bool found = ks_cls_pt_crv(crv, Q, &t, &e) == 1 && e == 0;
        Chain<1, 3> K;
        Chain<2, 3> r;
        double P[3], Su[3], Sv[3], N[3], T[3], NxT[3];
        found = found && ks_eval_crv(t, 0, crv, &K.cell[0]) >= 0 &&
                ks_eval_bs(t, 1, rail, &r.cell[0]) >= 0 &&
                ks_eval_srf_1_n(r.P[0][0], r.P[0][1], srf, P, Su, Sv, N) >= 0;
        if (found) {
            double q = 0.0;
            for (int k = 0; k < 3; ++k) {
                T[k] = r.P[1][0] * Su[k] + r.P[1][1] * Sv[k];
                q += (K.P[0][k] - Q[k]) * (K.P[0][k] - Q[k]);
            }
            radius = std::sqrt(q);
            const double nn = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
            // Left and right refer to the face's normal, which is opposite to the surface's when
            // flipnorm is set.
            if (face->flipnorm)
                N[0] = -N[0], N[1] = -N[1], N[2] = -N[2];
            cross(N, T, NxT);
            const double side = (Q[0] - P[0]) * NxT[0] + (Q[1] - P[1]) * NxT[1] +
                                (Q[2] - P[2]) * NxT[2];
            const double tt = T[0] * T[0] + T[1] * T[1] + T[2] * T[2];
            found = is_finite(radius) && is_finite(side) && nn > 0.0 && tt > 0.0;
            // N x T points left. With T = (1,0,0) and N = (0,0,1) it is (0,1,0), so a Q at y = 2
            // above the foot gives side = 2 and sidemode 0.
            sidemode = side < 0.0 ? 1 : 0;
        }
        if (!found) {
            *err = 2;
            del(&rail);
            return nullptr;
        }
    }
    double a0 = -kPi / 2, a1 = kPi / 2;
    // Angle 0 points along T x N, to the right of the surface normal, and pi to the left. Left on
    // an unflipped face, or right on a flipped one, therefore takes the half tube centred on pi;
    // the other two cases keep the one centred on 0.
    if ((sidemode != 0) == (face->flipnorm != 0))
        a0 = kPi / 2, a1 = 3 * kPi / 2;
    ks_surface *tube = ks_srf_prc_rtu(srf, rail, 0, nullptr, radius, a0, a1);
    ks_curve *c3 = nullptr, *pc = nullptr;
    // The intersection runs at fixed tolerances; the caller's tol is used only for the crossings
    // with the face boundary.
    if (tube)
        ks_xss_rtu_1rail(srf, tube, KS_tol_dist, 0.001, &c3, &pc, err);
    del(&tube);
    del(&rail);
    if (!c3) {
        del(&pc);
        return nullptr;
    }
    auto finish = [&](ks_curve *res, ks_cvxbnd **ring) -> ks_curve * {
        ks_dbl_cvxbnd(ring);
        del(&c3);
        del(&pc);
        return res;
    };
    ks_cvxbnd *ring = ks_crv_x_bnds(face, c3, tol, err);
    if (*err)
        return finish(nullptr, &ring);
    double dom[2];
    if (ks_dom_def_crv(c3, dom) != 0)
        return finish(nullptr, &ring);
    ks_curve *joined = nullptr;
    double from = dom[0];
    ks_cvxbnd *c = ring;
    bool bad = false;
    for (;;) {
        // The crossings cut the domain into intervals, the last ending at dom[1]. Crossings at 0.3
        // and 0.7 on 0 .. 1 give 0 .. 0.3, 0.3 .. 0.7 and 0.7 .. 1; with no crossings the whole
        // domain is one interval.
        const double to = c ? c->t : dom[1];
        if (to - from > KS_tol_knot) {
            Chain<1, 3> p;
            // One test at the middle decides for the whole interval, since the face boundary is
            // crossed only at its ends. Evaluating pc at a parameter of c3 works because both were
            // reparametrised by the rail.
            const double mid = (from + to) / 2;
            int flag = 0;
            if (ks_eval_crv(mid, 0, pc, &p.cell[0]) >= 0 &&
                ks_bnd_active(p.P[0][0], p.P[0][1], face->ob, &flag) == 1) {
                ks_curve *piece = ks_crv_trim(c3, from, to);
                if (!piece) {
                    bad = true;
                    break;
                }
                ks_curve *j = ks_crv_combine(joined, piece);
                del(&piece);
                if (!j) {
                    bad = true;
                    break;
                }
                joined = j;
            }
        }
        if (!c)
            break;
        // The start never moves backwards, so repeated or out-of-domain crossings cannot make
        // intervals overlap.
        from = c->t > from ? c->t : from;
        c = c->next;
        // Back at the first crossing, c becomes null, which gives one more pass for the interval
        // up to the domain's end.
        if (c == ring)
            c = nullptr;
    }
    if (bad) {
        del(&joined);
        return finish(nullptr, &ring);
    }
    *status = 0;
    return finish(joined, &ring);
}

} // extern "C"
