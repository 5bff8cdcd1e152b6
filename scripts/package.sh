#!/usr/bin/env bash
# Builds the Debian package build-pkg/quillcast_<version>_amd64.deb: both
# programs built for /usr (Release, with Debian's hardening flags) in
# build-pkg/, then cpack. Install it with: sudo apt install ./build-pkg/quillcast_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh console window package

# The flags Debian builds its own packages with (stack protector, fortified
# functions, read-only relocations, immediate binding), without -g: the
# package's programs are stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
no_g() { sed -E 's/(^| )-g( |$)/ /'; }
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | no_g)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The dates in the changelog and the manual pages: the last commit's.
if epoch=$(git log -1 --format=%ct 2>/dev/null); then export SOURCE_DATE_EPOCH=$epoch; fi

cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQC_BUILD_TESTS=OFF \
  -DQC_BUILD_WINDOW=ON -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-pkg -j"$(nproc)"
(cd build-pkg && cpack -G DEB)
