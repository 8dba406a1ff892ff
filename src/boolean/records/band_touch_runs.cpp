// A run along an edge within the tolerance that the edge's other face reads
// as one touch, read as that touch on both faces; and a run along an edge
// on both its faces while that edge crosses out of and back into the
// running one's faces within the tolerance, read as one touch on both
// sides; and a run along an edge on one of its faces through a point where
// the running edge passes by the other face at that edge, the edge's
// record reading a touch there, read as that touch; and a run along an
// edge on both its faces, dipping through one between, while that edge
// runs along the running one's face and pokes through its other face
// within the tolerance, read as one touch on both sides.
#include "boolean/records/band_touch_runs_internal.h"

#include <cmath>
#include <initializer_list>

#include "boolean/records/crossing_lookup.h"
#include "core/tolerance.h"
#include "eval/curve_eval.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

// A touch of an edge's point m on a face at that face's boundary edge,
// with the points before and after it running along the twin of that
// boundary edge on the face beyond it.  On a closed edge whose ends lie at
// the touch (a cylinder's base circle with its seam on the tangent ruling)
// the touch is split between the edge's first point m (from the start)
// and its last m_end (to the end), each holding the touch (hm, hm_end) and
// the run's hit on the other face through the ends (hg, hg_end); a is then
// the last point's predecessor, b the first point's successor.
struct Stretch {
    ks_tefxde *entry = nullptr;
    ks_tefxdp *a = nullptr, *m = nullptr, *b = nullptr;
    ks_tefxd *ha = nullptr, *hm = nullptr, *hb = nullptr;
    ks_tefxdp *m_end = nullptr;
    ks_tefxd *hm_end = nullptr, *hg = nullptr, *hg_end = nullptr;
};

bool touch(const ks_tefxd *h)
{
    return h->bte && h->side_in == h->side_out && (h->side_in == 2 || h->side_in == -2);
}

// The hit of P on face g at boundary edge bte, or null.
ks_tefxd *hit_at(ks_tefxdp *P, ks_face *g, ks_tedge *bte)
{
    ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return nullptr;
    do {
        if (h->face == g && h->bte == bte)
            return h;
        h = h->next;
    } while (h != h0);
    return nullptr;
}

// The stretch about a touch at a boundary edge other (or its twin) on the
// entry's points; any when other is null.
bool find_stretch(ks_tefxde *entry, const ks_tedge *other, Stretch &s)
{
    ks_tefxdp *first = entry->tefxdp;
    if (!first || first->next == first)
        return false;
    for (ks_tefxdp *m = first->next; m != first && m->next != first; m = m->next) {
        ks_tefxdp *a = m->prev, *b = m->next;
        if (!(a->t < m->t && m->t < b->t) || !m->tefxd)
            continue;
        ks_tefxd *h0 = m->tefxd, *hm = h0;
        do {
            ks_tedge *c = hm->bte;
            if (touch(hm) && c->twin && (!other || c == other || c->twin == other) &&
                ks_edge_of_te(c) == ks_edge_of_te(c->twin)) {
                ks_face *g = ks_face_of_te(c->twin);
                ks_tefxd *ha = g && g != hm->face && a->tefxd ? hit_at(a, g, c->twin) : nullptr;
                ks_tefxd *hb = ha && b->tefxd ? hit_at(b, g, c->twin) : nullptr;
                if (ha && hb && ha->side_out == 4 && hb->side_in == 4 && ha->side_in == hb->side_out &&
                    ha->side_in != 4) {
                    s.entry = entry;
                    s.a = a, s.m = m, s.b = b;
                    s.ha = ha, s.hm = hm, s.hb = hb;
                    return true;
                }
            }
            hm = hm->next;
        } while (hm != h0);
    }
    return false;
}

