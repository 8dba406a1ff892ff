// Curve fillets in a plane: the offset intersection that finds a circular
// fillet's centre, the circular fillet itself, the free-form cubic blends,
// the plane of two curves and the trimming of a curve to a fillet.
#include "task_api/fillets/curve_fillets.h"

#include <cmath>

#include "curve/conics/conic_arcs.h"
#include "curve/conics/conic_span.h"
#include "curve/forms/degree_elevation.h"
#include "curve/analysis/parameter_iteration.h"
#include "curve/forms/spline_reparam.h"
#include "curve/editing/spline_split.h"
#include "eval/curve_eval.h"
#include "eval/span_location.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/point_on/ray_distance.h"
#include "task_api/common/tolerances.h"

namespace {

// Rounds the corner between two curves, either with an exact arc or with a cubic blend. On the
// circular path KSI_isectSplineOffsets runs a Newton iteration whose callbacks share one
// OffsetWork; the foot parameters it finds go to fillet_arc, and swept_angle then gives the arc
// its domain. The free-form path evaluates a point and unit tangent on each curve and writes the
// control points directly. KSI_findFilletPlane yields a normal of the kind the circular path takes
// as input, and KSI_trimCurveToFillet cuts a copy of a curve at a finished fillet's end. Span
// evaluation depends on the spline's cursor, so ks_find_cnode comes before it.
constexpr double kPi = 3.141592653589793;
constexpr double kDegree = 0.017453292519943295;

struct V3 {
    double x[3] = {0.0, 0.0, 0.0};
    double &operator[](int i) { return x[i]; }
    double operator[](int i) const { return x[i]; }
};

V3 operator+(const V3 &a, const V3 &b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
V3 operator-(const V3 &a, const V3 &b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
V3 operator*(double s, const V3 &a) { return {{s * a[0], s * a[1], s * a[2]}}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3 &a, const V3 &b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double norm(const V3 &a) { return std::sqrt(dot(a, a)); }
bool finite3(const V3 &a)
{
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Gate for the public functions: start_of and end_of dereference the end knots without a test, so
// a spline must pass here before either is called.
bool usable(const ks_spline *bs)
{
    return bs && (bs->dim == 2 || bs->dim == 3) && bs->m >= 1 && bs->node0 && bs->noden &&
           bs->node0->t && bs->noden->t;
}

double start_of(const ks_spline *bs) { return *bs->node0->t; }
double end_of(const ks_spline *bs) { return *bs->noden->t; }

// Parameters outside the domain are moved to the nearer end rather than refused: on a domain [0,
// 2] a start value of 3 becomes 2.
double clamp_to_domain(const ks_spline *bs, double t)
{
    if (t < start_of(bs))
        return start_of(bs);
    if (t > end_of(bs))
        return end_of(bs);
    return t;
}

void delete_spline(ks_spline *&bs)
{
    if (bs)
        ks_db_bs(&bs);
}

ks_ob *as_ob(ks_spline *bs) { return reinterpret_cast<ks_ob *>(bs); }

// Position and first derivative at t (right-hand limit), z 0 for a 2-D
// spline; false when the evaluation fails or gives a value that is not
// finite.
bool eval1(ks_spline *bs, double t, V3 &P, V3 &D)
{
    P = V3{};
    D = V3{};
    if (ks_eval_bs_1(t, as_ob(bs), P.x, D.x) < 0)
        return false;
    return finite3(P) && finite3(D);
}

// Position and unit tangent at t; false where the curve stands still.
bool eval_tangent(ks_spline *bs, double t, V3 &P, V3 &T)
{
    V3 D;
    if (!eval1(bs, t, P, D))
        return false;
    const double l = norm(D);
    // Written as a negated comparison so that a NaN length is refused together with zero.
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    T = (1.0 / l) * D;
    return true;
}

// ---------------------------------------------------------------- offsets

struct OffsetWork {
    // Shared state of the two iteration callbacks. offset_merit fills t, proposed and corner;
    // offset_step only hands proposed on, so a step is valid only after an evaluation at the same
    // parameters.
    ks_spline *bs[2];
    // The signed radius is folded into the normal here, so offset_point needs no separate radius
    // or side.
    V3 offset[2]; // d_i n
    double t[2];
    double proposed[2];
    double scale; // 1 / KS_tol_dist2
    V3 corner;
};

// Offset point and its derivative of spline i at the current cursor span.
bool offset_point(ks_spline *bs, double t, const V3 &o, V3 &O, V3 &dO)
{
    V3 P, D, D2;
    // The span evaluator works on the span the cursor stands on, so whoever starts an evaluation
    // outside the iteration has to position the cursor with ks_find_cnode first.
    if (ks_eval_span_2(t, bs, P.x, D.x, D2.x) != 0)
        return false;
    const double a = dot(D, D);
    const double b = std::sqrt(a);
    if (!(a > 0.0) || !std::isfinite(a))
        return false;
    // D x o divided by |D| is the unit in-plane normal times the signed radius. With D = (2,0,0)
    // and o = (0,0,1) the point moves by (0,-1,0), whatever the speed of the curve.
    O = P + (1.0 / b) * cross(D, o);
    // Derivative of the line above: the unit tangent D/|D| differentiates to (a D2 - (D.D2) D) /
    // |D|^3, and b * a is that cube. The second derivative is needed for this term alone.
    dO = D + (1.0 / (b * a)) * cross(a * D2 - dot(D, D2) * D, o);
    return finite3(O) && finite3(dO);
}

// One Newton evaluation at w.t: the proposals, the corner and the scaled
// residual; false for a singular system or a curve that stands still.
bool offset_newton(OffsetWork &w, double &residual)
{
    V3 O1, dO1, O2, dO2;
    if (!offset_point(w.bs[0], w.t[0], w.offset[0], O1, dO1) ||
        !offset_point(w.bs[1], w.t[1], w.offset[1], O2, dO2))
        return false;
    // Both offsets are replaced by their tangent lines, and s and u solve O1 + s dO1 = O2 + u dO2
    // in the least-squares sense through the 2 x 2 normal equations. Least squares keeps the step
    // defined even when the two lines are slightly skew in space.
    const V3 W = O2 - O1;
    const double g11 = dot(dO1, dO1), g12 = dot(dO1, dO2), g22 = dot(dO2, dO2);
    const double h1 = dot(W, dO1), h2 = dot(W, dO2);
    const double det = g11 * g22 - g12 * g12;
    // Offset directions parallel to rounding: the two offsets run side by
    // side and have no crossing to step to.
    if (!(det > 1e-14 * g11 * g22))
        return false;
    const double s = (h1 * g22 - h2 * g12) / det;
    const double u = (h1 * g12 - h2 * g11) / det;
    w.proposed[0] = w.t[0] + s;
    w.proposed[1] = w.t[1] + u;
    // The corner is taken on the first tangent line; the residual below also measures how far it
    // lies from O2, so a gap between the two lines is not hidden.
    w.corner = O1 + s * dO1;
    const V3 e1 = O1 - O2, e2 = O1 - w.corner, e3 = O2 - w.corner;
    // Sum of the squared sides of the triangle O1, O2, corner, in units of KS_tol_dist2. It is
    // small only when both offset points coincide and the Newton step has become negligible too; a
    // value of 1 means the squares add up to exactly KS_tol_dist2.
    residual = (dot(e1, e1) + dot(e2, e2) + dot(e3, e3)) * w.scale;
    return std::isfinite(w.proposed[0]) && std::isfinite(w.proposed[1]) && finite3(w.corner) &&
           std::isfinite(residual);
}

void offset_merit(ks_gen_iter_crv_rec *rec)
{
    auto *w = static_cast<OffsetWork *>(rec->data);
    // The iteration owns the parameters; they are copied in so that the proposals in w always
    // belong to the point being judged.
    w->t[0] = rec->t_bs[0];
    w->t[1] = rec->t_bs[1];
    double r = 0.0;
    if (!offset_newton(*w, r)) {
        // A singular system is passed on through err, since merit has no value to report for it.
        rec->err = 1;
        return;
    }
    rec->merit = r;
}

void offset_step(ks_gen_iter_crv_rec *rec)
{
    const auto *w = static_cast<const OffsetWork *>(rec->data);
    rec->t_bs_new[0] = w->proposed[0];
    rec->t_bs_new[1] = w->proposed[1];
}

bool finite_normal(const double *n)
{
    return n && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]);
}

// The arc's swept angle: 2 pi when it closes, else twice the angle at the
// centre between its start and its middle.
double swept_angle(ks_spline *arc, const V3 &fallback_centre)
{
    V3 S, E, M, D;
    const double a = start_of(arc), b = end_of(arc);
    if (!eval1(arc, a, S, D) || !eval1(arc, b, E, D) || !eval1(arc, 0.5 * (a + b), M, D))
        return -1.0;
    // Coinciding ends have to be caught first: start and end then give no angle of their own, and
    // the sweep is taken as the full turn.
    if (ks_q_V_equal(S.x, E.x, 3))
        return 2.0 * kPi;
    // The centre comes from recognising the arc as a circle; the corner found by the offset
    // intersection stands in when that fails.
    V3 C = fallback_centre, n;
    double radius = 0.0;
    ks_find_cnode(a, arc);
    double c[3] = {0.0, 0.0, 0.0};
    if (ks_pro_cir(arc, nullptr, c, &radius, n.x) == 1 && std::isfinite(c[0]) &&
        std::isfinite(c[1]) && std::isfinite(c[2])) {
        for (int k = 0; k < arc->dim; ++k)
            C[k] = c[k];
        // Only the coordinates the arc has are taken over, and z is cleared so that a 2-D arc is
        // measured in z = 0 even if the fallback centre had a z.
        if (arc->dim == 2)
            C[2] = 0.0;
    }
    const V3 u = S - C, v = M - C;
    const double lu = norm(u), lv = norm(v);
    if (!(lu > 0.0) || !(lv > 0.0))
        return -1.0;
    // Measuring to the middle and doubling keeps arcs above a half turn apart from their
    // complements. An arc of 270 degrees has 135 degrees between start and middle, which doubles
    // to 270, whereas the angle between start and end would read 90. Rounding can push the
    // quotient just past 1, where acos gives NaN, hence the clamp.
    double cosine = dot(u, v) / (lu * lv);
    cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
    return 2.0 * std::acos(cosine);
}

// The conic arc of the fillet from the found foot points, or null.
ks_spline *fillet_arc(ks_spline *s1, ks_spline *s2, double t1, double t2)
{
    V3 P1, D1, P2, D2;
    if (!eval1(s1, t1, P1, D1) || !eval1(s2, t2, P2, D2))
        return nullptr;
    // One 3-D curve is enough to make the fillet 3-D; the 2-D partner then takes part with z = 0.
    const int dim = s1->dim == 3 || s2->dim == 3 ? 3 : 2;
    // The conic builder reports through the error hook: parallel tangents
    // or coincident ends, where no arc of the radius exists, are answered
    // here without it.
    if (!(norm(D1) > 0.0) || !(norm(D2) > 0.0) || !(norm(P2 - P1) > KS_tol_dist))
        return nullptr;
    // Relative test: |D1 x D2| / (|D1| |D2|) is the sine of the angle between the tangents, so the
    // speed of the parametrisation does not influence it.
    if (norm(cross(D1, D2)) <= KS_tol_machsqrt * norm(D1) * norm(D2))
        return nullptr;
    int err = 0;
    ks_spline *arc = ks_bs_cnc_rr_bl(P1.x, D1.x, P2.x, D2.x, dim, &err);
    if (arc && err != 0)
        delete_spline(arc);
    return arc;
}

// ------------------------------------------------------------- free-form

// Foot of Q on the line through A along the unit T.
V3 foot(const V3 &Q, const V3 &A, const V3 &T) { return A + dot(Q - A, T) * T; }

int freeform_two_span(ks_spline *s1, ks_spline *s2, double t1, double t2, double shape,
                      double bulge, int mode, ks_spline **out)
{
    V3 P1, T1, P2, T2;
    if (!eval_tangent(s1, t1, P1, T1) || !eval_tangent(s2, t2, P2, T2))
        return -3;
    // Remaps shape to the blend fraction c in two linear pieces that meet at 0.5: 0.25 gives 0.2,
    // 0.5 gives 0.4, 0.75 gives 0.7 and 1 gives 1. Values outside [0, 1] are held at the ends.
    double c;
    if (shape < 0.0)
        c = 0.0;
    else if (shape > 1.0)
        c = 1.0;
    else if (shape < 0.5)
        c = 0.8 * shape;
    else
        c = 0.4 + 1.2 * (shape - 0.5);

    V3 B1, B2;
    if (mode == 0) {
        // Each curve point is projected on the other tangent line, and the midpoint Q of the two
        // feet is projected back on both. For perpendicular tangents in a plane this is the true
        // corner: (0,0) along x and (4,4) along y give (4,0) for both B1 and B2. Nothing is
        // divided, so parallel lines need no special case.
        const V3 A1 = foot(P2, P1, T1), A2 = foot(P1, P2, T2);
        const V3 Q = 0.5 * (A1 + A2);
        B1 = foot(Q, P1, T1);
        B2 = foot(Q, P2, T2);
    } else {
        double d = 0.0;
        ks_dist_ray_ray(P1.x, T1.x, P2.x, T2.x, &d, B1.x, B2.x, 3);
        const double L = norm(P2 - P1);
        const double D = norm(0.5 * (B1 + B2) - 0.5 * (P1 + P2));
        // Nearly parallel tangent lines meet far away: pull the corner
        // points back toward their curve points.
        if (D > 3.0 * L) {
            // Both offsets from the curve points shrink by the same factor, which brings the
            // middle of the corner points to exactly 3 L from the middle of the chord. With L = 1
            // and D = 6 the factor is 0.5.
            B1 = P1 + (3.0 * L / D) * (B1 - P1);
            B2 = P2 + (3.0 * L / D) * (B2 - P2);
        }
    }
    // E1 and E2 slide from the curve points toward the corner by c, and H slides likewise from
    // their middle. With c = 0 the control points lie on the chord and the blend is straight; for
    // the corner (4,0) between (0,0) and (4,4), c = 0.4 gives E1 = (1.6,0), E2 = (4,2.4) and H =
    // (3.28,0.72).
    const V3 E1 = P1 + c * (B1 - P1), E2 = P2 + c * (B2 - P2);
    const V3 F = 0.5 * (E1 + E2), G = 0.5 * (B1 + B2);
    V3 H = F + c * (G - F);
    // The size of bulge is the fraction of the way to E2 or E1: 0 leaves H alone, -0.5 moves it
    // halfway to E1, and 1 puts it on E2.
    H = H + std::fabs(bulge) * ((bulge > 0.0 ? E2 : E1) - H);

    // Knots follow the distances from P1 to H and from H to P2. The added 1e-4 keeps them strictly
    // increasing even when H falls on one of the ends.
    const double k1 = norm(H - P1) + 1e-4;
    const double k2 = k1 + norm(P2 - H) + 1e-4;
    if (!finite3(E1) || !finite3(E2) || !finite3(H) || !std::isfinite(k2))
        return -3;
    const int dim = s1->dim == 3 || s2->dim == 3 ? 3 : 2;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
    if (!bs)
        return -3;
    // Clamped ends share one stored knot each: two writes set the chain.
    *bs->node0->next->t = k1;
    *bs->noden->t = k2;
    const V3 *pts[5] = {&P1, &E1, &H, &E2, &P2};
    ks_cnode *node = bs->node0;
    for (int i = 0; i < 5 && node; ++i, node = node->next)
        for (int k = 0; k < dim; ++k)
            node->Pw[k] = (*pts[i])[k];
    *out = bs;
    return 0;
}

// Newell's normal of the closed control polygon node0 .. noden.
bool newell_normal(ks_spline *bs, double *normal)
{
    if (!usable(bs) || bs->dim != 3)
        return false;
    auto point = [bs](const ks_cnode *n, V3 &P) {
        if (!n->Pw)
            return false;
        // With rat == -1 the stored coordinates are multiplied by the weight kept in Pw[3], so
        // they are divided out before any geometry is done.
        const double w = bs->rat == -1 ? n->Pw[3] : 1.0;
        if (!(w != 0.0))
            return false;
        for (int k = 0; k < 3; ++k)
            P[k] = n->Pw[k] / w;
        return finite3(P);
    };
    V3 N, A, B;
    // Starting from the last control point makes the closing edge, last to first, part of the sum,
    // so an open curve is treated as a closed polygon too.
    if (!point(bs->noden, A))
        return false;
    for (const ks_cnode *n = bs->node0;; n = n->next) {
        if (!n || !point(n, B))
            return false;
        // The factors are B - A, so the result points against the right-hand sense: the unit
        // square run counterclockwise in the xy plane sums to (0,0,-2). The length is twice the
        // enclosed area.
        N[0] += (B[1] - A[1]) * (A[2] + B[2]);
        N[1] += (B[2] - A[2]) * (A[0] + B[0]);
        N[2] += (B[0] - A[0]) * (A[1] + B[1]);
        A = B;
        if (n == bs->noden)
            break;
    }
    const double l2 = dot(N, N);
    // Straight or nearly straight polygons are rejected here: the length must reach 1e-3, an
    // enclosed area of 5e-4. The caller's normal is written only after this test.
    if (!(l2 >= 1e-6) || !std::isfinite(l2))
        return false;
    const double l = std::sqrt(l2);
    for (int k = 0; k < 3; ++k)
        normal[k] = N[k] / l;
    return true;
}

bool control_point(const ks_spline *bs, const ks_cnode *n, V3 &P)
{
    // Unlike the lookup inside newell_normal this accepts 2-D splines as well: the weight sits at
    // index dim, and z stays 0.
    P = V3{};
    const double w = bs->rat == -1 ? n->Pw[bs->dim] : 1.0;
    if (!(w != 0.0))
        return false;
    for (int k = 0; k < bs->dim; ++k)
        P[k] = n->Pw[k] / w;
    return finite3(P);
}

// Makes a spline a ring of its own, taking it out of the ring it was in.
void detach(ks_spline *bs)
{
    if (!bs || !bs->next || bs->next == bs)
        return;
    // The neighbours are linked past bs before its own links are turned on itself; in the other
    // order they could no longer be reached.
    bs->prev->next = bs->next;
    bs->next->prev = bs->prev;
    bs->next = bs;
    bs->prev = bs;
}

} // namespace

extern "C" {

int KSI_isectSplineOffsets(double *d1, ks_spline *s1, double *t1, double *d2, ks_spline *s2,
                           double *t2, const double normal[3], double *corner, int chooseSides)
{
    if (!d1 || !d2 || !t1 || !t2 || !corner || !usable(s1) || !usable(s2) ||
        !finite_normal(normal) || !std::isfinite(*d1) || !std::isfinite(*d2) ||
        !std::isfinite(*t1) || !std::isfinite(*t2))
        return -1;
    const V3 n{{normal[0], normal[1], normal[2]}};
    ks_mem::RefusalWatch watch;
    // A start outside the domain is clamped in local copies, and the caller's t1 and t2 change
    // only once a centre has been found.
    double u1 = clamp_to_domain(s1, *t1), u2 = clamp_to_domain(s2, *t2);
    ks_find_cnode(u1, s1);
    ks_find_cnode(u2, s2);

    double r1 = *d1, r2 = *d2;
    if (chooseSides) {
        V3 P1, D1, P2, D2;
        if (!eval1(s1, u1, P1, D1) || !eval1(s2, u2, P2, D2))
            return -1;
        const V3 V = P2 - P1;
        // An offset is positive along D x n, and V x D1 dotted with n is the component of V in
        // that direction. For D1 = (1,0,0), n = (0,0,1) and the other curve at V = (0,1,0) it is
        // -1, so r1 turns negative and the offset goes up toward the other curve. The second test
        // uses D2 x V because V points away from s2. Only the magnitude of the incoming radii
        // matters here.
        r1 = dot(cross(V, D1), n) > 0.0 ? std::fabs(r1) : -std::fabs(r1);
        r2 = dot(cross(D2, V), n) > 0.0 ? std::fabs(r2) : -std::fabs(r2);
        // The cursors are placed again after the evaluations above, because the first merit
        // evaluation reads them.
        ks_find_cnode(u1, s1);
        ks_find_cnode(u2, s2);
    }

    OffsetWork w{};
    w.bs[0] = s1;
    w.bs[1] = s2;
    w.offset[0] = r1 * n;
    w.offset[1] = r2 * n;
    w.scale = 1.0 / KS_tol_dist2;
    w.t[0] = w.proposed[0] = u1;
    w.t[1] = w.proposed[1] = u2;

    ks_gen_iter_crv_rec rec{};
    rec.n_bs = 2;
    rec.n_crv = 0;
    rec.bs[0] = s1;
    rec.bs[1] = s2;
    // Closed splines are flagged so that the iteration may treat the parameter as running round
    // through the seam.
    rec.bs_wrap[0] = ks_q_bs_clsd(s1);
    rec.bs_wrap[1] = ks_q_bs_clsd(s2);
    rec.t_bs[0] = rec.t_bs_new[0] = u1;
    rec.t_bs[1] = rec.t_bs_new[1] = u2;
    rec.step_fn = offset_step;
    rec.merit_fn = offset_merit;
    rec.data = &w;
    rec.max_iter = 20;
    rec.extra_iter = 2;
    int result = ks_gen_iter_crv(&rec);
    // The chosen signs are written back before the outcome is examined, so the caller receives
    // them even when no centre is found.
    if (chooseSides) {
        *d1 = r1;
        *d2 = r2;
    }
    if (result < 0 || watch.refused())
        return -1;
    // The centre of the parameters the iteration ended on (its last
    // evaluation may have been a trial it turned down).
    w.t[0] = rec.t_bs[0];
    w.t[1] = rec.t_bs[1];
    ks_find_cnode(w.t[0], s1);
    ks_find_cnode(w.t[1], s2);
    double residual = 0.0;
    if (!offset_newton(w, residual))
        return -1;
    *t1 = w.t[0];
    *t2 = w.t[1];
    // Only as many coordinates as s1 has are written, so a 2-D caller may pass an array of two.
    for (int k = 0; k < s1->dim; ++k)
        corner[k] = w.corner[k];
    // A result of 1 still delivers parameters and corner; it is for the caller to decide whether
    // an unconverged centre is good enough. KSI_createCircularCurveFillet accepts only 0.
    return result;
}

int KSI_createCircularCurveFillet(ks_spline *s1, ks_spline *s2, double *t1, double *t2,
                                  double *r1, double *r2, const double normal[3], int chooseSides,
                                  ks_spline **out)
{
    if (out)
        *out = nullptr;
    if (!out || !usable(s1) || !usable(s2) || !t1 || !t2 || !r1 || !r2 ||
        !finite_normal(normal) || !std::isfinite(*t1) || !std::isfinite(*t2) ||
        !std::isfinite(*r1) || !std::isfinite(*r2))
        return -1;
    ks_mem::RefusalWatch watch;
    const double u1 = clamp_to_domain(s1, *t1), u2 = clamp_to_domain(s2, *t2);
    *t1 = u1;
    *t2 = u2;

    double corner[3] = {0.0, 0.0, 0.0};
    int result = 0;
    ks_spline *arc = nullptr;
    if (KSI_isectSplineOffsets(r1, s1, t1, r2, s2, t2, normal, corner, chooseSides) == 0)
        arc = fillet_arc(s1, s2, *t1, *t2);
    // Reached when the offsets do not meet at the requested radii or no arc fits the feet. The
    // search restarts from the clamped start parameters, since the first attempt may have moved
    // *t1 and *t2.
    if (!arc) {
        // A radius from the two start points: for two lines it is the
        // radius of the circle touching both at the nearer start point.
        *t1 = u1;
        *t2 = u2;
        V3 P1, T1, P2, T2;
        if (!eval_tangent(s1, u1, P1, T1) || !eval_tangent(s2, u2, P2, T2))
            return -1;
        const V3 V = P2 - P1;
        const double a = dot(T1, V), b = dot(T2, V);
        // |V|^2 - a^2 is the squared distance of P2 from the first tangent line and |V|^2 - b^2
        // that of P1 from the second, so q is the smaller of the two. For P1 = (3,0) along x and
        // P2 = (0,5) along y, q = 34 - 25 = 9 and r = 3 / (1 + 0) = 3, the circle touching at
        // (3,0) and (0,3).
        double q = dot(V, V) - std::fmax(a * a, b * b);
        q = q > 0.0 ? q : 0.0;
        const double r = std::sqrt(q) / (1.0 + std::fabs(dot(T1, T2)));
        if (!(r > 0.0) || !std::isfinite(r))
            return -1;
        *r1 = r;
        *r2 = r;
        if (KSI_isectSplineOffsets(r1, s1, t1, r2, s2, t2, normal, corner, chooseSides) == 0)
            arc = fillet_arc(s1, s2, *t1, *t2);
        if (!arc)
            return -1;
        result = 1;
    }
    if (watch.refused()) {
        delete_spline(arc);
        return -1;
    }

    if (arc->dim == 2) {
        // The box diagonal serves as the size of the arc, and a diagonal below 1e-6 counts as a
        // point.
        ks_mmbox *box = ks_box(as_ob(arc));
        if (!box || !box->min || !box->max) {
            delete_spline(arc);
            return -1;
        }
        if (std::hypot(box->max[0] - box->min[0], box->max[1] - box->min[1]) < 1e-6) {
            delete_spline(arc);
            return -2;
        }
    }

    V3 C;
    // A 2-D first curve leaves z at 0 in the fallback centre.
    for (int k = 0; k < s1->dim; ++k)
        C[k] = corner[k];
    const double angle = swept_angle(arc, C);
    double angle_tol = 0.0;
    KSI_getAngleTolerance(&angle_tol);
    // The task-level tolerance is in degrees while the swept angle is in radians: a tolerance of 1
    // becomes about 0.01745.
    const double alpha = angle_tol * kDegree;
    // Catches the -1 that swept_angle returns on failure, and must come before the comparison with
    // alpha, which would otherwise report -3.
    if (!(angle >= 0.0)) {
        delete_spline(arc);
        return -1;
    }
    if (angle < alpha) {
        delete_spline(arc);
        return -3;
    }
    // The parameter is the swept angle in radians.
    ks_bs_chv_ln(arc, 0.0, angle);
    if (ks_set_deg_bs(arc, 3) != 0 || watch.refused()) {
        delete_spline(arc);
        return -1;
    }
    *out = arc;
    return result;
}

int KSI_createKsFreeformCurveFillet(ks_spline *s1, ks_spline *s2, double t1, double t2,
                                    double lengthFactor, int type, ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!s1 || !s2)
        return -2;
    if (!usable(s1) || !usable(s2) || !std::isfinite(t1) || !std::isfinite(t2) ||
        !std::isfinite(lengthFactor))
        return -4;
    V3 P1, T1, P2, T2;
    if (!eval_tangent(s1, t1, P1, T1) || !eval_tangent(s2, t2, P2, T2))
        return -4;
    const V3 V = P2 - P1;
    const double e = norm(V);
    double obj_tol = 0.0;
    KSI_getObjectTolerance(&obj_tol);
    if (!(e > obj_tol))
        return -3;

    const double h = 0.5 * e;
    double l1 = h, l2 = h;
    const double c = dot(T1, T2);
    // Parallel tangents are handled first because norm(N) and s, both divisors below, vanish for
    // them. Both lengths stay at half the chord and T2 is turned against T1, which gives a U:
    // (0,0) and (0,2), both along x, get the inner points (1,0) and (1,2).
    if (std::fabs(c) > KS_tol_parall) {
        if (c > 0.0)
            T2 = -1.0 * T2;
    } else {
        V3 N = cross(T1, T2);
        N = (1.0 / norm(N)) * N;
        const double wdist = std::fabs(dot(V, N));
        // Lower bound for the tangent lengths, rising with the gap between the two lines from 0.2
        // h when they are coplanar to h when the chord is perpendicular to both. With e = 10 and
        // coplanar lines the lengths stay within 1 and 5.
        const double m = h * (0.2 + 0.8 * wdist / e);
        // a1 / s is the signed distance along the first line from P1 to its closest point to the
        // second, and a2 / s is measured back from P2 in the same way. The sign is used separately
        // below to turn each tangent toward that corner.
        const double a1 = dot(V, T1) - dot(V, T2) * c;
        const double a2 = dot(V, T2) - dot(V, T1) * c;
        const double s = 1.0 - c * c;
        l1 = std::fabs(a1) / s;
        l2 = std::fabs(a2) / s;
        l1 = l1 < m ? m : (l1 > h ? h : l1);
        l2 = l2 < m ? m : (l2 > h ? h : l2);
        if (a1 < 0.0)
            T1 = -1.0 * T1;
        if (a2 < 0.0)
            T2 = -1.0 * T2;
    }
    // The reversals come after the lengths are fixed, so a type changes only directions and
    // overrides the automatic choice made above.
    if (type == 3 || type == 4)
        T1 = -1.0 * T1;
    if (type == 3 || type == 5)
        T2 = -1.0 * T2;

    const V3 Q1 = P1 + (lengthFactor * l1) * T1;
    const V3 Q2 = P2 - (lengthFactor * l2) * T2;
    const V3 Mid = 0.5 * (Q1 + Q2);
    // The domain length approximates the curve by the two chords through the middle of the inner
    // control points, which keeps the parameter roughly proportional to distance.
    const double len = norm(P1 - Mid) + norm(Mid - P2);
    if (!(len > 0.0) || !std::isfinite(len) || !finite3(Q1) || !finite3(Q2))
        return -4;
    ks_spline *bs = ks_bld_bs_Bez(3, 0, 3, 0, 0);
    if (!bs)
        return -4;
    const V3 *pts[4] = {&P1, &Q1, &Q2, &P2};
    ks_cnode *node = bs->node0;
    for (int i = 0; i < 4 && node; ++i, node = node->next)
        for (int k = 0; k < 3; ++k)
            node->Pw[k] = (*pts[i])[k];
    ks_bs_chv_ln(bs, 0.0, len);
    *out = bs;
    return 0;
}

int KSI_createFreeformCurveFillet(ks_spline *s1, ks_spline *s2, double t1, double t2,
                                  double shape, double bulge, int mode, ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!s1 || !s2)
        return -2;
    if (mode < 0 || mode > 5 || !usable(s1) || !usable(s2) || !std::isfinite(t1) ||
        !std::isfinite(t2) || !std::isfinite(shape) || !std::isfinite(bulge))
        return -3;
    if (mode >= 2) {
        // The detailed code is dropped on purpose of the interface: any outcome without a spline,
        // including points closer than the object tolerance, is reported as -3.
        KSI_createKsFreeformCurveFillet(s1, s2, t1, t2, shape, mode, out);
        return *out ? 0 : -3;
    }
    return freeform_two_span(s1, s2, t1, t2, shape, bulge, mode, out);
}

int KSI_findFilletPlane(ks_spline *s1, ks_spline *s2, double normal[3])
{
    if (!normal || !usable(s1) || !usable(s2))
        return 1;
    // The first curve takes precedence; 2-D splines and straight polygons fall through to the
    // search below.
    if (newell_normal(s1, normal) || newell_normal(s2, normal))
        return 0;
    for (const ks_cnode *p = s1->node0; p && p->Pw; p = p->next) {
        V3 A;
        if (!control_point(s1, p, A))
            continue;
        for (const ks_cnode *q = s2->node0; q && q->Pw && q->next && q->next->Pw; q = q->next) {
            V3 B, C;
            if (!control_point(s2, q, B) || !control_point(s2, q->next, C))
                continue;
            // A, B and C span a triangle, and the first one that is not degenerate decides. Two
            // straight lines meeting at an angle are covered this way, though neither has a normal
            // alone. The result describes both curves only if they share a plane.
            const V3 u = A - B, v = A - C;
            V3 N;
            if (ks_V_AxB_ok(u.x, v.x, N.x) != 0)
                continue;
            const double l = norm(N);
            if (!(l > 0.0) || !std::isfinite(l))
                continue;
            for (int k = 0; k < 3; ++k)
                normal[k] = N[k] / l;
            return 0;
        }
    }
    return 1;
}

int KSI_trimCurveToFillet(ks_spline *curve, ks_spline *fillet, double t, ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!curve || !fillet)
        return -2;
    if (!usable(curve) || !usable(fillet) || !std::isfinite(t))
        return -3;
    V3 P, D, F0, F1, G;
    if (!eval1(curve, t, P, D) || !eval1(fillet, start_of(fillet), F0, G) ||
        !eval1(fillet, end_of(fillet), F1, G))
        return -3;
    double tol = 0.0;
    KSI_getObjectTolerance(&tol);
    bool keep_before;
    V3 T;
    if (norm(P - F0) <= tol) {
        if (!eval_tangent(fillet, start_of(fillet), F0, T))
            return -3;
        // The fillet leaves P along T. A curve running the same way continues beside the fillet
        // after t, so that part is cut off and the piece before t is kept.
        keep_before = dot(D, T) > 0.0;
    } else if (norm(P - F1) <= tol) {
        if (!eval_tangent(fillet, end_of(fillet), F1, T))
            return -3;
        // At the end the fillet arrives along T, so the choice is mirrored. A dot product of
        // exactly 0 keeps the piece after t in both cases.
        keep_before = !(dot(D, T) >= 0.0);
    } else {
        return -3;
    }

