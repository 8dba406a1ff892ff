// Laws, counts and small constructions shared by the multi-surface fillet
// routines.
#include "multi_fillet/common/fillet_laws.h"

#include <cmath>

#include "curve/fitting/cubic_interp.h"
#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "multi_fillet/common/fillet_laws_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point_grid.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"

namespace {

using msf::dist3;

// The first spline of a spline, curve or list of curves; null otherwise.
const ks_spline *first_spline(const ks_ob *o)
{
    if (!o)
        return nullptr;
    // Curves answer with bs0. A curve-surface list is judged by its first member alone, and a null
    // link on the way gives null rather than an error.
    switch (ks_id_object(o)) {
    case KS_SPLINE_ID:
        return reinterpret_cast<const ks_spline *>(o);
    case KS_CURVE_ID:
        return reinterpret_cast<const ks_curve *>(o)->bs0;
    case KS_CRVS_LIST_ID: {
        const ks_crvs_list *l = reinterpret_cast<const ks_crvs_list *>(o);
        return l->crvs0 && l->crvs0->crv ? l->crvs0->crv->bs0 : nullptr;
    }
    // Only the first link is followed, but it may itself be a list, hence the recursion. A first
    // entry of another kind gives null even when a spline comes after it.
    case KS_LIST_ID: {
        const ks_list *l = reinterpret_cast<const ks_list *>(o);
        return l->link0 ? first_spline(l->link0->ob) : nullptr;
    }
    default:
        return nullptr;
    }
}

// Control-polygon length sums of a surface along u and along v.
void polygon_sums(const ks_surface *s, double *su, double *sv)
{
    *su = *sv = 0.0;
    // Only forward links are measured, so each polygon leg counts once. A net of 3 points along u
    // and 2 along v adds 4 legs to su and 3 to sv. A node without Pw ends its row or the net, and
    // dist3 reads the first three stored coordinates without dividing by a weight.
    for (const ks_snode *row = s->node0; row && row->Pw; row = row->vnext) {
        for (const ks_snode *c = row; c && c->Pw; c = c->unext) {
            if (c->unext && c->unext->Pw)
                *su += dist3(c->Pw, c->unext->Pw);
            if (c->vnext && c->vnext->Pw)
                *sv += dist3(c->Pw, c->vnext->Pw);
        }
    }
}

} // namespace

extern "C" int as_msf_check_abort(void) { return 0; }

extern "C" void as_msf_check_abort_set_false(void) {}