// The stretch about a touch at a boundary edge other (or its twin) split
// across the ends of the closed edge of entry (see Stretch).
bool find_wrapped_stretch(ks_tefxde *entry, const ks_tedge *other, Stretch &s)
{
    ks_tefxdp *first = entry->tefxdp;
    if (!first || !other)
        return false;
    ks_tefxdp *last = first->prev, *b = first->next, *a = last->prev;
    if (b == last || a == first || a == b || !(first->t < b->t && b->t < a->t && a->t < last->t) ||
        !first->tefxd || !last->tefxd)
        return false;
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (first->P[k] - last->P[k]) * (first->P[k] - last->P[k]);
    if (!(d2 <= KS_tol_dist2))
        return false;
    ks_tefxd *h0 = first->tefxd, *hm = h0;
    do {
        ks_tedge *c = hm->bte;
        if (c && c->twin && (c == other || c->twin == other) && ks_edge_of_te(c) == ks_edge_of_te(c->twin) &&
            hm->side_in == 0 && (hm->side_out == 2 || hm->side_out == -2)) {
            ks_face *g = ks_face_of_te(c->twin);
            ks_tefxd *hm_end = hit_at(last, hm->face, c);
            ks_tefxd *hg = g && g != hm->face ? hit_at(first, g, c->twin) : nullptr;
            ks_tefxd *hg_end = hg ? hit_at(last, g, c->twin) : nullptr;
            ks_tefxd *ha = hg_end && a->tefxd ? hit_at(a, g, c->twin) : nullptr;
            ks_tefxd *hb = ha && b->tefxd ? hit_at(b, g, c->twin) : nullptr;
            // (hb found: so are ha, hg_end and hg.)
            if (hb && hm_end && hm_end->side_in == hm->side_out && hm_end->side_out == 0 && hg->side_in == 0 &&
                hg->side_out == 4 && hg_end->side_in == 4 && hg_end->side_out == 0 && ha->side_out == 4 &&
                hb->side_in == 4 && ha->side_in == hb->side_out && ha->side_in != 4) {
                s.entry = entry;
                s.a = a, s.m = first, s.b = b, s.m_end = last;
                s.ha = ha, s.hm = hm, s.hb = hb;
                s.hm_end = hm_end, s.hg = hg, s.hg_end = hg_end;
                return true;
            }
        }
        hm = hm->next;
    } while (hm != h0);
    return false;
}

// Takes hit h out of point P's ring; P's head moves on (null when h was
// its last hit).
void take_out(ks_tefxdp *P, ks_tefxd *h)
{
    if (P->tefxd == h)
        P->tefxd = h->next != h ? h->next : nullptr;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    h->next = h->prev = h;
}

// Frees point P when it holds no hit any more.
void drop_if_empty(ks_tefxde *entry, ks_tefxdp *P)
{
    if (P->tefxd)
        return;
    if (entry->tefxdp == P)
        entry->tefxdp = P->next != P ? P->next : nullptr;
    ks_db_tefxdp(&P);
}

// Reads the stretch s as its touch: the run's starting hit moved to the
// touch point with the side before the run, at parameter bt on the run's
// boundary edge and uv on its face; the ending hit dropped.
void as_touch(Stretch &s, double bt, const double uv[2])
{
    if (s.m_end) {
        // Split across the closed edge's ends: the hits on the far face
        // through the ends take the sides before and after the run.
        s.hg_end->side_in = s.ha->side_in;
        s.hg->side_out = s.hb->side_out;
        for (ks_tefxd *h : {s.hg, s.hg_end, s.hm, s.hm_end}) {
            h->bt = bt;
            if (h == s.hg || h == s.hg_end)
                h->uv[0] = uv[0], h->uv[1] = uv[1];
        }
        take_out(s.a, s.ha);
        ks_db_tefxd(&s.ha);
        take_out(s.b, s.hb);
        ks_db_tefxd(&s.hb);
        drop_if_empty(s.entry, s.a);
        drop_if_empty(s.entry, s.b);
        return;
    }
    // A hit of the touch point running along the same boundary edge on
    // both sides (the other edge's ends at the touch split the run there)
    // lies inside the run and goes with it.
    for (ks_tefxd *h = s.m->tefxd;;) {
        ks_tefxd *next = h->next;
        if (h != s.hm && h->face == s.ha->face && h->bte == s.ha->bte && h->side_in == 4 && h->side_out == 4) {
            take_out(s.m, h);
            ks_db_tefxd(&h);
            break;
        }
        if (next == s.m->tefxd)
            break;
        h = next;
    }
    take_out(s.a, s.ha);
    ks_tefxd *ha = s.ha, *hm = s.hm;
    ha->next = hm->next;
    ha->prev = hm;
    hm->next->prev = ha;
    hm->next = ha;
    ha->side_out = ha->side_in;
    ha->bt = bt;
    ha->uv[0] = uv[0];
    ha->uv[1] = uv[1];
    hm->bt = bt;
    take_out(s.b, s.hb);
    ks_db_tefxd(&s.hb);
    drop_if_empty(s.entry, s.a);
    drop_if_empty(s.entry, s.b);
}

