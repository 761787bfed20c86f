#!/bin/sh
# Builds the core, its exactness tests and a scripted run without Qt (tests/cross) with Debian's
# cross compilers, runs the tests under qemu-user, and runs tests/same_bits/run.sh against this
# machine's program: every cell, the preset and the frame must come out byte for byte the same.
# The field's and the drawing's machine code must hold no fused multiply-add.
#   cross_exact.sh REFERENCE_TORVELLE [TARGET...]
# Targets: s390x (big-endian), armhf (32 bits, no 128-bit integer), arm64, ppc64el; by default
# s390x and armhf. Builds go to $CROSS_BUILD (build-cross) below the current directory; at most
# $JOBS (the number of cores) jobs run at once. The last line reads "N passed, N failed".
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: $0 REFERENCE_TORVELLE [TARGET...]" >&2; exit 2; }
reference=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
[ $# -gt 0 ] || set -- s390x armhf
builds=$(pwd)/${CROSS_BUILD:-build-cross}
jobs=${JOBS:-$(nproc)}
tests="step_test field_test number_text_test preset_load_test band_render_test render_test presets_test"
# The long tests run in parts, side by side (GoogleTest's shards).
shards() { case $1 in step_test|band_render_test) echo 4 ;; *) echo 1 ;; esac; }

triplet() {
    case $1 in
    s390x) echo s390x-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    arm64) echo aarch64-linux-gnu ;;
    ppc64el) echo powerpc64le-linux-gnu ;;
    *) return 1 ;;
    esac
}
# The processor as CMake and qemu-user name it.
processor() {
    case $1 in s390x) echo s390x ;; armhf) echo arm ;; arm64) echo aarch64 ;; ppc64el) echo ppc64le ;; esac
}

start=$(date +%s)
mkdir -p "$builds"
: > "$builds/jobs.txt"
for target in "$@"; do
    tri=$(triplet "$target") || { echo "cross: no target named $target" >&2; exit 2; }
    dir=$builds/$target
    mkdir -p "$dir"
    cat > "$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $(processor "$target"))
set(CMAKE_CXX_COMPILER $tri-g++)
set(CMAKE_FIND_ROOT_PATH /usr/$tri)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
    # Release, as a packager builds: -O3, where the compilers' contraction and vectorizing go
    # furthest.
    if ! { cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVELLE_CORE_ONLY=ON \
             -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" &&
           cmake --build "$dir" -j "$jobs"; } > "$dir/build.log" 2>&1; then
        tail -30 "$dir/build.log"
        echo "cross: $target FAILED to build (see $dir/build.log)"
        exit 1
    fi
    # No fused multiply-add in the field or the drawing (tests/check_unfused.cmake), and the
    # check knows this processor's: a product and sum compiled to be fused is refused.
    unfused=ok
    cmake -DOBJDUMP="$tri-objdump" \
        -DLIBRARIES="$dir/libtorvelle_field.a;$dir/libtorvelle_render.a" \
        -P "$here/check_unfused.cmake" > "$dir/unfused.log" 2>&1 || unfused=FUSED
    fpu=
    [ "$target" = armhf ] && fpu=-mfpu=vfpv4
    echo 'double Fused(double a, double b, double c) { return a * b + c; }' > "$dir/fused.cpp"
    "$tri-g++" -O2 -ffp-contract=fast $fpu -c "$dir/fused.cpp" -o "$dir/fused.o" &&
      ! cmake -DOBJDUMP="$tri-objdump" -DLIBRARIES="$dir/fused.o" \
          -P "$here/check_unfused.cmake" >> "$dir/unfused.log" 2>&1 || unfused="BLIND to $target's FMA"
    echo "$unfused" > "$dir/unfused.status"
    # The target's programs start through $dir/qemu. run.sh starts the program in a folder of
    # its own and is given $dir/torvelle, which starts it that way.
    printf '#!/bin/sh\nexec qemu-%s -L /usr/%s "$@"\n' "$(processor "$target")" "$tri" \
        > "$dir/qemu"
    printf '#!/bin/sh\nexec %s/qemu %s/tests/cross/torvelle_script "$@"\n' "$dir" "$dir" \
        > "$dir/torvelle"
    chmod +x "$dir/qemu" "$dir/torvelle"
    echo "$target same_bits 0 1" >> "$builds/jobs.txt"
    for t in $tests; do
        n=$(shards "$t")
        i=0
        while [ $i -lt "$n" ]; do
            echo "$target $t $i $n" >> "$builds/jobs.txt"
            i=$((i + 1))
        done
    done
done
built=$(date +%s)

# One job: a target's test shard, or its scripted run against the reference. A death test
# starts the test program again, which qemu-user without binfmt_misc cannot: those are left out.
export reference builds here
xargs -P "$jobs" -L 1 sh -c '
    test=$1 shard=$2 count=$3 dir=$builds/$0
    log=$dir/$test.$shard.log
    if [ "$test" = same_bits ]; then
        sh "$here/same_bits/run.sh" "$reference" "$dir/torvelle" > "$log" 2>&1
    else
        (cd "$dir/tests/cross" && GTEST_TOTAL_SHARDS=$count GTEST_SHARD_INDEX=$shard \
            ../../qemu "./$test" --gtest_filter=-*DeathTest* > "$log" 2>&1)
    fi
    echo $? > "$log.status"
' < "$builds/jobs.txt"

passed=0
failed=0
summary=""
for target in "$@"; do
    dir=$builds/$target
    count=0
    bad=0
    for log in "$dir"/*_test.*.log; do
        ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from.*/\1/p' "$log" | tail -1)
        count=$((count + ${ran:-0}))
        if [ "$(cat "$log.status")" != 0 ]; then
            bad=$((bad + 1))
            grep -B2 -A20 -E 'Failure|FAILED' "$log" | head -60
        fi
    done
    same="the same bits as this machine"
    if [ "$(cat "$dir/same_bits.0.log.status")" = 0 ]; then
        passed=$((passed + 1))
    else
        cat "$dir/same_bits.0.log"
        failed=$((failed + 1))
        same="OTHER BITS than this machine"
    fi
    if [ $bad -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    unfused="no fused multiply-add"
    if [ "$(cat "$dir/unfused.status")" = ok ]; then
        passed=$((passed + 1))
    else
        cat "$dir/unfused.log"
        failed=$((failed + 1))
        unfused="unfused check: $(cat "$dir/unfused.status")"
    fi
    summary="$summary; $target: $count tests, $bad test programs failed, $same, $unfused"
done
echo "cross:${summary#;}"
echo "cross: built in $((built - start)) s, ran in $(($(date +%s) - built)) s"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
