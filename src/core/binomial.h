/* Binomial coefficients as doubles, with a cache of the ones rational
 * derivatives ask for most.  ks_binom_init fills the cache at start-up (from
 * ks_init_glob); afterwards ks_binom is re-entrant and allocates nothing. */
#ifndef KS_OBJECT_BINOMIAL_H
#define KS_OBJECT_BINOMIAL_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Binomial coefficient (n over k) as a double; 0 when k < 0 or k > n. */
KS_API double ks_binom(int n, int k);
/* Fills the cache of ks_binom; called once at start-up. */
KS_API void ks_binom_init(void);

KS_END_DECLS

#endif
