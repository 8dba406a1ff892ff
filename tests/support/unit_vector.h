// A vector scaled to unit length, computed plainly for expectations.
#pragma once

#include <cmath>
#include <vector>

inline std::vector<double> unit(std::vector<double> v)
{
    double len = 0.0;
    for (double x : v)
        len += x * x;
    len = std::sqrt(len);
    for (double &x : v)
        x /= len;
    return v;
}
