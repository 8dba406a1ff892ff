/*
 * Answers four trimming-edge calls with fixed results and reads none of the edges, points or
 * parameters it is given. Three of them set the status to 1, with null or 0 as the result where
 * there is one; ks_te_set_div_data sets it to 0. The output arrays stay unwritten, so their
 * contents after a call are the caller's own. Each status pointer may be null.
 */
#include "topology/tedge_cut_at_point.h"

extern "C" ks_tedge *ks_te_div_at_pt(double t, ks_tedge *te, const double *P, int *err)
{
    (void)t;
    (void)te;
    (void)P;
    if (err)
        *err = 1;
    return nullptr;
}

extern "C" int ks_te_set_div_data(ks_tedge *te, double t, int dir, double tol, const double *P,
                                  const double *T, double *tp, double *Pout, double *Tout,
                                  double *uv, double *duv, int *err)
{
    (void)te, (void)t, (void)dir, (void)tol, (void)P, (void)T, (void)tp, (void)Pout, (void)Tout,
        (void)uv, (void)duv;
    if (err)
        *err = 0;
    return 0;
}

extern "C" void ks_te_split_lr(ks_tedge *te, double tp, double t, const double *uvP,
                               const double *uvDin, const double *uvDout, const double *P3,
                               const double *Din, const double *Dout, int *status)
{
    (void)te, (void)tp, (void)t, (void)uvP, (void)uvDin, (void)uvDout, (void)P3, (void)Din,
        (void)Dout;
    if (status)
        *status = 1;
}

extern "C" int ks_te_twin_overlap(ks_tedge *teA, ks_tedge *teB, double tol, int *err)
{
    (void)teA, (void)teB, (void)tol;
    if (err)
        *err = 1;
    return 0;
}
