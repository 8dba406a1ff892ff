// What every function of the simplified interface does with the objects it
// makes: intermediates are freed through one helper, results pass the check
// while checking is on, and coincidence is read from the interface's own
// object tolerance at the moment it is needed.
#ifndef KS_SIMPLE_API_RESULT_HANDLING_INTERNAL_H
#define KS_SIMPLE_API_RESULT_HANDLING_INTERNAL_H

#include "object/model/generic.h"
#include "simple_api/settings.h"

namespace ks_simple {

// Deletes the object and nulls the pointer; nothing for null.
template <class T> inline void drop(T *&p)
{
    ks_ob *o = p;
    p = nullptr;
    if (o)
        ks_delete(&o);
}

// True when checking is on and the object fails ks_check.
inline bool fails_check(ks_ob *ob) { return Ks_get_check_status() && ks_check(ob) != 0; }

// The result pointer kept when it passes the check; otherwise the object
// is deleted, the pointer nulled and -99 answered.
template <class T> inline int checked(T *&out, int code)
{
    if (fails_check(out)) {
        drop(out);
        return -99;
    }
    return code;
}

inline double object_tolerance()
{
    double tol = 0;
    Ks_get_object_tolerance(&tol);
    return tol;
}

} // namespace ks_simple

#endif
