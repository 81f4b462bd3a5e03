#!/bin/sh
# One example door as a door author builds it: copied out of this tree into a
# directory of its own, built there against the staged install alone (CMake's
# find_package and pkg-config), and played through each of its caller scripts
# (*.tavrin) by the staged tavrin-run, the caller on a DOOR32.SYS socket
# (and, for the pkg-config build and the Python door, on a DOOR.SYS pty too).
#
#   example.sh NAME   (KIT_SRC KIT_BUILD KIT_STAGE KIT_PREFIX KIT_LIBDIR KIT_PYDIR from the environment)
set -e
name=$1
fail() { echo "example $name: $*" >&2; exit 1; }
root="$KIT_STAGE$KIT_PREFIX"
lib="$root/$KIT_LIBDIR"
run="$root/bin/tavrin-run"
work="$KIT_BUILD/kit-examples/$name"
rm -rf "$work"
mkdir -p "$work"
cp -R "$KIT_SRC/examples/$name" "$work/src"
# Warnings in the kit's headers are the door author's to see: none allowed.
strict="-Wall -Wextra -Werror"

# play DIR DOOR...: every caller script of the example against DOOR, from DIR,
# as a socket door on a DOOR32.SYS and as a stdio door on a DOOR.SYS (a pty).
play() {
  dir=$1
  shift
  for s in "$work/src"/*.tavrin; do
    for drop in door32 door.sys; do
      echo "-- $(basename "$s") on a $drop: $*"
      (cd "$dir" && "$run" --quiet --drop "$drop" -s "$s" -- "$@") || fail "$(basename "$s") failed on a $drop: $*"
    done
  done
}

case "$name" in
  python)
    # Debian's python3, as the board runs the script, finding the staged module.
    script=$(ls "$work/src"/*.py)
    (export PYTHONPATH="$root/$KIT_PYDIR" LD_LIBRARY_PATH="$lib"
      play "$work/src" /usr/bin/python3 "$script")
    ;;
  *)
    # CMake: find_package(Tavrin) pointed at the stage, the example's own
    # tests (tavrin-run through Tavrin::tavrin-run) run by its ctest.
    cmake -S "$work/src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_FLAGS="$strict" -DCMAKE_CXX_FLAGS="$strict" >"$work/cmake.log" 2>&1 ||
      { cat "$work/cmake.log"; fail "cmake could not configure it"; }
    found=$(sed -n 's/^Tavrin_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")
    case "$found" in "$KIT_STAGE"/*) ;; *) fail "find_package found Tavrin in '$found', not in the stage" ;; esac
    cmake --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "cmake could not build it"; }
    (cd "$work/cmake" && ctest --output-on-failure) || fail "its ctest failed"

    # The static library, where the example offers it: the door runs with
    # no libtavrin.so.1 at all.
    upper=$(printf '%s' "$name" | tr a-z A-Z)
    if grep -q "option(${upper}_STATIC" "$work/src/CMakeLists.txt"; then
      cmake -S "$work/src" -B "$work/static" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_BUILD_TYPE=Release \
        -D"${upper}_STATIC=ON" -DCMAKE_C_FLAGS="$strict" -DCMAKE_CXX_FLAGS="$strict" >"$work/static.log" 2>&1 &&
        cmake --build "$work/static" >>"$work/static.log" 2>&1 ||
        { cat "$work/static.log"; fail "the static build failed"; }
      if ldd "$work/static/$name" | grep -q libtavrin; then fail "the static build still needs libtavrin.so.1"; fi
      (cd "$work/static" && ctest --output-on-failure) || fail "the static build's ctest failed"
    fi

    # pkg-config: the example's Makefile, the stage as the only place it looks.
    cp -R "$KIT_SRC/examples/$name" "$work/pc"
    PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$KIT_STAGE" \
      make -C "$work/pc" CFLAGS="-O2 $strict" CXXFLAGS="-O2 $strict" >"$work/make.log" 2>&1 ||
      { cat "$work/make.log"; fail "make with pkg-config could not build it"; }
    LD_LIBRARY_PATH="$lib" ldd "$work/pc/$name" | grep -q "libtavrin.so.1 => $lib/libtavrin.so.1" ||
      fail "the pkg-config build does not run on the staged libtavrin.so.1"
    (export LD_LIBRARY_PATH="$lib"
      play "$work/pc" "$work/pc/$name")

    # pkg-config's tavrin-static: the kit linked into the door.
    cp -R "$KIT_SRC/examples/$name" "$work/pcstatic"
    PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$KIT_STAGE" \
      make -C "$work/pcstatic" CFLAGS="-O2 $strict" CXXFLAGS="-O2 $strict" \
      LDLIBS="$(PKG_CONFIG_LIBDIR="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$KIT_STAGE" pkg-config --libs tavrin-static)" \
      >"$work/make-static.log" 2>&1 || { cat "$work/make-static.log"; fail "make with tavrin-static could not build it"; }
    if ldd "$work/pcstatic/$name" | grep -q libtavrin; then fail "the tavrin-static build still needs libtavrin.so.1"; fi
    play "$work/pcstatic" "$work/pcstatic/$name"
    ;;
esac
echo "example $name: built and played"
