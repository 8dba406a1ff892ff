// The converters of the IGES reader: one per entity type, reached through
// one entry that the passes call.
#ifndef KS_SIMPLE_API_IGES_CONVERTERS_INTERNAL_H
#define KS_SIMPLE_API_IGES_CONVERTERS_INTERNAL_H

#include <cstdio>

#include "simple_api/iges/iges_directory.h"

namespace ks {

// Converts the entity of the given type (read from its first parameter
// record) whose parameters are being scanned on fp, with the scanner at its
// first field.  de is its directory entry.  flag 0: a referenced entity
// that has no object (or vertex or edge array) yet makes the converter
// return 0 with no object, so that a later pass tries again; flag 1: the
// converter reports that as an error instead.  *out is nulled first and
// receives the new object, if any.  Answers 0 or 99 (made, or nothing to
// make), or a negative code (nothing kept).
int iges_convert(std::FILE *fp, int type, ks_iges_de *de, int flag, ks_ob **out);

// Whether iges_convert can make an object for entities of the type (the
// vertex and edge lists fill their entries instead, other types make
// nothing).
bool iges_makes_object(int type);

} // namespace ks

#endif
