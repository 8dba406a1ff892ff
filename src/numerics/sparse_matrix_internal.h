// Pool control of the sparse matrices for the least-squares collector.  Not
// exported.
#ifndef KS_NUMERICS_SPARSE_MATRIX_INTERNAL_H
#define KS_NUMERICS_SPARSE_MATRIX_INTERNAL_H

#include "numerics/sparse_matrix.h"

// Makes sure M's node pool holds at least count free nodes, so that the
// next count node insertions cannot fail; false when memory runs out.
bool ks_smat_reserve(ks_smat *M, long long count);

#endif