// The uv of point P of entry's edge on face g (its own face or its twin's).
bool uv_on(const ks_tefxde *entry, const ks_tefxdp *P, const ks_face *g, double uv[2])
{
    const ks_tedge *te = entry->te;
    const double *from = ks_face_of_te(te) == g ? P->uv : te->twin && ks_face_of_te(te->twin) == g ? P->uv_twin : nullptr;
    if (!from)
        return false;
    uv[0] = from[0];
    uv[1] = from[1];
    return true;
}

// Reads on each entry of own, one after another, as long as read_one(entry)
// answers that it read a stretch (it is called again on the same entry,
// whose records it changed); answers the number read.
template <class ReadOne> int read_on_each_entry(ks_tefxdh *own, ReadOne read_one)
{
    int n = 0;
    ks_tefxde *e0 = own->tefxde, *e = e0;
    if (!e)
        return 0;
    do {
        while (e->tefxdp && read_one(e))
            ++n;
        e = e->next;
    } while (e != e0);
    return n;
}

int pass(ks_tefxdh *own, ks_tefxdh *other, double tol)
{
    return read_on_each_entry(own, [&](ks_tefxde *e) {
        Stretch s;
        if (!find_stretch(e, nullptr, s))
            return false;
        ks_tefxde *f = ks_tefxde_find(s.hm->bte, other);
        Stretch r;
        double d2 = 0.0, uvG[2], uvE[2];
        if (f && (find_stretch(f, e->te, r) || find_wrapped_stretch(f, e->te, r)))
            for (int k = 0; k < 3; ++k)
                d2 += (s.m->P[k] - r.m->P[k]) * (s.m->P[k] - r.m->P[k]);
        // Both edges must read the stretch alike, their touches at one
        // point within the tolerance, each touch point known on the
        // face the other's run lies on.
        if (!f || !r.m || !(d2 <= tol * tol) || !uv_on(f, r.m, s.ha->face, uvG) ||
            !uv_on(e, s.m, r.ha->face, uvE))
            return false;
        // At a touch split across a closed edge's ends, the end the
        // touch on the other face already names.
        const bool end = r.m_end && std::fabs(s.hm->bt - r.m_end->t) < std::fabs(s.hm->bt - r.m->t);
        const double ts = s.m->t, tr = end ? r.m_end->t : r.m->t;
        as_touch(s, tr, uvG);
        as_touch(r, ts, uvE);
        return true;
    });
}


