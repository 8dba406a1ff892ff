// One derivative of a one- or two-parameter object, the others left out.
#include "object/parametric/parametric.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "core/hooks.h"
#include "object/model/layer_operations.h"

namespace {

// Output pointers kept on the stack: every slot up to total order 14 of two
// parameters.
constexpr int kSlots = 120;

long long magnitude(int d) { return d < 0 ? -static_cast<long long>(d) : d; }

int one_parameter(const double *params, ks_ob *ob, int d0, double *out)
{
    const long long n = magnitude(d0);
    if (n >= INT_MAX)
        return -1;
    double *local[kSlots] = {};
    double **slots = local;
    if (n >= kSlots) {
        // Derivatives this high are zero for any real spline, but the
        // caller may ask: the pointer array then comes from the heap.
        const unsigned long long bytes = static_cast<unsigned long long>(n + 1) * sizeof(double *);
        if (bytes > static_cast<unsigned long long>(SIZE_MAX))
            return -1;
        slots = static_cast<double **>(ks_al_mem(static_cast<size_t>(bytes)));
        if (!slots)
            return -1;
        for (long long k = 0; k <= n; ++k)
            slots[k] = nullptr;
    }
    slots[n] = out;
    const int r = ks_eval1_n(params[0], ob, d0 < 0 ? -1 : 1, static_cast<int>(n), slots);
    if (slots != local) {
        void *p = slots;
        ks_dal_mem(&p, static_cast<size_t>(n + 1) * sizeof(double *));
    }
    return r;
}

int two_parameter(const double *params, ks_ob *ob, const int *d, double *out)
{
    const long long du = magnitude(d[0]), dv = magnitude(d[1]);
    const long long n = du + dv;
    if ((n + 1) * (n + 2) / 2 > kSlots)
        return -1;
    double *slots[kSlots] = {};
    slots[n * (n + 1) / 2 + dv] = out;
    int quadrant = 1;
    if (d[0] < 0 && d[1] < 0)
        quadrant = 3;
    else if (d[0] < 0)
        quadrant = 2;
    else if (d[1] < 0)
        quadrant = 4;
    return ks__layer_operations()->ks_eval2_n(params[0], params[1], ob, quadrant, static_cast<int>(n), slots);
}

} // namespace

extern "C" int ks_eval_n1(const double *params, ks_ob *ob, const int *d, double *out)
{
    if (!params || !d || !out)
        return -1;
    switch (ks_domain_dim(ob)) {
    case 1:
        return one_parameter(params, ob, d[0], out);
    case 2:
        return two_parameter(params, ob, d, out);
    default:
        return -1;
    }
}
