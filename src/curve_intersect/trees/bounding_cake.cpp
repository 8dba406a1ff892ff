/*
 * Builds simple volumes around Bezier patches and curve pieces, and answers distance and overlap
 * questions on them. Both builders rest on the convex hull property: a volume holding the control
 * points holds the shape, provided the weights are positive. Patches go through cake_of_net, which
 * measures the net in an oblique frame at the centre; curves are cut by de_casteljau_split and
 * each piece goes to cap_of_points. Procedural shapes are handed to their own routines instead.
 * The queries treat a cake as a parallelogram with a half thickness and a cap as a segment with a
 * radius, so they reduce to distances between flat or straight parts.
 */
#include "curve_intersect/trees/bounding_cake.h"

#include "curve/procedural/procedural_spline.h"
#include "eval/surface_eval.h"
#include "numerics/distance.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "surface/procedural/procedural_surface_cake.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/surface_weights.h"

#include <cmath>

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The output must not be one of the inputs, since each component is written before the others are
// computed.
void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Squared distance from the in-plane point Q (relative to P0) to the edge
// S + t e, t in [0, len], with the edge parameter of the nearest point.
double edge_distance2(const double *Q, const double *S, const double *e, double len, double *t)
{
    // The vector e must have unit length, so that the dot product is a length along the edge. With
    // len 2, a point projecting to 3 is clamped to 2 and measured from the far end.
    double D[3] = {Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]};
    double s = dot3(D, e);
    s = s < 0.0 ? 0.0 : (s > len ? len : s);
    *t = s;
    for (int i = 0; i < 3; ++i)
        D[i] -= s * e[i];
    return dot3(D, D);
}

double norm3(const double *a) { return std::sqrt(dot3(a, a)); }

void scale3(double *a, double f)
{
    for (int i = 0; i < 3; ++i)
        a[i] *= f;
}

// Completes a right-handed orthonormal frame a, b, a x b from the unit a.
void complete_frame(const double *a, double *b, double *c)
{
    // The axis least aligned with a gives a well-conditioned perpendicular.
    int k = 0;
    // The smallest component of a unit vector is at most 1/sqrt(3) in size, so the cross product
    // with that axis has a length of at least sqrt(2/3) and can be divided by. For a = (0, 0, 1)
    // the x axis is taken, giving b = (0, 1, 0) and c = (-1, 0, 0).
    for (int i = 1; i < 3; ++i)
        if (std::fabs(a[i]) < std::fabs(a[k]))
            k = i;
    double axis[3] = {0.0, 0.0, 0.0};
    axis[k] = 1.0;
    cross3(a, axis, b);
    scale3(b, 1.0 / norm3(b));
    cross3(a, b, c);
}

