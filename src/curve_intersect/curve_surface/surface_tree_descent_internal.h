/* Test access to the tree descent of curve/surface intersection. */
#ifndef KS_CURVE_INTERSECT_SURFACE_TREE_DESCENT_INTERNAL_H
#define KS_CURVE_INTERSECT_SURFACE_TREE_DESCENT_INTERNAL_H

/* Number of span/bispan pairs handed to the span/patch engine by the
 * descent since the process started (not thread-safe; for tests, which
 * reach it through the static library: it is not exported). */
unsigned long ks_crvsrf_engine_calls(void);

#endif
