// Arc length of spans, splines and curves, the per-spline cache of span
// lengths, and the two directions of arc-length parametrisation.
#include "eval/arc_length.h"

#include <cmath>

#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "eval/span_location.h"
#include "numerics/vector.h"
#include "object/model/derived_data.h"
#include "object/model/eval_records.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "eval/integration.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Rounds of the search for the parameter at a length.  Each round shrinks
// the bracket; a search still unsettled after this many is reported instead
// of being allowed to spin on a bracket that stopped shrinking.
constexpr int kMaxSearchRounds = 100;

// Arcs of a circular span whose fraction is below this are measured from the
// span's start, the others from its end.
constexpr double kCircleSwitch = 0.506571;

bool is_power(const ks_spline *bs)
{
    return bs->ctype == KS_POWER || bs->ctype == KS_POWER01;
}

void set_flag(int *flag)
{
    if (flag)
        *flag = 1;
}

// A length that could not be measured: the flag raised, 0 answered.
double failed_length(int *err)
{
    set_flag(err);
    return 0.0;
}

double raise_to_dist(double tol)
{
    return tol > KS_tol_dist ? tol : KS_tol_dist;
}

// The span at node: true when node and its successor both hold knots.  A
// power-basis spline over [0, 1] is read on that interval whatever its
// stored knots.
bool span_range(const ks_spline *bs, const ks_cnode *node, double &e, double &g)
{
    if (!node || !node->next || !node->t || !node->next->t)
        return false;
    if (bs->ctype == KS_POWER01) {
        e = 0.0;
        g = 1.0;
    } else {
        e = *node->t;
        g = *node->next->t;
    }
    return true;
}

// The Euclidean coordinates of a stored control point.
void real_point(const ks_spline *bs, const double *Pw, double *out)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int e = 0; e < bs->dim; ++e)
        out[e] = Pw[e] / w;
}

double weight(const ks_spline *bs, const double *Pw) { return bs->rat ? Pw[bs->dim] : 1.0; }

// Length of a linear span (degree 1) from its start control point to the
// control point end_Pw, or to its point at t when end_Pw is null.
double line_length(ks_spline *bs, const double *end_Pw, double t, int *err)
{
    ks::scratch<16> work(2 * bs->dim);
    if (!work)
        return failed_length(err);
    double *A = work.get();
    double *B = A + bs->dim;
    real_point(bs, bs->node->Pw, A);
    if (end_Pw)
        real_point(bs, end_Pw, B);
    else if (ks_eval_span_0(t, bs, B) != 0)
        return failed_length(err);
    return ks_v_dist(A, B, bs->dim);
}

// Length of a circular span from a to b, through its points at a, the
// middle parameter and b.
double circle_length(ks_spline *bs, double a, double b, int *err)
{
    ks::scratch<24> work(3 * bs->dim);
    if (!work)
        return failed_length(err);
    double *A = work.get();
    double *M = A + bs->dim;
    double *B = M + bs->dim;
    if (ks_eval_span_0(a, bs, A) != 0 || ks_eval_span_0((a + b) / 2.0, bs, M) != 0 ||
        ks_eval_span_0(b, bs, B) != 0)
        return failed_length(err);
    return ks_len_carc_3pt(A, M, B, bs->dim);
}

// P(x) on the cursor's span: 0, or negative on failure.
int eval_point(ks_spline *bs, double x, double *P)
{
    if (!is_power(bs))
        return ks_eval_span_0(x, bs, P);
    ks_cpoint cell;
    ks_set_cpn(&cell, P, 0, bs->dim);
    return ks_eval_pow(x, 0, bs, &cell);
}

// The integrand |P'(x)| of the cursor's span; NaN when the evaluation fails,
// so that the integration does not converge.
struct Speed {
    ks_spline *bs;
    double *D1;
    ks_cpoint chain[2];
};

double speed(double x, void *data)
{
    auto *sp = static_cast<Speed *>(data);
    ks_spline *bs = sp->bs;
    int r;
    if (!is_power(bs))
        r = ks_eval_span(x, 1, bs, sp->chain);
    else if (bs->rat)
        r = ks_eval_pow(x, 1, bs, sp->chain);
    else
        r = ks_eval_pow_dP(x, bs, sp->D1);
    if (r != 0)
        return std::nan("");
    return ks_v_len(sp->D1, bs->dim);
}

