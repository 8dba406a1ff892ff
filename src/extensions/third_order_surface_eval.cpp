/*
 * Gathers the ten separate outputs in the order ks_eval2_n expects, so that a single call fills
 * position and partials up to third order.
 */
#include "extensions/third_order_surface_eval.h"

#include "eval/compact/compact_eval.h"

extern "C" int ks_eval2_3(double u, double v, ks_ob *srf, double *P, double *Su, double *Sv,
                          double *Suu, double *Suv, double *Svv, double *Suuu, double *Suuv,
                          double *Suvv, double *Svvv)
{
    double *out[10] = {P, Su, Sv, Suu, Suv, Svv, Suuu, Suuv, Suvv, Svvv};
    return ks_eval2_n(u, v, srf, 1, 3, out);
}
