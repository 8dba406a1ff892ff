// Polygon against polygon: the segment where two polygons pass through each
// other, the extreme contacts when that is unresolved, and the contact rings
// of polygons that touch or overlap.
#include "polygon/polygon_intersection.h"

#include <cmath>
#include <utility>

#include "core/tolerance.h"
#include "polygon/point_segment_tests.h"
#include "polygon/polygon_support_internal.h"
#include "polygon/segment_piercing.h"

using namespace aa_kit;

namespace {

// The point of g's edge i at parameter s.
void edge_point(const aa_pgon *g, int i, double s, double *X)
{
    const double *a = vtx(g, i), *b = vtx_next(g, i);
    // The third coordinate is set to 0 in 2-D so that the three-coordinate helpers can be used on
    // the result.
    for (int k = 0; k < 3; ++k)
        X[k] = k < g->dim ? a[k] + s * (b[k] - a[k]) : 0.0;
}

void copy3(const double *a, double *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = a[k];
}

void midpoint(const double *a, const double *b, double *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = 0.5 * (a[k] + b[k]);
}

// One polygon's piercing place, seen on the other's boundary: edge e at
// parameter u of a polygon of n vertices; e -1 when inside it.
struct Hit {
    int edge = -1;    // the piercing polygon's edge
    double s = 0.0;   // parameter along it
    int other = -1;   // the pierced polygon's edge, -1 inside
    double u = 0.0;   // parameter along that one
    // Filled from edge and s with edge_point once both piercing searches are done.
    double X[3] = {0.0, 0.0, 0.0};
};

// The pierced polygon's boundary place of h is where the piercing place
// other_edge lies: on that edge, or at the vertex it shares with it.
bool same_boundary_place(const Hit &h, int other_edge, int n)
{
    const double eps = KS_tol_machsqrt;
    if (h.other == -1 || other_edge == -1)
        return false;
    if (h.other == other_edge)
        return true;
    // The end of one edge is the start of the next, so one vertex has two names. With n = 4, edge
    // 0 at 0 is also the end of edge 3: (3 + 1) % 4 is 0. The last line tests the same with the
    // roles exchanged.
    if (h.other == (other_edge + 1) % n && h.u <= eps)
        return true;
    return other_edge == (h.other + 1) % n && h.u >= 1.0 - eps;
}

// Collected points of the extreme search.
struct Found {
    // How many of the two slots hold a point; the rest of their contents means nothing.
    int n = 0;
    double P[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    int a[2] = {-1, -1}, b[2] = {-1, -1};
};

// A contact at X (edges ea of A, eb of B, -1 when not known) added to f;
// false when it makes a third distinct point.
bool add_contact(Found &f, const double *X, int ea, int eb, double x)
{
    if (f.n == 0) {
        copy3(X, f.P[0]);
        f.a[0] = ea, f.b[0] = eb;
        f.n = 1;
        return true;
    }
    const bool near1 = dist(X, f.P[0], 3) <= x;
    if (f.n == 1) {
        if (!near1) {
            copy3(X, f.P[1]);
            f.a[1] = ea, f.b[1] = eb;
            f.n = 2;
        }
        // A point close to the first one is absorbed, and the edges noted first are kept.
        return true;
    }
    return near1 || dist(X, f.P[1], 3) <= x;
}

// Where the point P of A's boundary lies in or on B: on B's boundary (the
// point then the midpoint of P and its boundary point, dev their distance)
// or inside B within T (dev the height over B's plane).
struct Contact {
    double X[3] = {0.0, 0.0, 0.0};
    int edge_b = -1;
    double t_b = 0.0, dev = 0.0;
};

// The boundary is tried first because it can name B's edge; only then is the inside tried, with
// the wider T. c is changed only on success, so a fresh Contact keeps edge_b at -1 for a place
// inside B.
bool contact_at(aa_pgon *A, aa_pgon *B, double *P, double tol, double T, Contact &c)
{
    int e = -1;
    double t = 0.0;
    if (aa_pgn_q_pt_on_bnd(B, P, &e, &t, tol)) {
        double Bp[3];
        edge_point(B, e, t, Bp);
        for (int i = 0; i < A->dim; ++i)
            c.X[i] = 0.5 * (P[i] + Bp[i]);
        c.dev = dist(P, Bp, A->dim);
        c.edge_b = e;
        c.t_b = t;
        return true;
    }
    const int cls = aa_pgn_planar_classify_pt(B, P, nullptr, nullptr, T);
    // A place just outside B is accepted only through the boundary test above.
    if (cls != 1 && cls != 2)
        return false;
    for (int i = 0; i < A->dim; ++i)
        c.X[i] = P[i];
    // In 2-D there is no height, and dev keeps its 0.
    if (A->dim == 3) {
        double d[3];
        sub(P, B->centroid, d, 3);
        c.dev = std::fabs(dot(d, B->normal, 3));
    }
    return true;
}

// Merges a record of A's edge k at t_a; false when memory was refused.
bool merge_record(aa_pgon *A, int k, double t_a, const Contact &c, aa_sAxpB **ring, double tol)
{
    aa_sAxpB *r = aa_bld_sAxpB(k, t_a, c.edge_b, c.t_b, const_cast<double *>(c.X), c.dev, A->dim);
    if (!r)
        return false;
    // On 1 the ring owns the record. On 0 it was folded into an existing one and is still ours, so
    // it has to be freed here; both outcomes count as success.
    if (!aa_pgn_mrg_sAxpB(r, ring, A->count, tol))
        aa_db_sAxpB(&r);
    return true;
}

// Frees the records after old_tail (all of them when it is null).
void drop_added(aa_sAxpB **ring, aa_sAxpB *old_tail)
{
    if (!*ring)
        return;
    if (!old_tail) {
        aa_sAxpB *r = *ring;
        // Cutting the circle at its last record gives the loop a null to stop at.
        r->prev->next = nullptr;
        while (r) {
            aa_sAxpB *next = r->next;
            aa_db_sAxpB(&r);
            r = next;
        }
        *ring = nullptr;
        return;
    }
    // New records are linked in just before the head, so those added since old_tail was noted are
    // exactly the ones from its successor up to the head.
    aa_sAxpB *head = *ring, *r = old_tail->next;
    while (r != head) {
        // The successor is read before the record that holds it is freed.
        aa_sAxpB *next = r->next;
        aa_db_sAxpB(&r);
        r = next;
    }
    // Closes the ring again around the records that were there before.
    old_tail->next = head;
    head->prev = old_tail;
}

void free_ring(aa_sAxpB **ring)
{
    drop_added(ring, nullptr);
}

} // namespace

// Sends each edge of A through B and keeps up to two piercing places. A piercing at a vertex of A
// can show up on both edges that meet there, so such pairs are folded into one hit. The answer is
// the number of hits, or -1.
int aa_pgn_bnd_x_pgn_thru(aa_pgon *A, aa_pgon *B, int *i1, int *i2, double *s1, double *s2,
                          int *j1, int *j2, double *u1, double *u2)
{
    Out<int> I1(i1), I2(i2), J1(j1), J2(j2);
    Out<double> S1(s1), S2(s2), U1(u1), U2(u2);
    *I1 = *I2 = *J1 = *J2 = -1;
    *S1 = *S2 = *U1 = *U2 = 0.0;
    if (!usable(A) || !usable(B) || A->dim != 3 || B->dim != 3)
        return -1;
    const double eps = KS_tol_machsqrt;
    const int n = A->count;
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        double sigma = 0.0, u = 0.0;
        int j = -1;
        // Both polygons passed usable() above: their vertices are finite.
        const int r =
            x_seg_thru_known(B, A->vertices[i], A->vertices[i + 1 < n ? i + 1 : 0], &sigma, &j, &u);
        if (r < 0)
            return -1;
        if (r == 0)
            continue;
        if (hits == 0) {
            *I1 = i, *S1 = sigma, *J1 = j, *U1 = u;
            hits = 1;
        } else if (hits == 1) {
            // The end of edge I1 is the start of the edge after it, and the end of edge n - 1 is
            // the start of edge 0. With n = 4, a hit on edge 0 at 0 and one on edge 3 at 1 are the
            // same vertex.
            const bool shared_vertex = (i == *I1 + 1 && *S1 >= 1.0 - eps && sigma < eps) ||
                                       (i == n - 1 && *I1 == 0 && *S1 <= eps && sigma >= 1.0 - eps);
            if (shared_vertex) {
                // Of two sightings of one vertex, the one that knows B's edge is kept.
                if (*J1 == -1 && j != -1)
                    *I1 = i, *S1 = sigma, *J1 = j, *U1 = u;
            } else {
                *I2 = i, *S2 = sigma, *J2 = j, *U2 = u;
                hits = 2;
            }
        } else if (i == *I2 + 1 && *S2 >= 1.0 - eps && sigma < eps && *J2 == -1 && j != -1) {
            *I2 = i, *S2 = sigma, *J2 = j, *U2 = u;
        }
    }
    if (hits == 2 && *I1 > *I2) {
        const int ti = *I1, tj = *J1;
        const double ts = *S1, tu = *U1;
        *I1 = *I2, *S1 = *S2, *J1 = *J2, *U1 = *U2;
        *I2 = ti, *S2 = ts, *J2 = tj, *U2 = tu;
    }
    return hits;
}

