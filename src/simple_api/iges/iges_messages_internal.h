// The trace of an IGES read: lines the log takes only when its detail
// setting asks for them (ks_iges_set_log_detail), beside the report of
// what was left out, which ks_iges_log always writes.
#ifndef KS_SIMPLE_API_IGES_MESSAGES_INTERNAL_H
#define KS_SIMPLE_API_IGES_MESSAGES_INTERNAL_H

namespace ks {

// Whether the log takes the trace.
bool iges_tracing();
// A line of the trace, formatted as ks_iges_log formats.
void iges_trace(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace ks

#endif
