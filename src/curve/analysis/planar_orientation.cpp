/*
 * Decides which way a planar 3-D spline or curve turns about N. The polygon is projected onto two
 * axes in the plane, and its edges are summed into a signed doubled area whose sign is the answer.
 * A curve adds the sums of its splines before taking the sign, which works because the same N
 * yields the same axes for each spline.
 */
#include "curve/analysis/planar_orientation.h"

#include <cmath>

#include "object/parametric/parametric.h"

namespace {

// A frame (e1, e2) of the plane normal to N, e2 = N x e1.
void plane_frame(const double *N, double *e1, double *e2)
{
    // Starting from the largest component keeps h at least that large, so the divisions below stay
    // well scaled. N = (0, 0, 1) gives i = 2, j = 0, e1 = (1, 0, 0) and e2 = (0, 1, 0). A zero N
    // leaves both axes zero, and so the area.
    int i = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(N[k]) > std::fabs(N[i]))
            i = k;
    const int j = (i + 1) % 3;
    const double h = std::sqrt(N[i] * N[i] + N[j] * N[j]);
    e1[0] = e1[1] = e1[2] = 0.0;
    if (h > 0.0) {
        e1[i] = -N[j] / h;
        e1[j] = N[i] / h;
    }
    e2[0] = N[1] * e1[2] - N[2] * e1[1];
    e2[1] = N[2] * e1[0] - N[0] * e1[2];
    e2[2] = N[0] * e1[1] - N[1] * e1[0];
}

struct Projector {
    double e1[3], e2[3];
    bool started = false;
    double x = 0.0, y = 0.0, sum = 0.0;

    // Each edge adds a trapezoid against the e1 axis. The closed square (0,0), (1,0), (1,1),
    // (0,1), (0,0) sums to 0 + 0 + 2 + 0 = 2, twice its area. No closing edge is supplied here.
    void add(const double *V, double w)
    {
        const double nx = (V[0] * e1[0] + V[1] * e1[1] + V[2] * e1[2]) / w;
        const double ny = (V[0] * e2[0] + V[1] * e2[1] + V[2] * e2[2]) / w;
        if (started)
            sum += (x - nx) * (y + ny);
        x = nx;
        y = ny;
        started = true;
    }
};

// Twice the signed area of the spline's projected polygon; false when the
// spline has no orientation.
bool doubled_area(ks_spline *bs, const double *N, double *area)
{
    if (!bs || bs->dim != 3 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    const ks_cnode *last = bs->node0;
    while (last->next)
        last = last->next;
    // A homogeneous inner point of weight <= 0 leaves the polygon without a
    // sense; nothing needs evaluating then.
    for (const ks_cnode *c = bs->node0->next; c && c != last; c = c->next)
        if (!c->Pw || (bs->rat == -1 && c->Pw[3] <= 0.0))
            return false;
    Projector pr;
    plane_frame(N, pr.e1, pr.e2);
    ks_cnode *hint = bs->node;
    double P[3];
    const int r0 = ks_eval1_0(*bs->node0->t, bs, P);
    // Restored before the result is tested, so the failure return keeps the caller's cursor too.
    bs->node = hint;
    if (r0 < 0)
        return false;
    pr.add(P, 1.0);

    for (const ks_cnode *c = bs->node0->next; c && c != last; c = c->next)
        pr.add(c->Pw, bs->rat == -1 ? c->Pw[3] : 1.0);

    const int r1 = ks_eval1_0(*bs->noden->t, bs, P);
    bs->node = hint;
    if (r1 < 0)
        return false;
    pr.add(P, 1.0);
    *area = pr.sum;
    return true;
}

int sign_of(double a) { return a > 0.0 ? 1 : (a < 0.0 ? -1 : 0); }

} // namespace

extern "C" {

int ks_get_3D_planar_bs_dir(ks_spline *bs, const double *N)
{
    double a = 0.0;
    if (!N || !doubled_area(bs, N, &a))
        return 0;
    return sign_of(a);
}

int ks_get_3D_planar_crv_dir(ks_curve *crv, const double *N)
{
    if (!crv || crv->dim != 3 || !crv->bs0 || !N)
        return 0;
    double sum = 0.0;
    ks_spline *s = crv->bs0;
    do {
        double a = 0.0;
        if (!doubled_area(s, N, &a))
            return 0;
        sum += a;
        s = s->next;
    } while (s && s != crv->bs0);
    return sign_of(sum);
}

} // extern "C"
