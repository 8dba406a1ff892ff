// Surface points and partials as ks_eval2_0, ks_eval2_1 and ks_eval2_2 give them
// (the same bits, the same answer), taken straight from the patch table
// where it holds them: a kernel B-spline surface and a point strictly
// inside one of its kept patches (ks_eval_srf_0_inside).  Elsewhere the
// generic evaluators answer.
#ifndef KS_TESSELLATE_TSS_EVAL_DIRECT_INTERNAL_H
#define KS_TESSELLATE_TSS_EVAL_DIRECT_INTERNAL_H

#include "eval/surface_eval.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"

namespace tss_eval {

// The surface when ob is a kernel B-spline surface (whose class evaluator
// the patch table serves), else null.
inline ks_surface *direct(ks_ob *ob)
{
    return ob && ks_id_object(ob) == KS_SURFACE_ID ? reinterpret_cast<ks_surface *>(ob) : nullptr;
}

inline int point(double u, double v, ks_ob *ob, double *P)
{
    if (ks_surface *srf = direct(ob)) {
        const int r = ks_eval_srf_0_inside(u, v, srf, P);
        if (r != 2)
            return r;
    }
    return ks_eval2_0(u, v, ob, P);
}

inline int partials(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv)
{
    if (ks_surface *srf = direct(ob)) {
        const int r = ks_eval_srf_1_inside(u, v, srf, P, Su, Sv);
        if (r != 2)
            return r;
    }
    return ks_eval2_1(u, v, ob, P, Su, Sv);
}

inline int second(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv, double *Suu, double *Suv,
                  double *Svv)
{
    if (ks_surface *srf = direct(ob)) {
        const int r = ks_eval_srf_2_inside(u, v, srf, P, Su, Sv, Suu, Suv, Svv);
        if (r != 2)
            return r;
    }
    return ks_eval2_2(u, v, ob, P, Su, Sv, Suu, Suv, Svv);
}

} // namespace tss_eval

#endif