ks_lbs *cache_of(ks_spline *bs)
{
    return static_cast<ks_lbs *>(ks_sub_str_get(&bs->sub, KS_SUB_ARC_LENGTH));
}

void drop_cache(ks_spline *bs)
{
    auto *lbs = static_cast<ks_lbs *>(ks_sub_str_rem(&bs->sub, KS_SUB_ARC_LENGTH));
    ks_db_lbs(&lbs);
}

// The splines of a curve, bs0 first; null when the curve has none.
int curve_size(const ks_curve *crv) { return crv && crv->bs0 && crv->nbs > 0 ? crv->nbs : 0; }

ks_spline *last_spline(const ks_curve *crv)
{
    ks_spline *s = crv->bs0;
    for (int i = 1; i < crv->nbs && s; ++i)
        s = s->next;
    return s;
}

// t and P at an end of the spline: the cursor goes to the first span (start)
// or to the node before noden (end).
int spline_end_point(ks_spline *bs, bool at_end, double *P, double *t)
{
    double a, b;
    if (!ks__bs_knot_ends(bs, &a, &b))
        return -1;
    bs->node = at_end ? bs->noden->prev : bs->node0;
    *t = at_end ? b : a;
    return eval_point(bs, *t, P);
}

// The parameter at fraction lam of the arc length of a circular span
// (rational quadratic), from the geometry of its Bezier triangle.
double circle_parameter(ks_spline *bs, double e, double g, double lam, int *err)
{
    const int dim = bs->dim;
    ks_cnode *node = bs->node;
    ks_cnode *end = node->next;
    ks::scratch<24> work(3 * dim);
    if (!work) {
        set_flag(err);
        return e + (g - e) * lam;
    }
    double *A = work.get();
    double *B = A + dim;
    double *Z = B + dim;
    const double w_first = weight(bs, node->Pw);
    const double w_mid = weight(bs, end->Pw);
    const double w_third = weight(bs, end->next->Pw);
    real_point(bs, end->Pw, B);

    // The Bezier end points: the control points themselves at a knot of full
    // multiplicity, else the curve point with the blended weight.
    double wA, wZ;
    if (!node->prev || node->prev->t == node->t || !node->prev->t) {
        real_point(bs, node->Pw, A);
        wA = w_first;
    } else {
        const double u_prev = *node->prev->t;
        const double E = (e - u_prev) / (g - u_prev);
        if (ks_eval_span_0(e, bs, A) != 0) {
            set_flag(err);
            return e + (g - e) * lam;
        }
        wA = (1.0 - E) * w_first + E * w_mid;
    }
    if (!end->next->t || end->next->t == end->t) {
        real_point(bs, end->next->Pw, Z);
        wZ = w_third;
    } else {
        const double u_next = *end->next->t;
        const double E = (g - e) / (u_next - e);
        if (ks_eval_span_0(g, bs, Z) != 0) {
            set_flag(err);
            return e + (g - e) * lam;
        }
        wZ = (1.0 - E) * w_mid + E * w_third;
    }

    const bool from_start = lam < kCircleSwitch;
    const double *P0 = from_start ? A : Z;
    const double *P2 = from_start ? Z : A;
    const double w0 = from_start ? wA : wZ;
    const double w2 = from_start ? wZ : wA;
    const double f = from_start ? lam : 1.0 - lam;

    double tau = f;
    bool degenerate = true;
    const double l = ks_v_dist(P0, B, dim);
    const double c = ks_v_dist(P0, P2, dim);
    const double l2 = l * l;
    if (std::fabs(l2) >= KS_tol_mach && std::fabs(c) >= KS_tol_mach) {
        const double cos_phi = std::sqrt(std::fmax(0.0, 1.0 - c * c / (4.0 * l2)));
        if (std::fabs(cos_phi) >= KS_tol_mach) {
            // Tangent-chord angle; the arc subtends twice it.
            const double alpha = kPi / 2.0 - std::acos(cos_phi);
            const double beta = f * alpha;
            const double q = c * std::sin(beta) / cos_phi; // chord from P0 to the point
            const double qp2 = q * q + l2 - 2.0 * q * l * std::cos(beta);
            const double qp = std::sqrt(std::fmax(0.0, qp2));
            if (qp >= KS_tol_mach) {
                const double sin_gamma = std::fmax(-1.0, std::fmin(1.0, q * std::sin(beta) / qp));
                double gamma = std::asin(sin_gamma);
                if (qp2 + l2 < q * q)
                    gamma = kPi - gamma;
                const double s_ga = std::sin(gamma + alpha);
                if (std::fabs(s_ga) >= KS_tol_mach) {
                    // Where the line from the middle point through the arc
                    // point meets the chord, as a fraction from P0.
                    const double rho = l * sin_gamma / (s_ga * c);
                    const double r0 = rho * w0;
                    const double r2 = (1.0 - rho) * w2;
                    if (r0 >= 0.0 && r2 >= 0.0) {
                        const double den = std::sqrt(r0) + std::sqrt(r2);
                        if (std::fabs(den) >= KS_tol_mach) {
                            tau = std::sqrt(r0) / den;
                            degenerate = false;
                        }
                    }
                }
            }
        }
    }
    if (degenerate) {
        set_flag(err);
        tau = f;
    }
    return from_start ? e + (g - e) * tau : e + (g - e) * (1.0 - tau);
}

