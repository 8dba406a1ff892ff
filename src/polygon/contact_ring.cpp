// Contact records and the ordered ring they are merged into: one record per
// place where a polygon's boundary lies in or on another polygon, the same
// place reached from two neighbouring edges kept once.
#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "polygon/polygon_records.h"

aa_sAxpB *aa_bld_sAxpB(int edge_a, double t_a, int edge_b, double t_b, double *point, double dev,
                       int dim)
{
    if (!point || (dim != 2 && dim != 3))
        return nullptr;
    auto *r = static_cast<aa_sAxpB *>(ks_al_mem(sizeof(aa_sAxpB)));
    if (!r)
        return nullptr;
    std::memset(static_cast<void *>(r), 0, sizeof(aa_sAxpB));
    r->next = r->prev = r;
    r->edge_a = edge_a;
    r->t_a = t_a;
    r->edge_b = edge_b;
    r->t_b = t_b;
    for (int k = 0; k < 3; ++k)
        r->point[k] = k < dim ? point[k] : 0.0;
    r->dev = dev;
    r->dim = dim;
    return r;
}

void aa_db_sAxpB(aa_sAxpB **rec)
{
    if (!rec || !*rec)
        return;
    void *p = *rec;
    ks_dal_mem(&p, sizeof(aa_sAxpB));
    *rec = nullptr;
}

namespace {

// The edge after edge e of a polygon of n vertices.
int following(int e, int n)
{
    return n > 0 ? (e + 1) % n : e + 1;
}

} // namespace

int aa_pgn_mrg_sAxpB(aa_sAxpB *rec, aa_sAxpB **head, int n_a, double tol)
{
    if (!rec || !head)
        return 0;
    const double eps = KS_tol_machsqrt;
    aa_sAxpB *h = *head;
    if (h) {
        aa_sAxpB *S = h;
        do {
            if (ks_q_dist(rec->point, S->point, tol, rec->dim == 2 ? 2 : 3)) {
                bool same = false;
                if (S->edge_a == following(rec->edge_a, n_a) && S->t_a <= eps && rec->t_a >= 1.0 - eps) {
                    same = true;
                } else if (rec->edge_a == following(S->edge_a, n_a) && rec->t_a <= eps &&
                           S->t_a >= 1.0 - eps) {
                    S->edge_a = rec->edge_a;
                    S->t_a = rec->t_a;
                    same = true;
                } else if (S->edge_a == rec->edge_a && std::fabs(S->t_a - rec->t_a) <= eps) {
                    same = true;
                }
                if (same) {
                    // A contact on B's boundary says more than one inside B.
                    if (rec->edge_b != -1) {
                        S->edge_b = rec->edge_b;
                        S->t_b = rec->t_b;
                    }
                    return 0;
                }
            }
            S = S->next;
        } while (S && S != h);
    }
    if (!h) {
        rec->next = rec->prev = rec;
        *head = rec;
        return 1;
    }
    aa_sAxpB *tail = h->prev;
    rec->prev = tail;
    rec->next = h;
    tail->next = rec;
    h->prev = rec;
    return 1;
}
