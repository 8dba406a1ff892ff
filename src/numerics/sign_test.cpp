// Sign agreement of three values.
#include "numerics/sign_test.h"

extern "C" {

int ks_q_sign_3v(double a, double b, double c)
{
    if (a >= 0.0 && b > 0.0 && c >= 0.0)
        return 1;
    return a <= 0.0 && b <= 0.0 && c <= 0.0 ? 1 : 0;
}

} // extern "C"