// Collects A's edges through B and B's edges through A, then pairs them up as the ends of one
// shared segment. A place on both boundaries is found from both sides, and most of the case work
// is about counting it once. Answers 1 and 2 give that many points; 3 and 4 mean the hits could
// not be reduced to two ends, and the points are then not set.
int aa_pgn_x_pgn_thru(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2, int *a2,
                      int *b2)
{
    Out<int> A1(a1), B1(b1), A2(a2), B2(b2);
    *A1 = *B1 = *A2 = *B2 = -1;
    double p1[3] = {0.0, 0.0, 0.0}, p2[3] = {0.0, 0.0, 0.0};
    // Local buffers stand in for null outputs because the final distance test reads both points.
    double *Q1 = P1 ? P1 : p1, *Q2 = P2 ? P2 : p2;
    if (!usable(A) || !usable(B))
        return -1;
    if (!aa_pgn_q_disks_over(A, B, 1e-5))
        return 0;
    if (A->dim != 3 || B->dim != 3)
        return -1;
    const double eps = KS_tol_machsqrt;
    Hit X[2], Y[2];
    const int hA = aa_pgn_bnd_x_pgn_thru(A, B, &X[0].edge, &X[1].edge, &X[0].s, &X[1].s, &X[0].other,
                                         &X[1].other, &X[0].u, &X[1].u);
    if (hA < 0)
        return hA;
    const int hB = aa_pgn_bnd_x_pgn_thru(B, A, &Y[0].edge, &Y[1].edge, &Y[0].s, &Y[1].s, &Y[0].other,
                                         &Y[1].other, &Y[0].u, &Y[1].u);
    if (hB < 0)
        return hB;
    // From here on the cases compare places by distance, so parameters are turned into points
    // first.
    for (int k = 0; k < hA; ++k)
        edge_point(A, X[k].edge, X[k].s, X[k].X);
    for (int k = 0; k < hB; ++k)
        edge_point(B, Y[k].edge, Y[k].s, Y[k].X);
    const int nA = A->count, nB = B->count;
    if (hA == 0 && hB == 0)
        return 0;
    if (hA == 1 && hB == 0) {
        *A1 = X[0].edge;
        copy3(X[0].X, Q1);
        return 1;
    }
    if (hA == 0 && hB == 1) {
        *B1 = Y[0].edge;
        copy3(Y[0].X, Q1);
        return 1;
    }
    // Both ends of the segment come from A's edges, and B contributes none.
    if (hA == 2 && hB == 0) {
        *A1 = X[0].edge, *A2 = X[1].edge;
        copy3(X[0].X, Q1);
        copy3(X[1].X, Q2);
    } else if (hA == 0 && hB == 2) {
        *B1 = Y[0].edge, *B2 = Y[1].edge;
        copy3(Y[0].X, Q1);
        copy3(Y[1].X, Q2);
    } else if (hA == 1 && hB == 1) {
        *A1 = X[0].edge, *B2 = Y[0].edge;
        copy3(X[0].X, Q1);
        // One hit from each side is either a single place seen twice or the two ends of the
        // segment. The check in both directions finds a match even if only one side noticed the
        // boundary.
        if (same_boundary_place(X[0], Y[0].edge, nB) || same_boundary_place(Y[0], X[0].edge, nA))
            return 1;
        copy3(Y[0].X, Q2);
    } else if (hA == 2 && hB == 2) {
        *A1 = X[0].edge, *A2 = X[1].edge;
        // Only the edges are paired here: if B's first hit is nearer to A's first, they go
        // together. For distances 1 to A's first and 5 to its second, B1 is B's first edge.
        if (dist(X[1].X, Y[0].X, 3) > dist(X[0].X, Y[0].X, 3))
            *B1 = Y[0].edge, *B2 = Y[1].edge;
        else
            *B1 = Y[1].edge, *B2 = Y[0].edge;
        return 4;
    } else if (hA == 2 && hB == 1) {
        const double d1 = dist(X[0].X, Y[0].X, 3), d2 = dist(X[1].X, Y[0].X, 3);
        const bool x1 = X[0].other != -1, x2 = X[1].other != -1, y1 = Y[0].other != -1;
        const int m1 = Y[0].edge;
        // Three places, none of them on the other's boundary, so no two can be taken as one. A1 is
        // the hit of A nearer to B's.
        if (!x1 && !x2 && !y1) {
            *B1 = m1;
            *A1 = d1 <= d2 ? X[0].edge : X[1].edge;
            *A2 = d1 <= d2 ? X[1].edge : X[0].edge;
            return 3;
        }
        if (!y1) {
            // One or both of A's hits on B's boundary, B's hit inside A.
            *B2 = m1;
            copy3(Y[0].X, Q2);
            // B's hit already serves as one end, so the other must be the hit of A that does not
            // repeat it: the farther one when both lie on B's boundary, otherwise the one inside
            // B.
            const int far = (x1 && x2) ? (d1 > d2 ? 0 : 1) : (x1 ? 1 : 0);
            *A1 = X[far].edge;
            copy3(X[far].X, Q1);
        } else {
            *A1 = X[0].edge, *A2 = X[1].edge;
            copy3(X[0].X, Q1);
            copy3(X[1].X, Q2);
            // B's hit lies on A's boundary and repeats one of A's. It is averaged in only when the
            // hit of A on B's boundary is at least as near to it as the other; otherwise A's two
            // points stay as they are.
            if (x1 && !x2) {
                if (!(d1 > d2)) {
                    midpoint(X[0].X, Y[0].X, Q1);
                    *B1 = m1;
                }
            } else if (!x1 && x2) {
                if (!(d2 > d1)) {
                    midpoint(X[1].X, Y[0].X, Q2);
                    *B2 = m1;
                }
            } else if (x1 && x2) {
                if (d2 > d1) {
                    *B1 = m1;
                    midpoint(X[0].X, Y[0].X, Q1);
                } else {
                    *B2 = m1;
                    midpoint(X[1].X, Y[0].X, Q2);
                }
            }
        }
    } else {
        // hA == 1, hB == 2.
        *A1 = X[0].edge;
        const double e1 = dist(X[0].X, Y[0].X, 3), e2 = dist(X[0].X, Y[1].X, 3);
        const bool x1 = X[0].other != -1, y1 = Y[0].other != -1, y2 = Y[1].other != -1;
        const int m1 = Y[0].edge, m2 = Y[1].edge;
        if (!x1 && !y1 && !y2) {
            *B1 = e2 > e1 ? m1 : m2;
            *B2 = e2 > e1 ? m2 : m1;
            return 3;
        }
        // A's hit on B's boundary repeats an end that B's two hits already give, so A's edge is
        // withdrawn.
        if (x1 && !y1 && !y2) {
            *A1 = -1, *B1 = m1, *B2 = m2;
            copy3(Y[0].X, Q1);
            copy3(Y[1].X, Q2);
        } else if (!x1 && y1 && !y2) {
            *B2 = m2;
            copy3(X[0].X, Q1);
            copy3(Y[1].X, Q2);
        } else if (x1 && y1 && !y2) {
            *B1 = m1, *B2 = m2;
            copy3(Y[1].X, Q2);
            // When B's first hit is the nearer one, both sightings are averaged. Otherwise B's own
            // points are used and A's edge is withdrawn.
            if (e2 > e1) {
                midpoint(X[0].X, Y[0].X, Q1);
            } else {
                copy3(Y[0].X, Q1);
                *A1 = -1;
            }
        } else if (!x1 && !y1 && y2) {
            *B2 = m1;
            copy3(X[0].X, Q1);
            copy3(Y[0].X, Q2);
        } else if (x1 && !y1 && y2) {
            *A1 = -1, *B1 = m1, *B2 = m2;
            copy3(Y[0].X, Q1);
            if (e2 > e1) {
                copy3(Y[1].X, Q2);
            } else {
                midpoint(X[0].X, Y[1].X, Q2);
                *A2 = X[0].edge;
            }
        } else if (!x1 && y1 && y2) {
            copy3(X[0].X, Q1);
            // Both of B's hits lie on A's boundary, and the nearer one repeats A's hit, so the
            // farther one is the second end.
            if (e2 > e1) {
                copy3(Y[1].X, Q2);
                *B2 = m2;
            } else {
                copy3(Y[0].X, Q2);
                *B2 = m1;
            }
        } else {
            // All three places are on boundaries: the nearer hit of B is averaged with A's to make
            // the first end, and the other stands alone as the second.
            if (e2 > e1) {
                *B1 = m1, *B2 = m2;
                midpoint(X[0].X, Y[0].X, Q1);
                copy3(Y[1].X, Q2);
            } else {
                *B1 = m2, *B2 = m1;
                midpoint(X[0].X, Y[1].X, Q1);
                copy3(Y[0].X, Q2);
            }
        }
    }
    // Ends that fall together mean the polygons touch in one point, although two hits were
    // counted.
    return dist(Q1, Q2, 3) <= eps ? 1 : 2;
}

