/* Settings of the simplified interface: its own fitting, object and angle
 * tolerances and the result-check switch.
 *
 * Held by the interface itself from library load (fitting 0.01, object
 * 0.001, angle 0.5 degree, checking on), separate from the task-level
 * tolerances.  The object-tolerance setter writes the kernel's KS_tol_dist,
 * KS_tol_dist2 and KS_tol_dist10 (object x 0.001), the angle setter
 * KS_tol_parall, KS_tol_ortho and KS_tol_ortho2; the kernel follows
 * whichever interface set it last.  A rejected value changes nothing; a
 * value that is not finite is rejected with the setter's first code.
 * Getters answer -1 for a null out. */
#ifndef KS_SIMPLE_API_SETTINGS_H
#define KS_SIMPLE_API_SETTINGS_H

#include "core/api.h"

KS_BEGIN_DECLS

/* -1 below the object tolerance (equal is accepted); else stored, 0. */
KS_API int Ks_set_fitting_tolerance(double tol);
KS_API int Ks_get_fitting_tolerance(double *tol);
/* With a = 0.001 tol: -1 for a >= 0.1, -2 for a <= sqrt(KS_tol_mach), -3
 * above the fitting tolerance; else sets the kernel's distance globals,
 * stores tol and answers 0. */
KS_API int Ks_set_object_tolerance(double tol);
KS_API int Ks_get_object_tolerance(double *tol);
/* -1 above 5 degrees, -2 below 0.001 degree; else stored and the kernel's
 * angle globals set to its cosine, sine and squared sine; 0. */
KS_API int Ks_set_angle_tolerance(double degrees);
KS_API int Ks_get_angle_tolerance(double *degrees);
/* Turns result checking off for the rest of the process. */
KS_API void Ks_disable_check(void);
/* 1 while results are checked, else 0. */
KS_API int Ks_get_check_status(void);

KS_END_DECLS

#endif
