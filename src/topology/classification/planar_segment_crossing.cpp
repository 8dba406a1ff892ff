// A straight segment against a face on an affine planar patch in closed
// form.  The general intersection of a trimming edge with a face subdivides
// the segment against the surface, refines, and crosses the segment with
// every boundary edge of the face (a plane with many holes costs one
// curve/curve intersection per hole the segment passes); for a transversal
// crossing away from every boundary edge all of that reduces to the point
// where the segment pierces the plane and whether that point lies in the
// face's loops.  The answer is given only where it cannot differ from the
// general one: the segment starts well off the plane, crosses it at a
// clear angle, and the crossing lies well away from every boundary edge
// (then the parameter-plane test of the loops alone decides, as it does in
// the general road) and from the patch's border.
#include "topology/classification/planar_segment_crossing.h"
#include "topology/classification/face_edge_clearance.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "topology/crossings/point_face_classification.h"

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void sub(const double *a, const double *b, double *r)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

// The smallest sine of the angle between segment and plane answered here:
// the stretch of the segment within a band of the plane is then at most a
// hundred band widths long, all of it near the crossing.
constexpr double kMinSine = 1e-2;

} // namespace

namespace ks {

ClosedForm planar_segment_crossing(const double A[3], const double B[3], ks_face *face, double tol, double X[3],
                                   int *side_in, bool *at_end)
{
    ks_surface *s = face ? face->srf : nullptr;
    if (!s || s->dim != 3 || s->mu != 1 || s->mv != 1 || s->nu != 1 || s->nv != 1 || s->ratu || s->ratv ||
        !std::isfinite(tol))
        return ClosedForm::unsure;
    ks_ob *so = reinterpret_cast<ks_ob *>(s);
    double dom[4];
    if (ks_domain(so, dom) != 0)
        return ClosedForm::unsure;
    const double du = dom[2] - dom[0], dv = dom[3] - dom[1];
    if (!(du > 0.0) || !(dv > 0.0) || !std::isfinite(du) || !std::isfinite(dv))
        return ClosedForm::unsure;
    // A bilinear patch whose corners form a parallelogram is the affine map
    // S(u, v) = P00 + a U + b V, a and b the parameters scaled to [0, 1].
    double P00[3], P10[3], P01[3], P11[3];
    if (ks_eval2_0(dom[0], dom[1], so, P00) < 0 || ks_eval2_0(dom[2], dom[1], so, P10) < 0 ||
        ks_eval2_0(dom[0], dom[3], so, P01) < 0 || ks_eval2_0(dom[2], dom[3], so, P11) < 0)
        return ClosedForm::unsure;
    double U[3], V[3], W[3];
    sub(P10, P00, U);
    sub(P01, P00, V);
    for (int k = 0; k < 3; ++k)
        W[k] = P11[k] - P10[k] - P01[k] + P00[k];
    const double uu = dot(U, U), vv = dot(V, V), uv = dot(U, V);
    if (!(dot(W, W) <= 1e-24 * (uu + vv)) || !finite3(P00))
        return ClosedForm::unsure;
    double N[3] = {U[1] * V[2] - U[2] * V[1], U[2] * V[0] - U[0] * V[2], U[0] * V[1] - U[1] * V[0]};
    const double nn = std::sqrt(dot(N, N));
    if (!(nn > 1e-6 * std::sqrt(uu * vv)) || !std::isfinite(nn))
        return ClosedForm::unsure;
    const double sign = face->flipnorm ? -1.0 / nn : 1.0 / nn;
    for (double &c : N)
        c *= sign;

    // The band within which the general road may see the segment on the
    // plane or on a boundary edge is tol (at least the distance tolerance)
    // plus its own margins and the edges' tolerances; m is far beyond it.
    const double m = ks::crossing_margin(face, tol);
    if (!(m >= 0.0))
        return ClosedForm::unsure;
    double AO[3], BO[3], D[3];
    sub(A, P00, AO);
    sub(B, P00, BO);
    sub(B, A, D);
    const double dA = dot(N, AO), dB = dot(N, BO), L = std::sqrt(dot(D, D));
    if (!std::isfinite(dA) || !std::isfinite(dB) || !(L > 0.0) || !std::isfinite(L))
        return ClosedForm::unsure;
    if ((dA > m && dB > m) || (dA < -m && dB < -m))
        return ClosedForm::none;
    if (!(std::fabs(dA) > m))
        return ClosedForm::unsure; // starts on or near the plane
    // The segment ends on the plane (a point evaluated on the face), or
    // passes through it well away from its end.
    const bool end = std::fabs(dB) <= 1e-3 * KS_tol_dist;
    if (!end && !(std::fabs(dB) > m && (dA > 0.0) != (dB > 0.0)))
        return ClosedForm::unsure;
    if (!(std::fabs(dA - dB) >= kMinSine * L))
        return ClosedForm::unsure;
    double C[3];
    if (end) {
        C[0] = B[0];
        C[1] = B[1];
        C[2] = B[2];
    } else {
        const double t = dA / (dA - dB);
        for (int k = 0; k < 3; ++k)
            C[k] = A[k] + t * D[k];
    }
    // (a, b) from the normal equations of the affine map.
    double CO[3];
    sub(C, P00, CO);
    const double r1 = dot(U, CO), r2 = dot(V, CO), det = uu * vv - uv * uv;
    if (!(det > 0.0))
        return ClosedForm::unsure;
    const double a = (vv * r1 - uv * r2) / det, b = (uu * r2 - uv * r1) / det;
    if (!std::isfinite(a) || !std::isfinite(b))
        return ClosedForm::unsure;
    // Off the patch by more than the margin: the face, inside the patch,
    // is not met; near the patch's border: not settled here.
    const double ma = m / std::sqrt(uu), mb = m / std::sqrt(vv);
    const bool off = a < -ma || a > 1.0 + ma || b < -mb || b > 1.0 + mb;
    if (!off && (a < 0.0 || a > 1.0 || b < 0.0 || b > 1.0))
        return ClosedForm::unsure;
    const double u = dom[0] + a * du, v = dom[1] + b * dv;
    if (!ks::clear_of_edges(face, u, v, C, 2.0 * m))
        return ClosedForm::unsure;
    if (off)
        return ClosedForm::none;
    int flag = 0;
    const int in = ks_bnd_active(u, v, face->ob, &flag);
    if (flag != 0 || in < 0)
        return ClosedForm::unsure;
    if (in == 0)
        return ClosedForm::none;
    X[0] = C[0];
    X[1] = C[1];
    X[2] = C[2];
    *side_in = dot(N, D) < 0.0 ? 1 : -1;
    *at_end = end;
    return ClosedForm::found;
}

} // namespace ks
