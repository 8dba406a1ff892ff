// Shared pieces of the plate class files.  C++ only, not exported.
#ifndef KS_SURFACE_PLATE_INTERNAL_H
#define KS_SURFACE_PLATE_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "surface/classes/plate_class.h"

namespace ks {

inline KS_PLATE *as_plate(ks_ob *ob) { return static_cast<KS_PLATE *>(ob); }

// Number of 2-D points of the component in 64 bits (0 without kinds).
int64_t plate_point_count(const ks_plate_boundary *c);
// Frees count components (last first) and the array of count pointers;
// nulls *array.
void free_plate_boundary_array(ks_plate_boundary ***array, int64_t count);

int plate_print(ks_ob *ob, int level);
int plate_read(FILE *stream, ks_ob *ob);
int plate_write(ks_ob *ob, FILE *stream);

} // namespace ks

#endif
