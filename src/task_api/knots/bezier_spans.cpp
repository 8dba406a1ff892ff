// Bezier spans at the task level.
#include "task_api/knots/bezier_spans.h"

#include <cmath>

#include "object/model/temp_pools.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_nodes.h"

namespace {

// Homogeneous coordinates of a stored control point: dim coordinates times
// the weight, then the weight (dim + 1 values) for a rational spline.
void homogeneous(const ks_spline *s, const double *Pw, double *H)
{
    const int d = s->dim;
    if (!s->rat) {
        for (int e = 0; e < d; ++e)
            H[e] = Pw[e];
        return;
    }
    const double w = Pw[d];
    for (int e = 0; e < d; ++e)
        H[e] = s->rat == -1 ? Pw[e] : Pw[e] * w;
    H[d] = w;
}

} // namespace

extern "C" {

int KSI_bSplineSurfaceBispanAsBezier(ks_surface *srf, int i, int j, ks_surface **patch)
{
    if (!srf || !patch)
        return -1;
    ks_snode *node = ks_snd_ij(srf, i, j);
    if (!node)
        return -2;
    const bool taken = *patch == nullptr;
    if (taken) {
        *patch = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, srf->dim);
        if (!*patch)
            return -3;
    }
    srf->node = node;
    int err = 0;
    if (!ks_srf_sp_to_Bez(srf, *patch, &err)) {
        if (taken)
            ks_ret_bi_Bez(patch);
        return -3;
    }
    return 0;
}

int KSI_cubicSpanToBezierPoints(ks_spline *s, double *P0, double *P1, double *P2, double *P3)
{
    if (!s || s->m != 3 || !s->node || !P0 || !P1 || !P2 || !P3 || s->dim < 1 || s->dim > 63)
        return 0;
    // Knots u[1] .. u[6] around the span [u[3], u[4]] and its four control
    // points, nodes k .. k + 3.
    ks_cnode *k = s->node;
    if (!k->next || !k->t || !k->next->t || k->next->t == k->t || !(*k->next->t > *k->t))
        return 0;
    double u[7];
    const ks_cnode *n = k;
    for (int i = 3; i >= 1; --i, n = n->prev) {
        if (!n || !n->t)
            return 0;
        u[i] = *n->t;
    }
    n = k->next;
    for (int i = 4; i <= 6; ++i, n = n->next) {
        if (!n || !n->t)
            return 0;
        u[i] = *n->t;
    }
    const int h = s->dim + (s->rat ? 1 : 0);
    double D[4][64];
    n = k;
    for (int i = 0; i < 4; ++i, n = n->next) {
        if (!n || !n->Pw)
            return 0;
        homogeneous(s, n->Pw, D[i]);
    }
    // Bezier point b_i is the blossom at (a, .., a, b, .., b) with i b's:
    // de Boor's algorithm with the argument of each level taken in turn.
    const double a = u[3], b = u[4];
    double *out[4] = {P0, P1, P2, P3};
    for (int bi = 0; bi < 4; ++bi) {
        double Q[4][64];
        for (int i = 0; i < 4; ++i)
            for (int e = 0; e < h; ++e)
                Q[i][e] = D[i][e];
        for (int r = 1; r <= 3; ++r) {
            const double x = r <= 3 - bi ? a : b;
            for (int i = 3; i >= r; --i) {
                const double alpha = (x - u[i]) / (u[i + 4 - r] - u[i]);
                for (int e = 0; e < h; ++e)
                    Q[i][e] = (1.0 - alpha) * Q[i - 1][e] + alpha * Q[i][e];
            }
        }
        for (int e = 0; e < h; ++e)
            out[bi][e] = Q[3][e];
    }
    return 1;
}

} // extern "C"