// A stretch of edge E from point a to the next point b run along boundary
// edge C on both of C's faces (E's hits there go on at a and come off at
// b, each with C or its twin as boundary edge), while C's record reads
// E's two faces crossed at E out and back in at two points next to each
// other along C, within the tolerance of a and b: C poking through E by
// less than the tolerance, E within the tolerance of C's faces between.
// So a block's edge in the plane of a frustum's base disc, the base circle
// a hair beyond it, neither of the block's faces in that plane: the
// two-sided form of the touch the exact contact reads.
struct Poke {
    ks_tefxde *entry = nullptr, *centry = nullptr;
    ks_tefxdp *a = nullptr, *b = nullptr;   // on E
    ks_tefxdp *ca = nullptr, *cb = nullptr; // on C, at a and at b
    ks_tefxd *ha[2] = {}, *hb[2] = {};     // E's hits at a and b on C's faces
    ks_tefxd *ka[2] = {}, *kb[2] = {};     // C's hits at ca and cb on E's faces
};

double dist2(const double *p, const double *q)
{
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k)
        d2 += (p[k] - q[k]) * (p[k] - q[k]);
    return d2;
}

// The hits of P on faces f0 and f1, one on each, whose boundary edge is c
// or c's twin; false where P misses one or holds another on either face.
bool hits_on(ks_tefxdp *P, ks_face *f0, ks_face *f1, const ks_tedge *c, ks_tefxd *out[2])
{
    out[0] = out[1] = nullptr;
    ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return false;
    do {
        const int k = h->face == f0 ? 0 : h->face == f1 ? 1 : -1;
        if (k >= 0) {
            if (out[k] || !h->bte || (h->bte != c && h->bte != c->twin))
                return false;
            out[k] = h;
        }
        h = h->next;
    } while (h != h0);
    return out[0] && out[1];
}

// Whether P holds hits and every one of them passes ok(hit).
template <class Ok> bool every_hit(const ks_tefxdp *P, Ok ok)
{
    const ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return false;
    do {
        if (!ok(h))
            return false;
        h = h->next;
    } while (h != h0);
    return true;
}

// Whether every hit of P lies on face f0 or f1: a point that moves along
// its edge carries no hit on any other face.
bool only_on(const ks_tefxdp *P, const ks_face *f0, const ks_face *f1)
{
    return every_hit(P, [&](const ks_tefxd *h) { return h->face == f0 || h->face == f1; });
}

// C's hits at p and q on one of E's faces read E crossed out and back in.
// A run along E instead (C's face in the plane of one of E's faces, as a
// frustum's base disc on a block's bottom with the circle poking through
// a side) is no touch: the side cuts the lateral face along a short arc
// between the two points, and the run stays.
bool out_and_back(const ks_tefxd *hp, const ks_tefxd *hq)
{
    const int s = hp->side_in;
    return (s == 1 || s == -1) && hp->side_out == -s && hq->side_in == -s && hq->side_out == s;
}

// Whether C bows off the chord from p to q (its points at parameters p->t
// and q->t) halfway between by more than a thousandth of the tolerance and
// no more than the tolerance: C pokes through E there, and does not run
// along it (an edge on the same line).
bool pokes(ks_tedge *c, const ks_tefxdp *p, const ks_tefxdp *q, double tol)
{
    ks_curve *crv = ks_edge_of_te(c);
    double M[3];
    if (!crv || ks_eval_crv_0(0.5 * (p->t + q->t), reinterpret_cast<ks_ob *>(crv), M) < 0)
        return false;
    double d[3], w[3], dd = 0.0, wd = 0.0;
    for (int k = 0; k < 3; ++k) {
        d[k] = q->P[k] - p->P[k];
        w[k] = M[k] - p->P[k];
        dd += d[k] * d[k];
        wd += w[k] * d[k];
    }
    if (!(dd > 0.0))
        return false;
    double off2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double o = w[k] - wd / dd * d[k];
        off2 += o * o;
    }
    return std::isfinite(off2) && off2 > 1e-6 * tol * tol && off2 <= tol * tol;
}

