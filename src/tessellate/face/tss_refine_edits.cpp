// Diagonal swaps, edge contraction and edge splitting on a face mesh.
#include "object/parametric/curve_domain_internal.h"
#include "tessellate/face/tss_refine.h"

#include <cmath>

#include "numerics/distance.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "mapping/edges/pedge_parameter.h"
#include "tessellate/face/tss_subd_crit.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_line_distance_internal.h"
#include "tessellate/tss_mesh_links_internal.h"
#include "object/topology/topology_records.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Stays squared to save the root, so results are compared with KS_tol_dist2 and not with
// KS_tol_dist.
double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The largest squared cosine of the angles of the triangle PQR; 1 when a
// side is (nearly) of zero length.
double worst_angle(const double *P, const double *Q, const double *R)
{
    const double *pts[3] = {P, Q, R};
    double w = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double *X = pts[k], *Y = pts[(k + 1) % 3], *Z = pts[(k + 2) % 3];
        const double a[3] = {Y[0] - X[0], Y[1] - X[1], Y[2] - X[2]};
        const double b[3] = {Z[0] - X[0], Z[1] - X[1], Z[2] - X[2]};
        const double la = dot3(a, a), lb = dot3(b, b);
        // la and lb are squared lengths. Answering 1, the squared cosine of a zero angle, ranks a
        // collapsed triangle as the worst possible and keeps the division below from a zero
        // divisor.
        if (la < 10.0 * KS_tol_mach || lb < 10.0 * KS_tol_mach)
            return 1.0;
        const double c = dot3(a, b);
        // Squaring makes angles near 180 degrees count as badly as those near 0: 30 and 150
        // degrees both give 0.75, while an equilateral triangle gives 0.25 at each corner, the
        // best a triangle can reach.
        const double c2 = c * c / (la * lb);
        if (c2 > w)
            w = c2;
    }
    return w;
}

// Takes the corners in order round the quadrilateral. Each line is the cross product of the two
// sides leaving one corner, positive for a left turn, so a clockwise quadrilateral fails as well
// as a dented or flat one. The unit square from (0,0) counterclockwise gives 1 four times.
bool strictly_convex(const ks_tss_end &A, const ks_tss_end &B, const ks_tss_end &C, const ks_tss_end &D)
{
    const double eps = 10.0 * KS_tol_mach;
    return (D.v - A.v) * (B.u - A.u) - (D.u - A.u) * (B.v - A.v) >= eps &&
           (C.u - B.u) * (A.v - B.v) - (C.v - B.v) * (A.u - B.u) >= eps &&
           (D.u - C.u) * (B.v - C.v) - (D.v - C.v) * (B.u - C.u) >= eps &&
           (C.v - D.v) * (A.u - D.u) - (C.u - D.u) * (A.v - D.v) >= eps;
}

// True when the subdivision criterion, asked over the polygon's own parameter box, wants no
// further cut. The cut position it hands back in uc and vc is not used.
bool poly_keeps(ks_tss_obp *context, ks_tss_setup *setup, ks_tss_poly *poly)
{
    double u0, u1, v0, v1, uc, vc;
    ks_tss_poly_get_uv_maxmin(poly, &u0, &u1, &v0, &v1);
    return ks_tss_poly_check_subd_crit(context, poly, setup, u0, u1, v0, v1, &uc, &vc) == 0;
}

bool is_tedge(const ks_ob *ob) { return ob && ks_id_object(ob) == KS_TEDGE_ID; }

// Where the end record lies along its trimming edge's parameter-space
// curve, folded so that both curve ends give 0 and the middle 0.5.
double fold(const ks_tss_end &end)
{
    // The cast holds only for an end whose obj is a trimming edge, so callers test is_tedge first.
    const ks_tedge *te = reinterpret_cast<const ks_tedge *>(end.obj);
    double dom[2];
    if (!te->pedge || ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), dom) != 0 || !(dom[1] != dom[0]))
        return 0.0;
    // On a domain of 2 to 6, s = 5 gives f = 0.75 and so the answer 0.25.
    const double f = (end.s - dom[0]) / (dom[1] - dom[0]);
    return f < 1.0 - f ? f : 1.0 - f;
}

