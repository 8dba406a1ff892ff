// Polynomial corrections of a profile spline, shared by the profile
// carrying and the profiles re-sampled from an aligned fillet.
#ifndef KS_MULTI_FILLET_PROFILE_FILLETS_INTERNAL_H
#define KS_MULTI_FILLET_PROFILE_FILLETS_INTERNAL_H

#include "object/spline/spline_record.h"

namespace msf {

// Adds to the plain 3-D spline bs on [0, 1] the polynomial whose Bernstein
// coefficients of degree k are c[0 .. k] (three doubles each), inside bs's
// own degree and knots (a spline of lower degree is raised first).  false
// when it cannot be done.
bool add_bezier_correction(ks_spline *bs, int k, const double *c);

} // namespace msf

#endif
