/* Import of the geometry of an IGES file (fixed-format ASCII). */
#ifndef KS_SIMPLE_API_IGES_READER_H
#define KS_SIMPLE_API_IGES_READER_H

#include <stdio.h>

#include "core/api.h"
#include "object/model/class_registry.h"
#include "simple_api/iges/iges_directory.h"
#include "simple_api/iges/iges_parameters.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_check.h"

KS_BEGIN_DECLS

/* Reads the IGES file on fp, open for reading at its start, and answers the
 * number n of objects imported: *result is that object for n = 1, a
 * KS_LIST owning all of them for n >= 2, null for n = 0.  Failures leave
 * *result null and keep nothing:
 *   -1 null stream or null result pointer;
 *   -2 no terminate line with its four section counts (the stream is left
 *      where it was);
 *   -3, -4, -5 the start, global or directory section has a record without
 *      its section letter in column 73, or ends early; -5 also when memory
 *      runs out while the directory is built;
 *   -6 the parameter section does: a record that is not a parameter record,
 *      the end of the file before the terminate line, or another number of
 *      parameter records than the terminate line gives; also memory
 *      running out while the result is assembled.
 * An entity's parameters are the run of parameter records that carry its
 * directory pointer in columns 65-72, whatever line count its directory
 * entry gives (a different count is only logged); a run whose pointer names
 * no entry is skipped.  After the first pass, the second is repeated while
 * it gives some entry something new, so references deeper than one level
 * resolve; the last repetition reports references still missing.
 * The global section's delimiters and units are not read: fields are
 * separated by "," and ended by ";", coordinates taken as they stand.  Its
 * Hollerith counts are checked: each field whose count does not fit its
 * string is logged by number, and the file read all the same.
 * One read at a time in the process. */
KS_API int Ks_read_iges(FILE *fp, ks_ob **result);

KS_END_DECLS

#endif