// P0, P1 and the middle M of an edge as the edge criterion takes them
// without normals: the 3-D curve of its trimming edge, or the surface.
bool edge_points(ks_tss_obp *context, ks_tss_edge *e, double *P0, double *P1, double *M)
{
    ks_ob *te = nullptr;
    double s0, t0, s1, t1, uv0[2], uv1[2];
    ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1);
    const ks_tedge *tt = reinterpret_cast<const ks_tedge *>(te);
    if (tt && tt->edge) {
        // With a 3-D curve the points come from its t parameters and the surface is not evaluated
        // at all.
        ks_ob *c = reinterpret_cast<ks_ob *>(tt->edge);
        return tss_eval::curve_point_kept(t0, c, P0) >= 0 && tss_eval::curve_point_kept(t1, c, P1) >= 0 &&
               tss_eval::curve_point_kept(0.5 * (t0 + t1), c, M) >= 0;
    }
    double um = 0.5 * (uv0[0] + uv1[0]), vm = 0.5 * (uv0[1] + uv1[1]);
    // The middle is taken on the p-curve, since the midpoint of the straight uv segment may lie
    // off a curved trimming line.
    if (tt && tt->pedge) {
        double uv[3];
        if (tss_eval::curve_point_kept(0.5 * (s0 + s1), reinterpret_cast<ks_ob *>(tt->pedge), uv) < 0)
            return false;
        um = uv[0];
        vm = uv[1];
    }
    return ks_tss_eval2_0(um, vm, context, M) >= 0 && ks_tss_eval2_0(uv0[0], uv0[1], context, P0) >= 0 &&
           ks_tss_eval2_0(uv1[0], uv1[1], context, P1) >= 0;
}

bool needs_split(ks_tss_obp *context, ks_tss_setup *setup, ks_tss_edge *e)
{
    if (!setup->use_ftol && !setup->use_chord_height_ratio)
        return false;
    double P0[3], P1[3], M[3];
    // An edge whose points cannot be evaluated counts as good enough: it is left whole and no
    // error is reported.
    if (!edge_points(context, e, P0, P1, M))
        return false;
    const double E = dist2(P0, P1);
    double F[3], t;
    int status = 0;
    if (setup->use_ftol) {
        bool pass;
        // Ends that coincide define no line to measure from, so M is held against the ends
        // themselves. An edge that runs out and back to its start thus still gets split when its
        // middle is ftol or more away.
        if (E < KS_tol_dist2) {
            pass = std::sqrt(dist2(M, P0)) < setup->ftol || std::sqrt(dist2(M, P1)) < setup->ftol;
        } else {
            const double h = tss_geom::pt_to_ln3(P0, P1, M, F, &t, &status);
            // A nonzero status means no usable distance, and the edge then passes.
            pass = status != 0 || h < setup->ftol;
        }
        if (!pass)
            return true;
    }
    if (setup->use_chord_height_ratio && E >= KS_tol_dist2) {
        const double h = tss_geom::pt_to_ln3(P0, P1, M, F, &t, &status);
        // The permitted height grows with the chord: a ratio of 0.1 on a chord of length 2 allows
        // 0.2, plus KS_tol_dist so that very short chords are not split over rounding noise.
        if (!(status != 0 || h < setup->chord_height_ratio * std::sqrt(E) + KS_tol_dist))
            return true;
    }
    return false;
}

int subd_edge(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly, ks_tss_edge *e,
              int depth)
{
    // Ten levels of halving bound the work at 1024 pieces for one original edge, even if the
    // criteria are never met.
    if (depth >= 10 || !needs_split(context, setup, e))
        return 0;
    ks_ob *te = nullptr;
    double s0, t0, s1, t1, uv0[2], uv1[2];
    ks_tss_edge_get_te_data(e, &te, &s0, &t0, &s1, &t1, uv0, uv1);
    ks_tedge *tt = reinterpret_cast<ks_tedge *>(te);
    double u = 0.5 * (uv0[0] + uv1[0]), v = 0.5 * (uv0[1] + uv1[1]), s = 0.0, t = 0.0;
    if (tt && tt->pedge) {
        double uv[3];
        s = 0.5 * (s0 + s1);
        if (tss_eval::curve_point_kept(s, reinterpret_cast<ks_ob *>(tt->pedge), uv) >= 0) {
            u = uv[0];
            v = uv[1];
            // A first value for the 3-D parameter, negated for a reversed edge; it stands only if
            // the surface point or its parameter on the edge cannot be found below.
            t = tt->revedge ? -s : s;
            double P[3], tr = 0.0;
            if (ks_tss_eval2_0(u, v, context, P) >= 0 && rma_tedge_t_at_P3D(tt, P, &tr, nullptr, nullptr) == 0)
                t = tr;
        } else {
            // Without a p-curve point the new vertex falls back to the uv midpoint and is not tied
            // to the trimming edge.
            tt = nullptr;
            s = 0.0;
        }
    } else {
        tt = nullptr;
    }
    const int r = ks_tss_edge_split(context, setup, mesh, poly, e, tt, u, v, s, t);
    if (r < 0)
        return -1;
    // Taken before the recursion, because splitting e again puts new edges directly after it and
    // e->pnext would then name a smaller piece.
    ks_tss_edge *second = e->pnext;
    if (subd_edge(context, setup, mesh, poly, e, depth + 1) < 0)
        return -1;
    return subd_edge(context, setup, mesh, poly, second, depth + 1);
}

} // namespace

