/* Debug files of a multi-surface fillet: the whole header written to a file
 * and read back into a new header, for reproducing a fillet outside the
 * host, and the cross-sections and the centre rail dumped as curves for
 * viewing.  Every file is a sequence of object records; the header's
 * scalars travel as point lists of one point, an integer n stored as
 * n + 0.001 (plus a fixed offset for fields that may be negative) and a
 * presence flag as 1.001 or 0.001.  Side members are named by their
 * position in the side list (-1 for none). */
#ifndef KS_MULTI_FILLET_DEBUG_FILES_H
#define KS_MULTI_FILLET_DEBUG_FILES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Writes the header with its side lists, rails, family records, radius law,
 * cross-sections and results to a new file at path.  0; -1 for a null path
 * or header, a file that cannot be created, a write or close that fails, or
 * a header the reader could not rebuild (a centre rail without pieces, a
 * free-rail piece without a curve or with a member outside its side list). */
KS_API int as_msf_write_header_data(const char *path, as_msf_header *hdr);

/* A new header (the caller's) read from a file that as_msf_write_header_data
 * wrote; the header owns every object read.  Null when the file cannot be
 * opened, does not hold a sound header file in full (a record of the wrong
 * class or size, a value out of range, a count beyond what the file can
 * hold) or memory is refused; nothing read is then kept. */
KS_API as_msf_header *as_msf_read_header_data(const char *path);

/* Writes the splines of the header's cross-sections (as_msf_crv_from_xses)
 * to a new file at path as curves of at most 100 splines each.  Without
 * any section spline it prints "NO XSE FILE WRITTEN" through the print hook
 * and creates no file. */
KS_API void as_msf_write_xses_to_file(const char *path, as_msf_header *hdr);

/* Writes the 3-D curve of every centre-rail piece, from the head, to a new
 * file at path, one curve record each.  Without a centre rail it prints
 * "NO CENRAIL FILE WRITTEN" through the print hook and creates no file. */
KS_API void as_msf_write_cenRail_to_file(const char *path, as_msf_header *hdr);

KS_END_DECLS

#endif
