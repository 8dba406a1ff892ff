/* The object file format: any object as its class name, a NUL and its class
 * body, numbers big-endian.  Also printing and memory buffers. */
#ifndef KS_OBJECT_OBJECT_FILE_H
#define KS_OBJECT_OBJECT_FILE_H

#include <stdio.h>
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Longest class name a record may carry (the NUL follows it). */
#define KS_CLASS_NAME_MAX 98

/* Deepest nesting of object records that ks_read follows. */
#define KS_READ_MAX_DEPTH 128

/* One object record in memory.  The data block's capacity is length rounded
 * up to a multiple of 1024 (ks_get_databuffer_length). */
typedef struct ks_databuffer {
    int length;
    unsigned char *data;
} ks_databuffer;

/* Prints "CLASS: name" and, for a non-zero level, the class's own lines
 * through the print hook; -1 for an object without a class. */
KS_API int ks_print(ks_ob *ob, int level);
/* Writes one object record; 0 on success, -1 for a null stream or object, an
 * unknown class, an over-long name or a failed write of the name; otherwise
 * the class write result.  The body's writer is first run without output:
 * when it refuses the object (a degree, dimension or count the reader would
 * refuse, a non-finite value, a class that cannot be stored), the refusal is
 * reported through the error hook (routine code KS_WRITE_ROUTINE, location
 * 1, kind 904) and nothing at all is written (only a write hook that fails
 * part-way leaves an incomplete record). */
#define KS_WRITE_ROUTINE 2330
KS_API int ks_write(ks_ob *ob, FILE *stream);
/* Reads one object record; null at end of stream or on any failure. */
KS_API ks_ob *ks_read(FILE *stream);

KS_API ks_databuffer *ks_write_buffer(ks_ob *ob);
KS_API ks_ob *ks_read_buffer(const ks_databuffer *buffer);
KS_API void ks_db_databuffer(ks_databuffer **buffer);
KS_API int ks_get_databuffer_length(int n);

KS_END_DECLS

#endif
