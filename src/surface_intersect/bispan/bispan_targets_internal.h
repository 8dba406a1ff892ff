// The bispan pairs that hold one point of two surfaces: every bispan of A
// containing the point's uv on A combined with every bispan of B containing
// its uv on B.  A point on a collapsed side (a pole) of a surface belongs to
// every bispan along that side, each taking the midpoint of its side as its
// uv there.  C++ only, not exported.
#ifndef KS_SURFACE_INTERSECT_BISPAN_TARGETS_INTERNAL_H
#define KS_SURFACE_INTERSECT_BISPAN_TARGETS_INTERNAL_H

#include "object/surface/surface_record.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"

namespace ks {

// One bispan pair holding the point: the nodes, the uv of the point in each
// bispan and, on a pole, the collapsed side it was reached by (else -1).
struct BispanTarget {
    ks_snode *nodeA;
    double uvA[2];
    int poleA;
    ks_snode *nodeB;
    double uvB[2];
    int poleB;
};

// All bispans of srf holding (node, uv): the bispan itself and its
// neighbours sharing the point.
struct EquivNodes {
    ks_snode *nodes[4];
    double us[4], vs[4];
    int n;
    void find(const ks_surface *srf, ks_snode *node, const double *uv)
    {
        nodes[0] = node;
        us[0] = uv[0];
        vs[0] = uv[1];
        n = ks_equiv_uv_nodes(srf, nodes, us, vs);
        if (n < 1)
            n = 1;
    }
};

// Calls f(target) for every bispan pair holding the point until f answers
// false; answers false then, else true.  poleA (poleB) is null when the
// point is not on a pole of A (of B), else its four side flags.  Where only
// one surface is on a pole, other_first makes the bispans of the other
// surface the outer loop (for each of them, each flagged side, each bispan
// along it); otherwise the flagged side comes first.  Both on poles: for each
// flagged side s of A and t of B, every bispan along s with every bispan
// along t.
template <typename F>
bool for_each_bispan_target(const ks_surface *A, ks_snode *nodeA, const double *uvA,
                            const int *poleA, const ks_surface *B, ks_snode *nodeB,
                            const double *uvB, const int *poleB, bool other_first, F f)
{
    BispanTarget t{};
    if (!poleA && !poleB) {
        EquivNodes ea, eb;
        ea.find(A, nodeA, uvA);
        eb.find(B, nodeB, uvB);
        t.poleA = t.poleB = -1;
        for (int i = 0; i < ea.n; ++i)
            for (int j = 0; j < eb.n; ++j) {
                t.nodeA = ea.nodes[i];
                t.uvA[0] = ea.us[i];
                t.uvA[1] = ea.vs[i];
                t.nodeB = eb.nodes[j];
                t.uvB[0] = eb.us[j];
                t.uvB[1] = eb.vs[j];
                if (!f(t))
                    return false;
            }
        return true;
    }
    if (poleA && poleB) {
        for (int s = 0; s < 4; ++s) {
            if (!poleA[s])
                continue;
            for (int r = 0; r < 4; ++r) {
                if (!poleB[r])
                    continue;
                for (ks_snode *na = ks_srf_side_first_node(A, s); na;
                     na = ks_srf_side_next_node(A, na, s))
                    for (ks_snode *nb = ks_srf_side_first_node(B, r); nb;
                         nb = ks_srf_side_next_node(B, nb, r)) {
                        t.nodeA = na;
                        ks_get_e_uvmid(na, s, &t.uvA[0], &t.uvA[1]);
                        t.poleA = s;
                        t.nodeB = nb;
                        ks_get_e_uvmid(nb, r, &t.uvB[0], &t.uvB[1]);
                        t.poleB = r;
                        if (!f(t))
                            return false;
                    }
            }
        }
        return true;
    }
    // One surface on a pole: S is the singular one, O the other.
    const bool a_sing = poleA != nullptr;
    const ks_surface *S = a_sing ? A : B;
    const ks_surface *O = a_sing ? B : A;
    const int *flags = a_sing ? poleA : poleB;
    EquivNodes eo;
    eo.find(O, a_sing ? nodeB : nodeA, a_sing ? uvB : uvA);
    auto emit = [&](ks_snode *ns, int s, int j) {
        double uvs[2] = {0.0, 0.0};
        ks_get_e_uvmid(ns, s, &uvs[0], &uvs[1]);
        const double uvo[2] = {eo.us[j], eo.vs[j]};
        if (a_sing) {
            t.nodeA = ns;
            t.uvA[0] = uvs[0];
            t.uvA[1] = uvs[1];
            t.poleA = s;
            t.nodeB = eo.nodes[j];
            t.uvB[0] = uvo[0];
            t.uvB[1] = uvo[1];
            t.poleB = -1;
        } else {
            t.nodeB = ns;
            t.uvB[0] = uvs[0];
            t.uvB[1] = uvs[1];
            t.poleB = s;
            t.nodeA = eo.nodes[j];
            t.uvA[0] = uvo[0];
            t.uvA[1] = uvo[1];
            t.poleA = -1;
        }
        return f(t);
    };
    if (other_first) {
        for (int j = 0; j < eo.n; ++j)
            for (int s = 0; s < 4; ++s) {
                if (!flags[s])
                    continue;
                for (ks_snode *ns = ks_srf_side_first_node(S, s); ns;
                     ns = ks_srf_side_next_node(S, ns, s))
                    if (!emit(ns, s, j))
                        return false;
            }
    } else {
        for (int s = 0; s < 4; ++s) {
            if (!flags[s])
                continue;
            for (int j = 0; j < eo.n; ++j)
                for (ks_snode *ns = ks_srf_side_first_node(S, s); ns;
                     ns = ks_srf_side_next_node(S, ns, s))
                    if (!emit(ns, s, j))
                        return false;
        }
    }
    return true;
}

} // namespace ks

#endif
