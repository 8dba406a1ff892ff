/* Profile fillets: a host-drawn section shape carried along two free
 * rails and blended between its stations. */
#ifndef KS_MULTI_FILLET_PROFILE_FILLETS_H
#define KS_MULTI_FILLET_PROFILE_FILLETS_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* A new 3-D spline, the profile section at rail parameter u, owned by the
 * caller, with the members and parameter-space points of its two ends (a
 * member is null beyond its rail's end).  Null when no profile exists at u. */
KS_API struct ks_spline *as_msf_calc_profile_at_u(as_msf_header *hdr, double u,
                                                  as_msf_multiSrf_srf **member0,
                                                  as_msf_multiSrf_srf **member1, double uv0[2],
                                                  double uv1[2]);

KS_END_DECLS

#endif
