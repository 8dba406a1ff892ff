// A run along an edge within the tolerance that the edge's other face reads
// as one touch, read as that touch on both faces.
#include "boolean/records/band_touch_runs_internal.h"

#include <cmath>
#include <initializer_list>

#include "boolean/records/crossing_lookup.h"
#include "core/tolerance.h"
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

int pass(ks_tefxdh *own, ks_tefxdh *other, double tol)
{
    int n = 0;
    ks_tefxde *e0 = own->tefxde, *e = e0;
    if (!e)
        return 0;
    do {
        Stretch s;
        while (e->tefxdp && find_stretch(e, nullptr, s)) {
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
                break;
            // At a touch split across a closed edge's ends, the end the
            // touch on the other face already names.
            const bool end = r.m_end && std::fabs(s.hm->bt - r.m_end->t) < std::fabs(s.hm->bt - r.m->t);
            const double ts = s.m->t, tr = end ? r.m_end->t : r.m->t;
            as_touch(s, tr, uvG);
            as_touch(r, ts, uvE);
            ++n;
        }
        e = e->next;
    } while (e != e0);
    return n;
}

} // namespace

int ks::tefxhs_band_touches(ks_tefxdh *listA, ks_tefxdh *listB, double tol)
{
    if (!listA || !listB || !std::isfinite(tol) || tol < 0.0)
        return 0;
    return pass(listA, listB, tol) + pass(listB, listA, tol);
}
