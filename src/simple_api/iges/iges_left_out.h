// What an IGES read left out: the reason each entity gives the result
// nothing, its line in the log, and the summary that ends every read.
#ifndef KS_SIMPLE_API_IGES_LEFT_OUT_H
#define KS_SIMPLE_API_IGES_LEFT_OUT_H

#include "object/model/class_registry.h"
#include "simple_api/iges/iges_state_internal.h"

namespace ks {

// Why an entity gives the result nothing.
enum class IgesLeftOut : unsigned char {
    kept = 0,     // its geometry is in the result, or it makes none
    failed,       // its conversion failed
    not_read,     // the reader has no converter for its type
    use_flag,     // its entity use flag is not one that is imported
    blanked,      // blanked
    dependent,    // subordinate, and no imported entity uses it
    no_object     // converted to nothing
};

// Decides why the entry gives the result nothing, before the result takes
// its object, and says so in the log when the file's status fields left
// it out or it made no object.  Entities whose geometry came in through an
// entity built from them, matrices, vertex and edge lists get no reason
// unless their conversion failed; failures and types not converted were
// reported already (below) and get no line here.
void iges_note_left_out(IgesState &s, const ks_iges_de *de);

// Says once per file how many entities of each type the reader has no
// converter for.
void iges_report_unread_types(const IgesState &s);

// The summary that ends a read whose directory was read: entities read,
// those left out by reason and type with their directory pointers, the
// faces made and the objects handed back (result: the list of them, null
// when the read failed with code), and how many global section fields had
// a wrong Hollerith count when some had.
void iges_log_summary(const IgesState &s, const ks_ob *result, int code);

// The summary of a read that ended before its directory: nothing read.
void iges_log_unread(int code);

} // namespace ks

#endif
