// Variant shaping of curvature-continuous sections: the inner control
// points are moved so that the section's curvature peaks in its middle at a
// target set by the shape parameter, while the end curvatures stay those of
// the side surfaces.  A one-rail fillet that carries neighbouring fillet
// surfaces matches its inner legs to theirs instead.
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/sections/section_shapes_internal.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

namespace msf {

namespace {

using msf::unit3;

// The section frame and the shape state of one shaping run.
struct Shaper {
    int d = 5;
    // Room for eight points, the most a degree-7 section has; lower degrees use the front of the
    // array.
    double P[24] = {0};
    // T0 and T1 are unit tangents pointing from each end into the section, T0p and T1p the unit
    // parts of them square to the chord, and M the normal corner that gives curvature its sign.
    // None has a default, so M must be set before kappa() runs.
    double T0[3], T1[3], T0p[3], T1p[3], N0[3], N1[3], M[3];
    double k0 = 0.0, k1 = 0.0, x = 0.5;
    double target = 0.0;

    double *p(int i) { return P + 3 * i; }

    // P[i] = P[j] + l * U
    void along(int i, int j, double l, const double U[3])
    {
        // With i equal to j this shifts the point in place, which place() relies on.
        for (int k = 0; k < 3; ++k)
            p(i)[k] = p(j)[k] + l * U[k];
    }

    // Degree 6 and 7: the middle points from the placed legs.
    void middle()
    {
        double u[3], v[3], a[3], b[3];
        // Degree 5 has no point between p(2) and p(d - 2), so neither branch applies to it.
        if (d == 6) {
            for (int k = 0; k < 3; ++k) {
                a[k] = p(2)[k] - p(1)[k];
                b[k] = p(4)[k] - p(5)[k];
            }
            // Above x = 0.5 the pull along the legs weakens: x = 0.75 gives f = 0.5, so each leg
            // is extended by a quarter of the gap instead of half.
            const double f = x < 0.5 ? 1.0 : 1.0 - 2.0 * (x - 0.5);
            const double s = dist3(p(2), p(4)) * f / 2.0;
            // When a leg has no direction, u or v is unusable and the plain midpoint stands in.
            const bool ok = unit3(a, u) && unit3(b, v);
            for (int k = 0; k < 3; ++k)
                p(3)[k] = ok ? 0.5 * (p(2)[k] + s * u[k] + p(4)[k] + s * v[k])
                             : 0.5 * (p(2)[k] + p(4)[k]);
        } else if (d == 7) {
            for (int k = 0; k < 3; ++k) {
                a[k] = p(2)[k] - p(1)[k];
                b[k] = p(5)[k] - p(6)[k];
            }
            // Each leg is carried on by a third of the gap, so on a straight, evenly running
            // section p(3) and p(4) would divide the gap into three equal parts.
            const double s = dist3(p(2), p(5)) / 3.0;
            const bool ok = unit3(a, u) && unit3(b, v);
            for (int k = 0; k < 3; ++k) {
                p(3)[k] = ok ? p(2)[k] + s * u[k] : 0.5 * (p(2)[k] + p(5)[k]);
                p(4)[k] = ok ? p(5)[k] + s * v[k] : 0.5 * (p(2)[k] + p(5)[k]);
            }
        }
    }

    // Legs l0, l1 with heights e0, e1 over the chord, end curvatures kept.
    void place(double l0, double l1, double e0, double e1)
    {
        // End curvature of a degree-d Bezier is (d-1)/d times the distance of its third point from
        // the tangent, over the squared leg length. Solved for that distance, this gives D * k * l
        // * l: with d = 5, k0 = 0.1 and l0 = 2 it is 1.25 * 0.1 * 4 = 0.5.
        const double D = static_cast<double>(d) / (d - 1);
        along(1, 0, l0, T0);
        along(d - 1, d, l1, T1);
        for (int k = 0; k < 3; ++k) {
            p(2)[k] = p(0)[k] + D * k0 * l0 * l0 * N0[k];
            p(d - 2)[k] = p(d)[k] + D * k1 * l1 * l1 * N1[k];
        }
        double r[3], q[3];
        for (int k = 0; k < 3; ++k) {
            r[k] = p(2)[k] - p(0)[k];
            // Measuring from p(0) also works for the far end, because T1p is square to the chord
            // and both ends have height zero.
            q[k] = p(d - 2)[k] - p(0)[k];
        }
        // Sliding along the tangent changes the height over the chord but not the distance from
        // the tangent line, so the end curvature survives. Dividing by c0 or c1 turns a height
        // difference into a length along the tangent.
        const double c0 = dot(T0, T0p), c1 = dot(T1, T1p);
        if (std::fabs(c0) > KS_tol_mach10)
            along(2, 2, (e0 - dot(r, T0p)) / c0, T0);
        if (std::fabs(c1) > KS_tol_mach10)
            along(d - 2, d - 2, (e1 - dot(q, T1p)) / c1, T1);
        // Has to come last, since it reads the final p(2) and p(d - 2).
        middle();
    }