// The parameter at length s of the span [e, g] of length L: regula falsi on
// the integrated length, bracket by bracket.
double search_parameter(ks_spline *bs, double e, double g, double s, double L, double tol,
                        int *err)
{
    double lo = e, hi = g;
    double a = s, b = L;
    double x = e;
    for (int round = 0; round < kMaxSearchRounds; ++round) {
        x = lo + (hi - lo) * a / b;
        int status = 0;
        double piece, v;
        if (a < b / 2.0) {
            piece = ks_len_seg_Rom(bs, lo, x, tol, &status);
            v = piece;
        } else {
            piece = ks_len_seg_Rom(bs, x, hi, tol, &status);
            v = b - piece;
        }
        if (status || piece < KS_tol_mach10)
            set_flag(err);
        if (status)
            return x;
        if (std::fabs(a - v) < tol)
            return x;
        if (a - v > 0.0) {
            lo = x;
            b -= v;
            a -= v;
        } else {
            hi = x;
            b = v;
        }
        if (b < KS_tol_mach10)
            return x;
    }
    set_flag(err);
    return x;
}

} // namespace

extern "C" {

ks_lbs *ks_bld_lbs(double tol)
{
    auto *lbs = static_cast<ks_lbs *>(ks_al_mem(sizeof(ks_lbs)));
    if (lbs) {
        lbs->tol = tol;
        lbs->total = 0.0;
        lbs->lsp0 = nullptr;
    }
    return lbs;
}

void ks_db_lbs(ks_lbs **lbs)
{
    if (!lbs || !*lbs)
        return;
    ks_lsp *first = (*lbs)->lsp0;
    if (first) {
        // Open the ring, then free along it.
        if (first->prev)
            first->prev->next = nullptr;
        ks_lsp *cell = first;
        while (cell) {
            ks_lsp *next = cell->next;
            void *mem = cell;
            ks_dal_mem(&mem, sizeof(ks_lsp));
            cell = next;
        }
    }
    void *mem = *lbs;
    ks_dal_mem(&mem, sizeof(ks_lbs));
    *lbs = nullptr;
}

ks_lsp *ks_bld_lsp(ks_lsp *cell, ks_cnode *node)
{
    auto *c = static_cast<ks_lsp *>(ks_al_mem(sizeof(ks_lsp)));
    if (!c)
        return nullptr;
    c->node = node;
    c->len = 0.0;
    if (cell) {
        c->prev = cell;
        c->next = cell->next;
        if (cell->next)
            cell->next->prev = c;
        cell->next = c;
    } else {
        c->next = c;
        c->prev = c;
    }
    return c;
}

double ks_len_carc_3pt(const double *P0, const double *P1, const double *P2, int dim)
{
    if (!P0 || !P1 || !P2 || dim < 1)
        return 0.0;
    const double b = ks_v_dist(P0, P1, dim);
    const double d = ks_v_dist(P1, P2, dim);
    const double f = ks_v_dist(P0, P2, dim);
    if (d * b <= KS_tol_dist2)
        return 0.0;
    // Cosine and sine of the angle at P1.
    const double g = (d * d + b * b - f * f) / (2.0 * d * b);
    const double h = std::sqrt(std::fabs(1.0 - g * g));
    if (h < KS_tol_machsqrt)
        return g < 0.0 ? d + b : kPi * b;
    // The arc subtends 2 (pi - angle at P1) on a circle of radius f / (2 h).
    return std::acos(-g) * f / h;
}

double ks_len_seg_Rom(ks_spline *bs, double a, double b, double tol, int *status)
{
    if (status)
        *status = 0;
    if (!bs || bs->dim < 1)
        return failed_length(status);
    ks::scratch<16> work(2 * bs->dim);
    if (!work)
        return failed_length(status);
    Speed sp;
    sp.bs = bs;
    sp.D1 = work.get() + bs->dim;
    ks_set_cp1(&sp.chain[0], &sp.chain[1], work.get(), sp.D1);
    double length = 0.0;
    if (ks_integ_fn(speed, &sp, a, b, tol, &length) != 0)
        return failed_length(status);
    return length;
}

double ks_len_sp(ks_spline *bs, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!bs)
        return 0.0;
    ks_cnode *node = bs->node;
    double e, g;
    if (!span_range(bs, node, e, g))
        return failed_length(err);
    if (node->t == node->next->t)
        return 0.0;
    if (is_power(bs))
        return ks_len_seg_Rom(bs, e, g, tol, err);
    if (bs->m == 1) {
        if (!node->Pw || !node->next->Pw || bs->dim < 1)
            return failed_length(err);
        return line_length(bs, node->next->Pw, g, err);
    }
    if (bs->ctype == KS_CIRCLE)
        return circle_length(bs, e, g, err);
    return ks_len_seg_Rom(bs, e, g, tol, err);
}

