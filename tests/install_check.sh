#!/usr/bin/env bash
# usage: install_check.sh CMAKE BUILD_DIR INSTALL_DOCS [EMULATOR...]: installs
# into a scratch prefix and checks that each installed file is there. With
# INSTALL_DOCS 0, as a distribution's packaging builds it, the manual pages
# come plain and the changelog and copyright file are the packaging's.
set -u
cmake=$1 build=$2 docs=$3
shift 3
emulator=("$@") # runs the build's programs where they are of another architecture
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: install"; exit 1; }
passed=0 failed=0
files=(bin/dovirar bin/dovirar-sim share/applications/dovirar.desktop share/icons/hicolor/scalable/apps/dovirar.svg
    share/metainfo/org.example.dovirar.metainfo.xml)
if [ "$docs" = 1 ]; then
    files+=(share/man/man1/dovirar.1.gz share/man/man1/dovirar-sim.1.gz share/doc/dovirar/copyright
        share/doc/dovirar/changelog.gz)
else
    files+=(share/man/man1/dovirar.1 share/man/man1/dovirar-sim.1)
    [ -z "$(ls -A "$prefix/share/doc" 2>/dev/null)" ] || { echo "FAIL: documents installed that the packaging brings"; exit 1; }
fi
for file in "${files[@]}"; do
    if [ -f "$prefix/$file" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $file missing"; fi
done
[ -x "$prefix/bin/dovirar" ] || { failed=$((failed + 1)); echo "FAIL: bin/dovirar is not executable"; }
# The network module, where the program looks for it: beside it, in the
# library folder, with the seam's library that both link. Each finds that
# library there, in the installed tree, and not in the build. The program's
# own loader lists what each loads (as ldd does, but for any architecture).
loader=$(readelf -l "$prefix/bin/dovirar" | sed -n 's/.*Requesting program interpreter: \(.*\)]$/\1/p')
private=$(compgen -G "$prefix/lib*/dovirar" || compgen -G "$prefix/lib*/*/dovirar")
for file in dovirar-network.so libdovirar-lines.so; do
    if [ -f "$private/$file" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $file missing"; fi
done
for binary in bin/dovirar "${private#"$prefix"/}/dovirar-network.so"; do
    found=$("${emulator[@]}" "$loader" --list "$prefix/$binary" 2>/dev/null | sed -n 's/^\s*libdovirar-lines.so => \(\S*\) .*/\1/p')
    if [ "$found" -ef "$private/libdovirar-lines.so" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1)); echo "FAIL: $binary finds the seam's library at '$found', not in $private"
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