    // Curvature at s, positive when it bends towards the normal corner; a
    // vanishing derivative counts as no curvature.
    double kappa(double s)
    {
        double k = 0.0, D2[3], B[3], toM[3];
        if (!bez_curvature(d, P, s, &k))
            return 0.0;
        // The curvature itself has no sign; the second derivative's component towards M supplies
        // it.
        bez_deriv(d, P, s, 2, D2);
        bez_point(d, P, s, B);
        for (int i = 0; i < 3; ++i)
            toM[i] = M[i] - B[i];
        return dot(D2, toM) < 0.0 ? -k : k;
    }

    // Central difference across the middle; zero means the curvature is level at 0.5.
    double slope() { return (kappa(0.51) - kappa(0.49)) / 0.02; }

    // Moves length between the legs until the curvature peaks in the middle;
    // answers the middle curvature of the last legs placed.
    double balance(double e, double l0, double l1)
    {
        // The tolerance scales with the target, so large and small sections are balanced equally
        // well. target must be set before this is called.
        const double tau = 1e-4 * target;
        place(l0, l1, e, e);
        const double s0 = slope();
        if (std::fabs(s0) < tau)
            return kappa(0.5);
        // A positive slope means curvature still grows towards the far end, so leg 0 is lengthened
        // and leg 1 shortened; a negative slope does the reverse.
        const double dir = s0 > 0.0 ? 1.0 : -1.0;
        auto put = [&](double f) {
            place(l0 * (1.0 + dir * f), l1 * (1.0 - dir * f), e, e);
            return slope();
        };
        double fa = 0.0, sa = s0, fb = 0.0, sb = 0.0;
        bool bracket = false;
        // Coarse walk in steps of 0.05 to the first sign change. Stopping at 0.95 keeps the
        // shortened leg at no less than a twentieth of its length.
        for (int i = 1; i <= 19; ++i) {
            const double f = i / 20.0;
            const double s = put(f);
            if (std::fabs(s) < tau)
                return kappa(0.5);
            if ((s > 0.0) != (s0 > 0.0)) {
                fb = f;
                sb = s;
                bracket = true;
                break;
            }
            fa = f;
            sa = s;
        }
        // No sign change was found, so the unshifted legs are put back over the last trial.
        if (!bracket) {
            place(l0, l1, e, e);
            return kappa(0.5);
        }
        for (int it = 0; it < 20; ++it) {
            // Secant step, held away from the bracket's ends so that each pass trims at least an
            // eighth of it. With fa = 0.20, fb = 0.25, sa = 3 and sb = -1, t is 0.75 and f is
            // 0.2375.
            double t = sb != sa ? sa / (sa - sb) : 0.5;
            t = t < 0.125 ? 0.125 : (t > 0.875 ? 0.875 : t);
            const double f = fa + t * (fb - fa);
            const double s = put(f);
            if (std::fabs(s) < tau)
                break;
            if ((s > 0.0) == (sa > 0.0)) {
                fa = f;
                sa = s;
            } else {
                fb = f;
                sb = s;
            }
        }
        return kappa(0.5);
    }
};

// Least-squares meeting point of A + s U and B + t V: s and t, false when
// the lines are parallel.
bool meet(const double A[3], const double U[3], const double B[3], const double V[3], double *s,
          double *t)
{
    double g[3], out[2];
    for (int k = 0; k < 3; ++k)
        g[k] = B[k] - A[k];
    // Normal equations for the smallest distance between the two lines. For skew lines s and t
    // mark the nearest points, not a true crossing.
    const double uu = dot(U, U), uv = dot(U, V), vv = dot(V, V);
    if (!ks_slv_2x2(out, uu, -uv, dot(U, g), -uv, vv, -dot(V, g)))
        return false;
    *s = out[0];
    *t = out[1];
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// Control point at (from the start; negative from the end) of the fillet
// surface's u iso-curve at uv[0] when that curve has degree 5, 6 or 7.
bool neighbour_points(ks_surface *srf, const double uv[2], int at0, int at1, double Q0[3],
                      double Q1[3])
{
    ks_spline *iso = ks_bs_srf_u(uv[0], srf, nullptr);
    if (!iso)
        return false;
    const int count = iso->m + iso->n;
    // Rational curves are turned away because the coordinates are used as plain points, without
    // dividing by a weight.
    bool ok = iso->dim >= 3 && !iso->rat && iso->m >= 5 && iso->m <= 7;
    // Negative positions count back from the end: with 6 points, -2 is index 4, the neighbour of
    // the last point.
    const int a = at0 >= 0 ? at0 : count + at0, b = at1 >= 0 ? at1 : count + at1;
    ks_cnode *nd = iso->node0;
    for (int j = 0; ok && j < count && nd; ++j, nd = nd->next) {
        if (j == a || j == b) {
            const double *W = nd->Pw;
            ok = W && std::isfinite(W[0]) && std::isfinite(W[1]) && std::isfinite(W[2]);
            if (ok) {
                double *Q = j == a ? Q0 : Q1;
                Q[0] = W[0];
                Q[1] = W[1];
                Q[2] = W[2];
            }
        }
    }
    // The iso-curve belongs to this function and is released whether or not its points were
    // usable.
    ks_ob *o = as_ob(iso);
    ks_delete(&o);
    return ok;
}

// F = E + ((Q - E).k / (T.k)) T with k = unit(K - E): the neighbour's point
// Q carried onto this section's tangent line.
void onto_tangent(const double E[3], const double K[3], const double Q[3], const double T[3],
                  double F[3])
{
    double kv[3], k[3], q[3];
    for (int i = 0; i < 3; ++i) {
        kv[i] = K[i] - E[i];
        q[i] = Q[i] - E[i];
    }
    // F keeps its old value when K coincides with E, or below when the tangent is square to k.
    if (!unit3(kv, k))
        return;
    const double tk = dot(T, k);
    if (std::fabs(tk) < KS_tol_mach10)
        return;
    // The result has the same extent along k as Q. With E at the origin, k = (1,0,0), Q = (2,1,0)
    // and T = (0.8,0.6,0), l is 2 / 0.8 = 2.5 and F is (2,1.5,0).
    const double l = dot(q, k) / tk;
    for (int i = 0; i < 3; ++i)
        F[i] = E[i] + l * T[i];
}

// 2 matched, -5 no neighbour found, 0 the neighbours cannot be matched
// (another degree across the rail): nothing changed.
int match_neighbours(as_msf_header *hdr, Shaper &S, const double k0, const double k1)
{
    // The caller must have checked that freeRail is present and that both rails are curve lists,
    // as the casts below do not.
    const as_msf_freeRail_data *fr = hdr->freeRail;
    auto *r0 = reinterpret_cast<ks_crvs_list *>(fr->orig_rail0);
    auto *r1 = reinterpret_cast<ks_crvs_list *>(fr->orig_rail1);
    const int d = S.d;
    double uv0[2] = {0, 0}, uv1[2] = {0, 0};
    ks_surface *s0 = nullptr, *s1 = nullptr;
    as_msf_clspt_to_filSrf_rail(0, r0, r1, fr->orig_filSrfs, S.p(0), uv0, &s0);
    as_msf_clspt_to_filSrf_rail(1, r0, r1, fr->orig_filSrfs, S.p(d), uv1, &s1);
    if (!s0 || !s1)
        return -5;
    double A1[3], A2[3], B1[3], B2[3];
    // Both neighbours are read before any point of S moves, so the caller can still carry on with
    // S after a 0.
    if (!neighbour_points(s0, uv0, 1, 2, A1, A2) || !neighbour_points(s1, uv1, -2, -3, B1, B2))
        return 0;
    onto_tangent(S.p(0), A1, A1, S.T0, S.p(1));
    onto_tangent(S.p(0), A1, A2, S.T0, S.p(2));
    onto_tangent(S.p(d), B1, B1, S.T1, S.p(d - 1));
    onto_tangent(S.p(d), B1, B2, S.T1, S.p(d - 2));
    // The second points are reset for the end curvatures from the new legs, so this follows the
    // projections and precedes middle().
    as_msf_set_Bez_P2(d, S.N0, S.p(0), S.p(1), S.p(2), k0);
    as_msf_set_Bez_P2(d, S.N1, S.p(d), S.p(d - 1), S.p(d - 2), k1);
    S.middle();
    return 2;
}

} // namespace

// Works on a copy and writes the section only on success or a usable compromise. 2: neighbours
// matched or target searched for; 1: even the greatest height stays at or below the target; 0: the
// starting height already exceeds it; -1: degenerate or non-finite; -2: target radius too small;
// -3: ends too nearly parallel; -4: blended with the incoming shape; -5: no neighbour found. For
// -1, -2, -3 and -5 the control points stay as they came.
int shape_variant(as_msf_header *hdr, as_msf_xsection *sec, double p1, const double N0[3],
                  const double N1[3], double k0, double k1, double *psi)
{
    *psi = 0.0;
    const int d = sec->deg;
    if (d < 5 || d > 7 || !std::isfinite(p1) || !std::isfinite(k0) || !std::isfinite(k1))
        return -1;
    Shaper S;
    S.d = d;
    for (int i = 0; i < 3 * (d + 1); ++i)
        S.P[i] = sec->ctrl[i];
    for (int k = 0; k < 3; ++k) {
        S.N0[k] = N0[k];
        S.N1[k] = N1[k];
    }
    S.k0 = k0;
    S.k1 = k1;
    // The lower bound keeps the target radius above zero for any real section size.
    S.x = p1 < 0.01 ? 0.01 : (p1 > 0.75 ? 0.75 : p1);

    double a[3], b[3], g[3], gh[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = S.p(1)[k] - S.p(0)[k];
        b[k] = S.p(d - 1)[k] - S.p(d)[k];
        g[k] = S.p(d)[k] - S.p(0)[k];
    }
    if (!unit3(a, S.T0) || !unit3(b, S.T1) || !unit3(g, gh))
        return -1;
    double c0[3], c1[3];
    // Taking away the chord component leaves the direction in which heights are measured. A
    // tangent along the chord leaves nothing, and the section is given up.
    const double t0g = dot(S.T0, gh), t1g = dot(S.T1, gh);
    for (int k = 0; k < 3; ++k) {
        c0[k] = S.T0[k] - t0g * gh[k];
        c1[k] = S.T1[k] - t1g * gh[k];
    }
    if (!unit3(c0, S.T0p) || !unit3(c1, S.T1p))
        return -1;

    const as_msf_freeRail_data *fr = hdr->freeRail;
    if (hdr->one_rail == 1 && fr && fr->align && fr->orig_filSrfs && fr->orig_rail0 &&
        fr->orig_rail1 && ks_id_object(fr->orig_rail0) == KS_CRVS_LIST_ID &&
        ks_id_object(fr->orig_rail1) == KS_CRVS_LIST_ID) {
        const int r = match_neighbours(hdr, S, k0, k1);
        if (r == 2)
            for (int i = 0; i < 3 * (d + 1); ++i)
                sec->ctrl[i] = S.P[i];
        // Only 0 falls through to the shaping below; -5 is final and leaves the section as it was.
        if (r != 0)
            return r;
    }

    // The tangent corner must lie ahead of P0, the normal corner on the
    // fillet's side of both surfaces.
    double al, be, ga, de;
    if (!meet(S.p(0), S.T0, S.p(d), S.T1, &al, &be) || al < 0.0)
        return -1;
    if (!meet(S.p(0), S.N0, S.p(d), S.N1, &ga, &de) || ga < 0.0)
        return -1;
    for (int k = 0; k < 3; ++k)
        S.M[k] = S.p(0)[k] + ga * S.N0[k];
    const double a0 = std::sqrt(dot(a, a));
    double h0v[3];
    for (int k = 0; k < 3; ++k)
        h0v[k] = S.p(2)[k] - S.p(0)[k];
    const double h0 = dot(h0v, S.T0p);
    // The measure is the sine of the angle scaled to degrees, close to the angle only when small:
    // 5 degrees gives about 4.99, a right angle 57.3. It is stored before the later exits, so
    // callers get it with those too.
    const double tt = dot(S.T0, S.T1);
    *psi = std::sqrt(std::fabs(1.0 - tt * tt)) * 180.0 / M_PI;
    // The target radius is x times the mean distance from the normal corner to the ends. With both
    // distances 10 and x = 0.5, R is 5 and the target curvature 0.2.
    const double R = S.x * (dist3(S.M, S.p(d)) + dist3(S.M, S.p(0))) / 2.0;
    // Written in the negative so that a NaN radius is refused as well.
    if (!(R >= KS_tol_dist))
        return -2;
    S.target = 1.0 / R;

    // Keeps the incoming points, which place() is about to overwrite, for the blend at small
    // turns.
    double U[24];
    for (int i = 0; i < 24; ++i)
        U[i] = S.P[i];
    S.place(a0, a0, h0, h0);
    double s, t, X[3];
    if (!meet(S.p(2), S.T0, S.p(d - 2), S.T1, &s, &t))
        return -1;
    for (int k = 0; k < 3; ++k)
        X[k] = S.p(2)[k] + s * S.T0[k] - S.p(0)[k];
    // The search stops just short of the height where the lines through the two inner points along
    // the tangents meet.
    const double hmax = 0.99 * dot(X, S.T0p);
    if (*psi < 5.0)
        return -3;
    if (!(std::fabs(h0) > KS_tol_mach10))
        return -1;

    int result;
    const double tgt = S.target;
    // Legs grow in proportion to the height: h0 = 2, a0 = 3 and e = 4 give legs of 6. S.P is left
    // holding the last shape tried, which is what gets stored.
    auto at = [&](double e) { return S.balance(e, a0 * e / h0, a0 * e / h0); };
    double klo = at(h0);
    if (klo > tgt) {
        result = 0;
    } else {
        double khi = at(hmax);
        if (khi <= tgt) {
            result = 1;
        } else {
            double hlo = h0, hhi = hmax;
            for (int it = 0; it < 20; ++it) {
                // Interpolates the height between a curvature below the target and one above: klo
                // = 0.1, khi = 0.5 and a target of 0.2 give w = 0.25. The clamp again guarantees
                // progress at every pass.
                double w = khi != klo ? (tgt - klo) / (khi - klo) : 0.5;
                w = w < 0.125 ? 0.125 : (w > 0.875 ? 0.875 : w);
                const double h = hlo + w * (hhi - hlo);
                const double k = at(h);
                if (std::fabs(k - tgt) < 1e-4 * tgt)
                    break;
                if (k < tgt - KS_tol_mach10) {
                    hlo = h;
                    klo = k;
                } else if (k > tgt + KS_tol_mach10) {
                    hhi = h;
                    khi = k;
                } else {
                    break;
                }
            }
            // Also the answer when the twenty passes run out before the tolerance is met.
            result = 2;
        }
    }
    for (int i = 0; i < 3 * (d + 1); ++i)
        if (!std::isfinite(S.P[i]))
            return -1;
    // Fades from the incoming shape at 5 to the new one at 7, so the section does not jump where
    // shaping sets in; a psi of 6 mixes them half and half. Only inner points are mixed.
    if (*psi < 7.0) {
        const double w = (*psi - 5.0) / 2.0;
        for (int i = 3; i < 3 * d; ++i)
            S.P[i] = (1.0 - w) * U[i] + w * S.P[i];
        // Mixing is linear while the needed offset grows with the square of the leg, so the end
        // curvatures must be set again.
        as_msf_set_Bez_P2(d, S.N0, S.p(0), S.p(1), S.p(2), k0);
        as_msf_set_Bez_P2(d, S.N1, S.p(d), S.p(d - 1), S.p(d - 2), k1);
        result = -4;
    }
    for (int i = 0; i < 3 * (d + 1); ++i)
        sec->ctrl[i] = S.P[i];
    return result;
}

} // namespace msf