// Gathers every contact between edges, then every vertex lying on the other polygon, and folds
// equal places together. One or two distinct places are the answer; a third ends the search with 3
// and leaves the outputs unset.
int aa_pgn_x_pgn_extreme(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2, int *a2,
                         int *b2)
{
    Out<int> A1(a1), B1(b1), A2(a2), B2(b2);
    *A1 = *B1 = *A2 = *B2 = -1;
    if (!usable(A) || !usable(B) || A->dim != B->dim)
        return -1;
    // Places are merged within x, ten times the eps used to find edge contacts, so one corner seen
    // from several edge pairs stays one place.
    const double eps = KS_tol_machsqrt, x = 10.0 * eps;
    const int dim = A->dim, nA = A->count, nB = B->count;
    Found f;
    bool too_many = false;
    for (int k = 0; k < nA && !too_many; ++k)
        for (int e = 0; e < nB && !too_many; ++e) {
            double s1, s2, t1, t2, d1, d2;
            double *a0 = A->vertices[k], *a1v = A->vertices[k + 1 < nA ? k + 1 : 0];
            double *b0 = B->vertices[e], *b1v = B->vertices[e + 1 < nB ? e + 1 : 0];
            const int r = aa_x_seg_seg(a0, a1v, b0, b1v, &s1, &s2, &t1, &t2, &d1, &d2, eps, dim);
            if (r == 0)
                continue;
            double pa[3], pb[3], m[3];
            // The two segments may pass up to eps apart, so the contact is put halfway between
            // them.
            edge_point(A, k, s1, pa);
            edge_point(B, e, t1, pb);
            midpoint(pa, pb, m);
            if (r == 5) {
                double t[3];
                edge_point(A, k, s2, pa);
                edge_point(B, e, t2, pb);
                midpoint(pa, pb, t);
                // The ends of an overlap are the extreme places. A point found earlier must match
                // one of them, or there would be three. With (1,0) known, an overlap from (0,0) to
                // (2,0) gives too many.
                if (f.n == 1 && !(dist(m, f.P[0], 3) <= x || dist(t, f.P[0], 3) <= x)) {
                    too_many = true;
                } else if (f.n == 2) {
                    // With both slots taken, each known point must match an end of the new
                    // overlap.
                    const bool m1 = dist(m, f.P[0], 3) <= x, t1n = dist(t, f.P[0], 3) <= x;
                    const bool m2 = dist(m, f.P[1], 3) <= x, t2n = dist(t, f.P[1], 3) <= x;
                    if (!((m1 || t1n) && (m2 || t2n)))
                        too_many = true;
                } else {
                    // A matching single point is overwritten, since the overlap supplies that
                    // place and the other end too.
                    copy3(m, f.P[0]);
                    copy3(t, f.P[1]);
                    f.a[0] = f.a[1] = k;
                    f.b[0] = f.b[1] = e;
                    f.n = 2;
                }
                continue;
            }
            if (!add_contact(f, m, k, e, x))
                too_many = true;
        }
    // Edge pairs miss a vertex that touches the inside of the other polygon, so vertices are
    // tested on their own. Vertex i is noted as edge i, with -1 for the other polygon's edge.
    for (int i = 0; i < nA && !too_many; ++i)
        if (aa_pgn_q_pt_on(B, A->vertices[i], x)) {
            double V[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < dim; ++c)
                V[c] = A->vertices[i][c];
            if (!add_contact(f, V, i, -1, x))
                too_many = true;
        }
    for (int i = 0; i < nB && !too_many; ++i)
        if (aa_pgn_q_pt_on(A, B->vertices[i], eps)) {
            double V[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < dim; ++c)
                V[c] = B->vertices[i][c];
            if (!add_contact(f, V, -1, i, x))
                too_many = true;
        }
    if (too_many)
        return 3;
    if (f.n >= 1) {
        *A1 = f.a[0], *B1 = f.b[0];
        if (P1)
            for (int c = 0; c < dim; ++c)
                P1[c] = f.P[0][c];
    }
    if (f.n == 2) {
        *A2 = f.a[1], *B2 = f.b[1];
        if (P2)
            for (int c = 0; c < dim; ++c)
                P2[c] = f.P[1][c];
    }
    return f.n;
}

