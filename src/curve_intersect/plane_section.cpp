// Newton section of a spline span by a plane.
#include "curve_intersect/plane_section.h"

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/power_basis.h"
#include "object/core/scratch_internal.h"

namespace {

// Finds where one spline span meets a plane by Newton iteration on g(u) = (S(u) - P).N. The span's
// parameter range is settled first; each step then evaluates point and first derivative inside it
// and clamps the next parameter to it. The caller's t and chain are written only on success.
constexpr int kMaxSteps = 50;

// The parameter range of the span the section works on.
bool span_range(ks_spline *bs, double &a, double &b)
{
    if (bs->ctype == KS_POWER01) {
        a = 0.0;
        b = 1.0;
        return true;
    }
    // A KS_POWER span ignores the cursor and takes its range from node0.
    ks_cnode *node = bs->ctype == KS_POWER ? bs->node0 : (bs->node ? bs->node : bs->node0);
    if (!node || !node->t || !node->next || !node->next->t)
        return false;
    a = *node->t;
    b = *node->next->t;
    return std::isfinite(a) && std::isfinite(b) && b > a;
}

} // namespace

extern "C" int ks_x_sp_pln(ks_spline *bs, double *t, double tol, const double *P, const double *N,
                           ks_cpoint *chain)
{
    if (!bs || !t || !P || !N || bs->dim < 1 || !std::isfinite(*t) || !std::isfinite(tol))
        return -1;
    double a, b;
    if (!span_range(bs, a, b))
        return -1;
    const int dim = bs->dim;
    // One block holds both results: the point in the first dim values, the derivative in the next
    // dim.
    ks::scratch<8> work(2 * dim);
    if (!work)
        return -1;
    ks_cpoint cells[2];
    cells[0].prev = nullptr;
    cells[0].next = &cells[1];
    cells[0].P = work.get();
    cells[1].prev = &cells[0];
    cells[1].next = nullptr;
    cells[1].P = work.get() + dim;
    const bool power = bs->ctype == KS_POWER || bs->ctype == KS_POWER01;

    double u = *t < a ? a : (*t > b ? b : *t);
    int pinned = 0; // the end a step was last held at: -1 start, 1 end
    for (int step = 1; step <= kMaxSteps; ++step) {
        const int rc = power ? ks_eval_pow(u, 1, bs, cells) : ks_eval_span(u, 1, bs, cells);
        if (rc < 0)
            return -1;
        double g = 0.0, d = 0.0;
        for (int i = 0; i < dim; ++i) {
            g += (cells[0].P[i] - P[i]) * N[i];
            d += cells[1].P[i] * N[i];
        }
        if (!std::isfinite(g) || !std::isfinite(d))
            return -1;
        // The comparison is strict, so a tol of zero is never met, even when g is exactly 0.
        if (std::fabs(g) < tol) {
            *t = u;
            if (chain) {
                ks_cpoint *cell = chain;
                // A chain of one cell receives just the point.
                for (int k = 0; k < 2 && cell && cell->P; ++k, cell = cell->next)
                    for (int i = 0; i < dim; ++i)
                        cell->P[i] = cells[k].P[i];
            }
            return step;
        }
        if (d == 0.0)
            return 0;
        // On [0, 1] with u = 0.5, g = 2 and d = 1, next is -1.5 and is held at 0 with end = -1.
        double next = u - g / d;
        int end = 0;
        if (!(next > a)) {
            next = a;
            end = -1;
        } else if (!(next < b)) {
            next = b;
            end = 1;
        }
        // Held at the same end twice: the crossing lies beyond the span.
        if (end != 0 && end == pinned)
            return 0;
        // A step landing inside the span resets this to 0, so only two consecutive holds at one
        // end give up.
        pinned = end;
        u = next;
    }
    return 0;
}