int ks_tss_mesh_diag_swap_tri_edges(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh)
{
    if (!context || !setup || !mesh || !mesh->edge)
        return 0;
    const int count = mesh->num_edge;
    ks_tss_edge *e = mesh->edge;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        ks_tss_edge *next = e->next;
        ks_tss_edge *t = e->twin;
        if (t && e->poly && t->poly && e->poly != t->poly && e->poly->num_edge == 3 && t->poly->num_edge == 3 &&
            e->on_bnd == 0 && t->flag >= e->flag) {
            // The shared edge runs from C to A, so A, B, C, D go round the quadrilateral with AC
            // as the present diagonal and BD as the candidate.
            const ks_tss_end &C = e->end[0], &A = e->end[1];
            const ks_tss_end &B = e->pnext->end[1], &D = t->pnext->end[1];
            const double *pA = e->vert[1]->xyz, *pC = e->vert[0]->xyz;
            const double *pB = e->pnext->vert[1]->xyz, *pD = t->pnext->vert[1]->xyz;
            if (strictly_convex(A, B, C, D)) {
                const double wa = worst_angle(pA, pB, pC), wb = worst_angle(pC, pD, pA);
                const double now = wa > wb ? wa : wb;
                // Only triangles with an angle below 30 or above 150 degrees are worth a swap.
                if (now > 0.75) {
                    const double xa = worst_angle(pD, pA, pB), xb = worst_angle(pB, pC, pD);
                    const double after = xa > xb ? xa : xb;
                    // With now = cos²x the left side is cos²2x, so the worst angle must more than
                    // double its distance from 0 or 180 degrees. A worst angle of 10 degrees gives
                    // about 0.97 and 0.88, and the new one must exceed 20.
                    if ((2.0 * now - 1.0) * (2.0 * now - 1.0) > after) {
                        // The criteria read the linked mesh, so the swap is made first and undone
                        // by a second swap when a triangle or the new diagonal fails them.
                        tss_link::swap_diagonal(e);
                        double split = 0.0;
                        if (poly_keeps(context, setup, e->poly) && poly_keeps(context, setup, t->poly) &&
                            ks_tss_edge_check_subd_crit(context, e, setup, &split) == 0)
                            ++kept;
                        else
                            tss_link::swap_diagonal(e);
                    }
                }
            }
        }
        e = next;
    }
    return kept;
}

int ks_tss_mesh_contract_edges(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH *mesh)
{
    if (!setup || !mesh)
        return 0;
    ks_face *face = nullptr;
    ks_surface *srf = nullptr;
    ks_tss_get_srf_face(object, &face, &srf);
    // A singular side maps a whole parameter side to one point, which yields zero-length edges
    // even when the minimum edge length is switched off.
    if (!setup->use_min_edge_length && !(srf && (srf->poleu || srf->polev)))
        return 0;
    int total = 0;
    bool again = true;
    while (again && mesh->edge) {
        again = false;
        ks_tss_edge *e = mesh->edge;
        const int count = mesh->num_edge;
        for (int i = 0; i < count; ++i, e = e->next) {
            if (!e->vert[0] || !e->vert[1] || !(dist2(e->vert[0]->xyz, e->vert[1]->xyz) < KS_tol_dist2))
                continue;
            const bool on0 = is_tedge(e->end[0].obj), on1 = is_tedge(e->end[1].obj);
            // keep is the index of the vertex that survives. With both on trimming edges, the one
            // nearer an end of its curve wins, which favours corners: folds of 0.2 and 0 keep
            // vertex 1, and a tie keeps vertex 0.
            int keep = 1;
            if (on0 && !on1)
                keep = 0;
            else if (on0 && on1)
                keep = fold(e->end[0]) > fold(e->end[1]) ? 1 : 0;
            // A copy is handed over so that e still serves the walk when nothing was contracted.
            ks_tss_edge *x = e;
            const int r = ks_tss_edge_contract(&x, keep, mesh);
            if (r > 0) {
                total += r;
                again = true;
                // A contraction removes edges from the ring, so neither e nor count can be relied
                // on and the scan starts afresh from mesh->edge.
                break;
            }
        }
    }
    return total;
}

int ks_tss_poly_subd_edges(ks_tss_obp *context, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly)
{
    if (!context || !setup || !mesh || !poly || !poly->edge)
        return 0;
    const int count = poly->num_edge;
    ks_tss_edge *e = poly->edge;
    for (int i = 0; i < count; ++i) {
        // Read before splitting, as the new pieces are inserted between e and its old neighbour.
        // With count fixed at the start, each original edge is visited once and its pieces are
        // left to the recursion.
        ks_tss_edge *next = e->pnext;
        if (subd_edge(context, setup, mesh, poly, e, 0) < 0)
            return -1;
        e = next;
    }
    return 0;
}
