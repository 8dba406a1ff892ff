// The point and partial derivatives to second order of a patch in power
// form, as the span/patch iterations use them. Callers judge finiteness of
// the values themselves.
#ifndef KS_CURVE_INTERSECT_PATCH_PARTIALS_INTERNAL_H
#define KS_CURVE_INTERSECT_PATCH_PARTIALS_INTERNAL_H

#include "eval/surface_eval.h"

struct KsPatchPartials {
    double val[3][3][3]; // [v order][u order][coordinate]
    const double *S() const { return val[0][0]; }
    const double *Su() const { return val[0][1]; }
    const double *Suu() const { return val[0][2]; }
    const double *Sv() const { return val[1][0]; }
    const double *Suv() const { return val[1][1]; }
    const double *Svv() const { return val[2][0]; }
};

// Fills p at (u, v); the entries of order above two stay unused.
inline void ks_patch_partials_eval(ks_surface *pw, double u, double v, KsPatchPartials *p)
{
    ks_spoint cell[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            cell[j][i].unext = i < 2 ? &cell[j][i + 1] : nullptr;
            cell[j][i].uprev = i > 0 ? &cell[j][i - 1] : nullptr;
            cell[j][i].vnext = j < 2 ? &cell[j + 1][i] : nullptr;
            cell[j][i].vprev = j > 0 ? &cell[j - 1][i] : nullptr;
            cell[j][i].P = i + j <= 2 ? p->val[j][i] : nullptr;
            p->val[j][i][0] = p->val[j][i][1] = p->val[j][i][2] = 0.0;
        }
    ks_eval_bipow(u, v, 2, 2, pw, &cell[0][0]);
}

#endif
