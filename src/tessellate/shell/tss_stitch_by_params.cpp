/*
 * Makes the border edges of neighbouring face meshes agree along each trimming edge they share and
 * links them as twins, leaving the meshes separate. For each such pair, the edges on the trimming
 * edge are gathered into one run per mesh. Vertices of each side are then matched on the other by
 * moving a vertex or splitting an edge, and edges with equal curve parameters are linked. The
 * order matters, because the matching scans walk only the gathered runs and the linking compares
 * parameters that the alignment has written. Edits made before a failure stay in the meshes.
 */
#include "tessellate/shell/tss_stitch_by_params.h"

#include <cmath>

#include "mapping/edges/pedge_parameter.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_refine.h"
#include "tessellate/tss_eval_context.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// One mesh's half of a shared trimming edge. The block is the run of n edges from start along
// next, so n must grow whenever a split adds an edge to it.
struct Side {
    KS_TSS_MESH *mesh;
    ks_tss_obp *context;
    ks_tedge *te;
    ks_tss_edge *start; // first edge of the block
    int n;              // edges in the block
};

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Both ends must lie on te; an edge that merely touches the trimming edge with one end is not a
// border edge of it.
bool on_te(const ks_tss_edge *e, const ks_tedge *te)
{
    const ks_ob *o = reinterpret_cast<const ks_ob *>(te);
    return e->end[0].obj == o && e->end[1].obj == o;
}

// Moves every edge of the mesh on te to the tail of its edge ring, in ring
// order; the side's block then starts at the first one moved.
void make_block(Side *s)
{
    s->start = nullptr;
    s->n = 0;
    ks_tss_edge *e = s->mesh->edge;
    const int total = s->mesh->num_edge;
    // The count is fixed beforehand because moved edges reappear at the tail; without it the walk
    // would meet them again.
    for (int i = 0; e && i < total; ++i) {
        // Taken before the move, which changes e's own links.
        ks_tss_edge *next = e->next;
        if (on_te(e, s->te)) {
            ks_tss_edge_extract_from_mesh(e, s->mesh);
            ks_tss_mesh_add_edge(s->mesh, e);
            if (!s->start)
                s->start = e;
            ++s->n;
        }
        e = next;
    }
}

// Whether X is eligible on its side: away from both ends of the 3-D curve
// and the end of exactly two block edges, whose lengths go to L.
bool eligible(const Side &s, const ks_tss_vert *X, double L[2])
{
    ks_curve *c = ks_edge_of_te(s.te);
    if (!c)
        return false;
    double dom[2], P0[3], P1[3];
    if (ks_domain(reinterpret_cast<ks_ob *>(c), dom) != 0 ||
        ks_eval1_0(dom[0], reinterpret_cast<ks_ob *>(c), P0) < 0 ||
        ks_eval1_0(dom[1], reinterpret_cast<ks_ob *>(c), P1) < 0)
        return false;
    // The curve's ends are corners where other trimming edges meet, so moving them here would
    // disturb those borders too.
    if (dist3(X->xyz, P0) < KS_tol_dist || dist3(X->xyz, P1) < KS_tol_dist)
        return false;
    int found = 0;
    ks_tss_edge *e = s.start;
    for (int i = 0; e && i < s.n; ++i, e = e->next) {
        if (e->vert[0] == X || e->vert[1] == X) {
            // The guard keeps a third edge from writing past L; found still grows, so such a
            // vertex is refused.
            if (found < 2)
                L[found] = dist3(e->vert[0]->xyz, e->vert[1]->xyz);
            ++found;
        }
    }
    return found == 2;
}

// s and (u, v) on the side's parameter-space curve matching edge-curve
// parameter d; false when they cannot be had.
bool pedge_point(const Side &s, double d, double *sp, double uv[2])
{
    if (rma_pedge_t_at_edge_t(s.te, d, sp, nullptr) != 0 || !s.te->pedge)
        return false;
    double P[3] = {0.0, 0.0, 0.0};
    if (ks_eval1_0(*sp, reinterpret_cast<ks_ob *>(s.te->pedge), P) < 0)
        return false;
    uv[0] = P[0];
    uv[1] = P[1];
    return std::isfinite(uv[0]) && std::isfinite(uv[1]) && std::isfinite(*sp);
}

