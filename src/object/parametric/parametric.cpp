// Display of two-parameter objects as iso-curves, and the display density.
#include "object/parametric/parametric.h"

#include "object/model/generic.h"
#include "core/scratch_internal.h"

namespace {

using ks::scratch;

// Extra iso-curves drawn inside each span; process-wide.
int g_display_density = 0;

// Draws the iso-curves of one direction: 0 when all were drawn, -1 when a
// curve could not be made or displayed, -2 when the breaks could not be had.
int display_direction(ks_ob *ob, int dir, int spans, int density)
{
    scratch<64> buf(spans + 1);
    double *s = buf.get();
    if (!s)
        return -2;
    if (ks_span2_vector(ob, dir == 1 ? s : nullptr, dir == 2 ? s : nullptr) != 0)
        return -2;
    int result = 0;
    for (int j = 0; j < spans && density >= 0; ++j) {
        const double step = (s[j + 1] - s[j]) / (density + 1.0);
        double c = s[j];
        for (long k = 0; k <= density; ++k, c += step) {
            if (j == 0 && k == 0)
                continue; // the domain start is an edge, not an iso-line
            ks_ob *iso = ks_onetwo(ob, c, dir);
            if (!iso) {
                result = -1;
                continue;
            }
            if (ks_display(iso) != 0)
                result = -1;
            ks_delete(&iso);
        }
    }
    return result;
}

} // namespace

extern "C" {

int ks_display_pob2(ks_ob *ob)
{
    int nu = 0, nv = 0;
    if (ks_span2_count(ob, &nu, &nv) != 0)
        return -1;
    const int density = g_display_density;
    int result = 0;
    const int spans[2] = {nu, nv};
    for (int dir = 1; dir <= 2; ++dir) {
        if (spans[dir - 1] <= 0)
            break;
        const int r = display_direction(ob, dir, spans[dir - 1], density);
        if (r == -2)
            return -1;
        if (r != 0)
            result = -1;
    }
    return result;
}

void ks_display_density_set(int n)
{
    g_display_density = n;
}

int ks_display_density_get(void)
{
    return g_display_density;
}

} // extern "C"