// Walks A's edges and records where they lie in or on B, in that direction only; aa_pgn_x_pgn
// calls it a second time with the polygons exchanged. An existing ring is extended, and on failure
// the records added by this call are taken out again.
int aa_pgn_sAxpB(aa_pgon *A, aa_pgon *B, aa_sAxpB **ring, double tol)
{
    if (!ring || !usable(A) || !usable(B) || A->dim != B->dim || !std::isfinite(tol))
        return -1;
    aa_sAxpB *old_tail = *ring ? (*ring)->prev : nullptr;
    // A warped polygon departs from its plane by up to max_dist, so the inside test allows for
    // both polygons on top of tol.
    const double T = tol + A->max_dist + B->max_dist;
    const int n = A->count, dim = A->dim;
    bool any = false;
    // Each edge's records go in along the edge (its start, the crossings,
    // its end), so that the ring follows A's boundary.
    for (int k = 0; k < n; ++k) {
        double *P = A->vertices[k], *Q = A->vertices[k + 1 < n ? k + 1 : 0];
        Contact cp, cq;
        const bool hp = contact_at(A, B, P, tol, T, cp), hq = contact_at(A, B, Q, tol, T, cq);
        bool ok = !hp || merge_record(A, k, 0.0, cp, ring, tol);
        bool crossed = false;
        // With both ends on a convex B the edge between them adds no crossing worth recording.
        if (ok && !(hp && hq)) {
            double t1 = 0.0, s1 = 0.0, t2 = 0.0, s2 = 0.0;
            int e1 = -1, e2 = -1;
            const int c = aa_pgn_bnd_x_seg(B, P, Q, &t1, &e1, &s1, &t2, &e2, &s2, tol);
            // Crossings are put in order along A's edge, with B's edge and parameter moving along
            // with each.
            if (c == 2 && s2 < s1) {
                std::swap(s1, s2);
                std::swap(t1, t2);
                std::swap(e1, e2);
            }
            for (int i = 0; i < c && i < 2 && ok; ++i) {
                Contact x;
                const double s = i == 0 ? s1 : s2;
                for (int d = 0; d < dim; ++d)
                    x.X[d] = P[d] + s * (Q[d] - P[d]);
                x.edge_b = i == 0 ? e1 : e2;
                x.t_b = i == 0 ? t1 : t2;
                ok = merge_record(A, k, s, x, ring, tol);
            }
            crossed = c >= 1;
        }
        // The next edge records this vertex again at its start, and the merge folds the two: edge
        // 0 at 1 becomes edge 1 at 0. On the last edge the end is folded into edge 0 at 0, the
        // ring's first record, if that is there.
        if (ok && hq)
            ok = merge_record(A, k, 1.0, cq, ring, tol);
        // Counts contacts found, not records added, so an edge whose records were all merged away
        // still counts.
        bool made = hp || hq || crossed;
        if (ok && !made && dim == 3) {
            double s = 0.0;
            // Tried last, for an edge that passes through B with neither end on it and no crossing
            // of its boundary. The record keeps edge_b at -1.
            if (aa_pgn_x_seg_thru_prj(B, P, Q, &s, nullptr, nullptr) == 1) {
                Contact x;
                for (int d = 0; d < 3; ++d)
                    x.X[d] = P[d] + s * (Q[d] - P[d]);
                ok = merge_record(A, k, s, x, ring, tol);
                made = true;
            }
        }
        if (!ok) {
            drop_added(ring, old_tail);
            return -1;
        }
        any = any || made;
    }
    return any ? 1 : 0;
}

