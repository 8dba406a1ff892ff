// Crossing-record helpers of the face/face intersection.
#include "boolean/records/crossing_record_helpers.h"

#include <cmath>
#include <utility>

#include "object/parametric/curve_domain_internal.h"
#include "topology/records/new_edge_records.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"

namespace {

bool same_sign(int side, int code) { return (side < 0 && code < 0) || (side > 0 && code > 0); }

// The 3-D curve of a pair of new edges: face A's edge owns it, else B's.
ks_curve *pair_curve(const KS_TEDL *a, const KS_TEDL *b)
{
    if (a->te && a->te->edge)
        return a->te->edge;
    return b->te ? b->te->edge : nullptr;
}

// The crossing at the start (end 0) or the end (end 1) of the pair's curve:
// same vertex id as the record's end, a start (end) code and a direction
// along the curve's one-sided tangent there.
ks_ffxd *end_crossing(const KS_TEDL *a, const KS_TEDL *b, int end, ks_ffxd *ring)
{
    if (!ring)
        return nullptr;
    ks_curve *crv = pair_curve(a, b);
    if (!crv)
        return nullptr;
    double range[2];
    if (ks_domain(crv, range) != 0)
        return nullptr;
    double T[3] = {0.0, 0.0, 0.0};
    const double t = end == 0 ? range[0] : range[1];
    if (ks_eval1_0tk(t, crv, end == 0 ? 1 : -1, nullptr, T, nullptr) < 0)
        return nullptr;
    return ks_ffxd_find_dV(end == 0 ? a->V_id0 : a->V_id1, end == 0 ? -1 : 1, T, ring, KS_tol_ortho);
}

// The uv points at the two ends of te's p-curve; false when they cannot be
// had.
bool pcurve_ends(const ks_tedge *te, double E[2][3])
{
    double dom[2];
    if (!te || !te->pedge || ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0)
        return false;
    for (int e = 0; e < 2; ++e) {
        E[e][0] = E[e][1] = E[e][2] = 0.0;
        if (ks_eval_crv_0(dom[e], reinterpret_cast<ks_ob *>(te->pedge), E[e]) < 0 || !std::isfinite(E[e][0]) ||
            !std::isfinite(E[e][1]))
            return false;
    }
    return true;
}

// Where the face's surface is closed in a direction, an existing edge on
// its seam has a twin on the same face, the seam's other side, and a
// crossing record holds one of the two.  The new edge's end references the
// one on the side where the end of its own p-curve lies (end 0 its start,
// 1 its end): a new edge that goes round the face from the seam back to it
// (a rim lying on the face) starts on one side and ends on the other, and
// an end joined to the edge across the period would be spliced into the
// loop on the wrong side of the seam.
void seam_side(KS_TEDL *d, int end, const ks_face *face)
{
    ks_tedge *&ote = end == 0 ? d->ote0 : d->ote1;
    if (!ote || !face || !face->srf || !ote->twin || ote->twin == ote || ks_face_of_te(ote->twin) != face)
        return;
    const ks_surface *srf = face->srf;
    const bool closed[2] = {srf->formu > 0 || ks_q_srf_clsd_u(srf) == 1, srf->formv > 0 || ks_q_srf_clsd_v(srf) == 1};
    double dom[4], N[2][3], O[2][3], W[2][3];
    if ((!closed[0] && !closed[1]) || ks_domain(reinterpret_cast<ks_ob *>(const_cast<ks_surface *>(srf)), dom) != 0 ||
        !pcurve_ends(d->te, N) || !pcurve_ends(ote, O) || !pcurve_ends(ote->twin, W))
        return;
    const double *Q = N[end];
    for (int k = 0; k < 2; ++k) {
        const double period = dom[k + 2] - dom[k];
        if (!closed[k] || !(period > 0.0))
            continue;
        // A seam in this direction: both edges keep one value of it, a
        // period apart.
        const double tol = 1e-6 * period;
        if (std::fabs(O[0][k] - O[1][k]) > tol || std::fabs(W[0][k] - W[1][k]) > tol ||
            std::fabs(std::fabs(O[0][k] - W[0][k]) - period) > tol)
            continue;
        if (std::fabs(O[0][k] - Q[k]) > 0.5 * period && std::fabs(W[0][k] - Q[k]) <= 0.5 * period)
            ote = ote->twin;
        return;
    }
}

// Calls f on the record pairs of the two rings taken in step, until either
// ring comes back to its head.
template <typename F> void for_each_pair(KS_TEDL *ringA, KS_TEDL *ringB, F f)
{
    if (!ringA || !ringB)
        return;
    KS_TEDL *a = ringA, *b = ringB;
    do {
        KS_TEDL *an = a->next, *bn = b->next;
        f(a, b);
        a = an;
        b = bn;
    } while (a && b && a != ringA && b != ringB);
}

} // namespace

