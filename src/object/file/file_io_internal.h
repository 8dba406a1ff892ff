/* The write probe of the object file: while it is on, the number writers
 * count every number as written without calling the write hook, so a class
 * write operation can be run to learn whether it would succeed.  ks_write
 * runs each body so before it writes the record's first byte.  Not
 * exported. */
#ifndef KS_OBJECT_FILE_IO_INTERNAL_H
#define KS_OBJECT_FILE_IO_INTERNAL_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Switches the probe on (non-zero) or off. */
void ks__write_probe(int on);
/* Non-zero while the probe is on. */
int ks__write_probing(void);

KS_END_DECLS

#endif
