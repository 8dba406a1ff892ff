// A host program in C++: starts the kernel and stores an object in a file
// through the runtime's own fread and fwrite, as the C host does.
#include <ks.h>

#include <cstdio>

#include "host_io.h"

int main()
{
    if (ks_init() != 0)
        return 1;
    const int io = host_file_round_trip();
    if (io != 0)
        return io;
    std::printf("pnKS C++ consumer: an object through the runtime's file functions\n");
    return 0;
}
