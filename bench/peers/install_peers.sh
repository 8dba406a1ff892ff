#!/bin/sh
# Installs the comparison peer (Open CASCADE Technology, Debian's build) into a
# scratch prefix without root: the packages are fetched with `apt-get download`
# and unpacked with `dpkg -x`, so nothing on the system changes.
#
#   bench/peers/install_peers.sh [PREFIX]      (default /tmp/peer-prefix)
#
# Afterwards PREFIX/usr/include/opencascade holds the headers and
# PREFIX/usr/lib/x86_64-linux-gnu the libraries (see README.md for the build).
set -eu

prefix=${1:-/tmp/peer-prefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
debs="$prefix/debs"
mkdir -p "$debs"

# Only what the comparison needs: the kernel, the modelling data, the
# algorithms (fillets, booleans, primitives, meshing) and data exchange (IGES).
# The visualization libraries are not linked and not fetched, but Debian
# ships a few of the foundation's headers (NCollection_AliasedArray.hxx,
# needed by the triangulation's headers) in the visualization headers'
# package, so that package is unpacked too (its library links dangle).
occt="libocct-foundation-7.6 libocct-foundation-dev
libocct-modeling-data-7.6 libocct-modeling-data-dev
libocct-modeling-algorithms-7.6 libocct-modeling-algorithms-dev
libocct-data-exchange-7.6 libocct-data-exchange-dev
libocct-visualization-dev"

# Runtime libraries the kernel itself needs; fetched only when the system
# does not already have them.
extra=""
for p in libtbb12 libtbbmalloc2; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        extra="$extra $p"
    fi
done

cd "$debs"
# shellcheck disable=SC2086
apt-get download $occt $extra
for f in ./*.deb; do
    dpkg -x "$f" "$prefix"
done

lib="$prefix/usr/lib/x86_64-linux-gnu"
if [ ! -e "$lib/libTKFillet.so" ] || [ ! -e "$lib/libTKIGES.so" ] \
   || [ ! -e "$prefix/usr/include/opencascade/BRepFilletAPI_MakeFillet.hxx" ]; then
    echo "install_peers.sh: the unpacked prefix lacks the expected files" >&2
    exit 1
fi
echo "peer installed in $prefix"
