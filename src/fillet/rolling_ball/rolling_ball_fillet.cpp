// The rolling-ball fillet driver: strips of exact cross-sections refined
// where the cubics through neighbouring sections stop predicting the one
// between them, one surface fitted to each strip and checked against both
// surfaces and the ideal ball sections at and between its sections; a
// strip whose surface fails is densified by its chords, fitted again,
// checked at its sections and refitted when a check fails; the contact
// curves pulled back into the surfaces' parameter planes.
#include "fillet/rolling_ball/rolling_ball_fillet.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/span_conversion.h"
#include "eval/surface_eval.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_answer_check_internal.h"
#include "fillet/rolling_ball/rolling_ball_section_solve_internal.h"
#include "fillet/rolling_ball/rolling_ball_strips.h"
#include "fit/adaptive_point_fit.h"
#include "fit/point_set_surfaces.h"
#include "least_squares/spline_fit.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/pullback/point_pullback.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_point_tree.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::dot3;
using ks_filv::cross3;
using ks_filv::dist3;
using ks_filv::unit3;

constexpr int kSectionPoints = 5; // ideal points per section in the check

double clamped_acos(double c)
{
    return std::acos(c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c));
}

void delete_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    if (o)
        ks_delete(&o);
}

// An array from the memory hooks, freed with its owner.
template <class T> class block {
public:
    explicit block(long long n) : n_(n > 0 ? n : 0)
    {
        if (n_ > 0)
            p_ = static_cast<T *>(ks_al_mem(static_cast<size_t>(n_) * sizeof(T)));
    }
    ~block()
    {
        if (p_)
            ks_dal_mem(reinterpret_cast<void **>(&p_), static_cast<size_t>(n_) * sizeof(T));
    }
    block(const block &) = delete;
    block &operator=(const block &) = delete;
    bool ok() const { return n_ == 0 || p_ != nullptr; }
    T &operator[](long long i) { return p_[i]; }
    T *get() { return p_; }

private:
    long long n_;
    T *p_ = nullptr;
};

// The length of the centre curve between two sections: the chord lengthened
// as a circular arc's turning by the angle between their tangents.
double arc_between(const as_pfi_xse *L, const as_pfi_xse *R)
{
    const double c = dist3(L->cen, R->cen);
    const double th = clamped_acos(dot3(L->tan, R->tan));
    return th > 1e-6 ? c * (0.5 * th) / std::sin(0.5 * th) : c;
}

// The middle of the cubic Hermite from P0 along len T0 to P1 along len T1.
void hermite_mid(const double *P0, const double *T0, const double *P1, const double *T1, double len,
                 double *M)
{
    for (int i = 0; i < 3; ++i)
        M[i] = 0.5 * (P0[i] + P1[i]) + 0.125 * len * (T0[i] - T1[i]);
}

constexpr int kRefineDepth = 24;
const double kTurnCos = std::cos(0.5); // widest turn of a refined interval

// The cosine of the angle between two contact tangents; 1 when either is
// too short to tell.
double turn_cos(const double *a, const double *b)
{
    const double l = std::sqrt(dot3(a, a) * dot3(b, b));
    return l > KS_tol_mach10 && std::isfinite(l) ? dot3(a, b) / l : 1.0;
}

// Splits the interval L .. R at its middle and inserts the section solved
// there; while that section lies farther than lim from the cubics through L
// and R (the centres' along their tangents, the contact points' along the
// contact tangents, which are their derivatives along the centre curve),
// both halves go on.  The sections inserted; -1 when memory is refused or
// an interval cannot be settled (no middle section solved, or none within
// lim at the depth limit), which leaves the strip to the chord-driven
// densification.
int refine(as_pfi_h *h, as_pfi_srf *st, as_pfi_xse *L, as_pfi_xse *R, int k, double lim)
{
    const double s = 0.5 * (L->s + R->s);
    if (k > kRefineDepth || !(s > L->s && s < R->s))
        return -1;
    double Q[3], D[3], uvA[2], uvB[2];
    if (ks_rbf::guess_between(L, R, s, Q, D, uvA, uvB) != 0)
        return -1;
    // The contact parameters move along duvA, duvB per unit length of the
    // centre curve: their Hermite middles start the solve nearer than the
    // halved parameters.
    const double len = arc_between(L, R);
    for (int i = 0; i < 2; ++i) {
        uvA[i] += 0.125 * len * (L->duvA[i] - R->duvA[i]);
        uvB[i] += 0.125 * len * (L->duvB[i] - R->duvB[i]);
    }
    as_pfi_xse x{};
    if (ks_rbf::solve_section(h, Q, D, uvA, uvB, 0.01 * KS_tol_dist, &x) <= 0)
        return -1;
    double HA[3], HB[3];
    hermite_mid(L->PA, L->TA, R->PA, R->TA, len, HA);
    hermite_mid(L->PB, L->TB, R->PB, R->TB, len, HB);
    const double e = std::fmax(dist3(x.cen, Q), std::fmax(dist3(x.PA, HA), dist3(x.PB, HB)));
    // A middle on the cubics says little of an interval whose ends turn far
    // from each other: such an interval is split whatever its middle.
    const bool wide = dot3(L->tan, R->tan) < kTurnCos || !(turn_cos(L->TA, R->TA) >= kTurnCos) ||
                      !(turn_cos(L->TB, R->TB) >= kTurnCos);
    as_pfi_xse *M = as_pfi_bld_xse(st, L, s, x.uvA, x.uvB, x.PA, x.PB, x.cen, x.tan, x.duvA,
                                   x.duvB, x.TA, x.TB, 0);
    if (!M)
        return -1;
    if (e <= lim && !wide)
        return 1;
    const int a = refine(h, st, L, M, k + 1, lim);
    if (a < 0)
        return -1;
    const int b = refine(h, st, M, R, k + 1, lim);
    return b < 0 ? -1 : 1 + a + b;
}

// The section half way between L and R along the cubics through them: the
// centre, contact points and tangent of the Hermite cubics, the contact
// parameters the Hermite middles of their moves along the centre curve
// (where the checks start their feet).  Between sections whose middles the
// refinement found on these cubics within a tenth of the tolerance, the
// halves of the intervals are far closer still: a stand-in for the exact
// section in the checks.
void section_between(const as_pfi_xse *L, const as_pfi_xse *R, as_pfi_xse *x)
{
    const double len = arc_between(L, R);
    hermite_mid(L->cen, L->tan, R->cen, R->tan, len, x->cen);
    hermite_mid(L->PA, L->TA, R->PA, R->TA, len, x->PA);
    hermite_mid(L->PB, L->TB, R->PB, R->TB, len, x->PB);
    double T[3];
    for (int i = 0; i < 3; ++i)
        T[i] = 1.5 * (R->cen[i] - L->cen[i]) - 0.25 * len * (L->tan[i] + R->tan[i]);
    if (!unit3(T, x->tan, KS_tol_mach10))
        for (int i = 0; i < 3; ++i)
            x->tan[i] = L->tan[i];
    for (int i = 0; i < 2; ++i) {
        x->uvA[i] = 0.5 * (L->uvA[i] + R->uvA[i]) + 0.125 * len * (L->duvA[i] - R->duvA[i]);
        x->uvB[i] = 0.5 * (L->uvB[i] + R->uvB[i]) + 0.125 * len * (L->duvB[i] - R->duvB[i]);
    }
    x->s = 0.5 * (L->s + R->s);
}

// The cubic Bezier of a section from PA to PB (12 doubles): the circular
// arc's, or in bias mode 1 its inner points pulled by the bias.
void section_bezier(const as_pfi_xse *x, double r, int bias_mode, const double *bias, double *C)
{
    const double c = dist3(x->PA, x->PB);
    for (int i = 0; i < 3; ++i) {
        C[i] = x->PA[i];
        C[9 + i] = x->PB[i];
    }
    if (c < KS_tol_machsqrt) {
        for (int i = 0; i < 3; ++i)
            C[3 + i] = C[6 + i] = x->PA[i];
        return;
    }
    double a[3], b[3], tA[3], tB[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = x->PA[i] - x->cen[i];
        b[i] = x->PB[i] - x->cen[i];
    }
    cross3(a, x->tan, tA);
    cross3(b, x->tan, tB);
    for (int i = 0; i < 3; ++i) {
        tA[i] /= r;
        tB[i] /= r;
    }
    double d[3] = {x->PB[0] - x->PA[0], x->PB[1] - x->PA[1], x->PB[2] - x->PA[2]};
    const double g = dot3(tA, d) / c;
    const double l = (2.0 / 3.0) * c / (g + 1.0);
    double R1[3], R2[3];
    for (int i = 0; i < 3; ++i) {
        R1[i] = x->PA[i] + l * tA[i];
        R2[i] = x->PB[i] - l * tB[i];
    }
    double m = 1.0;
    if (bias_mode == 1 && bias && g > 0.0) {
        const double e = std::fmax(*bias, 0.375 * r * g);
        const double h = std::sqrt(3.0 * r * g / e + 1.0);
        const double mm = (2.0 * e * (1.0 - h) / r + 3.0 * g) * (g + 1.0) / (2.0 * g * g);
        if (std::isfinite(mm))
            m = mm;
    }
    for (int i = 0; i < 3; ++i) {
        C[3 + i] = x->PA[i] + m * (R1[i] - x->PA[i]);
        C[6 + i] = x->PB[i] + m * (R2[i] - x->PB[i]);
    }
}

// The most cubic pieces across a section, and the doubles of one section's
// row of points at that many.
constexpr int kMaxAcross = 16;
constexpr int kMaxRow = 3 * (3 * kMaxAcross + 1);

// The doubles of a section's row of points with np cubic pieces across:
// the 3 np + 1 Bezier points from PA to PB.
constexpr int row_dim(int np) { return 3 * (3 * np + 1); }

