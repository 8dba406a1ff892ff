// Display of a spline through the Bezier display hook: every non-empty span
// as homogeneous 4-D Bezier points.
#include <cstring>

#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_internal.h"

namespace {

// Raises the knot at the end of the span until it has multiplicity m among
// the m knots above it.  Q: m + 1 homogeneous points (4 doubles each) of the
// span; u: its 2m local knots, u[m-1] .. u[m] being the span.
void raise_end_knot(double *Q, double *u, int m)
{
    const double x = u[m];
    for (int guard = 0; guard < m; ++guard) {
        int mult = 0;
        for (int k = m; k < 2 * m && u[k] == x; ++k)
            ++mult;
        if (mult >= m)
            return;
        // Boehm insertion of x; the point beyond the span is dropped.
        for (int j = m; j >= 1; --j) {
            const double den = u[j + m - 1] - u[j - 1];
            const double a = den > 0.0 ? (x - u[j - 1]) / den : 1.0;
            for (int c = 0; c < 4; ++c)
                Q[4 * j + c] = (1.0 - a) * Q[4 * (j - 1) + c] + a * Q[4 * j + c];
        }
        for (int k = 2 * m - 1; k > m; --k)
            u[k] = u[k - 1];
        u[m] = x;
    }
}

// The same at the start, on the mirrored span.
void raise_start_knot(double *Q, double *u, int m)
{
    auto mirror = [&]() {
        for (int i = 0, j = m; i < j; ++i, --j)
            for (int c = 0; c < 4; ++c) {
                const double t = Q[4 * i + c];
                Q[4 * i + c] = Q[4 * j + c];
                Q[4 * j + c] = t;
            }
        for (int i = 0, j = 2 * m - 1; i <= j; ++i, --j) {
            const double t = -u[i];
            u[i] = -u[j];
            u[j] = t;
        }
    };
    mirror();
    raise_end_knot(Q, u, m);
    mirror();
}

} // namespace

extern "C" int ks_display_bs(ks_spline *bs)
{
    ks_display_bez_fn hook = ks__display_bez_hook();
    if (!hook || !bs || bs->dim < 1 || bs->m < 1 || bs->n < 1 || !bs->node0)
        return -1;
    const int m = bs->m;
    ks::scratch<128> buffer(4 * (m + 2));
    ks::scratch<64> knots(2 * m);
    if (!buffer || !knots)
        return -1;
    double *Q = buffer.get();
    double *u = knots.get();
    const int cdim = bs->dim < 3 ? bs->dim : 3;

    int result = 0;
    const ks_cnode *start = bs->node0;
    for (int i = 0; i < bs->n; ++i, start = start ? start->next : nullptr) {
        if (!start || !start->next || !start->t || !start->next->t)
            return -1;
        if (start->t == start->next->t)
            continue; // empty span
        // Knots t(i - m + 1) .. t(i + m) and points P(i) .. P(i + m).
        const ks_cnode *k0 = start;
        for (int k = 1; k < m; ++k) {
            k0 = k0->prev;
            if (!k0)
                return -1;
        }
        const ks_cnode *c = k0;
        for (int k = 0; k < 2 * m; ++k, c = c->next) {
            if (!c || !c->t)
                return -1;
            u[k] = *c->t;
        }
        c = start;
        for (int j = 0; j <= m; ++j, c = c->next) {
            if (!c || !c->Pw)
                return -1;
            const double w = bs->rat ? c->Pw[bs->dim] : 1.0;
            const double scale = bs->rat == 1 ? w : 1.0;
            for (int k = 0; k < 3; ++k)
                Q[4 * j + k] = k < cdim ? c->Pw[k] * scale : 0.0;
            Q[4 * j + 3] = w;
        }
        const double a = u[m - 1], b = u[m];
        raise_end_knot(Q, u, m);
        raise_start_knot(Q, u, m);

        int count = m + 1;
        if (bs->dim == 1) {
            // The graph of the value over the parameter.
            if (!bs->rat) {
                for (int j = 0; j <= m; ++j) {
                    Q[4 * j + 1] = Q[4 * j];
                    Q[4 * j] = a + j * (b - a) / m;
                }
            } else {
                // Raise the degree by one; x carries the Bezier form of t*w.
                double raised[4 * (KS_BS_MAX_DEGREE + 2)];
                if (m > KS_BS_MAX_DEGREE)
                    return -1;
                const double p = m + 1;
                for (int k = 0; k <= m + 1; ++k) {
                    const double f = k / p;
                    const double *lo = k > 0 ? Q + 4 * (k - 1) : nullptr;
                    const double *hi = k <= m ? Q + 4 * k : nullptr;
                    const double v = (lo ? f * lo[0] : 0.0) + (hi ? (1.0 - f) * hi[0] : 0.0);
                    const double w = (lo ? f * lo[3] : 0.0) + (hi ? (1.0 - f) * hi[3] : 0.0);
                    const double tw = (hi ? (1.0 - f) * a * hi[3] : 0.0) + (lo ? f * b * lo[3] : 0.0);
                    raised[4 * k] = tw;
                    raised[4 * k + 1] = v;
                    raised[4 * k + 2] = 0.0;
                    raised[4 * k + 3] = w;
                }
                std::memcpy(Q, raised, sizeof(double) * 4 * static_cast<size_t>(m + 2));
                count = m + 2;
            }
        }
        if (hook(count, Q) != 0)
            result = -1;
    }
    return result;
}