// The cake of a one-patch surface whose control points hold coordinates
// (and a weight after them when rational).
void cake_of_net(ks_surface *srf, ks_cake *cake)
{
    // Lengths below this count as zero here: tangents, their normalised cross product and legs of
    // the net.
    const double eps = KS_tol_dist * 0.001;
    const int dim = srf->dim < 3 ? srf->dim : 3;
    double P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
    {
        const double um = 0.5 * (*srf->node0->u + *srf->noden->u);
        const double vm = 0.5 * (*srf->node0->v + *srf->noden->v);
        // The surface's current node is moved to the first node for the evaluation and put back
        // afterwards, so the caller finds its cursor where it was.
        ks_snode *cursor = srf->node;
        srf->node = srf->node0;
        double p[4] = {0, 0, 0, 0}, su[4] = {0, 0, 0, 0}, sv[4] = {0, 0, 0, 0};
        double *out[3] = {p, su, sv};
        if (srf->dim <= 4)
            ks_eval_bisp(um, vm, 1, 1, srf, out);
        srf->node = cursor;
        for (int i = 0; i < dim; ++i) {
            P[i] = p[i];
            Su[i] = su[i];
            Sv[i] = sv[i];
        }
    }

    // The frame of the tangent plane at the centre.
    double *e1 = cake->e1, *e2 = cake->e2, *N = cake->N;
    const double lu = norm3(Su), lv = norm3(Sv);
    double cr[3] = {0, 0, 0};
    // Dividing by both lengths leaves a vector whose length is the sine of the angle between the
    // tangents. The test against eps below therefore judges direction alone, however large or
    // small the patch is.
    if (lu >= eps && lv >= eps) {
        cross3(Su, Sv, cr);
        scale3(cr, 1.0 / (lu * lv));
    }
    if (lu >= eps && lv >= eps && norm3(cr) >= eps) {
        // e1 and e2 follow the tangents and need not be perpendicular, which is why oblique
        // coordinates are needed further down. N is perpendicular to both.
        for (int i = 0; i < 3; ++i) {
            e1[i] = Su[i] / lu;
            e2[i] = Sv[i] / lv;
        }
        scale3(cr, 1.0 / norm3(cr));
        for (int i = 0; i < 3; ++i)
            N[i] = cr[i];
    } else if (lu > eps) {
        for (int i = 0; i < 3; ++i)
            e1[i] = Su[i] / lu;
        complete_frame(e1, e2, N);
    } else if (lv > eps) {
        // e2 along Sv; then N, then e1 = e2 x N keeps e1 x e2 = N.
        for (int i = 0; i < 3; ++i)
            e2[i] = Sv[i] / lv;
        double tmp[3];
        complete_frame(e2, N, tmp);
        cross3(e2, N, e1);
    } else {
        for (int i = 0; i < 3; ++i) {
            e1[i] = i == 0 ? 1.0 : 0.0;
            e2[i] = i == 1 ? 1.0 : 0.0;
            N[i] = i == 2 ? 1.0 : 0.0;
        }
    }

    // Reciprocal vectors of the oblique coordinates along e1 and e2.
    double R1[3], R2[3];
    // R1 is perpendicular to e2 and N and has R1.e1 = 1, so Q.R1 reads off the part along e1
    // alone; R2 does the same for e2. With e1 = (1, 0, 0), e2 = (0.6, 0.8, 0) and N along z, R1 =
    // (1, -0.75, 0) and R2 = (0, 1.25, 0). Q = (1, 0.8, 0) then gives a = 0.4 and b = 1, and
    // indeed 0.4 e1 + e2 = Q.
    cross3(N, e2, R1);
    scale3(R1, 1.0 / dot3(R1, e1));
    cross3(N, e1, R2);
    scale3(R2, 1.0 / dot3(R2, e2));

    // The ranges start at 0, the coordinates of P itself, so the slab includes the centre point as
    // well as the net.
    double amin = 0, amax = 0, bmin = 0, bmax = 0, cmin = 0, cmax = 0, beta = 0;
    bool forward = true;
    const int mu = srf->mu, mv = srf->mv;
    // The previous row is kept so that legs across rows can be formed. The index runs from 0 to
    // mu, so 64 entries serve a mu of up to 63.
    double prev_row_b[64];
    double prev_row_X[64][3];
    const bool small = mu < 64;
    const ks_snode *row = srf->node0;
    for (int j = 0; j <= mv && row; ++j, row = row->vnext) {
        const ks_snode *n = row;
        double prev_a = 0.0, prevX[3] = {0, 0, 0};
        for (int i = 0; i <= mu && n; ++i, n = n->unext) {
            double X[3] = {0, 0, 0};
            for (int k = 0; k < dim; ++k)
                X[k] = n->Pw[k];
            const double Q[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
            const double a = dot3(Q, R1), b = dot3(Q, R2), c = dot3(Q, N);
            amin = std::fmin(amin, a);
            amax = std::fmax(amax, a);
            bmin = std::fmin(bmin, b);
            bmax = std::fmax(bmax, b);
            cmin = std::fmin(cmin, c);
            cmax = std::fmax(cmax, c);
            // Legs to the previous point of the row and of the column.
            for (int leg = 0; leg < 2; ++leg) {
                const double *Y = leg == 0 ? prevX : (small ? prev_row_X[i] : nullptr);
                if ((leg == 0 && i == 0) || (leg == 1 && (j == 0 || !Y)))
                    continue;
                const double L[3] = {X[0] - Y[0], X[1] - Y[1], X[2] - Y[2]};
                const double l2 = dot3(L, L);
                // A leg shorter than eps has no dependable direction and would divide by almost
                // nothing, so it does not count towards beta.
                if (l2 >= eps * eps) {
                    const double h = dot3(L, N);
                    // h is the part of the leg along N, so h * h / l2 is the squared sine of its
                    // angle to the tangent plane. A leg (3, 0, 4) in a frame with N along z gives
                    // 16 / 25 = 0.64.
                    beta = std::fmax(beta, h * h / l2);
                }
            }
            if (i > 0 && a < prev_a)
                forward = false;
            if (small) {
                // This must read the stored row before the lines below overwrite entry i with the
                // current point.
                if (j > 0 && b < prev_row_b[i])
                    forward = false;
                prev_row_b[i] = b;
                for (int k = 0; k < 3; ++k)
                    prev_row_X[i][k] = X[k];
            }
            prev_a = a;
            for (int k = 0; k < 3; ++k)
                prevX[k] = X[k];
        }
    }

    // P0 becomes the corner with the smallest a and b, moved along N to the middle of the slab.
    // With c from -0.1 to 0.3 the shift is 0.1 and half is 0.2, so the slab reaches equally far on
    // both sides of the parallelogram.
    for (int i = 0; i < 3; ++i)
        cake->P0[i] = P[i] + amin * e1[i] + bmin * e2[i] + 0.5 * (cmin + cmax) * N[i];
    cake->len1 = amax - amin;
    cake->len2 = bmax - bmin;
    cake->half = 0.5 * (cmax - cmin);
    if (!forward || cake->len1 < 10.0 * eps || cake->len2 < 10.0 * eps) {
        cake->bend = 1.0;
    } else {
        // A flat net has beta = 0 and gives bend 0; beta = 1 makes num and den equal and gives 1.
        // In between, with perpendicular e1 and e2 and beta = 0.1, it is 0.2 / 1.1, about 0.18.
        const double g = dot3(e1, e2);
        const double num = 2.0 * beta * (1.0 + g);
        const double den = (1.0 - g * g) * (1.0 - beta) + num;
        cake->bend = den == 0.0 ? 1.0 : num / den;
    }
}

const int kCapsRoutine = 5010;

// One de Casteljau subdivision at f of the m + 1 points of dh doubles in P:
// left receives the part before f, P keeps the part after it.
void de_casteljau_split(double *P, int m, int dh, double f, double *left)
{
    // After round r, P[0] is the r-th control point of the left part, while the entries not
    // touched again become the right part. The values 0 and 4 split at f = 0.25 leave 0, 1 in left
    // and 1, 4 in P. The left buffer needs room for m + 1 points and must not overlap P.
    for (int k = 0; k < dh; ++k)
        left[k] = P[k];
    for (int r = 1; r <= m; ++r) {
        for (int j = 0; j <= m - r; ++j)
            for (int k = 0; k < dh; ++k)
                P[j * dh + k] = (1.0 - f) * P[j * dh + k] + f * P[(j + 1) * dh + k];
        for (int k = 0; k < dh; ++k)
            left[r * dh + k] = P[k];
    }
}

// The cap of the piece whose d + 1 control points of dim coordinates lie at
// Q with stride dh (coordinates only, any weight already divided out).
void cap_of_points(const double *Q, int d, int dim, int dh, ks_cap *cap)
{
    double P0[3] = {0, 0, 0}, D[3] = {0, 0, 0};
    const double *Q0 = Q, *Qd = Q + d * dh;
    for (int k = 0; k < dim; ++k)
        D[k] = Qd[k] - Q0[k];
    const double L = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (L < KS_tol_mach10) {
        // A closed or collapsed piece: the axis is a point at its start.  The
        // inner control points may lie far from it (a loop), so the radius is
        // that of the ball about the start holding the whole control polygon,
        // and a true loop is marked bent so that the searches split it.
        double r2 = 0.0;
        for (int i = 1; i < d; ++i) {
            double q2 = 0.0;
            for (int k = 0; k < dim; ++k)
                q2 += (Q[i * dh + k] - Q0[k]) * (Q[i * dh + k] - Q0[k]);
            r2 = std::fmax(r2, q2);
        }
        // The loop above covers the inner points only; the last point lies L from the start and is
        // added here.
        r2 = std::fmax(r2, L * L);
        for (int k = 0; k < dim; ++k) {
            cap->P0[k] = Q0[k];
            cap->D[k] = k == 0 ? 1.0 : 0.0;
        }
        cap->len = 0.0;
        cap->rad = std::sqrt(r2);
        // Points that merely coincide within rounding stay a straight point.
        cap->bend = cap->rad >= KS_tol_mach10 ? 3.0 : 0.0;
        return;
    }
    for (int k = 0; k < 3; ++k)
        D[k] /= L;
    // With two control points the piece is the chord itself, so the capsule needs no radius and
    // has no bend.
    if (d == 1) {
        for (int k = 0; k < dim; ++k) {
            cap->P0[k] = Q0[k];
            cap->D[k] = D[k];
        }
        cap->len = L;
        cap->rad = cap->bend = 0.0;
        return;
    }
    // The axis runs through the centroid of the control points, parallel to
    // the chord, starting level with the first point.
    double M[3] = {0, 0, 0};
    for (int i = 0; i <= d; ++i)
        for (int k = 0; k < dim; ++k)
            M[k] += Q[i * dh + k];
    for (int k = 0; k < dim; ++k)
        M[k] /= d + 1;
    // sm is how far the centroid lies along the chord direction from the first point. Stepping
    // back by it puts P0 on the axis, level with that point.
    double sm = 0.0;
    for (int k = 0; k < dim; ++k)
        sm += (M[k] - Q0[k]) * D[k];
    for (int k = 0; k < dim; ++k)
        P0[k] = M[k] - sm * D[k];

    // The first point is level with P0, so its whole distance counts towards the radius; the loop
    // below starts from the second point.
    double r2 = 0.0;
    for (int k = 0; k < dim; ++k)
        r2 += (Q0[k] - P0[k]) * (Q0[k] - P0[k]);
    double smin = 0.0, smax = L, s_prev = 0.0, min_ratio = 1.0;
    bool forward = true;
    // Take the points (0, 0), (1, 1), (2, 0): the axis starts at (0, 1/3) and runs along x with L
    // = 2. The largest distance from it is that of the middle point, 2/3, which becomes rad. Each
    // leg advances 1 with a squared length of 2, so min_ratio is 0.5 and bend is 0.5.
    for (int i = 1; i <= d; ++i) {
        const double *Qi = Q + i * dh, *Qp = Q + (i - 1) * dh;
        double s = 0.0, q2 = 0.0, leg2 = 0.0;
        for (int k = 0; k < dim; ++k) {
            const double x = Qi[k] - P0[k];
            s += x * D[k];
            q2 += x * x;
            leg2 += (Qi[k] - Qp[k]) * (Qi[k] - Qp[k]);
        }
        // By Pythagoras, the squared distance to the axis line is the squared distance to P0 less
        // the squared part along the axis.
        r2 = std::fmax(r2, q2 - s * s);
        // The last point is level with the end of the chord by construction; setting s to L keeps
        // rounding from lengthening the axis or disturbing the last step.
        if (i == d) {
            s = L;
        } else {
            if (s < 0.0 || s > L)
                forward = false;
            smin = std::fmin(smin, s);
            smax = std::fmax(smax, s);
        }
        const double step = s - s_prev;
        if (step <= -KS_tol_mach10)
            forward = false;
        // The squared step over the squared leg is the squared cosine of the leg's angle to the
        // axis. Coincident points have no direction and are passed over.
        if (leg2 > 0.0)
            min_ratio = std::fmin(min_ratio, step * step / leg2);
        s_prev = s;
    }
    cap->rad = std::sqrt(r2);
    for (int k = 0; k < dim; ++k)
        cap->D[k] = D[k];
    if (forward) {
        cap->bend = 1.0 - min_ratio;
        cap->len = L;
        for (int k = 0; k < dim; ++k)
            cap->P0[k] = P0[k];
    } else {
        // Control points behind the start or beyond the end: the axis
        // segment is lengthened to cover them.
        cap->bend = 3.0;
        // With L = 2 and inner points at -0.5 and 2.5 along the axis, the segment starts 0.5
        // before P0 and is 3 long. A bend of 3 stands clear of the forward case, where one minus a
        // squared cosine stays within 0 to 1.
        cap->len = smax - smin;
        for (int k = 0; k < dim; ++k)
            cap->P0[k] = P0[k] + smin * D[k];
    }
}

int caps_fail(int location, int *err)
{
    // ks_error takes the code by address, so it is given a local copy and the location stored in
    // *err stays as passed in.
    int code = location;
    ks_error(kCapsRoutine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = location;
    return location;
}

} // namespace

extern "C" {

int ks_cake_Bez(ks_surface *srf, ks_cake *cake)
{
    // A procedural patch is bounded through its exact evaluator, which its
    // control net does not follow.
    if (ks_q_srf_prc(srf))
        return ks_cake_prc_Bez(srf, cake);
    if (!srf || !cake || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u ||
        !srf->node0->v || !srf->noden->v || srf->dim < 1 || srf->mu < 1 || srf->mv < 1)
        return 1;
    // A negative rational flag in either direction marks coordinates multiplied by their weights,
    // which cake_of_net would take for positions. The conversion is done on a copy so that the
    // caller's surface keeps its storage.
    if (srf->ratu < 0 || srf->ratv < 0) {
        // Weighted storage: the coordinates come from a converted copy.
        ks_surface *copy = ks_srf_copy(srf, nullptr);
        if (!copy)
            return 1;
        ks_srf_to_real(copy);
        cake_of_net(copy, cake);
        ks_ret_bi_Bez(&copy);
        return 0;
    }
    cake_of_net(srf, cake);
    return 0;
}

// Splits the offset from P0 into a part along N and a part in the plane, then finds the nearest
// point of the parallelogram to the latter. The coordinates in ab are written whether the answer
// is 1 or 0.
int ks_q_pt_on_cake(const ks_cake *cake, const double *P, double tol, double ab[2])
{
    if (!cake || !P)
        return 0;
    double Q[3] = {P[0] - cake->P0[0], P[1] - cake->P0[1], P[2] - cake->P0[2]};
    const double c = dot3(Q, cake->N);
    for (int i = 0; i < 3; ++i)
        Q[i] -= c * cake->N[i];

    // Oblique coordinates through the reciprocal vectors of e1 and e2.
    double E1[3], E2[3];
    cross3(cake->N, cake->e2, E1);
    cross3(cake->N, cake->e1, E2);
    const double d1 = dot3(E1, cake->e1), d2 = dot3(E2, cake->e2);
    double a = 0.0, b = 0.0, in_plane2 = 0.0;
    bool inside = false;
    // Both products are zero when e1 and e2 are parallel, where oblique coordinates do not exist.
    // The point then counts as not inside and the edges decide.
    if (d1 != 0.0 && d2 != 0.0) {
        a = dot3(Q, E1) / d1;
        b = dot3(Q, E2) / d2;
        inside = a >= 0.0 && a <= cake->len1 && b >= 0.0 && b <= cake->len2;
    }
    if (!inside) {
        // The nearest point lies on one of the four edges.
        const double zero[3] = {0.0, 0.0, 0.0};
        double S1[3], S2[3];
        for (int i = 0; i < 3; ++i) {
            S1[i] = cake->len2 * cake->e2[i]; // the edge b = len2 starts here
            S2[i] = cake->len1 * cake->e1[i]; // the edge a = len1 starts here
        }
        double t = 0.0;
        in_plane2 = edge_distance2(Q, zero, cake->e1, cake->len1, &t);
        a = t;
        b = 0.0;
        double d = edge_distance2(Q, S1, cake->e1, cake->len1, &t);
        // The strict comparison keeps the earlier edge on a tie, as happens at a corner shared by
        // two edges.
        if (d < in_plane2) {
            in_plane2 = d;
            a = t;
            b = cake->len2;
        }
        d = edge_distance2(Q, zero, cake->e2, cake->len2, &t);
        if (d < in_plane2) {
            in_plane2 = d;
            a = 0.0;
            b = t;
        }
        d = edge_distance2(Q, S2, cake->e2, cake->len2, &t);
        if (d < in_plane2) {
            in_plane2 = d;
            a = cake->len1;
            b = t;
        }
    }
    if (ab) {
        ab[0] = a;
        ab[1] = b;
    }
    // With half 0.2 and tol 0.1 the bound is 0.3. A point 0.25 above the plane and 0.1 outside an
    // edge gives 0.0625 + 0.01 = 0.0725, below 0.09, and is accepted.
    const double bound = tol + cake->half;
    return in_plane2 + c * c <= bound * bound ? 1 : 0;
}

ks_cap *ks_bld_cap(void) { return static_cast<ks_cap *>(ks_al_mem(sizeof(ks_cap))); }

void ks_db_cap(ks_cap **cap)
{
    if (cap && *cap)
        ks_dal_mem(reinterpret_cast<void **>(cap), sizeof(ks_cap));
    if (cap)
        *cap = nullptr;
}

// In a cap allocated here, coordinates from dim upwards stay unset, so it must be used with the
// same or a smaller dim. The caller owns that new cap.
ks_cap *ks_cap_copy(const ks_cap *src, ks_cap *dst, int dim)
{
    if (!src || dim < 1 || dim > 3)
        return nullptr;
    if (!dst)
        dst = ks_bld_cap();
    if (!dst)
        return nullptr;
    if (dst == src)
        return dst;
    dst->rad = src->rad;
    dst->len = src->len;
    dst->bend = src->bend;
    for (int k = 0; k < dim; ++k) {
        dst->P0[k] = src->P0[k];
        dst->D[k] = src->D[k];
    }
    return dst;
}

// Works from left to right, cutting one piece at a time off the front of the remaining curve, so
// the values in t must ascend.
void ks_Bez_caps(ks_spline *bs, int n, const double *t, ks_cap *caps, int *err)
{
    if (err)
        *err = 0;
    if (!bs || !t || !caps || n < 1 || bs->dim < 1 || bs->dim > 3) {
        caps_fail(3, err);
        return;
    }
    // The values are checked before any cap is filled, so a bad one leaves the whole array
    // untouched.
    for (int i = 0; i <= n; ++i)
        if (!std::isfinite(t[i])) {
            caps_fail(3, err);
            return;
        }
    if (ks_q_bs_prc(bs)) {
        for (int i = 0; i < n; ++i)
            if (ks_Bez_caps_prc(bs, t[i], t[i + 1], &caps[i]) != 0) {
                caps_fail(1, err);
                return;
            }
        return;
    }
    const int m = bs->m, dim = bs->dim, rat = bs->rat != 0 ? 1 : 0, dh = dim + rat;
    if (m < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t) {
        caps_fail(3, err);
        return;
    }
    // The parameters as fractions of the span.
    double a = 0.0, b = 1.0;
    // A spline of type KS_BEZIER01 is read on [0, 1], whatever its end nodes hold; for other types
    // t is scaled by the node range.
    if (bs->ctype != KS_BEZIER01) {
        a = *bs->node0->t;
        b = *bs->noden->t;
    }
    if (!(b > a)) {
        caps_fail(3, err);
        return;
    }
    // The product is formed in 64 bits and limited before three times its value is narrowed to
    // int. A rational cubic in space needs 4 * 4 = 16 doubles per block, 48 in all.
    const long long count = static_cast<long long>(m + 1) * dh;
    if (count > 1000000) {
        caps_fail(3, err);
        return;
    }
    ks::scratch<64> work(static_cast<int>(3 * count));
    if (!work) {
        caps_fail(4, err);
        return;
    }
    // One allocation holds three blocks: the remaining curve, the piece just cut off, and that
    // piece's coordinates without weights.
    double *P = work.get(), *piece = P + count, *coords = piece + count;

    // Homogeneous control points.
    const ks_cnode *node = bs->node0;
    for (int j = 0; j <= m; ++j, node = node->next) {
        if (!node || !node->Pw) {
            caps_fail(3, err);
            return;
        }
        // Subdivision of a rational curve is exact only on weighted coordinates, so a positive rat
        // has the weight multiplied in, while a negative one is stored that way already.
        const double w = rat ? node->Pw[dim] : 1.0;
        for (int k = 0; k < dim; ++k)
            P[j * dh + k] = bs->rat > 0 ? node->Pw[k] * w : node->Pw[k];
        if (rat)
            P[j * dh + dim] = w;
    }

    // c is the span fraction at which the curve left in P begins. The part before t[0] is cut off
    // into piece, where later cuts overwrite it.
    double c = (t[0] - a) / (b - a);
    if (c > 0.0) {
        if (c > 1.0)
            c = 1.0;
        de_casteljau_split(P, m, dh, c, piece);
    } else {
        c = 0.0;
    }
    for (int i = 0; i < n; ++i) {
        const double f = (t[i + 1] - a) / (b - a);
        const double *Q = P;
        // When the interval reaches the end of the span, what is left in P is the piece itself and
        // no cut is made.
        if (f < 1.0 && c < 1.0) {
            // The fraction is rescaled to the curve still left in P. For cuts at 0.25 and 0.5 of
            // the span, the first local value is 0.25 and the second is (0.5 - 0.25) / 0.75 = 1/3.
            double local = (f - c) / (1.0 - c);
            local = local < 0.0 ? 0.0 : local;
            de_casteljau_split(P, m, dh, local, piece);
            Q = piece;
            c = f > c ? f : c;
        }
        if (rat) {
            for (int j = 0; j <= m; ++j) {
                const double w = Q[j * dh + dim];
                // The hull argument needs positive weights, so zero and negative ones are refused
                // here along with tiny ones that would blow up the division.
                if (w < KS_tol_mach10) {
                    caps_fail(2, err);
                    return;
                }
                for (int k = 0; k < dim; ++k)
                    coords[j * dh + k] = Q[j * dh + k] / w;
            }
            // The coordinates keep the stride dh, so cap_of_points steps over the weight slot,
            // which is not filled in this block.
            Q = coords;
        }
        cap_of_points(Q, m, dim, dh, &caps[i]);
    }
}

int ks_q_pt_on_cap(const ks_cap *cap, const double *P, double tol, int dim)
{
    if (!cap || !P || dim < 1 || dim > 3)
        return 0;
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (P[k] - cap->P0[k]) * cap->D[k];
    // The nearest axis point is held within the segment, so beyond either end the test is against
    // a ball of radius tol + rad.
    s = s < 0.0 ? 0.0 : (s > cap->len ? cap->len : s);
    const double bound = (tol + cap->rad) * (tol + cap->rad);
    double d2 = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double x = P[k] - cap->P0[k] - s * cap->D[k];
        d2 += x * x;
        // The sum can only grow, so a point already past the bound is rejected before the
        // remaining coordinates are read.
        if (d2 > bound)
            return 0;
    }
    return 1;
}

// Takes the distance between the two axis segments and subtracts both radii. Axes 5 apart with
// radii 1 and 2 give 2. Bad arguments give 0, the same answer as an overlap.
double ks_d_cap2(const ks_cap *capA, const ks_cap *capB, int dim)
{
    if (!capA || !capB || dim < 1 || dim > 3)
        return 0.0;
    double s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    int par = 0, single = 0;
    const double d2 = ks_d2_linlin(capA->P0, capA->D, capA->len, capB->P0, capB->D, capB->len,
                                   &s0, &t0, &s1, &t1, &par, &single, dim);
    const double d = std::sqrt(d2) - capA->rad - capB->rad;
    return d > 0.0 ? d : 0.0;
}

ks_cake *ks_bld_cake(void) { return static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake))); }