// Aligns the end vertex of edge E of side `own` with side `other`: 0
// nothing to do, 1 a vertex of the other side moved, 2 the other side's
// edge split, -1 failure.
int align(const Side &own, ks_tss_edge *E, Side *other, ks_tss_setup *setup)
{
    ks_tss_vert *V = E->vert[1];
    double L12[2];
    if (!eligible(own, V, L12))
        return 0;
    const double d = E->end[1].t;
    ks_tss_edge *eB = nullptr;
    ks_tss_edge *e = other->start;
    for (int i = 0; e && i < other->n; ++i, e = e->next) {
        // The parameters may run either way along the edge, so they are ordered first: ends 0.5
        // and 0.2 give the span 0.2 to 0.5.
        const double lo = std::fmin(e->end[0].t, e->end[1].t), hi = std::fmax(e->end[0].t, e->end[1].t);
        if (d >= lo - KS_tol_knot && d <= hi + KS_tol_knot) {
            eB = e;
            break;
        }
    }
    if (!eB)
        return -1;
    const double d0 = dist3(V->xyz, eB->vert[0]->xyz), d1 = dist3(V->xyz, eB->vert[1]->xyz);
    ks_tss_vert *W = d0 < d1 ? eB->vert[0] : eB->vert[1];
    const double delta = std::fmin(d0, d1);
    double L34[2];
    double sp = 0.0, uv[2];
    // Merging needs a gap under a tenth of all four neighbouring edge lengths, so that no edge
    // collapses or flips. With lengths 2, 3, 1.5 and 2.5, a gap of 0.1 merges, but 0.2 exceeds
    // 0.15 and leads to a split.
    if (eligible(*other, W, L34) && delta < 0.1 * L12[0] && delta < 0.1 * L12[1] && delta < 0.1 * L34[0] &&
        delta < 0.1 * L34[1]) {
        if (delta < KS_tol_dist)
            return 0;
        // Computed before the vertex is touched, so a failure here leaves W where it was.
        if (!pedge_point(*other, d, &sp, uv))
            return -1;
        ks_tss_vert_set_xyz(W, V->xyz);
        ks_tss_edge *b = other->start;
        for (int i = 0; b && i < other->n; ++i, b = b->next)
            for (int j = 0; j < 2; ++j)
                if (b->vert[j] == W) {
                    // Both block edges meeting at W get the new parameters, since the later
                    // pairing compares t and not positions.
                    b->end[j].t = d;
                    b->end[j].s = sp;
                    b->end[j].u = uv[0];
                    b->end[j].v = uv[1];
                }
        return 1;
    }
    if (!pedge_point(*other, d, &sp, uv))
        return -1;
    if (ks_tss_edge_split(other->context, setup, other->mesh, eB->poly, eB, other->te, uv[0], uv[1], sp, d) != 0)
        return -1;
    // The split leaves its new vertex at the end of eB. Giving it V's exact position closes the
    // gap between the meshes, whatever point the split computed.
    ks_tss_vert_set_xyz(eB->vert[1], V->xyz);
    return 2;
}

bool all_triangles(const KS_TSS_MESH *m)
{
    const ks_tss_poly *p = m->poly;
    for (int i = 0; p && i < m->num_poly; ++i, p = p->next)
        if (p->num_edge != 3)
            return false;
    return true;
}

// The tolerance is absolute and inclusive, in units of the curve parameter.
bool same_t(double a, double b)
{
    return std::fabs(a - b) <= KS_tol_knot;
}

