/* What a host does with the kernel's file hooks, written once in the common
 * subset of C99 and C++17 and compiled as both: it installs the runtime's own
 * fread and fwrite, with no cast, and stores a spline and a number in a real
 * file and reads them back through those hooks.  0 when all went well, else
 * the number of the step that failed. */
#ifndef PNKS_CONSUMER_HOST_IO_H
#define PNKS_CONSUMER_HOST_IO_H

#include <ks.h>
#include <stdio.h>

static int host_file_round_trip(void)
{
    int status = -1;
    int number = 7;
    int number_back = 0;
    int result = 0;
    ks_ob *written = NULL;
    ks_ob *read_back = NULL;
    FILE *file = NULL;

    ks_init_fread(fread);
    ks_init_fwrite(fwrite);
    if (ks_init_fread(NULL) != fread || ks_init_fwrite(NULL) != fwrite)
        return 10;

    written = ks_bs_array(3, 2, NULL, 0, NULL, 3, 0, &status);
    if (!written || status != 0)
        return 11;
    file = tmpfile();
    if (!file)
        result = 12;
    else if (ks_write(written, file) != 0 || ks_fwrite_ints(&number, 1, file) != 1)
        result = 13;
    if (result == 0) {
        rewind(file);
        read_back = ks_read(file);
        if (!read_back)
            result = 14;
        else if (ks_compare(written, read_back) != 0)
            result = 15;
        else if (ks_fread_ints(&number_back, 1, file) != 1 || number_back != number)
            result = 16;
        else if (ks_read(file) != NULL)
            result = 17; /* the end of the file reads as no object */
    }
    if (file)
        fclose(file);
    ks_delete(&read_back);
    ks_delete(&written);
    return result;
}

#endif
