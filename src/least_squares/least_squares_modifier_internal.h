// The modifier builder shared with the symbolic solve.  Not exported.
#ifndef KS_NUMERICS_LEAST_SQUARES_MODIFIER_INTERNAL_H
#define KS_NUMERICS_LEAST_SQUARES_MODIFIER_INTERNAL_H

#include "least_squares/least_squares_modifier.h"

// Builds the modifier of a solved symbolic system whose collector's S holds,
// in rows 0 .. nunk - 1, the change of each unknown per unit of each
// parameter.  *mod is null when there are no parameters.  false when memory
// runs out (nothing is then handed back).
bool ks_mvls_mod_build(ks_mvls *sys, ks_mvls_mod **mod);

#endif