// C's points so reading E's two faces, next to each other along C, one
// within the tolerance of a and the other of b, C poking through E between.
bool find_crossings(ks_tefxde *centry, ks_tedge *e, Poke &s, double tol)
{
    ks_face *f0 = ks_face_of_te(e), *f1 = e->twin ? ks_face_of_te(e->twin) : nullptr;
    ks_tefxdp *first = centry->tefxdp;
    if (!f0 || !f1 || f0 == f1 || !first || first->next == first)
        return false;
    ks_tefxdp *p = first;
    do {
        ks_tefxdp *q = p->next;
        ks_tefxd *kp[2], *kq[2];
        if (q != first && p->t < q->t && only_on(p, f0, f1) && only_on(q, f0, f1) && hits_on(p, f0, f1, e, kp) &&
            hits_on(q, f0, f1, e, kq) && out_and_back(kp[0], kq[0]) && out_and_back(kp[1], kq[1])) {
            const bool ab = dist2(p->P, s.a->P) <= tol * tol && dist2(q->P, s.b->P) <= tol * tol;
            const bool ba = dist2(p->P, s.b->P) <= tol * tol && dist2(q->P, s.a->P) <= tol * tol;
            if ((ab || ba) && pokes(centry->te, p, q, tol)) {
                s.centry = centry;
                s.ca = ab ? p : q;
                s.cb = ab ? q : p;
                for (int k = 0; k < 2; ++k) {
                    s.ka[k] = ab ? kp[k] : kq[k];
                    s.kb[k] = ab ? kq[k] : kp[k];
                }
                return true;
            }
        }
        p = q;
    } while (p != first);
    return false;
}

bool find_poke(ks_tefxde *entry, ks_tefxdh *other, Poke &s, double tol)
{
    ks_tefxdp *first = entry->tefxdp;
    if (!first || first->next == first)
        return false;
    for (ks_tefxdp *a = first; a->next != first; a = a->next) {
        ks_tefxd *h0 = a->tefxd;
        if (!h0)
            continue;
        ks_tefxd *h = h0;
        do {
            ks_tedge *c = h->bte;
            ks_face *f0 = c ? ks_face_of_te(c) : nullptr;
            ks_face *f1 = c && c->twin ? ks_face_of_te(c->twin) : nullptr;
            ks_tefxd *ha[2], *hb[2];
            if (f0 && f1 && f0 != f1 && ks_edge_of_te(c) == ks_edge_of_te(c->twin) && only_on(a, f0, f1) &&
                hits_on(a, f0, f1, c, ha) && ha[0]->side_out == 4 && ha[1]->side_out == 4 && ha[0]->side_in != 4 &&
                ha[1]->side_in != 4) {
                ks_tefxdp *b = a->next;
                if (b != first && b->t > a->t && only_on(b, f0, f1) && hits_on(b, f0, f1, c, hb) &&
                    hb[0]->side_in == 4 && hb[1]->side_in == 4 && hb[0]->side_out == ha[0]->side_in &&
                    hb[1]->side_out == ha[1]->side_in && dist2(a->P, b->P) > 0.0) {
                    ks_tefxde *f = ks_tefxde_find(c, other);
                    s.entry = entry;
                    s.a = a, s.b = b;
                    for (int k = 0; k < 2; ++k)
                        s.ha[k] = ha[k], s.hb[k] = hb[k];
                    if (f && find_crossings(f, entry->te, s, tol))
                        return true;
                }
            }
            h = h->next;
        } while (h != h0);
    }
    return false;
}

// Point p moved halfway to q (both along one edge, within the tolerance
// of each other): its parameters and points on the edge and on the
// edge's faces.
void halfway(ks_tefxdp *p, const ks_tefxdp *q)
{
    auto mid = [](double &x, double y) { x = 0.5 * (x + y); };
    mid(p->t, q->t);
    mid(p->s, q->s);
    mid(p->s_twin, q->s_twin);
    for (int k = 0; k < 3; ++k)
        mid(p->P[k], q->P[k]);
    for (int k = 0; k < 2; ++k) {
        mid(p->uv[k], q->uv[k]);
        mid(p->uv_twin[k], q->uv_twin[k]);
    }
}

