// Ordering of the crossings of a face pair.
#include "boolean/closed_forms/crossing_order.h"

#include <cmath>

#include "numerics/sorting.h"

namespace {

// The sort in progress: the heap sort's callbacks carry no data.
ks_ffxd **sort_items = nullptr;
// All three statics are set together before the heap sort and cleared together after it, so the
// callbacks below can run only inside ks_xff_sort_pts.
ks_xff_key_fn sort_key = nullptr;
void *sort_data = nullptr;

// Exchanges the pointers in the caller's array; the crossings stay where they are and keep their
// next/prev links.
void swap_items(int i, int j)
{
    ks_ffxd *t = sort_items[i];
    sort_items[i] = sort_items[j];
    sort_items[j] = t;
}

// The key is worked out again at each comparison, so it must give the same value for the same
// point throughout a sort.
int item_greater(int i, int j)
{
    return sort_key(sort_data, sort_items[i]->P) > sort_key(sort_data, sort_items[j]->P);
}

double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

} // namespace

extern "C" {

void ks_xff_sort_pts(ks_ffxd **items, ks_xff_key_fn key, void *data, int n)
{
    if (!items || !key || n < 2)
        return;
    sort_items = items;
    sort_key = key;
    sort_data = data;
    ks_heap_sort(swap_items, item_greater, n);
    sort_items = nullptr;
    sort_key = nullptr;
    sort_data = nullptr;
}

void ks_xff_dir_chk(int same_flip, ks_ffxd *X, ks_ffxd *Y, ks_ffxd **first, ks_ffxd **second)
{
    const double d0[3] = {Y->P[0] - X->P[0], Y->P[1] - X->P[1], Y->P[2] - X->P[2]};
    double d = dot3(d0, X->D);
    if (same_flip == 0)
        d = -d;
    // With X at the origin, X.D = (1, 0, 0) and Y at (2, 0, 0), d is 2 and X comes first; with
    // same_flip 0 it becomes -2 and Y does. A zero d, as for coincident points, puts Y first.
    if (d > 0.0) {
        *first = X;
        *second = Y;
    } else {
        *first = Y;
        *second = X;
    }
}

int ks_q_ffxd_on_cpl(const ks_ffxd *X, const double *O, const double *e1, const double *e2, const double *n,
                     double tol, double dirtol, double *angle)
{
    if (!X || !O || !e1 || !e2 || !n)
        return 0;
    const double v[3] = {X->P[0] - O[0], X->P[1] - O[1], X->P[2] - O[2]};
    const double h = dot3(v, n), dn = dot3(X->D, n);
    const double x = dot3(v, e1), y = dot3(v, e2);
    if (!std::isfinite(h) || !std::isfinite(dn) || !std::isfinite(x) || !std::isfinite(y) ||
        !std::isfinite(tol) || !std::isfinite(dirtol))
        return 0;
    // The negated comparisons also reject NaN. The last one refuses points closer than tol to O,
    // where the angle has no meaning.
    if (!(std::fabs(h) <= tol) || !(std::fabs(dn) <= dirtol) || !(x * x + y * y >= tol * tol))
        return 0;
    double a = std::atan2(y, x);
    // Example: x = 0, y = -1 gives -pi/2 from atan2, which becomes 3 pi/2.
    if (a < 0.0)
        a += 2.0 * M_PI;
    if (a >= 2.0 * M_PI) // a tiny negative angle rounds up to 2 pi
        a = 0.0;
    if (angle)
        *angle = a;
    return 1;
}

ks_ffxd *ks_xff_f_end_cpl(const ks_ffxd *X, const double *O, const double *e1, const double *e2, const double *n,
                          double tol, double dirtol, ks_fAfBxd *pair, double *angle)
{
    if (angle)
        *angle = 0.0;
    if (!X || !pair || !pair->ffxd)
        return nullptr;
    ks_ffxd *best = nullptr;
    double best_a = 0.0;
    ks_ffxd *Y = pair->ffxd;
    do {
        double a = 0.0;
        if (Y != X && Y->dir0 > 0 && ks_q_ffxd_on_cpl(Y, O, e1, e2, n, tol, dirtol, &a)) {
            bool counts = true;
            // Angles run from e1, so the search measures from X only if e1 points from O towards
            // X. An end at X's own vertex would then read about 0 and win wrongly, so it counts as
            // a full turn: an end at pi/2 beats it, and it wins when no other end qualifies.
            if (Y->V_id0 == X->V_id0)
                a = 2.0 * M_PI;
            else
                counts = a > 0.0;
            if (counts && (!best || a < best_a)) {
                best = Y;
                best_a = a;
            }
        }
        Y = Y->next;
    } while (Y && Y != pair->ffxd);
    if (best && angle)
        *angle = best_a;
    return best;
}
}
