// Internal view of the overlap test of two trimming edges, for the tests.
// C++ only, not exported.
#pragma once

#include "object/topology/topology_records.h"

// The number of division points the ends of teB give on teA (*nA) and the
// ends of teA on teB (*nB) by the rules of the overlap test, before they
// are placed on the pcurves.  1, or 0 with *err set on failure.
namespace ks_tediv {
int overlap_division_count(ks_tedge *teA, ks_tedge *teB, double tol, int *nA, int *nB, int *err);
}