double ks_len_bs(ks_spline *bs, double tol, int *count)
{
    if (!bs)
        return 0.0;
    if (count)
        *count = 0;
    if (!(tol > 0.0))
        tol = KS_tol_dist;

    ks_lbs *lbs = cache_of(bs);
    if (lbs && tol > lbs->tol - KS_tol_dist)
        return lbs->total;
    if (lbs)
        drop_cache(bs);
    if (bs->n < 1 || !bs->node0)
        return 0.0;

    lbs = ks_bld_lbs(tol);
    if (lbs && !ks_sub_str_add(&bs->sub, lbs, KS_SUB_ARC_LENGTH, 0, 2))
        ks_db_lbs(&lbs);

    // Spans are measured in power form, evaluated by nested multiplication;
    // lines and circles have closed forms and power splines are already so.
    const bool convert = !is_power(bs) && bs->m != 1 && bs->ctype != KS_CIRCLE;
    ks_spline *pw = nullptr;
    const double span_tol = tol / bs->n;
    double total = 0.0;
    int failures = 0;
    ks_lsp *last = nullptr;
    ks_cnode *node = bs->node0;
    for (int i = 0; i < bs->n && node && node->next; ++i, node = node->next) {
        if (node->t == node->next->t)
            continue;
        bs->node = node;
        int err = 0;
        double len;
        ks_spline *span = convert ? ks_bs_sp_to_pow(bs, pw, nullptr) : nullptr;
        if (span) {
            pw = span;
            len = ks_len_sp(pw, span_tol, &err);
        } else {
            len = ks_len_sp(bs, span_tol, &err);
        }
        if (err)
            ++failures;
        total += len;
        if (lbs) {
            ks_lsp *cell = ks_bld_lsp(last, node);
            if (!cell) {
                // A table with a gap would misplace the inverse searches.
                drop_cache(bs);
                lbs = nullptr;
            } else {
                cell->len = len;
                if (!lbs->lsp0)
                    lbs->lsp0 = cell;
                last = cell;
            }
        }
    }
    if (pw)
        ks_Bez_ret(&pw);
    if (lbs) {
        lbs->total = total;
        // A total with spans counted as 0 must not be handed out later as
        // if it were sound: such a table is coarser than any request.
        if (failures)
            lbs->tol = HUGE_VAL;
    }
    if (count)
        *count = failures;
    return total;
}

double ks_len_crv(ks_curve *crv, double tol, int *count)
{
    if (!crv)
        return 0.0;
    if (count)
        *count = 0;
    const int nbs = curve_size(crv);
    if (!nbs)
        return 0.0;
    tol = raise_to_dist(tol) / nbs;
    double total = 0.0;
    ks_spline *s = crv->bs0;
    for (int i = 0; i < nbs && s; ++i, s = s->next) {
        int c = 0;
        total += ks_len_bs(s, tol, &c);
        if (c && count)
            ++*count;
    }
    return total;
}

