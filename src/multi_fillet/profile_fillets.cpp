// Profile fillets.
//
// TODO: carrying and blending profiles along the rails comes later.  Until
// then no profile exists at any rail parameter.
#include "multi_fillet/profile_fillets.h"

extern "C" struct ks_spline *as_msf_calc_profile_at_u(as_msf_header *, double,
                                                      as_msf_multiSrf_srf **member0,
                                                      as_msf_multiSrf_srf **member1, double *,
                                                      double *)
{
    if (member0)
        *member0 = nullptr;
    if (member1)
        *member1 = nullptr;
    return nullptr;
}
