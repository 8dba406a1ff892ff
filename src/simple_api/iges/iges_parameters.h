/* Scanning the parameters of the IGES entity being converted.
 *
 * The scanner works on the entity's own parameter lines, columns 1 to 64, a
 * field running on from one line to the next of the same entity.  ","
 * ends a field and is consumed; ";" ends the entity's parameters, so every
 * later field reads empty.  A field that runs past the entity's last line
 * ends there.  Empty fields read 0.
 *
 * A field of more than 111 kept characters, or a number that does not fit
 * its type, fails the entity being converted: the scanner answers 0 and the
 * reader drops whatever the converter made of it.  Outside a read, or on
 * another stream than the one being read, every call reads an empty field. */
#ifndef KS_SIMPLE_API_IGES_PARAMETERS_H
#define KS_SIMPLE_API_IGES_PARAMETERS_H

#include <stdio.h>

#include "core/api.h"

KS_BEGIN_DECLS

/* Size of a field buffer: 111 characters and the terminator. */
#define KS_IGES_FIELD_SIZE 112

/* Next integer: "+", "-" and digits are kept, everything else ignored. */
KS_API int ks_iges_int(FILE *fp);
/* Next real: "+", "-", ".", digits and "e" are kept, "D" and "E" read as
 * "e" (so 1.0D-3 is 0.001), everything else ignored. */
KS_API double ks_iges_real(FILE *fp);
/* Next field as text with every blank removed, so a Hollerith string keeps
 * its count and "H" (3HABC reads as "3HABC").  buf holds
 * KS_IGES_FIELD_SIZE characters; answers the text's length (-1 for a null
 * buf). */
KS_API int ks_iges_string(FILE *fp, char *buf);

KS_END_DECLS

#endif