double ks_crvd_fs_sp(ks_spline *bs, double t, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!bs)
        return 0.0;
    ks_cnode *node = bs->node;
    double uc, g;
    if (!span_range(bs, node, uc, g) || bs->dim < 1)
        return failed_length(err);
    if (!is_power(bs) && bs->m == 1) {
        if (!node->Pw)
            return failed_length(err);
        return line_length(bs, nullptr, t, err);
    }
    if (!is_power(bs) && bs->ctype == KS_CIRCLE)
        return circle_length(bs, uc, t, err);
    return ks_len_seg_Rom(bs, uc, t, tol, err);
}

double ks_crvd_fs_bs(ks_spline *bs, double t, double tol, int *err)
{
    if (err)
        *err = 0;
    if (!bs)
        return 0.0;
    int c = 0;
    ks_len_bs(bs, tol, &c);
    if (c)
        set_flag(err);
    double a, b;
    if (!ks__bs_knot_ends(bs, &a, &b) || !(t >= a && t <= b))
        return 0.0;
    bs->node = bs->node0;
    if (ks_find_cnode(t, bs) != 1)
        return 0.0;
    ks_lbs *lbs = cache_of(bs);
    if (!lbs || !lbs->lsp0)
        return failed_length(err);
    // The cached lengths of the spans before the one holding t.
    double sum = 0.0;
    ks_lsp *cell = lbs->lsp0;
    while (cell->node != bs->node) {
        sum += cell->len;
        cell = cell->next;
        if (!cell || cell == lbs->lsp0)
            return failed_length(err);
    }
    int e = 0;
    sum += ks_crvd_fs_sp(bs, t, tol, &e);
    if (e)
        set_flag(err);
    return sum;
}

double ks_crvd_fs_crv(ks_curve *crv, double t, double tol, int *err)
{
    if (err)
        *err = 0;
    const int nbs = curve_size(crv);
    double a, b;
    if (!nbs || !ks__bs_knot_ends(crv->bs0, &a, &b))
        return 0.0;
    if (!(t >= a + KS_tol_knot))
        return 0.0;
    int c = 0;
    const double total = ks_len_crv(crv, tol, &c);
    if (c)
        set_flag(err);
    ks_spline *last = last_spline(crv);
    if (!ks__bs_knot_ends(last, &a, &b))
        return failed_length(err);
    if (t > b - KS_tol_knot)
        return total;

    // Whole splines before t, then the part of the spline holding t.
    double sum = 0.0;
    ks_spline *s = crv->bs0;
    for (int i = 0; i < nbs - 1 && s; ++i) {
        if (!ks__bs_knot_ends(s, &a, &b) || !(b < t - KS_tol_knot))
            break;
        sum += ks_len_bs(s, tol, &c);
        if (c)
            set_flag(err);
        s = s->next;
    }
    if (!s || !ks__bs_knot_ends(s, &a, &b)) {
        set_flag(err);
        return sum;
    }
    if (t <= a + KS_tol_knot)
        return sum;
    int e = 0;
    sum += ks_crvd_fs_bs(s, t, tol, &e);
    if (e)
        set_flag(err);
    return sum;
}

int ks_crvp_fs_sp(ks_spline *bs, double s, double L, double tol, double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!bs || !P || !t)
        return -4;
    ks_cnode *node = bs->node;
    double e, g;
    if (!span_range(bs, node, e, g)) {
        set_flag(err);
        return -1;
    }
    tol = raise_to_dist(tol);

    double x;
    if (std::isnan(s) || std::isnan(L)) {
        set_flag(err);
        x = e;
    } else if (s < tol) {
        x = e;
    } else if (L - s < tol) {
        x = g;
    } else {
        const double lam = s / L;
        const bool plain = !is_power(bs);
        if (plain && bs->m == 1 && node->Pw && node->next->Pw) {
            double f = lam;
            if (bs->rat) {
                // The parameter fraction whose Euclidean fraction along the
                // weighted segment is lam.
                const double we = node->Pw[bs->dim];
                const double wg = node->next->Pw[bs->dim];
                f = lam * we / ((1.0 - lam) * wg + lam * we);
            }
            x = e + (g - e) * f;
        } else if (plain && bs->ctype == KS_CIRCLE && bs->m == 2 && bs->rat && node->Pw &&
                   node->next->Pw && node->next->next && node->next->next->Pw) {
            x = circle_parameter(bs, e, g, lam, err);
        } else {
            x = search_parameter(bs, e, g, s, L, tol, err);
        }
    }
    *t = x;
    return eval_point(bs, x, P);
}

