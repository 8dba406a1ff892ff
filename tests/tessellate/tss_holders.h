// Holders for the tessellation tests: a setup fetched, a mesh made and a
// shell, each given back when its holder goes out of scope.
#pragma once

#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"

namespace tsstest {

struct OwnedSetup {
    ks_tss_setup *s = ks_tss_fetch_setup();
    ~OwnedSetup() { ks_tss_return_setup(&s); }
};

struct Mesh {
    KS_TSS_MESH *m = nullptr;
    ~Mesh() { ks_tss_return_mesh(&m); }
};

struct OwnedShell {
    ks_shell *s;
    ~OwnedShell()
    {
        ks_ob *o = s;
        if (o)
            ks_delete(&o);
    }
};

} // namespace tsstest