extern "C" int as_msf_bld_bs_fun(int periodic, int n, const double *t, const double *y,
                                 ks_spline **law)
{
    if (!law)
        return -1;
    *law = nullptr;
    if (n < 1 || !t || !y)
        return -1;
    // A single value gives a constant law on [0, 1], whatever t[0] is.
    if (n == 1) {
        *law = ks_bs_line_t2pt(0.0, 1.0, &y[0], &y[0], 1);
        return *law ? 0 : -1;
    }
    // An end parameter within KS_tol_knot of 0 or 1 counts as lying there and gets no padding. It
    // is passed on as given, not snapped to the end.
    const bool at0 = t[0] < KS_tol_knot;
    const bool at1 = t[n - 1] > 1.0 - KS_tol_knot;
    // A periodic law cannot take this shortcut, since a straight line between two different values
    // does not return to its start.
    if (n == 2 && !periodic && at0 && at1) {
        *law = ks_bs_line_t2pt(0.0, 1.0, &y[0], &y[1], 1);
        return *law ? 0 : -1;
    }
    // Each end that the data does not reach adds one sample: t = 0.25, 0.75 gives N = 4, with
    // samples at 0, 0.25, 0.75 and 1.
    const int N = n + (at0 ? 0 : 1) + (at1 ? 0 : 1);
    double *tt = static_cast<double *>(ks_al_mem(static_cast<size_t>(N) * sizeof(double)));
    ks_sp_array *der = ks_bld_sp_ary(2, N, 1);
    if (!tt || !der) {
        if (tt) {
            void *m = tt;
            ks_dal_mem(&m, static_cast<size_t>(N) * sizeof(double));
        }
        if (der)
            ks_db_sp_ary(&der);
        return -1;
    }
    // One block holds the N values followed by the N slopes, so only val is released, with the
    // size of both halves.
    double *val = static_cast<double *>(ks_al_mem(static_cast<size_t>(N) * 2 * sizeof(double)));
    if (!val) {
        void *m = tt;
        ks_dal_mem(&m, static_cast<size_t>(N) * sizeof(double));
        ks_db_sp_ary(&der);
        return -1;
    }
    double *slope = val + N;
    int k = 0;
    // The padding sample repeats the nearest data value with zero slope, so a non-periodic law
    // stays constant from the end of [0, 1] to the first or last data point.
    if (!at0) {
        tt[k] = 0.0;
        val[k] = y[0];
        slope[k++] = 0.0;
    }
    for (int i = 0; i < n; ++i) {
        tt[k] = t[i];
        val[k] = y[i];
        slope[k++] = 0.0;
    }
    if (!at1) {
        tt[k] = 1.0;
        val[k] = y[n - 1];
        slope[k++] = 0.0;
    }
    if (periodic) {
        // With data at 0.2 and 0.8 the wrap piece has length 0.4 and the seam lies at s = 0.5. For
        // y(n-1) = 1 and y0 = 3 the seam gets value 2 and slope 6 * 2 * 0.25 / 0.4 = 7.5. Both
        // ends take the same pair, so the two Hermite pieces beside the seam are parts of one
        // cubic.
        if (!at0 && !at1) {
            // The wrap piece over [t(n-1), t0 + 1]: a cubic Bezier with
            // values y(n-1), y(n-1), y0, y0, read at parameter 1.
            const double len = t[0] + 1.0 - t[n - 1];
            const double s = len > 0.0 ? (1.0 - t[n - 1]) / len : 0.0;
            const double a = y[n - 1], b = y[0];
            const double v = a * (1 - s) * (1 - s) * (1 - s) + 3 * a * s * (1 - s) * (1 - s) +
                             3 * b * s * s * (1 - s) + b * s * s * s;
            const double dv = len > 0.0 ? 6.0 * (b - a) * s * (1 - s) / len : 0.0;
            val[0] = val[N - 1] = v;
            // When the data reaches just one end, its value there is copied to the padded end.
            // Both slopes are already zero, so the ends match.
            slope[0] = slope[N - 1] = dv;
        } else if (!at0) {
            val[0] = y[n - 1];
        } else if (!at1) {
            val[N - 1] = y[0];
        } else {
            // Two given end values are replaced by their mean: 2 and 4 both become 3, and the law
            // then passes through neither of them.
            val[0] = val[N - 1] = 0.5 * (y[0] + y[n - 1]);
        }
    }
    // Row j of the grid holds the value and slope at tt[j].
    ks_spoint *row = der->sp1;
    for (int j = 0; j < N && row; ++j, row = row->vnext) {
        row->P[0] = val[j];
        row->unext->P[0] = slope[j];
    }
    *law = ks_bs_hrm_intp(N, 1, 1, tt, der);
    void *m = tt;
    ks_dal_mem(&m, static_cast<size_t>(N) * sizeof(double));
    m = val;
    ks_dal_mem(&m, static_cast<size_t>(N) * 2 * sizeof(double));
    ks_db_sp_ary(&der);
    return *law ? 0 : -1;
}

extern "C" int as_msf_get_r(const as_msf_header *hdr, double u, double *r, double *dr)
{
    if (!hdr || !r || !dr)
        return -1;
    *r = hdr->radius;
    *dr = 0.0;
    if (!hdr->r_law)
        return 0;
    double a = 0.0, b = 1.0;
    // The law runs over [0, 1] and is stretched over the rail that rail_kind selects. If that rail
    // is absent, u is taken to run over [0, 1] itself.
    if (hdr->rail_kind <= 0) {
        if (hdr->cenRail) {
            a = hdr->cenRail->u0;
            b = hdr->cenRail->u1;
        }
    } else if (hdr->freeRail) {
        a = hdr->freeRail->u0;
        b = hdr->freeRail->u1;
    }
    const double len = b - a;
    // The negated test also turns away a length that is not a number. On this and the next failure
    // r and dr still hold the constant radius and zero slope set above.
    if (!(std::fabs(len) > 0.0))
        return -1;
    double c = (u - a) / len;
    c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
    double P[1], D[1];
    if (ks_eval1_1(c, reinterpret_cast<ks_ob *>(hdr->r_law), P, D) < 0)
        return -1;
    *r = P[0];
    *dr = D[0] / len;
    // D is a rate per unit of c, hence the division by len. Outside the rail c is clamped, so the
    // end value and end slope carry the line on: on a rail from 2 to 6 with law slope 0.8, dr is
    // 0.2 and u = 7 gives the end radius plus 0.2.
    if (u < a)
        *r += *dr * (u - a);
    else if (u > b)
        *r += *dr * (u - b);
    return 0;
}