extern "C" {

void ks_xff_rev_ffxd(ks_ffxd *x, int flip)
{
    if (!x)
        return;
    std::swap(x->V_id0, x->V_id1);
    std::swap(x->uvA, x->uvB);
    std::swap(x->duvA, x->duvB);
    std::swap(x->flagA, x->flagB);
    std::swap(x->teA, x->teB);
    std::swap(x->tA, x->tB);
    std::swap(x->codeA, x->codeB);
    x->dir0 = -x->dir0;
    if (flip) {
        for (double &c : x->D)
            c = -c;
        for (int i = 0; i < 2; ++i) {
            x->duvA[i] = -x->duvA[i];
            x->duvB[i] = -x->duvB[i];
        }
    }
}

ks_ffxd *ks_ffxd_find_dV(int V_id, int side, double dir[3], ks_ffxd *ring, double tol)
{
    if (!ring || !dir || side == 0)
        return nullptr;
    ks_ffxd *x = ring;
    do {
        if (x->V_id0 == V_id && same_sign(side, x->dir0)) {
            const double dot = x->D[0] * dir[0] + x->D[1] * dir[1] + x->D[2] * dir[2];
            if (dot > 1.0 - tol)
                return x;
        }
        x = x->next;
    } while (x && x != ring);
    return nullptr;
}

void ks_xff_tedls_ote(ks_fAfBxd *pair, KS_TEDL **nteA, KS_TEDL **nteB)
{
    if (!pair || !pair->ffxd || !nteA || !nteB)
        return;
    for_each_pair(*nteA, *nteB, [pair](KS_TEDL *a, KS_TEDL *b) {
        if (ks_ffxd *x = end_crossing(a, b, 0, pair->ffxd)) {
            a->ote0 = x->teA;
            a->t0 = x->tA;
            b->ote0 = x->teB;
            b->t0 = x->tB;
            a->eonf0 = x->codeA;
            b->eonf0 = x->codeB;
        }
        if (ks_ffxd *x = end_crossing(a, b, 1, pair->ffxd)) {
            a->ote1 = x->teA;
            a->t1 = x->tA;
            b->ote1 = x->teB;
            b->t1 = x->tB;
            a->eonf1 = x->codeA;
            b->eonf1 = x->codeB;
        }
        for (int end = 0; end < 2; ++end) {
            seam_side(a, end, pair->fA);
            seam_side(b, end, pair->fB);
        }
    });
}

void ks_xff_tedls_pe(ks_fAfBxd *pair, KS_TEDL **nteA, KS_TEDL **nteB)
{
    if (!pair || !nteA || !nteB)
        return;
    const bool flipA = pair->fA && pair->fA->flipnorm;
    const bool flipB = pair->fB && pair->fB->flipnorm;
    for_each_pair(*nteA, *nteB, [&](KS_TEDL *a, KS_TEDL *b) {
        ks_ffxd *x = end_crossing(a, b, 0, pair->ffxd);
        if (!x)
            x = end_crossing(a, b, 1, pair->ffxd);
        const bool turnA = x ? x->flagA != 0 : flipA;
        const bool turnB = x ? x->flagB != 0 : !flipB;
        if (turnA)
            ks_tedl_rev_pe(a);
        if (turnB)
            ks_tedl_rev_pe(b);
    });
}

} // extern "C"