// A bound on the radial error of the cubic that stands for a circular arc
// of opening phi on the unit circle, its inner points 4/3 tan(phi / 4)
// along the end tangents (the cubic section_bezier gives): it meets the
// arc at its ends and its middle and runs outside it between, by at most
// 2 sin^6(phi / 4) / (27 cos^2(phi / 4)) (the peak itself to within 0.03 %
// up to a quarter turn, 1 % at a half turn): 2.7e-4 at a quarter turn,
// falling with the sixth power of the opening.
double arc_cubic_error(double phi)
{
    const double s = std::sin(0.25 * phi), c = std::cos(0.25 * phi);
    const double s3 = s * s * s;
    return 2.0 * s3 * s3 / (27.0 * c * c);
}

// The opening angle of a section's arc (0 for coinciding contacts).
double opening(const as_pfi_xse *x, double r)
{
    double a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = x->PA[i] - x->cen[i];
        b[i] = x->PB[i] - x->cen[i];
    }
    return dist3(x->PA, x->PB) <= KS_tol_dist ? 0.0 : clamped_acos(dot3(a, b) / (r * r));
}

// The number of cubic pieces across the strip's circular sections: the
// fewest whose error from the widest arc (radius r) is at most half the
// fit tolerance f, so that the rows' fit has the other half.  One cubic
// holds a quarter turn of a ball of radius 0.25 only to 6.8e-5, and a
// fillet at a tolerance below that needs the arc cut.  The widest arc of
// every strip with st's key: the fillets of one chain then have the same
// pieces across and join where they meet.  Biased sections are one cubic
// by their definition.  *err gets the pieces' error from the arc.
int pieces_across(const as_pfi_h *h, const as_pfi_srf *st, double r, double f, int bias_mode,
                  const double *bias, double *err)
{
    *err = 0.0;
    if (bias_mode == 1 && bias)
        return 1;
    double widest = 0.0;
    const as_pfi_srf *o = h->srf0;
    for (int i = 0; o && i < h->nsrf; ++i, o = o->next) {
        if (o != st && o->key != st->key)
            continue;
        const as_pfi_xse *x = o->xse0;
        for (int k = 0; x && k < o->nxse; ++k, x = x->next)
            widest = std::fmax(widest, opening(x, r));
    }
    for (int np = 1; np <= kMaxAcross; ++np) {
        *err = r * arc_cubic_error(widest / np);
        if (*err <= 0.5 * f || np == kMaxAcross)
            return np;
    }
    return kMaxAcross;
}

// The row of a section with np cubic pieces across (row_dim(np) doubles):
// with one piece its Bezier (section_bezier); otherwise the arc cut into
// np equal parts, each part's cubic from the arc's points and unit
// tangents at its ends as section_bezier makes one from PA and PB.
void section_row(const as_pfi_xse *x, double r, int bias_mode, const double *bias, int np,
                 double *C)
{
    if (np <= 1) {
        section_bezier(x, r, bias_mode, bias, C);
        return;
    }
    double a[3], b[3], axis[3], w[3], c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = x->PA[i] - x->cen[i];
        b[i] = x->PB[i] - x->cen[i];
    }
    cross3(b, a, c);
    if (dist3(x->PA, x->PB) < KS_tol_machsqrt ||
        (!unit3(x->tan, axis, KS_tol_dist) && !unit3(c, axis, KS_tol_dist))) {
        // No arc to follow: the points along the chord.
        for (int k = 0; k <= 3 * np; ++k)
            for (int i = 0; i < 3; ++i)
                C[3 * k + i] = x->PA[i] + (static_cast<double>(k) / (3 * np)) * (x->PB[i] - x->PA[i]);
        return;
    }
    const double theta = clamped_acos(dot3(a, b) / (r * r));
    cross3(a, axis, w);
    // The pieces' ends on the arc, PA and PB themselves at its ends.
    for (int j = 0; j <= np; ++j) {
        double *Q = C + 9 * j;
        if (j == 0 || j == np) {
            for (int i = 0; i < 3; ++i)
                Q[i] = j == 0 ? x->PA[i] : x->PB[i];
            continue;
        }
        const double phi = j * theta / np, cs = std::cos(phi), sn = std::sin(phi);
        for (int i = 0; i < 3; ++i)
            Q[i] = x->cen[i] + cs * a[i] + sn * w[i];
    }
    for (int j = 0; j < np; ++j) {
        const double *Q0 = C + 9 * j, *Q1 = C + 9 * j + 9;
        double q0[3], q1[3], t0[3], t1[3], d[3];
        for (int i = 0; i < 3; ++i) {
            q0[i] = Q0[i] - x->cen[i];
            q1[i] = Q1[i] - x->cen[i];
            d[i] = Q1[i] - Q0[i];
        }
        cross3(q0, x->tan, t0);
        cross3(q1, x->tan, t1);
        const double cj = std::sqrt(dot3(d, d));
        const double g = cj > 0.0 ? dot3(t0, d) / (r * cj) : 1.0;
        const double l = g + 1.0 > 0.5 ? (2.0 / 3.0) * cj / (g + 1.0) / r : cj / (3.0 * r);
        for (int i = 0; i < 3; ++i) {
            C[9 * j + 3 + i] = Q0[i] + l * t0[i];
            C[9 * j + 6 + i] = Q1[i] - l * t1[i];
        }
    }
}

// The point of a cubic Bezier (12 doubles) at t.
void bezier_point(const double *C, double t, double *P)
{
    const double s = 1.0 - t;
    const double b[4] = {s * s * s, 3.0 * s * s * t, 3.0 * s * t * t, t * t * t};
    for (int i = 0; i < 3; ++i)
        P[i] = b[0] * C[i] + b[1] * C[3 + i] + b[2] * C[6 + i] + b[3] * C[9 + i];
}

// The ideal section points j / n, j = 1 .. n, of a section into P (3 n):
// those of its biased cubic, or of its arc where the section is circular
// (every mode but 1 with a bias).
void ideal_points(const as_pfi_xse *x, double r, int bias_mode, const double *bias, int n,
                  double *P)
{
    if (bias_mode == 1 && bias) {
        double C[12];
        section_bezier(x, r, bias_mode, bias, C);
        for (int j = 1; j <= n; ++j)
            bezier_point(C, static_cast<double>(j) / n, P + 3 * (j - 1));
        return;
    }
    if (dist3(x->PA, x->PB) <= KS_tol_dist) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < 3; ++i)
                P[3 * j + i] = x->PA[i];
        return;
    }
    double a[3], b[3], axis[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = x->PA[i] - x->cen[i];
        b[i] = x->PB[i] - x->cen[i];
    }
    if (!unit3(x->tan, axis, KS_tol_dist)) {
        double c[3];
        cross3(b, a, c);
        if (!unit3(c, axis, KS_tol_dist)) {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < 3; ++i)
                    P[3 * j + i] = x->PA[i] + (static_cast<double>(j) / n) * (x->PB[i] - x->PA[i]);
            return;
        }
    }
    const double theta = clamped_acos(dot3(a, b) / (r * r));
    double w[3];
    cross3(a, axis, w);
    for (int j = 1; j <= n; ++j) {
        const double phi = j * theta / n;
        const double cs = std::cos(phi), sn = std::sin(phi);
        for (int i = 0; i < 3; ++i)
            P[3 * (j - 1) + i] = x->cen[i] + cs * a[i] + sn * w[i];
    }
}

