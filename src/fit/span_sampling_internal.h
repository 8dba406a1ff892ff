// How many samples the compatible fits take in one span of a target spline.
// C++ only, not exported.
#ifndef KS_FIT_SPAN_SAMPLING_INTERNAL_H
#define KS_FIT_SPAN_SAMPLING_INTERNAL_H

#include <cmath>

#include "eval/arc_length.h"
#include "object/spline/spline_record.h"

namespace ks_fit {

// Arc length of the non-empty span of bs starting at nd (to a relative
// accuracy of 0.1); a length that cannot be had counts as 1, so that a
// sampler still places its least number of points there.
inline double span_length(ks_spline *bs, ks_cnode *nd)
{
    ks_cnode *keep = bs->node;
    bs->node = nd;
    int err = 0;
    const double len = ks_len_sp(bs, 0.1, &err);
    bs->node = keep;
    return err || !std::isfinite(len) ? 1.0 : len;
}

// Samples in the non-empty span of bs starting at nd: its arc length times
// dens, clamped to [a, cap * a] (a = 6 below degree 3, else twice the
// degree).  A length that cannot be had counts as 1.
inline long span_samples(ks_spline *bs, ks_cnode *nd, double dens, long cap)
{
    const long a = bs->m < 3 ? 6 : 2L * bs->m;
    const double x = span_length(bs, nd) * dens;
    if (!(x >= static_cast<double>(a)))
        return a;
    if (x > static_cast<double>(cap * a))
        return cap * a;
    return static_cast<long>(x);
}

} // namespace ks_fit

#endif