// The weights are the derivatives at t0 of the Lagrange polynomials of t1, t2 and t3. Those of all
// four samples sum to zero, so P0 enters only through the differences. Parameters 0, 1, 2, 3 give
// 3, -3/2 and 1/3.
extern "C" int as_msf_cubic_deriv_coeffs(double t0, double t1, double t2, double t3, double *c1,
                                         double *c2, double *c3)
{
    const double b = t1 - t0, c = t2 - t0, d = t3 - t0;
    double den = b * (c - b) * (d - b);
    // The test is on a product of three gaps, so distinct but very close parameters can be refused
    // too. A later refusal leaves the weights already written in place.
    if (!(std::fabs(den) >= KS_tol_mach10))
        return -1;
    *c1 = c * d / den;
    den = c * (d - c) * (c - b);
    if (!(std::fabs(den) >= KS_tol_mach10))
        return -1;
    *c2 = -b * d / den;
    den = d * (d - c) * (d - b);
    if (!(std::fabs(den) >= KS_tol_mach10))
        return -1;
    *c3 = b * c / den;
    return 0;
}

extern "C" void as_msf_cubic_deriv_estimate(int dim, double c1, double c2, double c3,
                                            const double *P0, const double *P1, const double *P2,
                                            const double *P3, double *D)
{
    // The estimate is exact for polynomials up to degree 3. Samples 0, 1, 4, 9 of t squared at 0
    // .. 3 give 3 * 1 - 1.5 * 4 + 9 / 3 = 0, the true slope at 0.
    for (int i = 0; i < dim; ++i)
        D[i] = c1 * (P1[i] - P0[i]) + c2 * (P2[i] - P0[i]) + c3 * (P3[i] - P0[i]);
}

extern "C" int as_msf_set_Bez_P2(int n, const double N[3], const double P0[3], const double P1[3],
                                 double P2[3], double k)
{
    const double L = dist3(P1, P0);
    if (n < 2 || !(L > 0.0))
        return 0;
    // The distance s of P2 along the end tangent is kept; only its offset from the tangent line is
    // replaced.
    double T[3], s = 0.0;
    for (int i = 0; i < 3; ++i) {
        T[i] = (P1[i] - P0[i]) / L;
        s += (P2[i] - P0[i]) * T[i];
    }
    // The end curvature of a Bezier is (n - 1) / n * h / L^2 for a height h of P2 above the
    // tangent, solved here for h. With n = 3, k = 0.5 and L = 2, h is 1.5 * 0.5 * 4 = 3. This
    // holds only if N is perpendicular to P1 - P0.
    const double h = static_cast<double>(n) / static_cast<double>(n - 1) * k * L * L;
    for (int i = 0; i < 3; ++i)
        P2[i] = P0[i] + s * T[i] + h * N[i];
    return 1;
}

extern "C" int as_msf_bs_1span_full_circ(int degree, const double M[3], const double X[3],
                                         const double Y[3], double R, ks_spline **bs)
{
    static const double c5[6][2] = {{1, 0},
                                    {1, 1.61602215433731},
                                    {-2.19293288873176, 2.14322784293644},
                                    {-2.19293288873176, -2.14322784293644},
                                    {1, -1.61602215433731},
                                    {1, 0}};
    static const double c7[8][2] = {{1, 0},
                                    {1, 0.99638097837233},
                                    {-0.158522168185636, 1.87197956234948},
                                    {-1.96197980666138, 1.10772460206363},
                                    {-1.96197980666151, -1.10772460206363},
                                    {-0.158522168185582, -1.87197956234948},
                                    {1, -0.99638097837233},
                                    {1, 0}};
    if (!bs || (degree != 5 && degree != 7))
        return -1;
    // A given spline keeps its knots; only its control points, form and box are touched, so its
    // shape data must match before anything is written.
    if (*bs && ((*bs)->m != degree || (*bs)->n != 1 || (*bs)->dim != 3 || (*bs)->rat))
        return -1;
    if (!*bs) {
        *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, degree, 1, 0, 1, 1);
        if (!*bs)
            return -1;
        (*bs)->next = (*bs)->prev = *bs;
    }
    // Each table row gives the multiples of X and Y for one control point. The first and last rows
    // are equal, so both ends land on M + R * X and the curve closes.
    const double(*c)[2] = degree == 5 ? c5 : c7;
    int i = 0;
    for (ks_cnode *nd = (*bs)->node0; nd && nd->Pw && i <= degree; nd = nd->next, ++i)
        for (int k = 0; k < 3; ++k)
            nd->Pw[k] = M[k] + R * (c[i][0] * X[k] + c[i][1] * Y[k]);
    (*bs)->form = 1;
    ks_boxdel(reinterpret_cast<ks_ob *>(*bs));
    return 0;
}

