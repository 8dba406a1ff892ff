/* The setup text file: one setting per line, a name with its colon and a
 * value.  The writer puts down the settings that are switched on, then the
 * marker line "--- raw dump of setup structure follows ---" and a dump of
 * every field for inspection; the reader takes the settings back up to the
 * marker (or the end of the stream) and applies them through the setters. */
#ifndef KS_TESSELLATE_SETUP_TSS_SETUP_FILE_H
#define KS_TESSELLATE_SETUP_TSS_SETUP_FILE_H

#include <stdio.h>

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"

KS_BEGIN_DECLS

/* 0 after writing; -1 for a null stream or setup (nothing written) or when
 * the stream refuses a write. */
KS_API int ks_tss_write_setup(FILE *stream, ks_tss_setup *setup);

/* 0 when the stream was read to its end or to the marker and the setup was
 * replaced by what was read (defaults for everything not named); -1 after a
 * failure, the setup then unchanged.  Messages go to standard error. */
KS_API int ks_tss_read_setup(FILE *stream, ks_tss_setup *setup);

KS_END_DECLS

#endif
