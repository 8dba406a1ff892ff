/* Hosts may load the kernel at run time: the shared library must load with
 * dlopen (a library that claims its thread-local block from the loader's
 * static room fails there) and resolve its entry points. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 1;
    }
    const char *names[] = {"ks_init", "ks_eval_bs", "ks_eval_srf_1", "ks_cls_pt_srf"};
    int missing = 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (!dlsym(lib, names[i])) {
            fprintf(stderr, "%s not found\n", names[i]);
            missing = 1;
        }
    dlclose(lib);
    return missing;
}