    ks_mem::RefusalWatch watch;
    // The division works on a copy, so the caller's curve stays whole.
    auto *copy = reinterpret_cast<ks_spline *>(ks_copy(as_ob(curve)));
    if (!copy)
        return -4;
    detach(copy);
    // The division snaps t to an end within the knot tolerance; there the
    // whole curve lies on one side.
    ks_spline *before = nullptr, *after = nullptr;
    if (t <= start_of(copy) + KS_tol_knot) {
        after = copy;
    } else if (t >= end_of(copy) - KS_tol_knot) {
        before = copy;
    } else {
        ks_spline *piece = ks_bs_div(copy, t);
        // On failure the copy is still one spline and is released here; after a successful
        // division both pieces have to be released or handed out.
        if (!piece) {
            delete_spline(copy);
            return -4;
        }
        if (piece == copy) {
            before = copy;
        } else {
            // Both pieces are made separate rings, so that deleting the unwanted one leaves no
            // link to it in the one returned.
            detach(piece);
            before = piece;
            after = copy;
        }
    }
    if (watch.refused()) {
        delete_spline(before);
        delete_spline(after);
        return -4;
    }
    if (keep_before) {
        delete_spline(after);
        *out = before;
    } else {
        delete_spline(before);
        *out = after;
    }
    return 0;
}

} // extern "C"
