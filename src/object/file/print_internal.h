// Formatted lines through the print hook, for the print operations of the
// classes.  C++ only, not exported.
#ifndef KS_OBJECT_PRINT_INTERNAL_H
#define KS_OBJECT_PRINT_INTERNAL_H

#include <cstdarg>
#include <cstdio>

#include "object/file/file_io.h"

namespace ks {

// Formats as printf does (at most 255 characters) and hands the text to
// ks_prstr; answers what ks_prstr answered.
inline int print_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline int print_text(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return ks_prstr(text);
}

} // namespace ks

#endif