void ks_db_cake(ks_cake **cake)
{
    if (cake && *cake)
        ks_dal_mem(reinterpret_cast<void **>(cake), sizeof(ks_cake));
    if (cake)
        *cake = nullptr;
}

int ks_q_cake_cake(const ks_cake *cakeA, const ks_cake *cakeB, double tol)
{
    if (!cakeA || !cakeB)
        return 1;
    // Both half thicknesses are added to the tolerance, so the remaining test is between two flat
    // parallelograms. The floor of KS_tol_dist keeps the limit above zero for flat cakes and a tol
    // of 0.
    const double lambda = std::fmax(KS_tol_dist, cakeA->half + tol + cakeB->half);
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (cakeA->P0[k] - cakeB->P0[k]) * (cakeA->P0[k] - cakeB->P0[k]);
    // Two close corners settle the matter cheaply before the eight edge tests.
    if (std::sqrt(d2) < lambda)
        return 1;
    // The four edges of each parallelogram against the other one.
    for (int side = 0; side < 2; ++side) {
        const ks_cake *X = side == 0 ? cakeA : cakeB, *Y = side == 0 ? cakeB : cakeA;
        double S1[3], S2[3];
        for (int k = 0; k < 3; ++k) {
            S1[k] = X->P0[k] + X->len1 * X->e1[k];
            S2[k] = X->P0[k] + X->len2 * X->e2[k];
        }
        // The four edges start at the corner, at the end of e1, at the end of e2 and at the corner
        // again. Both sides must be tried: when one parallelogram passes through the middle of the
        // other, only the edges of one may come near.
        const double *start[4] = {X->P0, S1, S2, X->P0};
        const double *dir[4] = {X->e1, X->e2, X->e1, X->e2};
        const double len[4] = {X->len1, X->len2, X->len1, X->len2};
        for (int e = 0; e < 4; ++e)
            if (ks_d_prl_ln(Y->P0, Y->N, Y->e1, Y->e2, Y->len1, Y->len2, start[e], dir[e],
                            len[e]) < lambda)
                return 1;
    }
    return 0;
}

double ks_d_cap_cake(const ks_cap *cap, const ks_cake *cake)
{
    if (!cap || !cake)
        return 0.0;
    // The slab is treated as all points within half of its parallelogram, which also rounds its
    // rim outwards. The result can therefore fall short of the distance to the sharp-edged slab
    // but does not exceed it, apart from rounding.
    const double d = ks_d_prl_ln(cake->P0, cake->N, cake->e1, cake->e2, cake->len1, cake->len2,
                                 cap->P0, cap->D, cap->len) -
                     (cake->half + cap->rad);
    return d > 0.0 ? d : 0.0;
}

} // extern "C"
