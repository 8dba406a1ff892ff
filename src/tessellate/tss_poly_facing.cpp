/*
 * Judges a polygon by two vectors: its Newell vector from the vertex positions, and the normal of
 * its surface at the centre of its parameters. The polygon's first edge record leads to the
 * surface, the sign and the periods held in a Side, which the later steps read. Parameters are
 * averaged on one side of a seam and brought back into the domain before the surface is evaluated.
 * What cannot be judged travels as cosine 2 and facing 2, which improper lets pass.
 */
#include "tessellate/tss_poly_facing_internal.h"

#include <cfloat>
#include <cmath>

#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "tessellate/tss_eval_direct_internal.h"

namespace tss_facing {

namespace {

// Adds the cross product of A - O and B - O to N, |B - A| to *L, and
// raises *M to A's largest coordinate.
inline void add_step(const double *O, const double *A, const double *B, double N[3], double *L, double *M)
{
    const double a[3] = {A[0] - O[0], A[1] - O[1], A[2] - O[2]};
    const double b[3] = {B[0] - O[0], B[1] - O[1], B[2] - O[2]};
    N[0] += a[1] * b[2] - a[2] * b[1];
    N[1] += a[2] * b[0] - a[0] * b[2];
    N[2] += a[0] * b[1] - a[1] * b[0];
    const double d[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    *L += std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    *M = std::fmax(*M, std::fmax(std::fabs(A[0]), std::fmax(std::fabs(A[1]), std::fabs(A[2]))));
}

} // namespace

// The first and last steps add nothing to N, since one of their points is v[0], but their lengths
// count. A unit square gives N of length 2 (1 from each middle step), perimeter 4.
void newell(const double *const *v, int n, double N[3], double *perimeter, double *scale)
{
    N[0] = N[1] = N[2] = 0.0;
    *perimeter = *scale = 0.0;
    for (int i = 0; i < n; ++i)
        add_step(v[0], v[i], v[(i + 1) % n], N, perimeter, scale);
}

void newell(const ks_tss_poly *p, double N[3], double *perimeter, double *scale)
{
    N[0] = N[1] = N[2] = 0.0;
    *perimeter = *scale = 0.0;
    const ks_tss_edge *e = p->edge;
    const double *O = e->vert[0]->xyz;
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext)
        add_step(O, e->vert[0]->xyz, e->vert[1]->xyz, N, perimeter, scale);
}

bool negligible(const double N[3], double perimeter, double scale)
{
    const double a = 0.5 * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // For a unit square at the origin the bounds are 1.6e-11 and about 1.4e-14, against an area of
    // 1.
    const double bound = std::fmax(kZeroArea * perimeter * perimeter, kRounding * DBL_EPSILON * scale * perimeter);
    // Not (a > bound): a NaN area is no area.
    return !(a > bound);
}

namespace {

// The surface's periods (its closed directions' domain lengths).
void periods(Side *side)
{
    // On either early return the periods stay 0, so both directions are treated as open.
    ks_surface *srf = tss_eval::direct(side->srf);
    if (!srf)
        return;
    double d[4];
    if (tss_eval::surface_domain(srf, d) != 0)
        return;
    side->lo[0] = d[0];
    side->lo[1] = d[1];
    if (srf->formu != 0)
        side->period[0] = d[2] - d[0];
    if (srf->formv != 0)
        side->period[1] = d[3] - d[1];
}

} // namespace

// Whenever this returns false, srf is still null, so a later cosine_at answers 2.
bool side_of(const ks_tss_poly *p, Side *side)
{
    *side = Side{};
    ks_ob *obj = p->edge ? p->edge->end[0].obj : nullptr;
    const ks_face *face = nullptr;
    switch (tss_eval::id_of(obj)) {
    case KS_TEDGE_ID: {
        const ks_tedge *te = reinterpret_cast<const ks_tedge *>(obj);
        face = te->owner ? te->owner->owner : nullptr;
        if (!face)
            return false;
        break;
    }
    case KS_FACE_ID:
        face = reinterpret_cast<const ks_face *>(obj);
        break;
    case KS_SURFACE_ID:
        side->srf = obj;
        periods(side);
        return true;
    default:
        return false;
    }
    if (!face->srf)
        return false;
    side->srf = reinterpret_cast<ks_ob *>(face->srf);
    side->sign = face->flipnorm ? -1.0 : 1.0;
    periods(side);
    return true;
}

double near_period(double x, double ref, double period)
{
    // Written as a negated test so that a NaN period also leaves x alone.
    if (!(period > 0.0))
        return x;
    // With x 0.1, ref 6.2 and period 6.28, k is -1 and x becomes 6.38.
    const double k = std::nearbyint((x - ref) / period);
    return std::isfinite(k) ? x - k * period : x;
}

void centre_uv(const ks_tss_poly *p, const Side &side, double *u, double *v)
{
    const ks_tss_edge *e = p->edge;
    const double u0 = e->end[0].u, v0 = e->end[0].v;
    double a = 0.0, b = 0.0;
    // With period 6.28 from 0, starts at 6.2, 0.1 and 0.1 are averaged as 6.2, 6.38 and 6.38,
    // giving 6.32, which into_domain takes to 0.04; a plain mean would be 2.13, far from all
    // three.
    for (int i = 0; i < p->num_edge; ++i, e = e->pnext) {
        a += near_period(e->end[0].u, u0, side.period[0]);
        b += near_period(e->end[0].v, v0, side.period[1]);
    }
    *u = a / p->num_edge;
    *v = b / p->num_edge;
    into_domain(side, u, v);
}

void into_domain(const Side &side, double *u, double *v)
{
    for (int k = 0; k < 2; ++k) {
        const double T = side.period[k], lo = side.lo[k];
        double &x = k == 0 ? *u : *v;
        // Values already inside, both ends included, are left untouched; the others are moved to
        // within half a period of the domain's middle.
        if (T > 0.0 && (x < lo || x > lo + T))
            x = near_period(x, lo + 0.5 * T, T);
    }
}

bool improper(const ks_tss_poly *p)
{
    double N[3], L, M;
    newell(p, N, &L, &M);
    if (negligible(N, L, M))
        return true;
    Side side;
    // Facing is asked only after the area test, so N has a usable direction here.
    return side_of(p, &side) && facing(p, side, N) == 0;
}

int facing(const ks_tss_poly *p, const Side &side, const double N[3])
{
    if (!side.srf)
        return 2;
    double u, v;
    centre_uv(p, side, &u, &v);
    return facing_at(side, u, v, N);
}

int facing_at(const Side &side, double u, double v, const double N[3])
{
    const double c = cosine_at(side, u, v, N);
    // The exact comparison with 2.0 is sound because real cosines are clamped to 1 at most. A
    // right angle, cosine 0, counts as turned against the face.
    return c == 2.0 ? 2 : c > 0.0 ? 1 : 0;
}

double cosine_at(const Side &side, double u, double v, const double N[3])
{
    if (!side.srf)
        return 2.0;
    double S[3], Su[3], Sv[3];
    if (!std::isfinite(u) || !std::isfinite(v) || tss_eval::partials(u, v, side.srf, S, Su, Sv) < 0)
        return 2.0;
    const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    // At a singular point one partial vanishes: what is left of it is
    // rounding, and so is the direction of the cross product.
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double su = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
    const double sv = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
    const double big = su > sv ? su : sv;
    const double NN = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
    // The bound is relative, so the parameters' scale drops out: with Su of length 1 and Sv of
    // length 1e-11, nn is at most 1e-22 and no normal is taken. The negated comparisons also
    // reject NaN.
    if (!(nn > 1e-20 * big * big) || !std::isfinite(nn) || !(NN > 0.0) || !std::isfinite(NN))
        return 2.0;
    const double d = side.sign * (N[0] * n[0] + N[1] * n[1] + N[2] * n[2]);
    const double c = d / std::sqrt(nn * NN);
    // Rounding can push the quotient slightly past 1; clamping keeps it a valid cosine.
    return c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
}

} // namespace tss_facing
