// Row operations of the de Boor schemes of curve and surface evaluation.
// C++ only, not exported.
#ifndef KS_EVAL_ROW_OPS_INTERNAL_H
#define KS_EVAL_ROW_OPS_INTERNAL_H

namespace ks {

// r0 = b r0 + a r1 over n doubles (N > 0: n fixed at compile time).  The two
// rows never overlap, which lets the compiler do several doubles at once.
template <int N>
__attribute__((always_inline)) inline void blend(double *__restrict r0,
                                                 const double *__restrict r1, double a, double b,
                                                 int n_rt)
{
    const int n = N > 0 ? N : n_rt;
    for (int e = 0; e < n; ++e)
        r0[e] = b * r0[e] + a * r1[e];
}

// r = (r - rp) f over n doubles of two distinct rows.
template <int N>
__attribute__((always_inline)) inline void difference(double *__restrict r,
                                                      const double *__restrict rp, double f,
                                                      int n_rt)
{
    const int n = N > 0 ? N : n_rt;
    for (int e = 0; e < n; ++e)
        r[e] = (r[e] - rp[e]) * f;
}

} // namespace ks

#endif
