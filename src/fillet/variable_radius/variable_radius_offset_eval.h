// Variable-radius fillets: evaluation of a support surface moved along its
// unit normal, with partial derivatives, also on and next to a collapsed
// side; not exported.
#ifndef KS_FILLET_VARIABLE_RADIUS_OFFSET_EVAL_H
#define KS_FILLET_VARIABLE_RADIUS_OFFSET_EVAL_H

struct ks_surface;

// The highest partial order in either direction the offset evaluation
// delivers.
constexpr int kVfiOffsetMaxOrder = 3;

// The surface srf moved by d along its unit normal (Su x Sv made unit) at
// (u, v), clamped into the domain, with the partials (i, j) of the orders
// (nu, nv): i <= nu, j <= nv, i + j <= max(nu, nv), into out in the
// evaluators' kernel order (rows of rising j, each by rising i); null
// entries are skipped.  On and next to a collapsed side (pole flags) the
// normal field is the limit of Su x Sv divided by the distance from that
// side, so the partials stay exact there; where Su x Sv vanishes without a
// pole flag the side of the shorter first partial is taken as collapsed.
// 1; 0 for orders outside [0, kVfiOffsetMaxOrder]; -1 when the evaluation
// fails or the normal field vanishes there too.  With located set, the
// surface partials of the first orders come from the public evaluators,
// which keep the patch found between calls (the rounding may differ in the
// last bits from the general kernel's, which is used otherwise).
int as_vfi_offset_eval(ks_surface *srf, double d, double u, double v, int nu, int nv,
                       double **out, bool located = false);

#endif
