// Moving one or both ends of a spline all or nothing: everything an end
// needs is had before either end changes.  C++ only, not exported.
#ifndef KS_CURVE_SPLINE_EXTEND_INTERNAL_H
#define KS_CURVE_SPLINE_EXTEND_INTERNAL_H

#include "object/spline/spline_record.h"

namespace ks {
namespace extend {

// One end's move, prepared: usable() tells whether the end may move to x
// at all, ready() whether its memory was had too; apply() then moves it
// without allocating.  What is not applied is released.
class end_move {
public:
    end_move(ks_spline *bs, double x, bool left);
    ~end_move();
    end_move(const end_move &) = delete;
    end_move &operator=(const end_move &) = delete;

    bool usable() const { return usable_; }
    bool ready() const { return ready_; }
    void apply();

private:
    ks_spline *bs_;
    double x_;
    bool left_;
    bool usable_ = false;
    bool ready_ = false;
    double *work_ = nullptr;
    double **rows_ = nullptr;
    double *dx_ = nullptr;
};

// Moves the start to xl (when do_left) and the end to xr (when do_right),
// each only where its own condition holds.  The number of ends moved, or
// -1 with nothing changed when memory runs out.
int move_ends(ks_spline *bs, bool do_left, double xl, bool do_right, double xr);

} // namespace extend
} // namespace ks

#endif
