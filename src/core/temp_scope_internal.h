// A call-long pool of temporary pieces for hosts without lock hooks.
// C++ only, not exported.
//
// Without lock hooks the shared pools of temp_pools.h stay off, so a routine
// that turns span after span into a temporary Bezier piece builds and
// deletes each one.  A routine that does so many times within one call opens
// a temp_scope: while one is open on a thread and the shared pools are off,
// the one-span splines, one-patch surfaces (of degree up to 7 each way) and
// boxes given back on that thread are kept in a
// list of the thread's own and handed out again by the next gets of the same
// shape there; when the outermost scope of the thread closes, every kept
// piece is deleted through the memory hooks.  Nothing outlives the call,
// no lock is needed (no other thread sees the lists), and with lock hooks
// installed the shared pools serve as before.
#ifndef KS_OBJECT_TEMP_SCOPE_INTERNAL_H
#define KS_OBJECT_TEMP_SCOPE_INTERNAL_H

namespace ks {

void temp_scope_open();
void temp_scope_close();

class temp_scope {
public:
    temp_scope() { temp_scope_open(); }
    ~temp_scope() { temp_scope_close(); }
    temp_scope(const temp_scope &) = delete;
    temp_scope &operator=(const temp_scope &) = delete;
};

} // namespace ks

#endif
