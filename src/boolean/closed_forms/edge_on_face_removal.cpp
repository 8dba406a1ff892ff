// Removal of edge-on-face crossings.
#include "boolean/closed_forms/edge_on_face_removal.h"

#include "core/hooks.h"

namespace {

// Unlinks x from its ring and frees it.
void drop_crossing(ks_ffxd *x)
{
    x->prev->next = x->next;
    x->next->prev = x->prev;
    // Closing x on itself makes it a ring of one, so the list-freeing call cannot reach its former
    // neighbours.
    x->next = x->prev = x;
    ks_ffxd *one = x;
    ks_db_ffxdl(&one);
}

} // namespace

extern "C" {

void ks_ffxh_rem_eof(ks_fAfBxd **pairs)
{
    if (!pairs || !*pairs)
        return;
    ks_fAfBxd *first = *pairs;
    ks_fAfBxd *p = first;
    // Visit every pair once; the ring shrinks while it is walked.
    int count = 0;
    do {
        ++count;
        p = p->next;
    } while (p && p != first);
    p = first;
    for (int k = 0; k < count && p; ++k) {
        ks_fAfBxd *pnext = p->next;
        if (p->ffxd) {
            // The crossings are counted first because the head may be freed during the walk and
            // could then no longer mark its end.
            int nx = 0;
            ks_ffxd *x = p->ffxd;
            do {
                ++nx;
                x = x->next;
            } while (x && x != p->ffxd);
            x = p->ffxd;
            for (int i = 0; i < nx; ++i) {
                ks_ffxd *xn = x->next;
                // Codes 1 and 0 with dir0 = 1 drop the crossing; the same codes with dir0 = -3
                // keep it.
                const bool keep = (x->codeA == 0 && x->codeB == 0) || x->dir0 == 3 || x->dir0 == -3;
                if (!keep) {
                    // The head moves on before its crossing is freed; xn == x means the last one
                    // goes and the ring is empty.
                    if (p->ffxd == x)
                        p->ffxd = (xn == x) ? nullptr : xn;
                    drop_crossing(x);
                }
                x = xn;
            }
        }
        // A pair that arrived without crossings is removed here too.
        if (!p->ffxd) {
            const bool alone = pnext == p;
            if (*pairs == p)
                *pairs = alone ? nullptr : pnext;
            ks_fAfBxd *q = p;
            ks_db_fAfBxd(&q);
        }
        p = pnext;
    }
}
}