extern "C" void as_msf_reparam_crvs_01(int count, ks_curve **curves)
{
    if (!curves || count < 1)
        return;
    // Null curves and curves without a readable domain are skipped in both passes, so they take no
    // share of [0, 1].
    double total = 0.0;
    for (int j = 0; j < count; ++j) {
        double d[2];
        if (curves[j] && ks_domain(reinterpret_cast<ks_ob *>(curves[j]), d) >= 0)
            total += d[1] - d[0];
    }
    if (!(total > 0.0))
        return;
    double a = 0.0;
    for (int j = 0; j < count; ++j) {
        double d[2];
        if (!curves[j] || ks_domain(reinterpret_cast<ks_ob *>(curves[j]), d) < 0)
            continue;
        // Lengths 1 and 3 give [0, 0.25] and [0.25, 1]. The last entry is set to end at exactly 1,
        // which the rounded running sum might miss.
        double b = a + (d[1] - d[0]) / total;
        if (j == count - 1)
            b = 1.0;
        ks_crv_chv_ln(curves[j], a, b);
        a = b;
    }
}

extern "C" double as_msf_get_srf_len(const ks_surface *srf, double *len_u, double *len_v)
{
    double lu = 0.0, lv = 0.0;
    if (srf) {
        double su, sv;
        polygon_sums(srf, &su, &sv);
        // A direction with n spans of degree m has n + m control points, so the u sum is divided
        // by the number of rows across v, and the v sum by the number across u.
        lu = su / static_cast<double>(srf->nv + srf->mv);
        lv = sv / static_cast<double>(srf->nu + srf->mu);
    }
    if (len_u)
        *len_u = lu;
    if (len_v)
        *len_v = lv;
    return lv;
}

extern "C" int as_msf_get_max_filSrf_nu_count(const ks_srfs_list *srfs)
{
    int best = 0;
    if (!srfs)
        return 0;
    for (const ks_srfs *c = srfs->srfs0; c; c = c->next)
        if (c->srf && c->srf->nu > best)
            best = c->srf->nu;
    return best;
}

extern "C" int as_msf_deg_from_xsectType(const as_msf_header *hdr)
{
    if (!hdr)
        return -1;
    // Rail kinds 1 to 3 settle the degree by themselves; xsect_type is read only for other kinds.
    switch (hdr->rail_kind) {
    case 1:
        // A spline of degree m with n spans has m + n control points, and the answer is the Bezier
        // degree with as many: degree 2 with 3 spans gives 4. Case 3 counts the same way.
        return hdr->tube ? hdr->tube->arc_deg + hdr->tube->arc_spans - 1 : -1;
    case 2:
        return 1;
    case 3: {
        const ks_spline *bs = nullptr;
        if (hdr->profile)
            bs = first_spline(hdr->profile->prof_crvs ? hdr->profile->prof_crvs
                                                      : hdr->profile->profiles);
        return bs ? bs->m + bs->n - 1 : -1;
    }
    default:
        break;
    }
    switch (hdr->xsect_type) {
    case 0:
    case 1:
    case 8:
        return 3;
    case 3:
    case 6:
    case 7:
        return 7;
    case 9:
        return 5;
    case 2:
    case 4:
    case 5:
    case 10:
        return hdr->xsect_variant == 2 ? 6 : (hdr->xsect_variant == 3 ? 7 : 5);
    default:
        return -1;
    }
}

extern "C" int as_msf_q_G2_on_this_side(int side, int type)
{
    // Types 2 and 9 hold on both sides, 4 and 6 on side 0 only, 5 and 7 on side 1 only. A side
    // other than 0 or 1 answers 0.
    if (type == 2 || type == 9)
        return side == 0 || side == 1 ? 1 : 0;
    if (side == 0)
        return type == 4 || type == 6 ? 1 : 0;
    if (side == 1)
        return type == 5 || type == 7 ? 1 : 0;
    return 0;
}

namespace msf {

int srf_section_count(const ks_surface *srf, int extra)
{
    double lu = 0.0, lv = 0.0;
    as_msf_get_srf_len(srf, &lu, &lv);
    const int S = ks_n_spu_in_srf(srf);
    int best = S * (extra + srf->mu);
    if (lv > 0.0) {
        // The ratio is truncated before the multiplication, so 2.9 gives 16 sections and a ratio
        // below 1 gives none. The bound below keeps the conversion to int in range; a larger or
        // infinite q leaves the span-based count.
        const double q = 8.0 * std::trunc(lu / lv);
        if (q > best && q < 1e9)
            best = static_cast<int>(q);
    }
    return best > 10 ? best : 10;
}

int span_step_count(const ks_cnode *node, double h)
{
    if (!node || !node->next || !(h > 0.0))
        return 2;
    const double q = std::trunc((*node->next->t - *node->t) / h);
    // An empty span, or a quotient that is not a number, also ends in the minimum of 2. A span of
    // 0.5 with h = 0.15 gives 3, so equal steps come out a little longer than h.
    if (!(q > 2.0))
        return 2;
    return q > 1e9 ? 1000000000 : static_cast<int>(q);
}

} // namespace msf
