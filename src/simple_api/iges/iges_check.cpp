/*
 * Turns the result of the kernel's object check into the status an IGES converter acts on: 0
 * sound, 99 kept with a warning, negative for nothing kept. Structural corruption ends the check
 * at once, while lists and surfaces get their own handling before the general flaw report. A list
 * recurses into its members, and a surface with coincident points is welded and checked again.
 * Whatever is left is deleted or kept depending on the global check status. An object that passes
 * outright is also recorded as last_sound in the shared IGES state.
 */
#include "simple_api/iges/iges_check.h"

#include <cstdio>

#include "object/model/messages.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_class.h"
#include "object/surface/surface_predicates.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_state_internal.h"
#include "simple_api/settings.h"

namespace {

// Check rules the reader treats on its own.
constexpr int kRuleBadListMember = 6;
constexpr int kRuleCoincidentPoints = 50;
constexpr int kRuleNotG1 = 55;

// Tells why welding did not mend a surface: the sides that still have
// coincident consecutive control points without being collapsed.  There
// the parametrisation stands still (a file may write a patch whose
// derivative vanishes along an edge), so the normal is undefined, and
// merging control points cannot separate them.
void log_unwelded(const ks_surface *srf, int type, double tol)
{
    char sides[32] = "";
    size_t used = 0;
    // snprintf returns the untruncated length, so used is tested against the buffer size before
    // the subtraction. Sides 0 and 2 give "0" (used 1), then "0 2" (used 3).
    for (int side = 0; side < 4; ++side)
        if (ks_q_srf_sing_e(srf, side) != 0 && used < sizeof sides) {
            const int w = std::snprintf(sides + used, sizeof sides - used, used ? " %d" : "%d", side);
            if (w > 0)
                used += static_cast<size_t>(w);
        }
    ks_iges_log("%s: (IGES type %d) After welding at %g, side(s) %s still have coincident control points\n"
                "       without being collapsed to a point: the surface's derivative vanishes there,\n"
                "       which merging control points cannot mend.\n",
                Ks_get_check_status() ? "ERROR" : "WARNING", type, tol, sides);
}

// Creases never cost the caller the surface: 99 is returned even with checking on.
int creases(int type)
{
    ks_iges_log("WARNING: (IGES type %d) Surface has creases ... continuing.\n", type);
    return 99;
}

} // namespace

extern "C" int ks_iges_check(ks_ob **ob, int type)
{
    if (!ob || !*ob) {
        ks_iges_log("ERROR: (IGES type %d) Corrupt data structure ... nothing created.\n", type);
        return -98;
    }
    int rule = ks_check(*ob);
    if (rule < 0) {
        ks_iges_log("ERROR: (IGES type %d) Corrupt data structure ... nothing created.\n", type);
        ks_delete(ob);
        return -98;
    }
    // Cleared first, so that a flawed object does not leave an earlier one recorded as sound.
    ks::iges_state().last_sound = nullptr;
    if (rule == 0) {
        ks::iges_state().last_sound = *ob;
        return 0;
    }
    const ks_class_id id = ks_id_object(*ob);
    if (id == KS_LIST_ID && rule == kRuleBadListMember) {
        auto *list = static_cast<ks_list *>(*ob);
        bool bad = false;
        ks_list_link *link = list->link0;
        // The loop runs on after a failure, so every member gets its own messages. Only negative
        // results count as bad; a member kept with 99 does not condemn the list.
        for (int i = 0; i < list->length && link; ++i, link = link->next)
            if (link->ob && ks_iges_check(&link->ob, type) < 0)
                bad = true;
        if (bad) {
            ks_delete(ob);
            return -99;
        }
        return 99;
    }
    if (id == KS_SURFACE_ID) {
        if (rule == kRuleNotG1)
            return creases(type);
        if (rule == kRuleCoincidentPoints) {
            double tol = 0.0;
            Ks_get_object_tolerance(&tol);
            ks_weld_srf_pts(static_cast<ks_surface *>(*ob), tol);
            // Welding changes the control points, so the old rule no longer holds. The new one may
            // be 0, creases, corruption or another flaw, which goes on to the general report.
            rule = ks_check(*ob);
            if (rule == 0) {
                ks::iges_state().last_sound = *ob;
                return 0;
            }
            if (rule == kRuleNotG1)
                return creases(type);
            // No return here: this explanation precedes the general report, which still decides
            // between -99 and 99.
            if (rule == kRuleCoincidentPoints)
                log_unwelded(static_cast<const ks_surface *>(*ob), type, tol);
            if (rule < 0) {
                ks_iges_log("ERROR: (IGES type %d) Corrupt data structure ... nothing created.\n", type);
                ks_delete(ob);
                return -98;
            }
        }
    }
    const char *name = ks_name(id);
    // Fetched while the object still exists, since the branch below deletes it.
    const char *text = ks_message(*ob, rule);
    if (Ks_get_check_status()) {
        ks_iges_log("ERROR: (IGES type %d) An \"%s\" was created with the following flaw:\n"
                    "       %s\n"
                    "       If you disable checking, this error will be reduced\n"
                    "       to a warning and the object will be created.\n",
                    type, name ? name : "", text ? text : "");
        ks_delete(ob);
        return -99;
    }
    ks_iges_log("WARNING: (IGES type %d) An \"%s\" was created with the following flaw:\n"
                "         %s\n"
                "         ... continuing.\n",
                type, name ? name : "", text ? text : "");
    return 99;
}
