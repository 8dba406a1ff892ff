/*
 * Splits a face along new edges given as a ring of KS_TEDL records, whose ends may touch existing
 * trimming edges. ks_f_split_tedl_t merges ends that nearly coincide, divides the touched edges
 * there, then places copies of the new edges one after another. This order is needed: placing
 * looks for pcurves that end at the new edge's ends, and they exist only after the dividing. The
 * records are shared by the phases, and each division rewrites the edges and parameters held by
 * other records. Later placements also search the faces made by earlier ones.
 */
#include "topology/splitting/face_edge_splitting.h"

#include <cmath>

#include "topology/boundary/boundary_orientation.h"
#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "core/growing_table_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/boundary_class.h"
#include "query/curve_closest/curve_closest_point.h"
#include "topology/boundary/boundary_preparation.h"
#include "topology/splitting/curve_imprinting.h"
#include "topology/boundary/boundary_cuts.h"
#include "topology/boundary/loop_operations.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"

namespace {

using Ring = ks_core::GrowingTable<KS_TEDL *>;

// Fills out with the records of a ring, in ring order (a broken ring ends
// the walk): false when memory was refused.
bool records_of(KS_TEDL *ring, Ring &out)
{
    for (KS_TEDL *r = ring; r;) {
        if (out.push(r) != 0)
            return false;
        r = r->next;
        if (r == ring)
            break;
    }
    return true;
}

// The fields of one end of a record.
struct End {
    ks_tedge **ote;
    double *pe_t, *t, *tw_t, *tw_uv;
};

End end_of(KS_TEDL *r, int e)
{
    if (e)
        return {&r->ote1, &r->pe_t1, &r->t1, &r->tw_t1, r->tw_uv1};
    return {&r->ote0, &r->pe_t0, &r->t0, &r->tw_t0, r->tw_uv0};
}

bool domain_of(ks_curve *c, double d[2])
{
    return c && ks_domain(c, d) == 0 && std::isfinite(d[0]) && std::isfinite(d[1]);
}

void point_of(ks_curve *c, int end, double P[3])
{
    // P is cleared first, so a curve in uv leaves the third coordinate 0.
    P[0] = P[1] = P[2] = 0.0;
    ks_set_pt_soe_crv(c, end, P);
}

double dist(const double *A, const double *B, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

// Puts the end of c onto P (dim coordinates); false when that is refused.
bool move_end(ks_curve *c, int end, const double *P)
{
    double Q[3];
    point_of(c, end, Q);
    bool same = true;
    for (int i = 0; i < c->dim && i < 3; ++i)
        same = same && Q[i] == P[i];
    // Ends that already agree exactly are not edited, and that counts as success.
    return same || ks_crv_mod_soe(c, end, 0.0, P) >= 0;
}

// The 3-D end of the new edge that matches the record's end e.
int edge_end(const ks_tedge *te, int e) { return te->revedge == 1 ? 1 - e : e; }

// Carries q linearly from the range a0..a1 to b0..b1: q = 3 in [2, 4] becomes 15 in [10, 20]. An
// empty source range gives b0 instead of a division by zero.
double lin(double q, double a0, double a1, double b0, double b1)
{
    if (a1 == a0)
        return b0;
    return b0 + (q - a0) * (b1 - b0) / (a1 - a0);
}

// A gcon of -2 marks a slot, which is present as two tedges, one for each side.
bool is_slot(const ks_tedge *te) { return te && te->gcon == -2; }

// Length of the polyline through six points at equal parameter steps.
double polyline_length(ks_curve *c)
{
    double d[2];
    // A curve that cannot be measured answers 0. In join_free_ends this brings the tolerance down
    // to 0, so no free ends are joined at all.
    if (!domain_of(c, d))
        return 0.0;
    double prev[3] = {0, 0, 0}, P[3] = {0, 0, 0}, len = 0.0;
    for (int i = 0; i <= 5; ++i) {
        if (ks_eval1_0(d[0] + (d[1] - d[0]) * i / 5.0, c, P) < 0)
            return 0.0;
        if (i > 0)
            len += dist(prev, P, c->dim);
        prev[0] = P[0], prev[1] = P[1], prev[2] = P[2];
    }
    return len;
}

bool has_curves(const KS_TEDL *r) { return r->te && r->te->edge && r->te->pedge; }

// ------------------------------------------------------------ coincident ends

// An end on a trimming edge whose 3-D curve ends within tol goes onto that
// curve end exactly.  False when moving an end is refused.
bool snap_to_vertices(const Ring &recs, double tol)
{
    for (KS_TEDL *r : recs) {
        if (!has_curves(r))
            continue;
        for (int e = 0; e < 2; ++e) {
            End en = end_of(r, e);
            ks_tedge *ote = *en.ote;
            ks_curve *E = ks_edge_of_te(ote);
            if (!E || !ote->pedge)
                continue;
            double P[3], E0[3], E1[3], ed[2], pd[2];
            point_of(r->te->edge, edge_end(r->te, e), P);
            point_of(E, 0, E0);
            point_of(E, 1, E1);
            const double d0 = dist(P, E0, 3), d1 = dist(P, E1, 3);
            const int ce = d1 < d0 ? 1 : 0;
            // The distance test is written as a negation so that a NaN distance is skipped too.
            if (!(std::fmin(d0, d1) < tol) || !domain_of(E, ed) || !domain_of(ote->pedge, pd))
                continue;
            // ce counts along the touched edge's 3-D curve. kp is the matching end of its pcurve,
            // which is the opposite one when revedge is 1.
            const int kp = ote->revedge == 1 ? 1 - ce : ce;
            double UV[3];
            point_of(ote->pedge, kp, UV);
            // Curve and pcurve are moved together so that they keep describing one point. The
            // parameters stored next are exact domain ends, by which divide_crossed sees that this
            // edge needs no cut.
            if (!move_end(r->te->edge, edge_end(r->te, e), ce ? E1 : E0) || !move_end(r->te->pedge, e, UV))
                return false;
            *en.pe_t = pd[kp];
            *en.t = ed[ce];
            // The vertex has its own uv place and parameter on the twin's side, and the end is
            // picked by the twin's own revedge.
            ks_tedge *tw = ote->twin;
            double td[2];
            if (tw && tw->pedge && domain_of(tw->pedge, td)) {
                const int kt = tw->revedge == 1 ? 1 - ce : ce;
                double T[3];
                point_of(tw->pedge, kt, T);
                *en.tw_t = td[kt];
                en.tw_uv[0] = T[0];
                en.tw_uv[1] = T[1];
            }
        }
    }
    return true;
}

// Moves the end es of s (3-D and uv) onto the end er of r.
bool join_ends(KS_TEDL *r, int er, KS_TEDL *s, int es)
{
    // r stays as it is and s gives way, so a point shared by several records takes its place from
    // the earliest of them.
    double P[3], UV[3];
    point_of(r->te->edge, edge_end(r->te, er), P);
    point_of(r->te->pedge, er, UV);
    return move_end(s->te->edge, edge_end(s->te, es), P) && move_end(s->te->pedge, es, UV);
}

// Free ends closer than tol' become one point.
bool join_free_ends(const Ring &recs, double tol)
{
    double shortest = INFINITY;
    for (KS_TEDL *r : recs)
        if (has_curves(r))
            shortest = std::fmin(shortest, polyline_length(r->te->edge));
    // The limit of a third of the shortest edge keeps a short edge from collapsing. With tol 0.5
    // and a straight edge 0.9 long, tolp is 0.3 and the edge's two ends, 0.9 apart, are not
    // merged.
    const double tolp = std::fmin(tol, shortest / 3.0);
    auto close = [&](KS_TEDL *r, int er, KS_TEDL *s, int es) {
        // Ends on a trimming edge are excluded, since moving one freely would take it off that
        // edge.
        if (*end_of(r, er).ote || *end_of(s, es).ote)
            return false;
        double A[3], B[3];
        point_of(r->te->edge, edge_end(r->te, er), A);
        point_of(s->te->edge, edge_end(s->te, es), B);
        return dist(A, B, 3) < tolp;
    };
    for (int i = 0; i < recs.size(); ++i) {
        KS_TEDL *r = recs[i];
        if (!has_curves(r))
            continue;
        // An edge whose own ends nearly meet is closed into a loop first. Positions are read
        // afresh for each later comparison, so those see the moved end.
        if (close(r, 0, r, 1) && !join_ends(r, 0, r, 1))
            return false;
        for (int j = i + 1; j < recs.size(); ++j) {
            KS_TEDL *s = recs[j];
            if (!has_curves(s))
                continue;
            for (int er = 0; er < 2; ++er)
                for (int es = 0; es < 2; ++es)
                    if (close(r, er, s, es) && !join_ends(r, er, s, es))
                        return false;
        }
    }
    return true;
}

// Whether the end lies on its crossed trimming edge more than the knot
// tolerance away from that edge's pcurve ends.
bool strictly_inside(const End &en)
{
    ks_tedge *ote = *en.ote;
    double d[2];
    if (!ote || !domain_of(ote->pedge, d))
        return false;
    // Ends at a vertex are left out on purpose: snap_to_vertices has put them in place and they
    // must not be pulled away.
    return *en.pe_t > d[0] + KS_tol_knot && *en.pe_t < d[1] - KS_tol_knot;
}

// Ends of two records inside one crossed trimming edge (or an edge and its
// twin) within tol become one point.
bool join_crossing_ends(const Ring &recs, double tol)
{
    for (int i = 0; i < recs.size(); ++i) {
        KS_TEDL *r = recs[i];
        if (!has_curves(r))
            continue;
        for (int j = i + 1; j < recs.size(); ++j) {
            KS_TEDL *s = recs[j];
            if (!has_curves(s))
                continue;
            for (int er = 0; er < 2; ++er)
                for (int es = 0; es < 2; ++es) {
                    End a = end_of(r, er), b = end_of(s, es);
                    if (!strictly_inside(a) || !strictly_inside(b))
                        continue;
                    ks_tedge *X = *a.ote, *Y = *b.ote;
                    // The two sides of one edge are the same line in space, so ends on an edge and
                    // on its twin can still be the same point.
                    if (X != Y && X->twin != Y)
                        continue;
                    double A[3], B[3];
                    point_of(r->te->edge, edge_end(r->te, er), A);
                    point_of(s->te->edge, edge_end(s->te, es), B);
                    if (!(dist(A, B, 3) < tol))
                        continue;
                    if (!move_end(s->te->edge, edge_end(s->te, es), A))
                        return false;
                    double P[3];
                    point_of(r->te->pedge, er, P);
                    // On the same side the uv place is common too, so the end of s takes over the
                    // uv point and both parameters.
                    if (X == Y) {
                        if (!move_end(s->te->pedge, es, P))
                            return false;
                        *b.pe_t = *a.pe_t;
                        *b.t = *a.t;
                        continue;
                    }
                    if (!is_slot(X)) {
                        double xmin[3], xmax[3], ymin[3], ymax[3];
                        if (ks_box_get(X->pedge, xmin, xmax) == 0 && ks_box_get(Y->pedge, ymin, ymax) == 0) {
                            // The twin may lie elsewhere in uv, so the coordinate across the edge
                            // is taken from Y's box. If X runs along v at u = 0 and Y at u = 6,
                            // the u extent of X is 0, and P goes from (0, v) to (6, v). A slot has
                            // both sides in one place and needs no shift.
                            if (xmax[0] - xmin[0] > xmax[1] - xmin[1])
                                P[1] = ymin[1];
                            else
                                P[0] = ymin[0];
                        }
                    }
                    if (!move_end(s->te->pedge, es, P))
                        return false;
                    a.tw_uv[0] = P[0];
                    a.tw_uv[1] = P[1];
                    double t = 0.0;
                    int err = 0;
                    // One parameter is written to both records, so whichever is divided first, the
                    // cut on Y's side comes at the same point.
                    if (ks_cls_pt_crv(Y->pedge, P, &t, &err) && !err) {
                        *a.tw_t = t;
                        *b.pe_t = t;
                    }
                }
        }
    }
    return true;
}

// ------------------------------------------------------ dividing crossed edges

enum class Div { done, fail, refused };

void del_curve(ks_curve **c)
{
    if (*c) {
        ks_ob *o = *c;
        ks_delete(&o);
        *c = nullptr;
    }
}

// Copies c and divides the copy at t into *first and *second.
Div divide_copy(ks_curve *c, double t, ks_curve **first, ks_curve **second)
{
    *first = *second = nullptr;
    // Working on a copy keeps the face intact: the original curve stays in use until all the
    // pieces exist.
    ks_curve *cp = ks_crv_copy(c, nullptr);
    if (!cp)
        return Div::refused;
    // The front part is returned as a new object while cp keeps the rest. No head, or cp itself,
    // means that no cut took place.
    ks_ob *head = ks_divide1(cp, t);
    if (!head || head == cp) {
        del_curve(&cp);
        return Div::fail;
    }
    *first = static_cast<ks_curve *>(head);
    *second = cp;
    return Div::done;
}

// Divides the trimming edge crossed at end e of rec (and its twin) there;
// every record end on either is re-pointed.
Div divide_crossed(KS_TEDL *rec, int e, const Ring &recs)
{
    // All pieces are prepared on copies first and the loops are changed only at the end, so an
    // early return leaves X and its twin as they were.
    End en = end_of(rec, e);
    ks_tedge *X = *en.ote;
    if (!X)
        return Div::done;
    if (!X->pedge)
        return Div::fail;
    double xd[2];
    if (!domain_of(X->pedge, xd))
        return Div::fail;
    const double p = *en.pe_t;
    // A cut at a vertex would leave an empty piece, so the edge counts as divided. This also
    // covers a second record at the same point, whose parameter became a piece's end in the first
    // division.
    if (std::fabs(p - xd[0]) <= KS_tol_knot || std::fabs(p - xd[1]) <= KS_tol_knot)
        return Div::done;
    ks_tedge *Y = X->twin;
    if (Y && !Y->pedge)
        return Div::fail;
    // The 3-D curve may be held by either side of the twin pair.
    ks_curve *E = X->edge ? X->edge : (Y ? Y->edge : nullptr);
    const double tw_p = *en.tw_t;
    double yd[2] = {0, 0}, ed[2] = {0, 0};
    if ((Y && !domain_of(Y->pedge, yd)) || (E && !domain_of(E, ed)))
        return Div::fail;

    ks_curve *pc[2] = {nullptr, nullptr}, *ec[2] = {nullptr, nullptr}, *yc[2] = {nullptr, nullptr};
    // Usable at any stage, as the pieces not made yet are still null.
    auto drop = [&]() {
        for (int k = 0; k < 2; ++k) {
            del_curve(&pc[k]);
            del_curve(&ec[k]);
            del_curve(&yc[k]);
        }
    };
    Div d = divide_copy(X->pedge, p, &pc[0], &pc[1]);
    if (d == Div::done && E)
        d = divide_copy(E, *en.t, &ec[0], &ec[1]);
    if (d == Div::done && Y)
        d = divide_copy(Y->pedge, tw_p, &yc[0], &yc[1]);
    if (d != Div::done) {
        drop();
        return d;
    }
    if (E) {
        const double a = ed[0], b = ed[1], c = *en.t;
        auto set = [&](ks_curve **pieces, int rev) {
            // The pcurve pieces get the parameter ranges of their 3-D parts. An edge over [0, 10]
            // cut at 4 gives [0, 4] and [4, 10], or [-10, -4] and [-4, 0] when revedge is 1, where
            // the first pcurve piece belongs to the far part of the edge.
            if (rev == 1) {
                ks_crv_chv_ln(pieces[0], -b, -c);
                ks_crv_chv_ln(pieces[1], -c, -a);
            } else {
                ks_crv_chv_ln(pieces[0], a, c);
                ks_crv_chv_ln(pieces[1], c, b);
            }
        };
        set(pc, X->revedge);
        if (Y)
            set(yc, Y->revedge);
    }
    // The touching ends meet the new edge's ends.
    double NP[3], N3[3];
    point_of(rec->te->pedge, e, NP);
    point_of(rec->te->edge, edge_end(rec->te, e), N3);
    double TW[3] = {en.tw_uv[0], en.tw_uv[1], 0.0};
    // The sides of a slot share their uv points, so the twin takes exactly the new edge's end.
    if (is_slot(X) && is_slot(Y))
        TW[0] = NP[0], TW[1] = NP[1];
    bool ok = move_end(pc[0], 1, NP) && move_end(pc[1], 0, NP);
    if (ok && E)
        ok = move_end(ec[0], 1, N3) && move_end(ec[1], 0, N3);
    if (ok && Y)
        ok = move_end(yc[0], 1, TW) && move_end(yc[1], 0, TW);
    int gerr = 0;
    const int g = ks_gcon_of_te(X, &gerr);
    // X keeps the first half of its pcurve. When reversed, that half belongs to the second 3-D
    // piece, so X keeps ec[1] and the new tedge gets ec[0].
    const int keep3 = X->revedge == 1 ? 1 : 0;
    ks_tedge *Xn = ok ? ks_bld_te(nullptr, nullptr, nullptr, ec[1 - keep3], X->e_tol, X->revedge, g, X->mono,
                                  pc[1], X->pe_tol, nullptr)
                      : nullptr;
    if (!Xn) {
        drop();
        return Div::refused;
    }
    ks_tedge *Yn = nullptr;
    if (Y) {
        Yn = ks_bld_te(nullptr, nullptr, nullptr, nullptr, X->e_tol, Y->revedge, g, Y->mono, yc[1], Y->pe_tol,
                       nullptr);
        if (!Yn) {
            // The curves are taken off Xn before it is freed, because drop deletes them and they
            // must not be freed twice.
            Xn->edge = nullptr;
            Xn->pedge = nullptr;
            ks_db_te(&Xn);
            drop();
            return Div::refused;
        }
    }
    // Nothing can fail from here on.
    auto link_after = [](ks_tedge *at, ks_tedge *n) {
        n->owner = at->owner;
        n->next = at->next;
        n->prev = at;
        at->next->prev = n;
        at->next = n;
    };
    // Xn holds the second half of the pcurve, so it follows X in the loop and the loop's direction
    // is kept.
    link_after(X, Xn);
    ks_curve *old = X->pedge;
    X->pedge = pc[0];
    del_curve(&old);
    // After a division the 3-D pieces are held on X's side. If the old curve was on Y, X had none
    // to delete, and Y's is removed further down.
    if (X->edge) {
        old = X->edge;
        X->edge = ec[keep3];
        del_curve(&old);
    } else {
        X->edge = ec[keep3];
    }
    if (Y) {
        link_after(Y, Yn);
        old = Y->pedge;
        Y->pedge = yc[0];
        del_curve(&old);
        if (Y->edge) {
            old = Y->edge;
            Y->edge = nullptr;
            del_curve(&old);
        }
        // Twins must cover the same part of the edge. Running alike, first goes with first.
        // Running oppositely over [0, 10] cut at 4, X covers 0 to 4 while the first half of Y
        // covers 10 to 4, so X pairs with Yn.
        if (X->revedge == Y->revedge) {
            X->twin = Y, Y->twin = X;
            Xn->twin = Yn, Yn->twin = Xn;
        } else {
            X->twin = Yn, Yn->twin = X;
            Xn->twin = Y, Y->twin = Xn;
        }
    }
    // Re-point every record end on the divided edges.  Each piece holds a
    // known part of the old pcurve of its edge.
    auto part_of = [&](ks_tedge *piece, double lo[2]) {
        if (piece == X)
            lo[0] = xd[0], lo[1] = p;
        else if (piece == Xn)
            lo[0] = p, lo[1] = xd[1];
        else if (piece == Y)
            lo[0] = yd[0], lo[1] = tw_p;
        else
            lo[0] = tw_p, lo[1] = yd[1];
    };
    for (KS_TEDL *r : recs)
        for (int k = 0; k < 2; ++k) {
            End o = end_of(r, k);
            ks_tedge *first = nullptr, *second = nullptr;
            double cut = 0.0;
            if (*o.ote == X)
                first = X, second = Xn, cut = p;
            else if (Y && *o.ote == Y)
                first = Y, second = Yn, cut = tw_p;
            else
                continue;
            // A parameter at the cut goes to the first piece and becomes its end.
            ks_tedge *piece = *o.pe_t < cut + KS_tol_knot ? first : second;
            double part[2], nd[2];
            part_of(piece, part);
            // Take an old pcurve range [0, 1] cut at 0.4, with the second piece renumbered to [4,
            // 10]. A record at 0.7 lies on that piece, and lin gives 4 + 0.3 * 6 / 0.6 = 7.
            if (domain_of(piece->pedge, nd))
                *o.pe_t = lin(*o.pe_t, part[0], part[1], nd[0], nd[1]);
            *o.ote = piece;
            // The twin is looked up after the new pairing, since the piece may have another
            // partner than the old edge had.
            ks_tedge *tw = piece->twin;
            if (tw) {
                part_of(tw, part);
                if (domain_of(tw->pedge, nd))
                    *o.tw_t = lin(*o.tw_t, part[0], part[1], nd[0], nd[1]);
            }
        }
    return Div::done;
}

// ----------------------------------------------------------- placing an edge

int ring_count(ks_face *f)
{
    // Counting the ring before and after an insertion shows how many faces were really made,
    // without relying on return values.
    int n = 0;
    for (ks_face *g = f; g;) {
        ++n;
        g = g->next;
        if (g == f)
            break;
    }
    return n;
}

template <class Fn> void each_loop(ks_face *f, Fn fn)
{
    for (ks_boundary *b = f->ob; b;) {
        // fn runs before the link to the next loop is read, so it must not unlink or free b.
        // each_te has the same rule.
        fn(b);
        b = b->next;
        if (b == f->ob)
            break;
    }
}

template <class Fn> void each_te(ks_boundary *b, Fn fn)
{
    for (ks_tedge *te = b->te0; te;) {
        fn(te);
        te = te->next;
        if (te == b->te0)
            break;
    }
}

// The face for a record among face and the n faces after it; *answer as
// told by the choice (1, a negative on-loop answer, -1 by nearest vertex,
// 0 none).  False when a point test failed.
bool choose_face(ks_face *face, int n, KS_TEDL *rec, ks_face **out, int *answer)
{
    *out = nullptr;
    *answer = 0;
    // The candidates are face and the faces after it, walked afresh each
    // time rather than kept.
    int ncand = 0;
    for (ks_face *f = face; ncand <= n && f; f = f->next)
        ++ncand;
    // Without earlier splits there is no choice to make, and the edge goes to face without a point
    // test.
    if (ncand == 1) {
        *out = face;
        *answer = 1;
        return true;
    }
    double d[2], P[3];
    // The sample lies three eighths of the way along the pcurve, at 3 for a domain of [0, 8], so
    // it is neither an end nor the midpoint.
    if (!domain_of(rec->te->pedge, d) || ks_eval1_0(0.625 * d[0] + 0.375 * d[1], rec->te->pedge, P) < 0)
        return true;
    ks_face *c = face;
    for (int i = 0; i < ncand; ++i, c = c->next) {
        int flag = 0;
        const int a = ks_bnd_active(P[0], P[1], c->ob, &flag);
        if (flag)
            return false;
        // The first non-zero answer decides. It may be negative, and place_record then leaves out
        // the corner test.
        if (a != 0) {
            *out = c;
            *answer = a;
            return true;
        }
    }
    c = face;
    for (int i = 0; i < ncand; ++i, c = c->next) {
        double sd[4];
        if (!c->srf || ks_domain(c->srf, sd) != 0)
            continue;
        // Second try: the sample is moved a thousandth of the surface's range to each side, and
        // both points must be properly inside the same face.
        const double h = (sd[2] - sd[0]) / 1000.0;
        int f1 = 0, f2 = 0;
        const int a = ks_bnd_active(P[0] + h, P[1], c->ob, &f1);
        const int b = ks_bnd_active(P[0] - h, P[1], c->ob, &f2);
        if (f1 || f2)
            return false;
        if (a == 1 && b == 1) {
            *out = c;
            *answer = 1;
            return true;
        }
    }
    double S[3], best = INFINITY;
    // Last resort: the face owning the vertex nearest to the edge's start. Slots and loops of
    // negative type are not asked, and *out stays null if no vertex is found.
    point_of(rec->te->edge, edge_end(rec->te, 0), S);
    c = face;
    for (int i = 0; i < ncand; ++i, c = c->next)
        each_loop(c, [&](ks_boundary *b) {
            if (b->btype < 0)
                return;
            each_te(b, [&](ks_tedge *te) {
                if (is_slot(te) || !te->edge)
                    return;
                for (int k = 0; k < 2; ++k) {
                    double Q[3];
                    point_of(te->edge, k, Q);
                    const double dd = dist(Q, S, 3);
                    if (dd < best) {
                        best = dd;
                        *out = c;
                        *answer = -1;
                    }
                }
            });
        });
    return true;
}

// The trimming edge of F whose pcurve ends at the start (end 0) or end of
// the pcurve of te; with corner, among several the first that passes the
// corner test.
ks_tedge *edge_ending_at(ks_face *F, ks_tedge *te, int end, bool corner)
{
    double P[3], Q[3];
    point_of(te->pedge, end, P);
    int count = 0;
    ks_tedge *found = nullptr;
    auto meets = [&](ks_tedge *t) {
        if (!t->pedge)
            return false;
        point_of(t->pedge, 1, Q);
        return dist(P, Q, 2) < KS_tol_dist;
    };
    each_loop(F, [&](ks_boundary *b) {
        each_te(b, [&](ks_tedge *t) {
            // The first pass only finds out whether the choice is unique. A single match is
            // returned without the corner test, and counting stops at two.
            if (count < 2 && meets(t)) {
                ++count;
                found = t;
            }
        });
    });
    if (count < 2)
        return found;
    // With several candidates the search starts over. If corner is set and none passes the test,
    // the answer is null, the same as for an end that touches no edge.
    found = nullptr;
    each_loop(F, [&](ks_boundary *b) {
        each_te(b, [&](ks_tedge *t) {
            if (!found && meets(t) && (!corner || ks_q_te_corner_uv(t, te, end) == 1))
                found = t;
        });
    });
    return found;
}

bool in_face(ks_tedge *te, ks_face *f) { return te && te->owner && te->owner->owner == f; }

int slots_of(ks_face *face, int n)
{
    long count = 0;
    ks_face *f = face;
    for (int i = 0; i <= n && f; ++i, f = f->next)
        each_loop(f, [&](ks_boundary *b) { each_te(b, [&](ks_tedge *te) { count += te->gcon == -2; }); });
    // Each slot was counted once for each of its two sides.
    return static_cast<int>(count / 2);
}

void delete_bnd(ks_boundary **b)
{
    if (*b)
        ks_db_bnd(b);
}

// Places the new edge of rec.  1 done (also when it lies in no face), 0
// on a failure (*err set).
int place_record(ks_face *face, KS_TEDL *rec, int shrink, int *nnew, int *err)
{
    ks_face *F = nullptr;
    int answer = 0;
    if (!choose_face(face, *nnew, rec, &F, &answer)) {
        *err = 1;
        return 0;
    }
    // An edge that lies in none of the faces is passed over and counts as success.
    if (!F)
        return 1;
    // The face gets copies, so the record keeps its own tedge and curves.
    ks_curve *ec = ks_crv_copy(rec->te->edge, nullptr);
    ks_curve *pc = ec ? ks_crv_copy(rec->te->pedge, nullptr) : nullptr;
    ks_tedge *nte = pc ? ks_bld_te(nullptr, nullptr, nullptr, ec, rec->te->e_tol, 0, -1, 0, pc, rec->te->pe_tol,
                                   nullptr)
                       : nullptr;
    if (!nte) {
        del_curve(&ec);
        del_curve(&pc);
        *err = 1;
        return 0;
    }
    int perr = 0;
    ks_tes_pre_bnd(nte, nte, F->srf, &perr);
    if (perr) {
        ks_db_te(&nte);
        *err = perr;
        return 0;
    }
    ks_boundary *L = ks_bld_bnd(nullptr, nullptr, F, -1, nte);
    if (!L) {
        ks_db_te(&nte);
        *err = 1;
        return 0;
    }
    double S[3], E[3];
    point_of(nte->edge, 0, S);
    point_of(nte->edge, 1, E);
    // Only an edge that closes on itself is a loop with a direction. -1 gives type 1, 1 gives type
    // 0, and anything else is left to ks_q_bnd_type. An open edge keeps the -1 it was built with.
    if (dist(S, E, 3) < KS_tol_dist) {
        const int dir = ks_get_bnd_dir(L);
        L->btype = dir == -1 ? 1 : dir == 1 ? 0 : ks_q_bnd_type(L);
    }
    ks_boundary *R = ks_cpy_rev_bnd_bseg(L);
    if (!R) {
        delete_bnd(&L);
        *err = 1;
        return 0;
    }
    // A face picked by its nearest vertex, or by a point on a loop, is weaker evidence, and the
    // corner test is not asked for then.
    const bool corner = answer == 1;
    ks_tedge *TA = edge_ending_at(F, nte, 0, corner);
    ks_tedge *TB = edge_ending_at(F, nte, 1, corner);
    const int before = ring_count(face);
    int ok = 1, e = 0;
    if (TA && TB) {
        // Both ends on one loop cut the face in two. On two loops the edge bridges them, and the
        // number of faces stays.
        if (TA->owner == TB->owner)
            ok = ks_f_spl_bnd_t(answer == -1 ? 1 : 0, R, L, TB, TA, shrink, &e);
        else
            ok = ks_f_jn_bnds(L, R, TA, TB);
        delete_bnd(&L);
        delete_bnd(&R);
    } else if (TA || TB) {
        // For a slot the corner test is always asked for, so the edge is searched again. If only
        // the far end touches, R is used, because the reversed copy starts at that end.
        ks_tedge *T = TA ? edge_ending_at(F, nte, 0, true) : edge_ending_at(F, R->te0, 0, true);
        if (T) {
            ok = TA ? ks_f_add_bnd_slot(L, R, T) : ks_f_add_bnd_slot(R, L, T);
            delete_bnd(&L);
        } else {
            ok = ks_f_add_slot_loop(F, L, R);
        }
        delete_bnd(&R);
    } else if (L->btype == 1 || L->btype == 0) {
        const int before_loops = ring_count(face);
        // The loop of type 1 goes first. When L has type 0 its reversed copy takes that place.
        ok = L->btype == 1 ? ks_f_spl_new_loop_t(F, L, R, shrink, &e) : ks_f_spl_new_loop_t(F, R, L, shrink, &e);
        if (ok != 1 && ring_count(face) == before_loops) {
            // Refused before anything was placed: both loops are still ours.
            delete_bnd(&R);
            delete_bnd(&L);
        }
    } else if (L->btype == -1) {
        ok = ks_f_add_slot_loop(F, L, R);
        delete_bnd(&R);
    } else {
        delete_bnd(&R);
        delete_bnd(&L);
    }
    const int made = ring_count(face) - before;
    *nnew += made;
    if (ok != 1 || e) {
        *err = e ? e : 1;
        return 0;
    }
    // If the split moved the new edge out of F, the face that now holds it is looked up among
    // those just made behind F and exchanged with F.
    if (made > 0 && !in_face(nte, F)) {
        ks_face *G = F->next;
        for (int i = 0; i < made; ++i, G = G->next)
            if (in_face(nte, G)) {
                ks_face_swap(F, G);
                break;
            }
    }
    return 1;
}

// Straight one-span pedges on the outer loop of a face with a pole get
// knots along the coordinate they run in.
void pole_knots(ks_face *face)
{
    if (!face->srf || (!face->srf->poleu && !face->srf->polev) || !face->ob)
        return;
    each_te(face->ob, [](ks_tedge *te) {
        ks_curve *pc = te->pedge;
        // Only edges without a twin and without a 3-D curve qualify, as at a pole where a whole
        // side of the uv domain shrinks to one point. The tests on nbs, m, n and rat leave plain
        // straight pcurves.
        if (te->twin || te->edge || !pc || pc->nbs != 1 || !pc->bs0 || pc->bs0->m != 1 || pc->bs0->n != 1 ||
            pc->bs0->rat || pc->dim != 2)
            return;
        double A[3], B[3];
        point_of(pc, 0, A);
        point_of(pc, 1, B);
        // k is the coordinate with the larger extent. A pcurve from (0, 1) to (6, 1) has k = 0 and
        // gets the range [0, 6]. If both ends coincide, the range would be empty and the knots
        // stay.
        const int k = std::fabs(A[0] - B[0]) > std::fabs(A[1] - B[1]) ? 0 : 1;
        const double lo = std::fmin(A[k], B[k]), hi = std::fmax(A[k], B[k]);
        if (hi > lo)
            ks_crv_chv_ln(pc, lo, hi);
    });
}

} // namespace

extern "C" int ks_f_split_tedl_t(ks_face *face, double tol, KS_TEDL *tedls, int shrink, int *nnew,
                                 int *nslot, int *err)
{
    int nn = 0, ns = 0, e = 0;
    int r = -1;
    if (face && tedls && std::isfinite(tol)) {
        Ring recs;
        // From here -2 is the answer unless a later step sets another, so refused memory or a
        // failed move needs only e.
        r = -2;
        // Vertices come first: an end put on a vertex is no longer strictly inside its edge, so
        // the joining of crossing ends passes it by.
        if (!records_of(tedls, recs) || !snap_to_vertices(recs, tol) || !join_free_ends(recs, tol) || !join_crossing_ends(recs, tol)) {
            e = 1;
        } else {
            Div d = Div::done;
            // All records are divided before any is placed, because a placement changes loops that
            // later divisions would still have to cut.
            for (int i = 0; i < recs.size() && d == Div::done; ++i)
                for (int k = 0; k < 2 && d == Div::done; ++k) {
                    if (!*end_of(recs[i], k).ote)
                        continue;
                    // An end that touches an edge needs both curves of its record to say where the
                    // cut goes, so a record without them stops the split.
                    d = has_curves(recs[i]) ? divide_crossed(recs[i], k, recs) : Div::fail;
                }
            if (d == Div::fail) {
                r = -1;
            } else if (d == Div::refused) {
                e = 1;
            } else {
                pole_knots(face);
                bool ok = true;
                for (int i = 0; i < recs.size() && ok; ++i)
                    if (recs[i]->te)
                        ok = recs[i]->te->edge && recs[i]->te->pedge ? place_record(face, recs[i], shrink, &nn, &e) == 1
                                                                    : true;
                // This counts all slots found on face and the new faces, not just those from this
                // call.
                ns = slots_of(face, nn);
                if (ok)
                    r = nn || ns ? nn : -1;
            }
        }
    }
    // The counts are handed out on failure too, so the caller can tell how far the placing got.
    if (nnew)
        *nnew = nn;
    if (nslot)
        *nslot = ns;
    if (err)
        *err = e;
    return r;
}

extern "C" int ks_f_split_tedl(ks_face *face, double tol, KS_TEDL *tedls, int *nnew, int *nslot, int *err)
{
    // Passes 1 for shrink, the flag that place_record hands on to the splitting calls.
    return ks_f_split_tedl_t(face, tol, tedls, 1, nnew, nslot, err);
}