// Sum of the turning angles of the polyline through the sections' PA (or
// PB).
double turning(const as_pfi_srf *st, bool sideA)
{
    double S = 0.0;
    const as_pfi_xse *x = st->xse0;
    for (int k = 0; k + 2 < st->nxse; ++k, x = x->next) {
        const double *p0 = sideA ? x->PA : x->PB;
        const double *p1 = sideA ? x->next->PA : x->next->PB;
        const double *p2 = sideA ? x->next->next->PA : x->next->next->PB;
        const double d0[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double d1[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const double l = std::sqrt(dot3(d0, d0) * dot3(d1, d1));
        if (l > 0.0 && std::isfinite(l))
            S += clamped_acos(dot3(d0, d1) / l);
    }
    return S;
}

// A 3-D spline with fit's knots from coordinates first .. first + 2 of its
// control points.
ks_spline *coordinates(ks_spline *fit, int first)
{
    ks_spline *c = ks_bld_bskn(fit, 3, nullptr, nullptr, 0, 0, 0, 0.0);
    if (!c)
        return nullptr;
    ks_cnode *a = fit->node0, *b = c->node0;
    for (; a && a->Pw && b && b->Pw; a = a->next, b = b->next)
        for (int i = 0; i < 3; ++i)
            b->Pw[i] = a->Pw[first + i];
    return c;
}

// The knots across a fillet of np cubic pieces: a cubic on [0, 1] with
// triple knots at j / np, so that each piece is its own Bezier.  Null when
// memory is refused.
ks_spline *across_knots(int np)
{
    if (np <= 1)
        return ks_bld_bs_kn(1, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    ks_spline *bv = ks_bld_bs_kn(1, nullptr, nullptr, 0, 3, 3 * np - 2, 0, 0, 0);
    if (!bv)
        return nullptr;
    bool ok = ks_cnode_bld_t(bv->node0, 0.0) != nullptr;
    ks_cnode *c = bv->node0->next;
    for (int j = 1; ok && j < np; ++j, c = c->next->next->next) {
        ok = ks_cnode_bld_t(c, static_cast<double>(j) / np) != nullptr;
        if (ok) {
            ks_cnode_merge_t(c->next, c);
            ks_cnode_merge_t(c->next->next, c);
        }
    }
    ok = ok && c == bv->noden && ks_cnode_bld_t(bv->noden, 1.0) != nullptr;
    if (ok) {
        ks_cnode *before = bv->node0->prev, *after = bv->noden->next;
        for (int k = 1; k < 3; ++k, before = before->prev, after = after->next) {
            ks_cnode_merge_t(before, bv->node0);
            ks_cnode_merge_t(after, bv->noden);
        }
    }
    if (!ok) {
        delete_ob(bv);
        return nullptr;
    }
    bv->node = bv->node0;
    return bv;
}

// The fillet surface: u from the fitted spline, v the sections' cubic
// pieces; row k holds the k-th Bezier points of the sections (3 np + 1
// rows, np pieces).  Null when memory is refused or the grid does not
// match the spline.
ks_surface *fillet_surface(ks_spline *fit, int np)
{
    ks_spline *bv = across_knots(np);
    if (!bv)
        return nullptr;
    ks_surface *srf = ks_bld_srf_uv_bs(3, fit, bv);
    delete_ob(bv);
    if (!srf)
        return nullptr;
    ks_snode *row = srf->node0;
    for (int k = 0; k <= 3 * np; ++k, row = row ? row->vnext : nullptr) {
        ks_cnode *a = fit->node0;
        ks_snode *c = row;
        for (; a && a->Pw && c && c->Pw; a = a->next, c = c->unext)
            for (int i = 0; i < 3; ++i)
                c->Pw[i] = a->Pw[3 * k + i];
        if (!row || (a && a->Pw) || (c && c->Pw)) {
            delete_ob(srf);
            return nullptr;
        }
    }
    // Pole flags from the control points alone.
    srf->poleu = 0;
    srf->polev = 0;
    const int u0 = ks_q_srf_sing(srf, 3), u1 = ks_q_srf_sing(srf, 1);
    const int v0 = ks_q_srf_sing(srf, 0), v1 = ks_q_srf_sing(srf, 2);
    srf->poleu = (u0 ? 1 : 0) | (u1 ? 2 : 0);
    srf->polev = (v0 ? 1 : 0) | (v1 ? 2 : 0);
    ks_boxdel(reinterpret_cast<ks_ob *>(srf));
    return srf;
}

// The fitted rows' spline (3 (3 np + 1) coordinates, cubic, simple knots)
// as Bezier pieces: its knots and, per span, the four Bezier points of its
// rows.  Row k of the spline is the k-th Bezier point of the fillet
// surface's v curves (np cubic pieces), so the surface and its edges
// follow from a piece at the cost of a few products, with no search of the
// surface's patches.
class RowPieces {
public:
    RowPieces() = default;
    ~RowPieces() { release(); }
    RowPieces(const RowPieces &) = delete;
    RowPieces &operator=(const RowPieces &) = delete;

    // The pieces of fit; false (none kept) for another kind of spline, an
    // empty span or when memory is refused.  fit's cursor ends on node0.
    bool build(ks_spline *fit)
    {
        release();
        if (!fit || fit->dim < 12 || fit->dim > kMaxRow || fit->dim % 9 != 3 || fit->m != 3 ||
            fit->rat || fit->n < 1 || !fit->node0)
            return false;
        const int n = fit->n;
        n_ = n; // the sizes release() frees
        dim_ = fit->dim;
        np_ = (dim_ / 3 - 1) / 3;
        knots_ = static_cast<double *>(ks_al_mem(static_cast<size_t>(n + 1) * sizeof(double)));
        coef_ = static_cast<double *>(ks_al_mem(static_cast<size_t>(4LL * dim_ * n) * sizeof(double)));
        if (!knots_ || !coef_) {
            release();
            return false;
        }
        ks_cnode *c = fit->node0;
        bool ok = true;
        for (int j = 0; ok && j < n; ++j, c = c->next) {
            ok = c && c->t && c->next && c->next->t && *c->next->t > *c->t;
            if (ok) {
                knots_[j] = *c->t;
                fit->node = c;
                ok = ks_bs_sp_to_Bez_ary(fit, coef_ + 4LL * dim_ * j, 0) == 0;
            }
        }
        fit->node = fit->node0;
        if (!ok || c != fit->noden) {
            release();
            return false;
        }
        knots_[n] = *c->t;
        return true;
    }

    // The coordinates of the rows at t (clamped to the domain) and their
    // derivatives (D may be null).
    void rows(double t, double *C, double *D) const
    {
        int lo = 0, hi = n_ - 1;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (knots_[mid] <= t)
                lo = mid;
            else
                hi = mid - 1;
        }
        const double a = knots_[lo], h = knots_[lo + 1] - a;
        double w = (t - a) / h;
        w = w < 0.0 ? 0.0 : (w > 1.0 ? 1.0 : w);
        const double s = 1.0 - w;
        const double b0 = s * s * s, b1 = 3.0 * s * s * w, b2 = 3.0 * s * w * w, b3 = w * w * w;
        const int m = dim_;
        const double *Q = coef_ + 4LL * m * lo;
        for (int i = 0; i < m; ++i)
            C[i] = b0 * Q[i] + b1 * Q[m + i] + b2 * Q[2 * m + i] + b3 * Q[3 * m + i];
        if (!D)
            return;
        const double d0 = 3.0 * s * s / h, d1 = 6.0 * s * w / h, d2 = 3.0 * w * w / h;
        for (int i = 0; i < m; ++i)
            D[i] = d0 * (Q[m + i] - Q[i]) + d1 * (Q[2 * m + i] - Q[m + i]) +
                   d2 * (Q[3 * m + i] - Q[2 * m + i]);
    }

    // The doubles of a row (3 (3 np + 1)).
    int dim() const { return dim_; }

    // Point and partials of the fillet surface at (u, v); false when not
    // finite.
    bool surface(double u, double v, double *S, double *Su, double *Sv) const
    {
        double Cr[kMaxRow], Dr[kMaxRow];
        rows(u, Cr, Dr);
        // The piece across that holds v, and v within it.
        const double q = v * np_;
        int j = q > 0.0 ? static_cast<int>(q) : 0;
        j = j > np_ - 1 ? np_ - 1 : j;
        double t = q - j;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const double *C = Cr + 9 * j, *D = Dr + 9 * j;
        const double s = 1.0 - t;
        const double b0 = s * s * s, b1 = 3.0 * s * s * t, b2 = 3.0 * s * t * t, b3 = t * t * t;
        const double d0 = 3.0 * s * s * np_, d1 = 6.0 * s * t * np_, d2 = 3.0 * t * t * np_;
        for (int i = 0; i < 3; ++i) {
            S[i] = b0 * C[i] + b1 * C[3 + i] + b2 * C[6 + i] + b3 * C[9 + i];
            Su[i] = b0 * D[i] + b1 * D[3 + i] + b2 * D[6 + i] + b3 * D[9 + i];
            Sv[i] = d0 * (C[3 + i] - C[i]) + d1 * (C[6 + i] - C[3 + i]) +
                    d2 * (C[9 + i] - C[6 + i]);
        }
        return std::isfinite(dot3(S, S) + dot3(Su, Su) + dot3(Sv, Sv));
    }

private:
    void release()
    {
        if (knots_)
            ks_dal_mem(reinterpret_cast<void **>(&knots_),
                       static_cast<size_t>(n_ + 1) * sizeof(double));
        if (coef_)
            ks_dal_mem(reinterpret_cast<void **>(&coef_),
                       static_cast<size_t>(4LL * dim_ * n_) * sizeof(double));
        knots_ = coef_ = nullptr;
        n_ = 0;
    }
    int n_ = 0, dim_ = 12, np_ = 1;
    double *knots_ = nullptr;
    double *coef_ = nullptr;
};

// Point and unit normal of a 3-D surface at (u, v).
bool point_normal(ks_surface *srf, double u, double v, double *P, double *N)
{
    double Su[3], Sv[3], c[3];
    if (ks_eval_srf_1(u, v, srf, P, Su, Sv) < 0)
        return false;
    cross3(Su, Sv, c);
    return unit3(c, N, KS_tol_mach10);
}

// The first Gauss-Newton step of a foot from its start uv: the step in the
// parameters, the partials at uv and the distance of the point from the
// surface point at uv; ok when the first fundamental form there allows the
// step.  The sections' parameter curves take the steps of the edge checks.
struct FootStep {
    double st[2], Su[3], Sv[3], dist;
    bool ok; // cleared by the owner of the record before the foot
};

// The closest point of P on srf by a local iteration from uv (written back
// with the distance): Gauss-Newton steps on the foot conditions, which
// settle in two or three steps for points as near the surface as the
// checks' are; when they do not, the surface point tree's local descent
// decides.  1 with uv and *dist written, else 0.
//
// ev(u, v, S, Su, Sv) evaluates the surface (false when it cannot); the
// domain [u0, u1] x [v0, v1] is srf's.  stop2 is the squared length of the
// step that ends the iteration (a thousandth of the distance tolerance by
// default); N, when given, receives the unit normal at the foot (from the
// last evaluation when the steps settle, a step short of the foot); first,
// when given, the first step (ok left alone when there is none).
template <class Eval>
int foot_by(Eval &&ev, ks_surface *srf, double *P, double uv[2], double *dist, double stop2,
            double *N, FootStep *first = nullptr)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    double w[2] = {uv[0], uv[1]};
    for (int it = 0; it < 8; ++it) {
        double S[3], Su[3], Sv[3];
        if (!ev(w[0], w[1], S, Su, Sv))
            break;
        const double r[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
        const double f = dot3(r, Su), g = dot3(r, Sv);
        const double det = a * c - b * b;
        if (first && it == 0 && det > 1e-12 * a * c && std::isfinite(det)) {
            // As foot_step answers it.
            first->st[0] = (c * f - b * g) / det;
            first->st[1] = (a * g - b * f) / det;
            first->dist = std::sqrt(dot3(r, r));
            for (int i = 0; i < 3; ++i) {
                first->Su[i] = Su[i];
                first->Sv[i] = Sv[i];
            }
            first->ok = std::isfinite(first->st[0]) && std::isfinite(first->st[1]) &&
                        std::isfinite(first->dist);
        }
        if (!(det > KS_tol_mach * a * c) || !std::isfinite(det))
            break;
        double du = (c * f - b * g) / det, dv = (a * g - b * f) / det;
        double nu = w[0] + du, nv = w[1] + dv;
        nu = nu < u0 ? u0 : (nu > u1 ? u1 : nu);
        nv = nv < v0 ? v0 : (nv > v1 ? v1 : nv);
        du = nu - w[0];
        dv = nv - w[1];
        w[0] = nu;
        w[1] = nv;
        double step[3];
        for (int i = 0; i < 3; ++i)
            step[i] = du * Su[i] + dv * Sv[i];
        if (dot3(step, step) <= stop2) {
            // The last step moved the foot by less than stop: its
            // first-order image is the new foot.
            if (N) {
                double c[3];
                cross3(Su, Sv, c);
                if (!unit3(c, N, KS_tol_mach10))
                    break;
            }
            for (int i = 0; i < 3; ++i)
                step[i] = r[i] - step[i];
            uv[0] = w[0];
            uv[1] = w[1];
            *dist = std::sqrt(dot3(step, step));
            return 1;
        }
    }
    // The descent answers 1 for a foot; 0 (no stop) and -1 (no start) are
    // no closest point.
    if (as_clsp_srf(srf, P, 1, uv, 0, dist) != 1)
        return 0;
    if (N) {
        double Q[3];
        return point_normal(srf, uv[0], uv[1], Q, N) ? 1 : 0;
    }
    return 1;
}

// foot_by with the surface's own evaluator.
int local_foot(ks_surface *srf, double *P, double uv[2], double *dist,
               double stop2 = 1e-6 * KS_tol_dist2, double *N = nullptr, FootStep *first = nullptr)
{
    auto ev = [srf](double u, double v, double *S, double *Su, double *Sv) {
        return ks_eval_srf_1(u, v, srf, S, Su, Sv) >= 0;
    };
    return foot_by(ev, srf, P, uv, dist, stop2, N, first);
}

// The foot of P on a PlaneFrame in closed form: the domain fractions of
// its projection, false (nothing written) when they leave the domain.
// uv, the distance and the normal as local_foot writes them.
bool plane_foot(const ks_rbf::PlaneFrame &pf, const double *P, double uv[2], double *dist,
                double *N)
{
    const double r[3] = {P[0] - pf.P00[0], P[1] - pf.P00[1], P[2] - pf.P00[2]};
    const double f = dot3(r, pf.E), g = dot3(r, pf.F);
    const double al = (pf.c * f - pf.b * g) / pf.det, be = (pf.a * g - pf.b * f) / pf.det;
    if (!(al >= 0.0 && al <= 1.0 && be >= 0.0 && be <= 1.0))
        return false;
    double e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = r[i] - al * pf.E[i] - be * pf.F[i];
    uv[0] = pf.u0 + al * (pf.u1 - pf.u0);
    uv[1] = pf.v0 + be * (pf.v1 - pf.v0);
    *dist = std::sqrt(dot3(e, e));
    if (N)
        for (int i = 0; i < 3; ++i)
            N[i] = pf.N[i];
    return std::isfinite(*dist);
}

struct Samples {
    int n = 0;          // samples taken
    double **P;         // points
    double **N;         // normals (normal checks) or null
    double **uv;        // fillet parameters
};

struct StripFit {
    ks_surface *srf = nullptr;
    ks_spline *crvA = nullptr, *crvB = nullptr, *pcrvA = nullptr, *pcrvB = nullptr;
    void drop()
    {
        delete_ob(srf);
        delete_ob(crvA);
        delete_ob(crvB);
        delete_ob(pcrvA);
        delete_ob(pcrvB);
        srf = nullptr;
        crvA = crvB = pcrvA = pcrvB = nullptr;
    }
};

// The unit parameter direction of a section's contact curve, or null when
// too short to tell.
const double *unit_duv(const double *duv, double *out)
{
    const double l = std::sqrt(duv[0] * duv[0] + duv[1] * duv[1]);
    if (!(l >= KS_tol_machsqrt) || !std::isfinite(l))
        return nullptr;
    out[0] = duv[0] / l;
    out[1] = duv[1] / l;
    return out;
}

// The normal checks on both sides and the section check of a strip's
// fillet surface; true when all pass.  Records the samples the refit uses,
// the largest normal deviation per side, the largest section distance and
// the largest distance of a checked edge point from its surface.
bool check_strip(const as_pfi_h *h, const as_pfi_srf *st, ks_surface *fil, double r, int bias_mode,
                 const double *bias, Samples side[2], Samples &sec, double ndev[2], double *pdev_out,
                 double *edev_out)
{
    const int nx = st->nxse;
    const int skip0 = (fil->polev == 1 || fil->polev == 3) ? 1 : 0;
    const int skip1 = fil->polev > 1 ? 1 : 0;
    side[0].n = side[1].n = sec.n = 0;
    ndev[0] = ndev[1] = 0.0;
    double edev = 0.0;
    const as_pfi_xse *x = nullptr;
    bool pass = true;
    for (int sd = 0; sd < 2; ++sd) {
        ks_surface *base = sd == 0 ? h->srfA : h->srfB;
        const double v = sd == 0 ? 0.0 : 1.0;
        Samples &sm = side[sd];
        x = st->xse0->next;
        for (int k = 1; k < nx - 1; ++k, x = x->next) {
            if (k < 1 + skip0 || k >= nx - 1 - skip1)
                continue;
            double P[3], N[3], Nb[3], Q[3];
            if (!point_normal(fil, x->s, v, P, N)) {
                pass = false;
                continue;
            }
            double uv[2] = {sd == 0 ? x->uvA[0] : x->uvB[0], sd == 0 ? x->uvA[1] : x->uvB[1]};
            double d = 0.0;
            if (!local_foot(base, P, uv, &d) || !point_normal(base, uv[0], uv[1], Q, Nb)) {
                pass = false;
                continue;
            }
            const double c = dot3(N, Nb);
            const double e = 1.0 - c * c;
            if (d > edev)
                edev = d;
            if (e > h->ang * h->ang)
                pass = false;
            const double dev = e > 0.0 ? std::sqrt(e) : 0.0;
            if (dev > ndev[sd])
                ndev[sd] = dev;
            for (int i = 0; i < 3; ++i) {
                sm.P[sm.n][i] = P[i];
                sm.N[sm.n][i] = Nb[i];
            }
            sm.uv[sm.n][0] = x->s;
            sm.uv[sm.n][1] = v;
            ++sm.n;
        }
    }

    // Section check against the ideal ball sections.
    int within = 0;
    double pdev = 0.0;
    x = st->xse0;
    for (int k = 0; k < nx; ++k, x = x->next) {
        if (k < skip0 || k > nx - 1 - skip1)
            continue;
        double ideal[3 * kSectionPoints];
        ideal_points(x, r, bias_mode, bias, kSectionPoints, ideal);
        double uv[2] = {x->s, 0.0};
        for (int j = 0; j < kSectionPoints; ++j) {
            double *I = ideal + 3 * j;
            double d = 0.0;
            double w[2] = {uv[0], uv[1]};
            if (local_foot(fil, I, w, &d)) {
                uv[0] = w[0];
                uv[1] = w[1];
            } else {
                d = HUGE_VAL;
            }
            if (d <= h->ctol)
                ++within;
            if (d > pdev)
                pdev = d;
            for (int i = 0; i < 3; ++i)
                sec.P[sec.n][i] = I[i];
            sec.uv[sec.n][0] = uv[0];
            sec.uv[sec.n][1] = uv[1];
            ++sec.n;
        }
    }
    if (sec.n > 0 && within < 0.9 * sec.n)
        pass = false;
    *pdev_out = pdev;
    *edev_out = edev;
    return pass;
}

// The checks of a strip's fillet surface made.srf, and the refit from the
// checks' samples when they fail; false when what stays fails them (the
// caller drops made then).
bool check_or_refit(const as_pfi_h *h, const as_pfi_srf *st, StripFit &made, double r,
                    int bias_mode, const double *bias)
{
    const int nx = st->nxse;
    ks_surface *fil = made.srf;
    // Sample storage: per side nx normal samples, 5 nx section points.
    const long long ns = static_cast<long long>(kSectionPoints) * nx;
    block<double> store(16LL * nx + 5 * ns);
    block<double *> ptrs(6LL * nx + 2 * ns);
    if (!store.ok() || !ptrs.ok())
        return false;
    double *dp = store.get();
    double **pp = ptrs.get();
    Samples side[2], sec;
    for (Samples &sm : side) {
        sm.P = pp;
        pp += nx;
        sm.N = pp;
        pp += nx;
        sm.uv = pp;
        pp += nx;
        for (int k = 0; k < nx; ++k) {
            sm.P[k] = dp;
            sm.N[k] = dp + 3;
            sm.uv[k] = dp + 6;
            dp += 8;
        }
    }
    sec.P = pp;
    pp += ns;
    sec.N = nullptr;
    sec.uv = pp;
    for (long long k = 0; k < ns; ++k) {
        sec.P[k] = dp;
        sec.uv[k] = dp + 3;
        dp += 5;
    }

    // Checks, and a refit when one fails.
    double ndev[2] = {0.0, 0.0}, pdev = 0.0, edev = 0.0;
    const bool pass = check_strip(h, st, fil, r, bias_mode, bias, side, sec, ndev, &pdev, &edev);
    if (!pass) {
        int counts[3] = {side[0].n, side[1].n, sec.n};
        double **pts[3] = {side[0].P, side[1].P, sec.P};
        double **nrm[3] = {side[0].N, side[1].N, nullptr};
        double **uvs[3] = {side[0].uv, side[1].uv, sec.uv};
        double tols[3] = {h->ctol, h->ctol, h->ctol};
        double angs[3] = {h->ang, h->ang, h->ang};
        double fracs[3] = {1.0, 1.0, 0.9};
        int layers[4] = {(fil->poleu == 1 || fil->poleu == 3) ? 1 : 0, 1, fil->poleu > 1 ? 1 : 0,
                         1};
        // The spans across stay those of the sections' pieces.
        int limits[5] = {4, nx, fil->nv > 1 ? fil->nv : 1, 0, 0};
        double dev[2] = {-1.0, -1.0};
        int conv = 0;
        ks_surface *refit = nullptr;
        const int rc = ks_srf_from_psets_and_uv(3, counts, pts, nrm, uvs, tols, angs, fracs, 0.2,
                                                fil, fil, layers, limits, dev, &conv, &refit);
        if (rc != 0) {
            delete_ob(refit);
            return false;
        }
        if (refit) {
            if (dev[1] > ndev[0] && dev[1] > ndev[1] && dev[0] > pdev) {
                delete_ob(refit);
            } else {
                delete_ob(made.srf);
                made.srf = refit;
            }
        }
        // Whatever stays the result failed its checks once: it is only a
        // fillet when it now passes them, its checked edge points lying on
        // the surfaces within the tolerance.  Otherwise the strip gives no
        // fillet and is counted, rather than handing back a surface off the
        // ball or off the surfaces as a made fillet.
        if (!check_strip(h, st, made.srf, r, bias_mode, bias, side, sec, ndev, &pdev, &edev) ||
            !(edev <= h->ctol))
            return false;
    }

    return true;
}

// Edge and section checks of a strip's fillet surface at every section and
// half way between every two (section_between), all of which must pass:
// each edge point within the distance tolerance of its surface with the
// normals within the angle tolerance, each ideal section point within the
// distance tolerance of the fillet.  The halves lie between the fitted
// sections, so a surface that holds the sections but strays between them
// fails here.  The fillet fil and its edges are read from pc, the pieces
// of the rows it was made from; steps, when given (two per section, srfA's
// first), receive the first steps of the edge feet at the sections.
bool strict_check(const as_pfi_h *h, const as_pfi_srf *st, ks_surface *fil, const RowPieces &pc,
                  double r, int bias_mode, const double *bias, FootStep *steps)
{
    const int nx = st->nxse;
    const int skip0 = (fil->polev == 1 || fil->polev == 3) ? 1 : 0;
    const int skip1 = fil->polev > 1 ? 1 : 0;
    const double ang2 = h->ang * h->ang;
    // Feet to a thousandth of the tolerance: the checks compare with it.
    const double stop2 = 1e-6 * h->ctol * h->ctol;
    // The s range whose edges are checked: inside the second and the last
    // but one section when the ends are poles, else inside the ends.
    const as_pfi_xse *first = st->xse0, *last = st->xse0->prev;
    const double lo = skip0 && nx > 2 ? first->next->s : first->s;
    const double hi = skip1 && nx > 2 ? last->prev->s : last->s;
    // A plane's feet in closed form.
    ks_rbf::PlaneFrame pf[2];
    const bool plane[2] = {ks_rbf::plane_frame(h->srfA, &pf[0]),
                           ks_rbf::plane_frame(h->srfB, &pf[1])};
    auto edges = [&](const as_pfi_xse *x, FootStep *step) {
        // Both edges from one evaluation of the fitted rows: the fillet's
        // edge v = 0 (1) is the first (last) Bezier point, its partial in v
        // three times the step to the next (from the previous) point.
        double C[kMaxRow], D[kMaxRow];
        pc.rows(x->s, C, D);
        const int m = pc.dim();
        double E[2][3], En[2][3];
        for (int sd = 0; sd < 2; ++sd) {
            ks_surface *base = sd == 0 ? h->srfA : h->srfB;
            double *P = E[sd], *Nb = En[sd];
            double N[3], Sv[3], X[3];
            const int e = sd == 0 ? 0 : m - 3, in = sd == 0 ? 3 : m - 6;
            for (int i = 0; i < 3; ++i) {
                P[i] = C[e + i];
                Sv[i] = sd == 0 ? C[in + i] - C[e + i] : C[e + i] - C[in + i];
            }
            cross3(D + e, Sv, X);
            if (!unit3(X, N, KS_tol_mach10))
                return false;
            double uv[2] = {sd == 0 ? x->uvA[0] : x->uvB[0], sd == 0 ? x->uvA[1] : x->uvB[1]};
            double d = 0.0;
            if (!(plane[sd] && plane_foot(pf[sd], P, uv, &d, Nb)) &&
                !local_foot(base, P, uv, &d, stop2, Nb, step ? step + sd : nullptr))
                return false;
            if (!(d <= h->ctol))
                return false;
            const double c = dot3(N, Nb);
            if (!(1.0 - c * c <= ang2))
                return false;
        }
        // The edges are one ball's contacts: the surfaces' normal lines
        // through them meet, at the radius from both.  Edges that hold the
        // surfaces but slide along them apart from each other (the fit's
        // rows twisting between the sections) fail here.
        double Xc[3], rho = 0.0, gap = 0.0;
        if (ks::fillet_contact_circle(E[0], En[0], E[1], En[1], Xc, &rho, &gap) &&
            !(gap <= h->ctol && std::fabs(rho - r) <= h->ctol))
            return false;
        return true;
    };
    // The fillet surface from the fitted rows' pieces.
    auto fillet = [&pc](double u, double v, double *S, double *Su, double *Sv) {
        return pc.surface(u, v, S, Su, Sv);
    };
    // The arc's cubic runs nearly in proportion to the angle: ideal point j
    // lies near v = (j + 1) / n.
    double vfoot[kSectionPoints];
    for (int j = 0; j < kSectionPoints; ++j)
        vfoot[j] = static_cast<double>(j + 1) / kSectionPoints;
    auto section = [&](const as_pfi_xse *x) {
        double ideal[3 * kSectionPoints];
        ideal_points(x, r, bias_mode, bias, kSectionPoints, ideal);
        // Ideal point j lies near the v of the same point's foot at the
        // section before (the sections change little from one to the next).
        double uv[2] = {x->s, 0.0};
        for (int j = 0; j < kSectionPoints; ++j) {
            double d = 0.0;
            uv[1] = vfoot[j];
            if (!foot_by(fillet, fil, ideal + 3 * j, uv, &d, stop2, nullptr) || !(d <= h->ctol))
                return false;
            vfoot[j] = uv[1];
        }
        return true;
    };
    // The sections themselves: the fit holds their rows within the fit
    // tolerance, and so their Bezier points (the arc's cubic errs from the
    // arc alike at the halves beside them, which are checked); their
    // edges' normals it does not bound.
    const as_pfi_xse *x = st->xse0;
    for (int k = 0; k < nx; ++k, x = x->next)
        if (k > skip0 && k < nx - 1 - skip1 && !edges(x, steps ? steps + 2LL * k : nullptr))
            return false;
    x = st->xse0;
    for (int k = 0; k + 1 < nx; ++k, x = x->next) {
        as_pfi_xse m{};
        section_between(x, x->next, &m);
        if (m.s > lo && m.s < hi && !edges(&m, nullptr))
            return false;
        if (!section(&m))
            return false;
    }
    return true;
}

// The pullback record of one contact curve, with the strip whose contact
// points seed its searches.
struct PullCtx {
    rma_pullback_rec rec; // first: the pullback hands this back
    const as_pfi_srf *st;
    int side; // 0 srfA, 1 srfB
};

// The closest point of P on the surface, for a P on the contact curve: the
// local foot from the contact parameters of the section whose contact point
// lies nearest, taken when P lies on the surface within the record's
// tolerance there (no other point of the surface can then be nearer by more
// than that); otherwise, and when the local foot fails, the global search.
// The strip's sections lie along the curve, so this spares the global
// search for every sample of the pullback.
int seeded_clspt(rma_pullback_rec *rec, const double *P, double uv[2])
{
    const PullCtx *c = reinterpret_cast<const PullCtx *>(rec);
    const as_pfi_xse *x = c->st->xse0, *best = nullptr;
    double bd = HUGE_VAL;
    for (int k = 0; k < c->st->nxse; ++k, x = x->next) {
        const double *Q = c->side == 0 ? x->PA : x->PB;
        const double e[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        const double d = dot3(e, e);
        if (d < bd) {
            bd = d;
            best = x;
        }
    }
    if (best) {
        const double *s = c->side == 0 ? best->uvA : best->uvB;
        double w[2] = {s[0], s[1]}, d = 0.0;
        double Q[3] = {P[0], P[1], P[2]};
        if (local_foot(rec->srf, Q, w, &d) && d <= rec->tol) {
            uv[0] = w[0];
            uv[1] = w[1];
            return 1;
        }
    }
    int err = 0;
    return ks_cls_pt_srf(rec->srf, P, uv, &err);
}

// The local closest point of P from uv: the Gauss-Newton foot of the
// checks, which settles from the pullback's starts as the Newton iteration
// does at a lesser cost; that iteration when it does not.
int local_clspt(rma_pullback_rec *rec, const double *P, double uv[2])
{
    double w[2] = {uv[0], uv[1]}, d = 0.0;
    double Q[3] = {P[0], P[1], P[2]};
    if (local_foot(rec->srf, Q, w, &d)) {
        uv[0] = w[0];
        uv[1] = w[1];
        return 1;
    }
    double F[3];
    return ks_cls_pt_srf_uv(rec->srf, P, &uv[0], &uv[1], F, -1.0);
}

// rma_pullback of the contact curve crv on base (side sd of the strip)
// over the curve's domain, its global closest points seeded from the
// strip's contact points.  Its answer; -1 also when memory was refused.
int pull_back(ks_surface *base, const as_pfi_srf *st, int sd, ks_spline *crv, const double *uv0,
              const double *duv0, const double *uv1, const double *duv1, double tol,
              ks_spline **out)
{
    *out = nullptr;
    PullCtx c;
    rma_pullback_record_init(&c.rec, base);
    c.rec.crv = reinterpret_cast<ks_ob *>(crv);
    c.rec.tol = tol < KS_tol_dist ? KS_tol_dist : tol;
    c.rec.uv_clspt = local_clspt;
    c.rec.xyz_clspt = seeded_clspt;
    c.st = st;
    c.side = sd;
    // A refusal inside a point pullback reads as a failed sample, which the
    // fitter keeps as a piece with a positive status: fail the whole call.
    ks_mem::RefusalWatch watch;
    const int r = rma_pullback_guts(&c.rec, *crv->node0->t, uv0, duv0, *crv->noden->t, uv1, duv1,
                                    20, out, 0, nullptr);
    if (!watch.refused())
        return r;
    delete_ob(*out);
    *out = nullptr;
    return -1;
}

// The parameter curve of crv on a plane base: the plane's parameters are
// an affine map of space (the foot of a point on the parallelogram its
// bilinear patch spans), so the map of crv's control points on crv's knots
// is the exact pullback.  Null when base is no such patch, a control point
// maps outside its domain (the curve might leave it) or memory is refused.
ks_spline *plane_pcurve(ks_surface *base, ks_spline *crv)
{
    ks_rbf::PlaneFrame pf;
    if (crv->dim != 3 || crv->rat || !ks_rbf::plane_frame(base, &pf))
        return nullptr;
    const double *P00 = pf.P00, *E = pf.E, *F = pf.F;
    const double a = pf.a, b = pf.b, c = pf.c, det = pf.det;
    const double u0 = pf.u0, u1 = pf.u1, v0 = pf.v0, v1 = pf.v1;
    ks_spline *pc = ks_bld_bskn(crv, 2, nullptr, nullptr, 0, 0, 0, 0.0);
    if (!pc)
        return nullptr;
    ks_cnode *s = crv->node0, *d = pc->node0;
    for (; s && s->Pw && d && d->Pw; s = s->next, d = d->next) {
        const double r[3] = {s->Pw[0] - P00[0], s->Pw[1] - P00[1], s->Pw[2] - P00[2]};
        const double f = dot3(r, E), g = dot3(r, F);
        const double al = (c * f - b * g) / det, be = (a * g - b * f) / det;
        d->Pw[0] = u0 + al * (u1 - u0);
        d->Pw[1] = v0 + be * (v1 - v0);
        if (!(d->Pw[0] >= u0 && d->Pw[0] <= u1 && d->Pw[1] >= v0 && d->Pw[1] <= v1))
            break;
    }
    if ((s && s->Pw) || (d && d->Pw)) {
        delete_ob(pc);
        return nullptr;
    }
    return pc;
}

// The Gauss-Newton step from uv towards the foot of C on srf: the step in
// the parameters (written to st) and the distance of C from the surface
// point at uv; with Su, Sv at uv.  False when the surface cannot be
// evaluated there or its first fundamental form is singular.
bool foot_step(ks_surface *srf, const double *C, const double uv[2], double st[2], double *Su,
               double *Sv, double *dist)
{
    double S[3];
    if (ks_eval_srf_1(uv[0], uv[1], srf, S, Su, Sv) < 0)
        return false;
    const double r[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
    const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
    const double f = dot3(r, Su), g = dot3(r, Sv);
    const double det = a * c - b * b;
    if (!(det > 1e-12 * a * c) || !std::isfinite(det))
        return false;
    st[0] = (c * f - b * g) / det;
    st[1] = (a * g - b * f) / det;
    *dist = std::sqrt(dot3(r, r));
    return std::isfinite(st[0]) && std::isfinite(st[1]) && std::isfinite(*dist);
}

// The parameter curve of a contact curve crv on base (side sd of the
// strip) straight from the strip's sections: at each section the foot of
// the contact curve's point (a Gauss-Newton step from the section's own
// contact parameters, which lie within the fit tolerance of it) and the
// foot's derivative along the curve (the curve's tangent through the
// surface's first fundamental form); a C1 cubic through them in Hermite
// form, knotted at the sections' parameters.  Taken only when, at the
// middle of every interval, the step from its point to the foot of the
// contact curve's point moves less than half of tol on the surface (to
// first order; the steps checked are small enough for the second-order
// part to be far below the tolerance); null otherwise (a seam crossed, a
// pole, sections too sparse) and when memory is refused, which leaves the
// curve to the general pullback.  rows, when given, are the fitted rows'
// pieces the curve is read from; steps, when given (this side's, every
// second one), the edge checks' first steps at the inner sections, which
// are the steps from the same points and starts.
ks_spline *direct_pcurve(ks_surface *base, const as_pfi_srf *st, int sd, ks_spline *crv,
                         double tol, const RowPieces *rows, const FootStep *steps)
{
    // The contact curve is the first (last) point of the fitted rows: read
    // from their pieces when given.
    auto curve = [&](double t, double *C, double *D) {
        if (!rows)
            return D ? ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(crv), C, D) >= 0
                     : ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(crv), C) >= 0;
        double R[kMaxRow], T[kMaxRow];
        rows->rows(t, R, D ? T : nullptr);
        const int e = sd == 0 ? 0 : rows->dim() - 3;
        for (int i = 0; i < 3; ++i) {
            C[i] = R[e + i];
            if (D)
                D[i] = T[e + i];
        }
        return true;
    };
    const int nx = st->nxse;
    if (nx < 2 || !st->xse0 || crv->dim != 3 || crv->rat)
        return nullptr;
    const double t0 = *crv->node0->t, t1 = *crv->noden->t;
    const double span = t1 - t0;
    const double eps = 1e-9 * span;
    if (!(span > 0.0) || !(std::fabs(st->xse0->s - t0) <= eps) ||
        !(std::fabs(st->xse0->prev->s - t1) <= eps))
        return nullptr;
    const double lim2 = 0.25 * tol * tol;
    // s, u, v, du/ds, dv/ds per section.
    block<double> dat(5LL * nx);
    if (!dat.ok())
        return nullptr;
    const as_pfi_xse *x = st->xse0;
    for (int k = 0; k < nx; ++k, x = x->next) {
        double *q = dat.get() + 5LL * k;
        const double s = k == 0 ? t0 : (k == nx - 1 ? t1 : x->s);
        if (k > 0 && !(s > q[-5]))
            return nullptr;
        double C[3], D[3], Su[3], Sv[3], stp[2], d = 0.0;
        if (!curve(s, C, D))
            return nullptr;
        const double *uv = sd == 0 ? x->uvA : x->uvB;
        const FootStep *fs = steps && k > 0 && k < nx - 1 ? steps + 2LL * k : nullptr;
        if (fs && fs->ok) {
            // The edge check took this step from the same point and start.
            for (int i = 0; i < 3; ++i) {
                Su[i] = fs->Su[i];
                Sv[i] = fs->Sv[i];
            }
            stp[0] = fs->st[0];
            stp[1] = fs->st[1];
            d = fs->dist;
        } else if (!foot_step(base, C, uv, stp, Su, Sv, &d)) {
            return nullptr;
        }
        if (!(d <= tol))
            return nullptr;
        const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
        const double f = dot3(D, Su), g = dot3(D, Sv);
        const double det = a * c - b * b;
        q[0] = s;
        q[1] = uv[0] + stp[0];
        q[2] = uv[1] + stp[1];
        q[3] = (c * f - b * g) / det;
        q[4] = (a * g - b * f) / det;
        if (!std::isfinite(q[3]) || !std::isfinite(q[4]))
            return nullptr;
    }
    // The middle of each interval, where the cubic strays most from a
    // smooth curve through its ends, against the foot of the curve's point.
    for (int k = 0; k + 1 < nx; ++k) {
        const double *p = dat.get() + 5LL * k, *q = p + 5;
        const double h = q[0] - p[0];
        double uv[2];
        for (int i = 0; i < 2; ++i)
            uv[i] = 0.5 * (p[1 + i] + q[1 + i]) + 0.125 * h * (p[3 + i] - q[3 + i]);
        double C[3], Su[3], Sv[3], stp[2], d = 0.0;
        if (!curve(p[0] + 0.5 * h, C, nullptr) ||
            !foot_step(base, C, uv, stp, Su, Sv, &d) || !(d <= tol))
            return nullptr;
        double m[3];
        for (int i = 0; i < 3; ++i)
            m[i] = stp[0] * Su[i] + stp[1] * Sv[i];
        if (!(dot3(m, m) <= lim2))
            return nullptr;
    }
    // Double knots at the inner sections: 2 (nx - 1) + 2 control points,
    // the Bezier points beside each section (the section's own point lies
    // between them).
    const int nseg = nx - 1;
    ks_spline *pc = ks_bld_bs_kn(2, nullptr, nullptr, 0, 3, 2 * nseg - 1, 0, 0, 0);
    if (!pc)
        return nullptr;
    bool ok = ks_cnode_bld_t(pc->node0, t0) != nullptr;
    ks_cnode *c = pc->node0->next;
    for (int k = 1; ok && k < nseg; ++k, c = c->next->next) {
        ok = ks_cnode_bld_t(c, dat[5LL * k]) != nullptr;
        if (ok)
            ks_cnode_merge_t(c->next, c);
    }
    ok = ok && c == pc->noden && ks_cnode_bld_t(pc->noden, t1) != nullptr;
    if (ok) {
        ks_cnode *before = pc->node0->prev, *after = pc->noden->next;
        for (int k = 1; k < 3; ++k, before = before->prev, after = after->next) {
            ks_cnode_merge_t(before, pc->node0);
            ks_cnode_merge_t(after, pc->noden);
        }
    }
    if (!ok) {
        delete_ob(pc);
        return nullptr;
    }
    c = pc->node0;
    for (int i = 0; i < 2; ++i)
        c->Pw[i] = dat[1 + i];
    c = c->next;
    for (int k = 0; k < nseg; ++k) {
        const double *p = dat.get() + 5LL * k, *q = p + 5;
        const double h3 = (q[0] - p[0]) / 3.0;
        for (int i = 0; i < 2; ++i) {
            c->Pw[i] = p[1 + i] + h3 * p[3 + i];
            c->next->Pw[i] = q[1 + i] - h3 * q[3 + i];
        }
        c = c->next->next;
    }
    for (int i = 0; i < 2; ++i)
        c->Pw[i] = dat[5LL * (nx - 1) + 1 + i];
    return pc;
}

// The chord-length parameters of the n rows (dim doubles each), which the
// point fit gives them, written to the strip's sections in order; false
// (nothing written) when two rows coincide or a value is not finite.
bool rows_params(double *const *rows, int n, int dim, as_pfi_srf *st)
{
    double t = 0.0;
    for (int k = 1; k < n; ++k) {
        double q = 0.0;
        for (int c = 0; c < dim; ++c)
            q += (rows[k][c] - rows[k - 1][c]) * (rows[k][c] - rows[k - 1][c]);
        if (!(q > 0.0) || !std::isfinite(q))
            return false;
    }
    as_pfi_xse *x = st->xse0;
    for (int k = 0; k < n; ++k, x = x->next) {
        if (k > 0) {
            double q = 0.0;
            for (int c = 0; c < dim; ++c)
                q += (rows[k][c] - rows[k - 1][c]) * (rows[k][c] - rows[k - 1][c]);
            t += std::sqrt(q);
        }
        x->s = t;
    }
    return true;
}

// The strict path's fit: the adaptive point fit's first least-squares
// solve (a cubic with `spans` uniform spans over the rows' chord lengths,
// through the end rows, smoothing w), its pieces written to pc.  Kept when
// every row lies closer than tol to the spline's point at the row's own
// parameter, which bounds the row's distance from the spline: the fit's
// span tests would pass it as it stands, so this is the adaptive fit's
// answer without its projections.  Null when a row misses (the adaptive
// fit then decides), when more spans are asked for than the adaptive fit
// allows, or when memory is refused.
ks_spline *one_solve_fit(double **rows, int n, int dim, double tol, double w, int spans,
                         RowPieces *pc)
{
    if (n < 2 || spans < 1 || static_cast<long long>(spans) > 2LL * n)
        return nullptr;
    block<double> s(n);
    if (!s.ok())
        return nullptr;
    s[0] = 0.0;
    for (int i = 1; i < n; ++i) {
        double q = 0.0;
        for (int c = 0; c < dim; ++c)
            q += (rows[i][c] - rows[i - 1][c]) * (rows[i][c] - rows[i - 1][c]);
        s[i] = s[i - 1] + std::sqrt(q);
    }
    const double L = s[n - 1];
    if (!std::isfinite(L) || !(L >= KS_tol_knot))
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, spans, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_cnode *c = bs->node0;
    *c->t = 0.0;
    for (int i = 1; i < spans; ++i) {
        c = c->next;
        *c->t = i * L / spans;
    }
    *bs->noden->t = L;
    bs->node = bs->node0;
    bool ok = ks_bs_lsq_fit_1(bs, n, rows, s.get(), rows[0], nullptr, rows[n - 1], nullptr,
                              0.1 * w, 0.0) == 0 &&
              pc->build(bs);
    for (int i = 0; ok && i < n; ++i) {
        double C[kMaxRow], e = 0.0;
        pc->rows(s[i], C, nullptr);
        for (int k = 0; k < dim; ++k)
            e += (C[k] - rows[i][k]) * (C[k] - rows[i][k]);
        ok = std::sqrt(e) < tol;
    }
    if (!ok) {
        delete_ob(bs);
        return nullptr;
    }
    bs->node = bs->node0;
    ks_set_form_bs_invalid(bs);
    return bs;
}

// The fillet of one strip; false (nothing left) when none can be made.
// With strict set the surface must pass the strict checks (no refit);
// otherwise the checks at the sections and a refit when they fail decide.
bool fit_strip(as_pfi_h *h, as_pfi_srf *st, int bias_mode, const double *bias, double fit_tol,
               bool strict, StripFit *out)
{
    const int nx = st->nxse;
    if (nx < 2 || !st->xse0)
        return false;
    const double r = h->dA;
    const double f = std::fmin(h->ctol, r * 0.5 * h->ang);

    // Section curves: as many cubic pieces across as hold the widest arc
    // within half the fit tolerance; the rows' fit gets what they leave.
    double across_err = 0.0;
    const int np = pieces_across(h, st, r, f, bias_mode, bias, &across_err);
    const int dim = row_dim(np);
    const double frow = std::fmax(f - across_err, 0.5 * f);
    block<double> bez(static_cast<long long>(dim) * nx);
    block<double *> rows(nx);
    if (!bez.ok() || !rows.ok())
        return false;
    as_pfi_xse *x = st->xse0;
    for (int k = 0; k < nx; ++k, x = x->next) {
        rows[k] = bez.get() + static_cast<long long>(dim) * k;
        section_row(x, r, bias_mode, bias, np, rows[k]);
    }

    // Spans from the turning of both contact polylines, then the fit.
    const double S = turning(st, true) + turning(st, false);
    const double q0 = S / 0.7854;
    int spans = 1 + (q0 < 1e6 ? static_cast<int>(q0) : 1000000);
    // The refined sections lie about as densely as the fit needs them: a
    // span per two intervals from the start spares the fit its passes of
    // splitting spans up to that.
    if (strict && (nx - 1) / 2 > spans)
        spans = (nx - 1) / 2;
    int err = 0;
    RowPieces pieces;
    ks_spline *fit =
        strict ? one_solve_fit(rows.get(), nx, dim, frow, 0.2, spans, &pieces) : nullptr;
    if (!fit) {
        fit = ks_bs_cub_fit_lsq_pts_dir(dim, nx, rows.get(), nullptr, nullptr, frow, 0.2, spans,
                                        nullptr, &err);
        // The strict checks leave the sections' rows to the fit's
        // tolerance: a fit that stopped short of it is no fit for them.
        if (!fit || (err != 0 && (strict || err != 6)) || (strict && !pieces.build(fit))) {
            delete_ob(fit);
            return false;
        }
    }
    const double last = st->xse0->prev->s;
    const double q = *fit->noden->t / last;
    if (strict && rows_params(rows.get(), nx, dim, st)) {
        // The sections sit at the parameters the fit gave their rows.
        st->smin = st->xse0->s;
        st->smax = st->xse0->prev->s;
    } else if (std::isfinite(q) && std::fabs(q - 1.0) > KS_tol_knot) {
        x = st->xse0;
        for (int k = 0; k < nx; ++k, x = x->next)
            x->s *= q;
        st->smin = st->xse0->s;
        st->smax = st->xse0->prev->s;
    }

    StripFit made;
    made.crvA = coordinates(fit, 0);
    made.crvB = coordinates(fit, dim - 3);
    made.srf = fillet_surface(fit, np);
    if (!made.crvA || !made.crvB || !made.srf) {
        delete_ob(fit);
        made.drop();
        return false;
    }
    ks_surface *fil = made.srf;

    // The edge checks' first steps at the sections, for the sections'
    // parameter curves.
    block<FootStep> steps(strict ? 2LL * nx : 0);
    FootStep *edge_steps = strict && steps.ok() ? steps.get() : nullptr;
    for (long long k = 0; edge_steps && k < 2LL * nx; ++k)
        edge_steps[k].ok = false;
    const bool pass = strict ? strict_check(h, st, fil, pieces, r, bias_mode, bias, edge_steps)
                             : check_or_refit(h, st, made, r, bias_mode, bias);
    delete_ob(fit);
    if (!pass) {
        made.drop();
        return false;
    }

    // Contact curves in the parameter planes.
    const as_pfi_xse *first = st->xse0, *lastx = st->xse0->prev;
    for (int sd = 0; sd < 2; ++sd) {
        ks_spline *crv = sd == 0 ? made.crvA : made.crvB;
        ks_surface *base = sd == 0 ? h->srfA : h->srfB;
        double d0[2], d1[2];
        const double *duv0 = unit_duv(sd == 0 ? first->duvA : first->duvB, d0);
        const double *duv1 = unit_duv(sd == 0 ? lastx->duvA : lastx->duvB, d1);
        const double ptol = fit_tol < KS_tol_dist ? KS_tol_dist : fit_tol;
        ks_spline *pc = plane_pcurve(base, crv);
        if (!pc)
            pc = direct_pcurve(base, st, sd, crv, ptol, strict ? &pieces : nullptr,
                               edge_steps ? edge_steps + sd : nullptr);
        if (pc) {
            (sd == 0 ? made.pcrvA : made.pcrvB) = pc;
            continue;
        }
        const int rc = pull_back(base, st, sd, crv, sd == 0 ? first->uvA : first->uvB, duv0,
                                 sd == 0 ? lastx->uvA : lastx->uvB, duv1, fit_tol, &pc);
        if (rc < 0 || !pc) {
            delete_ob(pc);
            made.drop();
            return false;
        }
        (sd == 0 ? made.pcrvA : made.pcrvB) = pc;
    }
    *out = made;
    return true;
}

// Whether the section's contact points lie farther than the tolerance
// from the feet of its centre on the surfaces (sought from its contact
// parameters): a section met on a crease of a surface, where the offsets'
// intersection gives a centre whose contacts are not its own.  A fit bends
// its rows through such a section and strays between the sections around
// it.
bool stray_section(const as_pfi_h *h, const as_pfi_xse *x)
{
    for (int sd = 0; sd < 2; ++sd) {
        ks_surface *base = sd == 0 ? h->srfA : h->srfB;
        double uv[2] = {sd == 0 ? x->uvA[0] : x->uvB[0], sd == 0 ? x->uvA[1] : x->uvB[1]};
        double d = 0.0, P[3] = {x->cen[0], x->cen[1], x->cen[2]}, F[3];
        if (!local_foot(base, P, uv, &d) || ks_eval_srf_0(uv[0], uv[1], base, F) < 0)
            continue;
        if (dist3(F, sd == 0 ? x->PA : x->PB) > h->ctol)
            return true;
    }
    return false;
}

// Drops the strip's stray sections (stray_section), so long as two
// remain.  They are not solved again: at a concave crease the ball touches
// both sides at one place, and a section of each side there is a jump of
// the contact curve that no fit follows; left out, the fit bridges the
// crease within the tolerance from the sections on either side, and an
// end on a crease moves back to the last section that is the ball's.
void drop_stray_sections(const as_pfi_h *h, as_pfi_srf *st)
{
    if (st->nxse < 3 || !st->xse0)
        return;
    as_pfi_xse *x = st->xse0;
    const int n = st->nxse;
    for (int k = 0; k < n && st->nxse > 2; ++k) {
        as_pfi_xse *next = x->next;
        if (stray_section(h, x))
            as_pfi_db_xse(st, &x);
        x = next;
    }
}

// Whether the ball of the section reaches into either surface: its
// centre nearer than the radius less the tolerance to the surface's
// closest point anywhere (a strip running on past a concave crease, where
// the ball meets the other side of the crease first).  False also when no
// closest point is found.
bool ball_cuts_in(const as_pfi_h *h, const as_pfi_xse *x)
{
    for (int sd = 0; sd < 2; ++sd) {
        ks_surface *base = sd == 0 ? h->srfA : h->srfB;
        const double r = sd == 0 ? h->dA : h->dB;
        double uv[2] = {0.0, 0.0}, F[3];
        int err = 0;
        if (ks_cls_pt_srf(base, x->cen, uv, &err) != 1 || ks_eval_srf_0(uv[0], uv[1], base, F) < 0)
            continue;
        if (dist3(F, x->cen) < std::fabs(r) - h->ctol)
            return true;
    }
    return false;
}

// Drops the sections at either end of the strip whose ball reaches into a
// surface (ball_cuts_in), so long as two remain: the strip then starts and
// ends where the ball is free.
void trim_cutting_ends(const as_pfi_h *h, as_pfi_srf *st)
{
    while (st->nxse > 2 && st->xse0 && ball_cuts_in(h, st->xse0)) {
        as_pfi_xse *x = st->xse0;
        as_pfi_db_xse(st, &x);
    }
    while (st->nxse > 2 && st->xse0 && ball_cuts_in(h, st->xse0->prev)) {
        as_pfi_xse *x = st->xse0->prev;
        as_pfi_db_xse(st, &x);
    }
}

// Whether the section half way between L and R can be solved from the
// cubic through them.
bool middle_solves(const as_pfi_h *h, const as_pfi_xse *L, const as_pfi_xse *R)
{
    double Q[3], D[3], uvA[2], uvB[2];
    const double s = 0.5 * (L->s + R->s);
    if (!(s > L->s && s < R->s) || ks_rbf::guess_between(L, R, s, Q, D, uvA, uvB) != 0)
        return false;
    as_pfi_xse x{};
    return ks_rbf::solve_section(h, Q, D, uvA, uvB, 0.01 * KS_tol_dist, &x) > 0;
}

// Drops the end sections of a densified strip beyond an end interval that
// no section could be solved in (the centre curve runs on from its last
// solved section where the cubic to the end section no longer leads the
// solve), so long as two sections remain: a fit would bridge such an
// interval blind.  True when a section was dropped (a part of the strip
// then has no fillet).
bool drop_unfilled_ends(const as_pfi_h *h, as_pfi_srf *st)
{
    bool dropped = false;
    while (st->nxse > 2 && st->xse0 && !middle_solves(h, st->xse0, st->xse0->next)) {
        as_pfi_xse *x = st->xse0;
        as_pfi_db_xse(st, &x);
        dropped = true;
    }
    while (st->nxse > 2 && st->xse0 && !middle_solves(h, st->xse0->prev->prev, st->xse0->prev)) {
        as_pfi_xse *x = st->xse0->prev;
        as_pfi_db_xse(st, &x);
        dropped = true;
    }
    return dropped;
}

// The strip's intervals refined until the section at the middle of each
// lies on the cubics through its ends within a tenth of the tolerance (the
// middles inserted too).  False for a strip without an interval, when an
// interval cannot be settled or memory is refused.
bool refine_strip(as_pfi_h *h, as_pfi_srf *st)
{
    if (st->nxse < 2 || !st->xse0)
        return false;
    const double lim = 0.1 * h->ctol;
    as_pfi_xse *L = st->xse0;
    const int intervals = st->nxse - 1;
    for (int i = 0; i < intervals; ++i) {
        as_pfi_xse *R = L->next;
        if (refine(h, st, L, R, 0, lim) < 0)
            return false;
        L = R;
    }
    return true;
}

} // namespace

extern "C" as_fillets_list *as_rbf_srf_srf(ks_surface *srfA, ks_surface *srfB, double radius,
                                           double tol, double ang, double fit_tol, int *status)
{
    return as_rbf_srf_srf_bias(srfA, srfB, radius, 0, nullptr, tol, ang, fit_tol, status);
}

extern "C" as_fillets_list *as_rbf_srf_srf_bias(ks_surface *srfA, ks_surface *srfB, double radius,
                                                int bias_mode, double *bias, double tol,
                                                double ang, double fit_tol, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    if (!srfA || !srfB || !(radius >= KS_tol_machsqrt) || !std::isfinite(radius) ||
        !std::isfinite(tol) || !std::isfinite(ang) || !std::isfinite(fit_tol) ||
        (bias_mode == 1 && bias && !std::isfinite(*bias))) {
        *status = -1;
        return nullptr;
    }
    tol = std::fmax(tol, KS_tol_dist);
    ang = std::fmax(ang, 0.001);
    tol = std::fmin(tol, ang / 2.0);

    ks_mem::RefusalWatch watch;
    as_pfi_h *h = as_pfi_bld_h(srfA, srfB, tol, tol, ang, radius, radius);
    if (!h) {
        *status = -1;
        return nullptr;
    }
    const int r0 = as_pfi_initial(h);
    if (r0 != 0 || watch.refused()) {
        as_pfi_db_h(&h);
        // A refusal inside the intersection reads as its failure there:
        // memory refused is -1 wherever it happened.
        *status = watch.refused() ? -1 : -r0;
        return nullptr;
    }

    *status = 0;
    // The bound of the answer check: twice the larger of the tolerances.
    const double bound = 2.0 * std::fmax(tol, fit_tol);
    const bool circular = !(bias_mode == 1 && bias);
    as_fillets_list *list = nullptr;
    as_pfi_srf *st = h->srf0;
    for (int i = 0; st && i < h->nsrf; ++i, st = st->next) {
        StripFit fit;
        bool made = false, unfilled = false;
        if (refine_strip(h, st)) {
            trim_cutting_ends(h, st);
            made = fit_strip(h, st, bias_mode, bias, fit_tol, true, &fit);
        }
        if (!made) {
            // The sections the fit was given do not hold it everywhere, or
            // it could not be made from them: densify as finely as the
            // sections' chords allow and let the checks at the sections
            // and a refit decide.
            int depth = 200;
            as_pfi_srf_densify(h, st, 4, &depth);
            int quarter = st->nxse / 4;
            if (quarter >= 1)
                as_pfi_srf_densify(h, st, 5, &quarter);
            drop_stray_sections(h, st);
            trim_cutting_ends(h, st);
            unfilled = drop_unfilled_ends(h, st);
            made = fit_strip(h, st, bias_mode, bias, fit_tol, false, &fit);
        }
        if (!made) {
            ++*status;
            // Fillets on both sides of the hole never merge.
            as_pfi_srf *later = st->next;
            for (int j = i + 1; j < h->nsrf; ++j, later = later->next)
                ++later->key;
            continue;
        }
        // The answer measured before it is handed out; a fillet off its
        // surfaces or off the ball refuses the whole call.
        const ks_rbf::AnswerParts parts{fit.srf, fit.crvA, fit.crvB, fit.pcrvA, fit.pcrvB};
        if (ks::fillet_answer_check_on() &&
            !ks_rbf::answer_holds(srfA, srfB, st, parts, radius, circular, bound, nullptr)) {
            fit.drop();
            as_db_fillets_list(&list, 0);
            as_pfi_db_h(&h);
            *status = watch.refused() ? -1 : -3;
            return nullptr;
        }
        if (!as_fillets_list_add_fillet(&list, fit.srf, fit.crvA, fit.crvB, fit.pcrvA, fit.pcrvB,
                                        st->key)) {
            fit.drop();
            ++*status;
        } else if (unfilled) {
            // The part of the strip beyond its last solved section has no
            // fillet: counted, and the fillets beyond never merge with this.
            ++*status;
            as_pfi_srf *later = st->next;
            for (int j = i + 1; j < h->nsrf; ++j, later = later->next)
                ++later->key;
        }
    }
    as_fillets_list_merge(list);
    as_pfi_db_h(&h);
    if (watch.refused()) {
        as_db_fillets_list(&list, 0);
        *status = -1;
        return nullptr;
    }
    return list;
}