// Goes from the cheapest answer to the fullest: disks apart, a clean piercing segment, one or two
// extreme contacts, and finally contact rings for polygons that touch or overlap over an area.
// Answers 1 and 2 give points, and 3 gives rings whose records then belong to the caller.
int aa_pgn_x_pgn(aa_pgon *A, aa_pgon *B, double *P1, int *a1, int *b1, double *P2, int *a2,
                 int *b2, aa_sAxpB **ringA, aa_sAxpB **ringB, double tol)
{
    Out<int> A1(a1), B1(b1), A2(a2), B2(b2);
    *A1 = *B1 = *A2 = *B2 = -1;
    if (ringA)
        *ringA = nullptr;
    if (ringB)
        *ringB = nullptr;
    if (!A || !B || A->count < 2 || A->dim != B->dim || !usable(A) || !usable(B) ||
        std::isnan(tol))
        return -1;
    double p1[3], p2[3];
    double *Q1 = P1 ? P1 : p1, *Q2 = P2 ? P2 : p2;
    for (int k = 0; k < A->dim; ++k)
        Q1[k] = Q2[k] = 0.0;
    const double eps = KS_tol_machsqrt;
    // Raises a small or negative tol to eps. NaN would pass through here too, which is why it is
    // refused above.
    if (!(tol >= eps))
        tol = eps;
    if (!std::isfinite(tol))
        return -1;
    if (!aa_pgn_q_disks_over(A, B, tol))
        return 0;
    if (A->dim == 3) {
        const int r = aa_pgn_x_pgn_thru(A, B, Q1, A1, B1, Q2, A2, B2);
        if (r == 2)
            return 2;
        // A lone point, an ambiguous count or a failure all go to the extreme search; only two
        // clear ends are taken directly. A zero skips it, since coplanar polygons may still
        // overlap.
        if (r != 0) {
            const int x = aa_pgn_x_pgn_extreme(A, B, Q1, A1, B1, Q2, A2, B2);
            if (x == 1 || x == 2)
                return x;
        }
    }
    // What the piercing analysis left behind says nothing about contacts.
    *A1 = *B1 = *A2 = *B2 = -1;
    for (int k = 0; k < A->dim; ++k)
        Q1[k] = Q2[k] = 0.0;
    // The rings are optional until this point; a pair that needs them cannot be answered without
    // both.
    if (!ringA || !ringB)
        return -1;
    const int ra = aa_pgn_sAxpB(A, B, ringA, tol);
    const int rb = ra < 0 ? -1 : aa_pgn_sAxpB(B, A, ringB, tol);
    // The result is both rings or none: if the second pass fails, the finished first ring is freed
    // too.
    if (ra < 0 || rb < 0) {
        free_ring(ringA);
        free_ring(ringB);
        return -1;
    }
    // Contact seen from one side is enough, so a caller must expect one of the two rings to be
    // null.
    return (ra == 1 || rb == 1) ? 3 : 0;
}
