// Counting helpers of the section loops, not exported.
#ifndef KS_MULTI_FILLET_FILLET_LAWS_INTERNAL_H
#define KS_MULTI_FILLET_FILLET_LAWS_INTERNAL_H

#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace msf {

// Sections to take along a surface: max(S (extra + degree_u),
// 8 trunc(len_u / len_v), 10) with S its non-empty u spans.
int srf_section_count(const ks_surface *srf, int extra);

// Steps of length h in the knot span starting at node, at least 2.
int span_step_count(const ks_cnode *node, double h);

} // namespace msf

#endif