void halfway(ks_tefxd *h, const ks_tefxd *g)
{
    h->bt = 0.5 * (h->bt + g->bt);
    for (int k = 0; k < 2; ++k)
        h->uv[k] = 0.5 * (h->uv[k] + g->uv[k]);
}

// Reads the poke s as one touch halfway along the stretch, where the
// exact contact lies: E's hits there read no side on either face (E
// passes by the faces' common edge), C's the side they had before the
// stretch doubled (a touch); the hits at b and C's at cb are dropped.
void poke_as_touch(Poke &s)
{
    halfway(s.a, s.b);
    halfway(s.ca, s.cb);
    for (int k = 0; k < 2; ++k) {
        halfway(s.ha[k], s.hb[k]);
        halfway(s.ka[k], s.kb[k]);
        s.ha[k]->side_in = s.ha[k]->side_out = 0;
        s.ka[k]->side_in *= 2;
        s.ka[k]->side_out = s.ka[k]->side_in;
        take_out(s.b, s.hb[k]);
        ks_db_tefxd(&s.hb[k]);
        take_out(s.cb, s.kb[k]);
        ks_db_tefxd(&s.kb[k]);
    }
    drop_if_empty(s.entry, s.b);
    drop_if_empty(s.centry, s.cb);
}

int poke_pass(ks_tefxdh *own, ks_tefxdh *other, double tol)
{
    return read_on_each_entry(own, [&](ks_tefxde *e) {
        Poke s;
        if (!find_poke(e, other, s, tol))
            return false;
        poke_as_touch(s);
        return true;
    });
}

// A run of edge E along boundary edge C's twin on C's other face G from a
// point a through m to the next point b, m passing by C's own face F at C
// (tangent, no side), while C's record reads a touch of one of E's faces
// at E within the tolerance of m: E grazes the rim C where the band of G
// about C holds it, as a block's edge within the tolerance of a sunk
// frustum's rim standing on the block, the rim touching the block's side.
// The exact contact touches G once, at m.
struct Graze {
    ks_tefxde *entry = nullptr;
    ks_tefxdp *a = nullptr, *m = nullptr, *b = nullptr;
    ks_tefxd *ga = nullptr, *gm = nullptr, *gb = nullptr;
};

bool runs(int side) { return side == 3 || side == 4; }

// A tangent hit at F's boundary read as passing by: no side, or in and
// straight out again at the one point.
bool passes_by(const ks_tefxd *h)
{
    return (h->side_in == 0 && h->side_out == 0) ||
           ((h->side_in == 1 || h->side_in == -1) && h->side_out == -h->side_in);
}

// Whether C's record holds, within tol of P, a touch of one of E's faces at
// E or E's twin.
bool reads_touch_of(ks_tefxde *centry, const ks_tedge *e, const double *P, double tol)
{
    ks_tefxdp *first = centry->tefxdp, *q = first;
    if (!first)
        return false;
    do {
        if (dist2(q->P, P) <= tol * tol && q->tefxd) {
            const ks_tefxd *h0 = q->tefxd, *h = h0;
            do {
                if (touch(h) && (h->bte == e || (e->twin && h->bte == e->twin)))
                    return true;
                h = h->next;
            } while (h != h0);
        }
        q = q->next;
    } while (q != first);
    return false;
}

