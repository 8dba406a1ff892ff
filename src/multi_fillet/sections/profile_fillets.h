/* Profile fillets: a host-drawn section shape carried along two free
 * rails and blended between its stations. */
#ifndef KS_MULTI_FILLET_PROFILE_FILLETS_H
#define KS_MULTI_FILLET_PROFILE_FILLETS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* A new 3-D spline on [0, 1], the profile section at rail parameter u,
 * owned by the caller: the placed profile of the nearest station carried
 * to u along the rails (before the first station and after the last), or
 * the two around u carried and blended by the header's blend law (made on
 * first use), then given the end conditions of the profile record.  It
 * keeps the placed profiles' degree and knots.  The members and
 * parameter-space points of its two ends are returned (a member is null
 * beyond its rail's end).  Null (members null) without placed profiles or
 * rail frames at u, when a profile cannot be carried or an end condition
 * met, or when memory is refused; the header is then unchanged. */
KS_API struct ks_spline *as_msf_calc_profile_at_u(as_msf_header *hdr, double u,
                                                  as_msf_multiSrf_srf **member0,
                                                  as_msf_multiSrf_srf **member1, double uv0[2],
                                                  double uv1[2]);

KS_END_DECLS

#endif
