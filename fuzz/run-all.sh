#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a given time, a few at once, then reports per target
# the seconds run, the executions, the coverage (libFuzzer's cov and ft) when the corpus was read
# and at the end, and the crashes found. Fails when a target found a crash or did not run.
#   fuzz/run-all.sh [-t SECONDS] [-T INPUT_SECONDS] [-p PARALLEL] [-b BUILD_DIR] [-m] [TARGET...]
# -T is the time one input may take before it counts as a hang (10 s by default).
# -m merges what a run found into the checked-in corpus (tests/data/fuzz/<target>), minimised.
# Inputs that crash are kept in BUILD_DIR/fuzz-runs/<target>/ with the run's log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=600
input_seconds=10
parallel=3
build_dir=build-fuzz
merge=0
while getopts "t:T:p:b:m" option; do
    case $option in
    t) seconds=$OPTARG ;;
    T) input_seconds=$OPTARG ;;
    p) parallel=$OPTARG ;;
    b) build_dir=$OPTARG ;;
    m) merge=1 ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
# The build folder may be given relative to the checkout or absolute.
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"

all_targets=(backup_archive backup_database clipboard_html clipboard_image color_text csv_table
             desktop_entry http_response image_exif image_file json_document link_image link_page
             link_text markdown media_metadata property_list settings_import thumbnail_cache
             update_feed uri_list rtf_reader)
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${all_targets[@]}")

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 with line tables: quick to build, and the sanitizers' reports still name the lines.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DMOPSEL_BUILD_FUZZERS=ON -DMOPSEL_SANITIZE=address,undefined -DMOPSEL_BUILD_TESTS=OFF \
    -DMOPSEL_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
ninja -C "$build_dir" -j "${MOPSEL_BUILD_JOBS:-3}" "${targets[@]/%/_fuzzer}"

corpus_of() {
    if [[ $1 == rtf_reader ]]; then echo tests/data/richtext/corpus; else echo "tests/data/fuzz/$1"; fi
}

run_one() {
    local target=$1
    local out="$build_dir/fuzz-runs/$target"
    rm -rf "$out"
    mkdir -p "$out/corpus"
    local dict=()
    [[ -f fuzz/dict/$target.dict ]] && dict=(-dict="$root/fuzz/dict/$target.dict")
    [[ $target == rtf_reader ]] && dict=(-dict="$root/fuzz/rtf.dict")
    local seeds=()
    [[ -d fuzz/seeds/$target ]] && seeds=("$root/fuzz/seeds/$target")
    # A crash ends the run; its input lands in $out as crash-*, leak-* or timeout-*. The decoders'
    # libraries write their complaints about broken input to stderr (libpng a line per input),
    # which -close_fd_mask=2 leaves out; libFuzzer's, the sanitizers' and the failed checks'
    # reports still show.
    (cd "$out" && "$build_dir/fuzz/${target}_fuzzer" -max_total_time="$seconds" -jobs=1 \
        -workers=1 -rss_limit_mb=2048 -timeout="$input_seconds" -print_final_stats=1 \
        -close_fd_mask=2 "${dict[@]}" \
        corpus "$root/$(corpus_of "$target")" "${seeds[@]}" >run.log 2>&1) || true
}

report_one() {
    local target=$1
    local out="$build_dir/fuzz-runs/$target"
    local log="$out/run.log"
    [[ -f $out/fuzz-0.log ]] && log="$out/fuzz-0.log"
    local executions seconds start_cov start_ft cov ft crashes
    if [[ ! -s $log ]]; then
        printf '%-16s no log at %s\n' "$target" "$log"
        return 1
    fi
    # A run that ended early (a crash, a bad dictionary) may lack some of these lines.
    executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    seconds=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || true)
    # Coverage when the corpus was read, and at the end.
    start_cov=$(grep -o 'INITED cov: [0-9]*' "$log" | head -1 | grep -o '[0-9]*' || true)
    start_ft=$(grep -o 'INITED cov: [0-9]* ft: [0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || true)
    crashes=$(find "$out" -maxdepth 2 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    printf '%-16s seconds %-5s executions %-10s cov %s->%s ft %s->%s crashes %s\n' "$target" \
        "${seconds:-?}" "${executions:-?}" "${start_cov:-?}" "${cov:-?}" "${start_ft:-?}" "${ft:-?}" \
        "$crashes"
    # A run that found nothing ends with its final statistics; one without them did not run
    # to its end (the fuzzer missing or refusing its arguments, or the run killed).
    [[ $crashes -eq 0 && -n $executions ]]
}

running=0
for target in "${targets[@]}"; do
    run_one "$target" &
    running=$((running + 1))
    if [[ $running -ge $parallel ]]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
for target in "${targets[@]}"; do
    report_one "$target" || status=1
done

if [[ $merge -eq 1 ]]; then
    for target in "${targets[@]}"; do
        [[ $target == rtf_reader ]] && continue
        corpus=$(corpus_of "$target")
        fresh=$(mktemp -d)
        # The checked-in corpus is replaced only by a merge that ran to its end.
        if ! "$build_dir/fuzz/${target}_fuzzer" -merge=1 -rss_limit_mb=2048 -timeout=10 "$fresh" \
                "$corpus" "$build_dir/fuzz-runs/$target/corpus" >"$build_dir/fuzz-runs/$target/merge.log" 2>&1 ||
           [[ -z $(ls -A "$fresh") ]]; then
            echo "$target: the merge failed, see $build_dir/fuzz-runs/$target/merge.log" >&2
            status=1
            rm -rf "$fresh"
            continue
        fi
        rm -rf "$corpus"
        mkdir -p "$corpus"
        cp "$fresh"/* "$corpus"/
        rm -rf "$fresh"
        echo "$target: $(ls "$corpus" | wc -l) inputs in $corpus"
    done
fi
exit $status