bool find_graze(ks_tefxde *entry, ks_tefxdh *other, Graze &s, double tol)
{
    ks_tefxdp *first = entry->tefxdp;
    if (!first || first->next == first)
        return false;
    for (ks_tefxdp *m = first->next; m != first && m->next != first; m = m->next) {
        ks_tefxdp *a = m->prev, *b = m->next;
        if (!(a->t < m->t && m->t < b->t) || !m->tefxd)
            continue;
        ks_tefxd *h0 = m->tefxd, *hf = h0;
        do {
            ks_tedge *c = hf->bte;
            ks_face *f = c ? ks_face_of_te(c) : nullptr;
            ks_face *g = c && c->twin ? ks_face_of_te(c->twin) : nullptr;
            if (f && g && f != g && hf->face == f && hf->tan != 0 && passes_by(hf) &&
                ks_edge_of_te(c) == ks_edge_of_te(c->twin) && only_on(a, g, g) && only_on(b, g, g) &&
                only_on(m, f, g)) {
                ks_tefxd *gm = hit_at(m, g, c->twin), *ga = hit_at(a, g, c->twin), *gb = hit_at(b, g, c->twin);
                if (gm && ga && gb && a->tefxd == ga && ga->next == ga && b->tefxd == gb && gb->next == gb &&
                    runs(gm->side_in) && gm->side_out == gm->side_in && ga->side_out == gm->side_in &&
                    gb->side_in == gm->side_in && !runs(ga->side_in) && gb->side_out == ga->side_in) {
                    ks_tefxde *ce = ks_tefxde_find(c, other);
                    if (ce && reads_touch_of(ce, entry->te, m->P, tol)) {
                        s.entry = entry;
                        s.a = a, s.m = m, s.b = b;
                        s.ga = ga, s.gm = gm, s.gb = gb;
                        return true;
                    }
                }
            }
            hf = hf->next;
        } while (hf != h0);
    }
    return false;
}

int graze_pass(ks_tefxdh *own, ks_tefxdh *other, double tol)
{
    return read_on_each_entry(own, [&](ks_tefxde *e) {
        Graze s;
        if (!find_graze(e, other, s, tol))
            return false;
        s.gm->side_in = s.gm->side_out = s.ga->side_in;
        take_out(s.a, s.ga);
        ks_db_tefxd(&s.ga);
        take_out(s.b, s.gb);
        ks_db_tefxd(&s.gb);
        drop_if_empty(s.entry, s.a);
        drop_if_empty(s.entry, s.b);
        return true;
    });
}

// Whether every hit of P lies on face f0 or f1 at boundary edge c or its
// twin.
bool on_faces_at(ks_tefxdp *P, ks_face *f0, ks_face *f1, const ks_tedge *c)
{
    return every_hit(P, [&](const ks_tefxd *h) {
        return (h->face == f0 || h->face == f1) && h->bte && (h->bte == c || h->bte == c->twin);
    });
}

