/* Where an axis-parallel line u = const (or v = const) crosses one spline of
 * a prepared pedge: a 2-D spline whose control polygon is monotone in u and
 * in v, so that the line meets it at most once.  Degrees 1 and 2 are solved
 * in closed form; higher degrees find the span that brackets the line and
 * solve its polynomial. */
#ifndef KS_TOPOLOGY_MONOTONE_PEDGE_CROSSINGS_H
#define KS_TOPOLOGY_MONOTONE_PEDGE_CROSSINGS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* 1 with the v coordinate and the spline parameter t of the crossing of the
 * line u = const with the 2-D spline bs; 0 when the spline does not reach u
 * or on failure.  *flag is set to 0 first; on failure 1 (a quadratic span
 * without its neighbouring knot node), 2 (a degree-1 leg parallel to the
 * line, such as a first leg along the line's direction with the line
 * before the spline's start, or not exactly one root of the span
 * polynomial) or 3 (the span search kept turning back); flags 1 and 2 are
 * also reported through the error hook.  *v and *t are unspecified on
 * failure. */
KS_API int ks_x_bs_rayu_v(double u, ks_spline *bs, double *v, double *t, int *flag);
/* The same for the line v = const; failures only set *flag. */
KS_API int ks_x_bs_rayv_u(double v, ks_spline *bs, double *u, double *t, int *flag);

KS_END_DECLS

#endif
