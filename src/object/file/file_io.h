/* Byte-stream hooks of the object file format and the print hook.
 *
 * All object input and output passes through these hooks.  The read and write
 * hooks have the runtime's own fread and fwrite signatures, so a host may
 * install those directly; the stream argument is handed through untouched,
 * so a host hook may also treat it as any handle of its own.  Numbers in
 * object files are big-endian: ints 4 bytes, doubles 8 bytes (IEEE 754
 * binary64). */
#ifndef KS_OBJECT_FILE_IO_H
#define KS_OBJECT_FILE_IO_H

#include <stddef.h>
#include <stdio.h>
#include "core/api.h"

KS_BEGIN_DECLS

typedef size_t (*ks_fread_fn)(void *buffer, size_t item_size, size_t count, FILE *stream);
typedef size_t (*ks_fwrite_fn)(const void *buffer, size_t item_size, size_t count,
                               FILE *stream);
typedef int (*ks_prstr_fn)(const char *text);

/* Install a hook and return the previous one; null leaves it unchanged. */
KS_API ks_fread_fn ks_init_fread(ks_fread_fn fn);
KS_API ks_fwrite_fn ks_init_fwrite(ks_fwrite_fn fn);
KS_API ks_prstr_fn ks_init_prstr(ks_prstr_fn fn);

/* The default print hook installed by ks_init (with the runtime's fread and
 * fwrite as the read and write hooks): writes the text to standard output. */
KS_API int ks_default_prstr(const char *text);

/* Writes text through the print hook; -1 when none is installed. */
KS_API int ks_prstr(const char *text);

/* Read n big-endian numbers in one hook call; the count the hook reported
 * is returned and only that many are converted.  0 for a null stream. */
KS_API int ks_fread_ints(int *buf, int n, FILE *stream);
KS_API int ks_fread_doubles(double *buf, int n, FILE *stream);
/* Write n numbers big-endian, one hook call each; stops at the first call
 * that does not report 1 and returns the number written.  0 for a null
 * stream. */
KS_API int ks_fwrite_ints(const int *buf, int n, FILE *stream);
KS_API int ks_fwrite_doubles(const double *buf, int n, FILE *stream);

KS_END_DECLS

#endif