// A stretch of edge E from point p to point r run along boundary edge C on
// both of C's faces (E's hits there go on at p and come off at r), the
// points between holding hits on those faces at C only (E dipping through
// one face's surface and back within the band), while C's record, at two
// points next to each other within tol of p and r, reads a run along E on
// one of E's faces between them, C on the same side of E's other face
// before and after, and bows off the chord by more than a thousandth of
// tol and no more than tol: C pokes through E's other face by less than
// the tolerance, as a sunk frustum's rim through the side of the block it
// stands on, the disc in the plane of the block's top.  Read as the touch
// halfway along, as the exact contact gives: E's hits there read no side
// on either face, C's the touch of E's other face from the side before and
// the run along the first; every other hit of the stretch goes.
int dip_pass(ks_tefxdh *own, ks_tefxdh *other, double tol)
{
    return read_on_each_entry(own, [&](ks_tefxde *e) {
        bool again = false;
        ks_tefxdp *first = e->tefxdp;
        for (ks_tefxdp *p = first; p->next != first && !again; p = p->next) {
            ks_tefxd *h = p->tefxd;
            ks_tedge *c = h ? h->bte : nullptr;
            ks_face *f0 = c ? ks_face_of_te(c) : nullptr;
            ks_face *f1 = c && c->twin ? ks_face_of_te(c->twin) : nullptr;
            ks_tefxd *hp[2], *hr[2];
            if (!f0 || !f1 || f0 == f1 || ks_edge_of_te(c) != ks_edge_of_te(c->twin) || !only_on(p, f0, f1) ||
                !hits_on(p, f0, f1, c, hp) || hp[0]->side_out != 4 || hp[1]->side_out != 4 ||
                runs(hp[0]->side_in) || runs(hp[1]->side_in))
                continue;
            ks_tefxdp *r = p->next;
            while (r != first && !hits_on(r, f0, f1, c, hr) && on_faces_at(r, f0, f1, c))
                r = r->next;
            if (r == first || r == p->next || !(r->t > p->t) || !only_on(r, f0, f1) || !hits_on(r, f0, f1, c, hr) ||
                hr[0]->side_in != 4 || hr[1]->side_in != 4 || hr[0]->side_out != hp[0]->side_in ||
                hr[1]->side_out != hp[1]->side_in)
                continue;
            ks_tefxde *ce = ks_tefxde_find(c, other);
            ks_tedge *te = e->te;
            ks_face *g0 = ks_face_of_te(te), *g1 = te->twin ? ks_face_of_te(te->twin) : nullptr;
            if (!ce || !ce->tefxdp || !g0 || !g1 || g0 == g1)
                continue;
            ks_tefxdp *cf = ce->tefxdp, *q = cf;
            bool done = false;
            do {
                ks_tefxdp *w = q->next;
                ks_tefxd *kq[2], *kw[2];
                if (w != cf && q->t < w->t && only_on(q, g0, g1) && only_on(w, g0, g1) &&
                    hits_on(q, g0, g1, te, kq) && hits_on(w, g0, g1, te, kw)) {
                    const bool pq = dist2(q->P, p->P) <= tol * tol && dist2(w->P, r->P) <= tol * tol;
                    const bool rq = dist2(q->P, r->P) <= tol * tol && dist2(w->P, p->P) <= tol * tol;
                    int k = -1;
                    for (int j = 0; j < 2; ++j)
                        if ((kq[j]->side_in == 1 || kq[j]->side_in == -1) && kq[j]->side_out == 4 &&
                            kw[j]->side_in == 4 && kw[j]->side_out == kq[j]->side_in)
                            k = j;
                    const int o = 1 - k;
                    if ((pq || rq) && k >= 0 && kq[o]->side_out == 4 && kw[o]->side_in == 4 &&
                        pokes(c, q, w, tol)) {
                        halfway(p, r);
                        for (int j = 0; j < 2; ++j) {
                            halfway(hp[j], hr[j]);
                            hp[j]->side_in = hp[j]->side_out = 0;
                        }
                        while (p->next != r) {
                            ks_tefxdp *x = p->next;
                            while (x->tefxd) {
                                ks_tefxd *y = x->tefxd;
                                take_out(x, y);
                                ks_db_tefxd(&y);
                            }
                            drop_if_empty(e, x);
                        }
                        for (int j = 0; j < 2; ++j) {
                            take_out(r, hr[j]);
                            ks_db_tefxd(&hr[j]);
                        }
                        drop_if_empty(e, r);
                        halfway(q, w);
                        for (int j = 0; j < 2; ++j)
                            halfway(kq[j], kw[j]);
                        kq[k]->side_in *= 2;
                        kq[k]->side_out = kq[k]->side_in;
                        kq[o]->side_out = kw[o]->side_out;
                        for (int j = 0; j < 2; ++j) {
                            take_out(w, kw[j]);
                            ks_db_tefxd(&kw[j]);
                        }
                        drop_if_empty(ce, w);
                        again = done = true;
                    }
                }
                q = w;
            } while (!done && q != cf);
        }
        return again;
    });
}

} // namespace

int ks::tefxhs_band_touches(ks_tefxdh *listA, ks_tefxdh *listB, double tol)
{
    if (!listA || !listB || !std::isfinite(tol) || tol < 0.0)
        return 0;
    const int n = pass(listA, listB, tol) + pass(listB, listA, tol);
    return n + poke_pass(listA, listB, tol) + poke_pass(listB, listA, tol) + graze_pass(listA, listB, tol) +
           graze_pass(listB, listA, tol) + dip_pass(listA, listB, tol) + dip_pass(listB, listA, tol);
}
