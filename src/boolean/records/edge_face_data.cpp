// Filing crossings into the trimming-edge/face and face/face data of a run.
#include "boolean/records/edge_face_data.h"

#include <cmath>
#include <functional>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"

namespace {

constexpr int kAddRoutine = 6896;

// The rings are ordered by the identity of what they name.
bool before(const void *a, const void *b) { return std::less<const void *>()(a, b); }

template <typename T> void insert_before(T *p, T *member)
{
    p->prev = member->prev;
    p->next = member;
    member->prev->next = p;
    member->prev = p;
}

// The per-edge node of te, made when missing; null when refused.
ks_tefxde *tefxde_get(ks_tedge *te, ks_tefxde **list)
{
    ks_tefxde *head = *list;
    if (!head) {
        ks_tefxde *n = ks_bld_tefxde(nullptr, te, nullptr);
        if (n)
            *list = n;
        return n;
    }
    ks_tefxde *p = head;
    do {
        if (p->te == te)
            return p;
        if (before(te, p->te))
            break;
        p = p->next;
    } while (p != head);
    // p is the first node with a larger edge, or the head again (none).
    ks_tefxde *n = ks_bld_tefxde(p, te, nullptr);
    if (n && p == head && before(te, head->te))
        *list = n;
    return n;
}

// With snap, moves bt to the nearer end of bte's 3-D curve domain; without,
// answers whether bt lies within KS_tol_knot of an end, changing nothing.
bool bt_at_end(ks_tefxd *h, bool snap)
{
    if (!h || !h->bte)
        return false;
    double dom[2];
    ks_curve *crv = ks_edge_of_te(h->bte);
    if (!crv || ks_domain(crv, dom) != 0)
        return false;
    if (snap) {
        h->bt = std::fabs(h->bt - dom[0]) <= std::fabs(h->bt - dom[1]) ? dom[0] : dom[1];
        return true;
    }
    return std::fabs(h->bt - dom[0]) <= KS_tol_knot || std::fabs(h->bt - dom[1]) <= KS_tol_knot;
}

// Merges the new point n (a ring of one) into the existing point c.
void merge_point(ks_tefxdp *c, ks_tefxdp *n)
{
    if (c->tefxd && c->tefxd->bte && n->tefxd && n->tefxd->bte && bt_at_end(n->tefxd, false)) {
        for (int i = 0; i < 3; ++i) {
            c->P[i] = n->P[i];
            c->Q[i] = n->Q[i];
        }
        c->t = n->t;
        c->s = n->s;
        c->s_twin = n->s_twin;
        ks_tefxd *h = c->tefxd;
        ks_tefxd *r = h;
        do {
            if (r->bte)
                bt_at_end(r, true);
            r = r->next;
        } while (r != h);
    }
    // n's face hits go to the end of c's.
    if (n->tefxd) {
        if (!c->tefxd) {
            c->tefxd = n->tefxd;
        } else {
            ks_tefxd *hc = c->tefxd, *hn = n->tefxd;
            ks_tefxd *lc = hc->prev, *ln = hn->prev;
            lc->next = hn;
            hn->prev = lc;
            ln->next = hc;
            hc->prev = ln;
        }
        n->tefxd = nullptr;
    }
    ks_db_tefxdp(&n);
}

} // namespace

extern "C" {

void ks_tefxd_add(ks_tedge *te, ks_tefxdp **points, ks_tefxdh *list, int *err)
{
    if (err)
        *err = 0;
    if (!points || !*points || !list)
        return;
    ks_tefxde *node = tefxde_get(te, &list->tefxde);
    if (!node) {
        int code = 2;
        ks_error(kAddRoutine, 1, KS_ERR_KIND_FAIL, 2, &code);
        if (err)
            *err = 2;
        return;
    }
    ks_tefxdp *N = *points;
    *points = nullptr;
    if (!node->tefxdp) {
        node->tefxdp = N;
        return;
    }
    const double tol = 1000.0 * KS_tol_knot;
    // Walk the new points as an open chain.
    ks_tefxdp *n = N;
    N->prev->next = nullptr;
    ks_tefxdp *c = node->tefxdp;
    while (n) {
        ks_tefxdp *head = node->tefxdp;
        if (n->t < c->t - tol) {
            ks_tefxdp *next = n->next;
            insert_before(n, c);
            if (c == head)
                node->tefxdp = n;
            n = next;
        } else if (std::fabs(n->t - c->t) <= tol) {
            ks_tefxdp *next = n->next;
            n->next = n->prev = n;
            merge_point(c, n);
            n = next;
        } else if (c->next == head) {
            // The rest of the new points follow c as one block.
            ks_tefxdp *last = n;
            while (last->next)
                last = last->next;
            c->next = n;
            n->prev = c;
            last->next = head;
            head->prev = last;
            n = nullptr;
        } else {
            c = c->next;
        }
    }
}

int ks_ffxd_add(ks_face *faceA, ks_face *faceB, ks_ffxd *record, ks_ffxdh *handle)
{
    if (!record || !handle)
        return 1;
    ks_fAfBxd **list = &handle->fAfBxd;
    ks_fAfBxd *head = *list;
    ks_fAfBxd *pair = nullptr;
    if (!head) {
        pair = ks_bld_fAfBxd(nullptr, faceA, faceB, nullptr);
        if (!pair)
            return 1;
        *list = pair;
    } else {
        // Key order: face A, then face B.
        auto less = [](ks_face *a0, ks_face *b0, ks_face *a1, ks_face *b1) {
            return a0 != a1 ? before(a0, a1) : before(b0, b1);
        };
        ks_fAfBxd *p = head;
        do {
            if (p->fA == faceA && p->fB == faceB) {
                pair = p;
                break;
            }
            if (less(faceA, faceB, p->fA, p->fB))
                break;
            p = p->next;
        } while (p != head);
        if (!pair) {
            pair = ks_bld_fAfBxd(p, faceA, faceB, nullptr);
            if (!pair)
                return 1;
            if (p == head && less(faceA, faceB, head->fA, head->fB))
                *list = pair;
        }
    }
    if (!pair->ffxd) {
        record->next = record->prev = record;
        pair->ffxd = record;
    } else {
        insert_before(record, pair->ffxd);
    }
    return 0;
}

} // extern "C"
