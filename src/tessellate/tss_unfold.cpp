#include "tessellate/tss_unfold_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "tessellate/tss_poly_facing_internal.h"

namespace tss_unfold {

namespace {

constexpr int kPasses = 4;

bool same_uv(const ks_tss_end &a, const ks_tss_end &b)
{
    return std::fabs(a.u - b.u) <= KS_tol_knot && std::fabs(a.v - b.v) <= KS_tol_knot;
}

// The cosine between the normal of the triangle of ends a, b, c (vertex
// positions pa, pb, pc) and its face's at the centre of their parameters;
// -2 when it has no normal, 2 when the face's cannot be had.
double triangle_cosine(const tss_facing::Side &side, const ks_tss_end &a, const ks_tss_end &b, const ks_tss_end &c,
                       const double *pa, const double *pb, const double *pc)
{
    const double *v[3] = {pa, pb, pc};
    double N[3], L, M;
    tss_facing::newell(v, 3, N, &L, &M);
    if (tss_facing::negligible(N, L, M))
        return -2.0;
    double u = a.u + tss_facing::near_period(b.u, a.u, side.period[0]) + tss_facing::near_period(c.u, a.u, side.period[0]);
    double w = a.v + tss_facing::near_period(b.v, a.v, side.period[1]) + tss_facing::near_period(c.v, a.v, side.period[1]);
    u /= 3.0;
    w /= 3.0;
    tss_facing::into_domain(side, &u, &w);
    return tss_facing::cosine_at(side, u, w, N);
}

// Whether the chord between the ends a and b (positions pa, pb) keeps
// within ftol of the surface at its middle.
bool chord_keeps(const tss_facing::Side &side, const ks_tss_end &a, const ks_tss_end &b, const double *pa,
                 const double *pb, double ftol)
{
    if (!(ftol > 0.0))
        return true;
    double u = 0.5 * (a.u + tss_facing::near_period(b.u, a.u, side.period[0]));
    double w = 0.5 * (a.v + tss_facing::near_period(b.v, a.v, side.period[1]));
    tss_facing::into_domain(side, &u, &w);
    double S[3];
    if (tss_eval::point(u, w, side.srf, S) < 0)
        return false;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = 0.5 * (pa[k] + pb[k]) - S[k];
        d2 += d * d;
    }
    return d2 <= ftol * ftol;
}

// How well the swap of e's diagonal turns its two triangles: the smaller
// cosine of the new ones against their face, or -3 when the swap may not
// be made.  e runs C to A in its triangle A B C; its twin A to C in A C D.
double swap_score(ks_tss_edge *e, double ftol)
{
    ks_tss_edge *t = e->twin;
    if (!t || !t->poly || !e->poly || t->poly == e->poly || t->poly->num_edge != 3 || e->on_bnd || t->on_bnd ||
        t->twin != e || !same_uv(e->end[0], t->end[1]) || !same_uv(e->end[1], t->end[0]))
        return -3.0;
    tss_facing::Side side, other;
    if (!tss_facing::side_of(e->poly, &side) || !tss_facing::side_of(t->poly, &other) || side.srf != other.srf ||
        side.sign != other.sign)
        return -3.0;
    ks_tss_edge *eA = e->pnext, *eB = eA->pnext, *tC = t->pnext, *tD = tC->pnext;
    if (!eA->vert[1] || !tD->vert[0] || eA->vert[1] == tD->vert[0])
        return -3.0;
    const ks_tss_end &A = eA->end[0], &B = eA->end[1], &D = tD->end[0];
    const ks_tss_end &C2 = tC->end[0], &D2 = tC->end[1], &B2 = eB->end[0];
    const double *pA = eA->vert[0]->xyz, *pB = eA->vert[1]->xyz, *pD = tD->vert[0]->xyz, *pC = tC->vert[0]->xyz;
    const double c1 = triangle_cosine(side, A, B, D, pA, pB, pD);
    const double c2 = triangle_cosine(side, C2, D2, B2, pC, pD, pB);
    if (!(c1 > 0.0 && c1 <= 1.0) || !(c2 > 0.0 && c2 <= 1.0) || !chord_keeps(side, B, D, pB, pD, ftol))
        return -3.0;
    return c1 < c2 ? c1 : c2;
}

} // namespace

int swap_folded(KS_TSS_MESH *mesh, double ftol)
{
    if (!mesh || !mesh->poly)
        return 0;
    int swaps = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        int made = 0;
        ks_tss_poly *p = mesh->poly;
        for (int i = 0; i < mesh->num_poly && p; ++i, p = p->next) {
            if (p->num_edge != 3 || !p->edge || !tss_facing::improper(p))
                continue;
            ks_tss_edge *best = nullptr, *e = p->edge;
            double score = 0.0;
            for (int k = 0; k < 3; ++k, e = e->pnext) {
                const double s = swap_score(e, ftol);
                if (s > score) {
                    score = s;
                    best = e;
                }
            }
            if (best) {
                tss_link::swap_diagonal(best);
                ++made;
            }
        }
        swaps += made;
        if (made == 0)
            break;
    }
    return swaps;
}

} // namespace tss_unfold