int ks_crvp_fs_bs(ks_spline *bs, double s, double tol, double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!bs || !P || !t)
        return 0;
    tol = raise_to_dist(tol);
    int c = 0;
    const double total = ks_len_bs(bs, tol, &c);
    if (c)
        set_flag(err);
    double a, b;
    if (!ks__bs_knot_ends(bs, &a, &b)) {
        set_flag(err);
        return 0;
    }
    if (s < tol) {
        if (spline_end_point(bs, false, P, t) != 0)
            set_flag(err);
        return 2;
    }
    if (s > total - tol) {
        if (spline_end_point(bs, true, P, t) != 0)
            set_flag(err);
        return 3;
    }
    ks_lbs *lbs = cache_of(bs);
    if (!lbs || !lbs->lsp0) {
        set_flag(err);
        return 0;
    }
    // The first span whose running sum reaches s; the last one when rounding
    // left s just beyond them all.
    double sum = 0.0;
    ks_lsp *cell = lbs->lsp0;
    for (;;) {
        if (sum + cell->len >= s)
            break;
        if (!cell->next || cell->next == lbs->lsp0)
            break;
        sum += cell->len;
        cell = cell->next;
    }
    bs->node = cell->node;
    int e = 0;
    if (ks_crvp_fs_sp(bs, s - sum, cell->len, tol, P, t, &e) != 0 || e)
        set_flag(err);
    return 1;
}

void ks_crvp_fract_bs(ks_spline *bs, double f, double tol, double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!bs)
        return;
    tol = raise_to_dist(tol);
    int c = 0;
    const double total = ks_len_bs(bs, tol, &c);
    ks_crvp_fs_bs(bs, f * total, tol, P, t, err);
    if (c)
        set_flag(err);
}

int ks_crvp_fs_crv(ks_curve *crv, double s, double tol, double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    const int nbs = curve_size(crv);
    if (!nbs || !P || !t)
        return 0;
    tol = raise_to_dist(tol);
    int c = 0;
    const double total = ks_len_crv(crv, tol, &c);
    if (c)
        set_flag(err);
    if (s < tol || s > total - tol) {
        const bool at_end = !(s < tol);
        ks_spline *sp = at_end ? last_spline(crv) : crv->bs0;
        if (!sp) {
            set_flag(err);
            return 0;
        }
        crv->bs = sp;
        if (spline_end_point(sp, at_end, P, t) != 0)
            set_flag(err);
        return at_end ? 3 : 2;
    }
    double sum = 0.0;
    ks_spline *sp = crv->bs0;
    for (int i = 0; i < nbs && sp; ++i) {
        const double len = ks_len_bs(sp, tol, &c);
        if (c)
            set_flag(err);
        if (sum + len >= s || i == nbs - 1 || !sp->next)
            break;
        sum += len;
        sp = sp->next;
    }
    if (!sp) {
        set_flag(err);
        return 0;
    }
    crv->bs = sp;
    int e = 0;
    ks_crvp_fs_bs(sp, s - sum, tol, P, t, &e);
    if (e)
        set_flag(err);
    return 1;
}

void ks_crvp_fract_crv(ks_curve *crv, double f, double tol, double *P, double *t, int *err)
{
    if (err)
        *err = 0;
    if (!crv)
        return;
    tol = raise_to_dist(tol);
    int c = 0;
    const double total = ks_len_crv(crv, tol, &c);
    ks_crvp_fs_crv(crv, f * total, tol, P, t, err);
    if (c)
        set_flag(err);
}

int ks_crvp_ad_crv(ks_curve *crv, double t0, double d, double tol, double *P, double *t,
                   int *err)
{
    if (err)
        *err = 0;
    if (!crv)
        return 0;
    tol = raise_to_dist(tol);
    int e = 0;
    const double s0 = ks_crvd_fs_crv(crv, t0, tol, &e);
    const int result = ks_crvp_fs_crv(crv, s0 + d, tol, P, t, err);
    if (e)
        set_flag(err);
    return result;
}

} // extern "C"
