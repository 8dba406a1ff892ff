#include "object_layer/compact_eval.h"

extern "C" int ks_eval2_n(double u, double v, ks_ob *ob, int quadrant, int n, double **out)
{
    if (n < 0 || !out || !ob)
        return -1;
    const ks_class_id id = ks_id_object(ob);
    if (!ks_child(id, KS_POB2_ID))
        return -1;

    // Surfaces with a registered compact copy are evaluated through that
    // copy; compact copies register here once the object layer lands.

    const ks_class_record *rec = ks_get_class_record(id);
    if (!rec || !rec->eval_n.two)
        return -1;
    return rec->eval_n.two(u, v, ob, quadrant, n, out);
}
