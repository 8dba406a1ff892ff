/* Diagnostics and progress of the IGES reader.
 *
 * Both sinks are empty by default: the reader then writes nothing and
 * reports no progress.  The log says what a read left out and why; its
 * detail setting adds the trace of the read.  A host that wants the diagnostics installs a print
 * function (for instance ks_prstr, to have them go through the kernel's
 * print hook); one that wants progress installs a progress function.  The
 * progress answer is ignored: a read cannot be cancelled. */
#ifndef KS_SIMPLE_API_IGES_MESSAGES_H
#define KS_SIMPLE_API_IGES_MESSAGES_H

#include "core/api.h"
#include "object/file/file_io.h"

KS_BEGIN_DECLS

/* Progress: (code, total, count). */
typedef int (*ks_iges_progress_fn)(int code, int total, int count);

/* Install a sink (null removes it); answer the previous one. */
KS_API ks_prstr_fn ks_iges_set_log(ks_prstr_fn fn);
KS_API ks_iges_progress_fn ks_iges_set_progress(ks_iges_progress_fn fn);

/* How much the log receives.  0, the default: every entity left out or
 * that made no object, with the reason, the warnings on objects kept with
 * a flaw, each global section field with a wrong Hollerith count, and at
 * the end of every read a summary (entities read, those left out by type
 * and reason with their directory pointers, faces made).
 * 1: also the trace of the read (section counts, each directory entry,
 * each entity as each pass starts it, and what the converters found on
 * the way).  Answers the previous setting; a negative detail only asks. */
KS_API int ks_iges_set_log_detail(int detail);

/* Formats as printf does, into at most 2047 characters, and hands the text
 * to the log sink; nothing without one. */
KS_API void ks_iges_log(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The name of an entity type for messages; "unknown" for other numbers. */
KS_API const char *ks_iges_type_name(int type);

KS_END_DECLS

#endif