// The pair stitch of side A and side B; *offered counts the side-A edges
// examined for pairing.  0 done, 1 failed.
int pair_stitch(Side A, Side B, ks_tss_setup *setup, int *offered)
{
    *offered = 0;
    // Recorded before any split, because a split can leave a polygon with more than three edges;
    // only meshes that began as all triangles are cut back to triangles at the end.
    const bool triA = all_triangles(A.mesh), triB = all_triangles(B.mesh);
    make_block(&A);
    make_block(&B);
    if (A.n == 0 || B.n == 0)
        return 1;
    ks_tss_edge *e = A.start;
    for (int i = 0; i < A.n; ++i, e = e->next) {
        const int r = align(A, e, &B, setup);
        if (r < 0)
            return 1;
        // The new edge has to be counted, or the scans over B would stop one edge short of the
        // block's end.
        if (r == 2)
            ++B.n;
    }
    e = B.start;
    // This pass splits only A, so B's count, including the splits from the first pass, stays
    // fixed.
    const int nb = B.n;
    for (int i = 0; i < nb; ++i, e = e->next) {
        const int r = align(B, e, &A, setup);
        if (r < 0)
            return 1;
        if (r == 2)
            ++A.n;
    }
    ks_tss_edge *a = A.start;
    for (int i = 0; i < A.n; ++i, a = a->next) {
        ++*offered;
        ks_tss_edge *b = B.start;
        for (int j = 0; j < B.n; ++j, b = b->next) {
            // An edge already linked is passed over, so no edge of B is given to two edges of A.
            if (b->twin)
                continue;
            // Either direction matches: an edge running from 0.2 to 0.5 pairs with one running
            // from 0.5 to 0.2.
            if ((same_t(a->end[0].t, b->end[0].t) && same_t(a->end[1].t, b->end[1].t)) ||
                (same_t(a->end[0].t, b->end[1].t) && same_t(a->end[1].t, b->end[0].t))) {
                ks_tss_edge_set_twin(a, b);
                break;
            }
        }
    }
    // Unequal counts mean some edge has no partner. Twins linked above remain, and the
    // triangulation below is skipped.
    if (A.n != B.n)
        return 1;
    if (triA && ks_tss_mesh_ref_to_tri(A.context, setup, A.mesh) < 0)
        return 1;
    if (triB && ks_tss_mesh_ref_to_tri(B.context, setup, B.mesh) < 0)
        return 1;
    return 0;
}

// Climbs from the trimming edge through its boundary to the face; null when there is no trimming
// edge or it has no owner.
ks_face *face_of(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

} // namespace

int ks_tss_stitch_sh_meshes(ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh_array, int *paired)
{
    int dummy = 0;
    if (!paired)
        paired = &dummy;
    *paired = 0;
    if (!shell || !mesh_array || !shell->face0)
        return 0;
    int failures = 0;
    ks_face *F = shell->face0;
    // Advances with F even when a face has no mesh, so mesh_array must hold one entry per face in
    // ring order, null where there is none.
    int fi = 0;
    do {
        KS_TSS_MESH *MF = mesh_array[fi];
        ks_tss_obp cf;
        ks_tss_obp_init(reinterpret_cast<ks_ob *>(F), &cf);
        ks_boundary *b = F->ob;
        while (MF && b) {
            ks_tedge *T = b->te0;
            while (T) {
                ks_tedge *Tt = T->twin;
                ks_face *G = face_of(Tt);
                // A twin within the same face, as on the seam of a closed cylinder, is left alone.
                if (T->edge && Tt && G && G != F) {
                    // G's position in the face ring selects its mesh.
                    int gi = 0;
                    ks_face *g = shell->face0;
                    while (g && g != G) {
                        g = g->next;
                        ++gi;
                        // Back at the first face without meeting G: it is not in this shell, so
                        // the pair is skipped.
                        if (g == shell->face0) {
                            g = nullptr;
                        }
                    }
                    KS_TSS_MESH *MG = g ? mesh_array[gi] : nullptr;
                    if (MG) {
                        ks_tss_obp cg;
                        ks_tss_obp_init(reinterpret_cast<ks_ob *>(G), &cg);
                        int offered = 0;
                        // The sides go by value, so their blocks are gathered afresh for each
                        // pair. When twins refer to each other, the pair comes up once from each
                        // face, and paired adds both: 4 edges a side give 8.
                        if (pair_stitch(Side{MF, &cf, T, nullptr, 0}, Side{MG, &cg, Tt, nullptr, 0}, setup,
                                        &offered) != 0)
                            ++failures;
                        *paired += offered;
                    }
                }
                T = T->next;
                if (T == b->te0)
                    break;
            }
            b = b->next;
            if (b == F->ob)
                break;
        }
        F = F->next;
        ++fi;
    } while (F && F != shell->face0);
    return failures;
}
