#!/usr/bin/env bash
# compare-peers.sh [--runs N] [--core C] [--seconds S] [--keep DIR] [--zam]
#                  [--startup] [--host PROGRAM --bundles DIR]: the main
# job's whole process against a peer doing the same work, on one pinned core.
#   (a) the test host running the product bundle (Thresh -20 dB, Ratio 4:1)
#       against applyplugin (ladspa-sdk) running LSP's stereo compressor
#       (lsp-plugins-ladspa) at -20 dB and 4:1 (attack 10 ms, release 150 ms,
#       6 dB knee, RMS detector of 10 ms, as our defaults are);
#   (b) the test host's bare file path (read, convert, write) on the tests'
#       one-gain fixture bundle against applyplugin with amp_stereo at gain 1;
#   (c) with --zam, (a)'s job against applyplugin running ZamCompX2
#       (zam-plugins) at -20 dB, 4:1, attack 10 ms, release 150 ms, 6 dB
#       knee; its third input is its sidechain, so it reads the same file
#       with a silent third channel (its internal detector ignores it);
#   (d) with --startup, the product's start-up phase by phase (module load,
#       create, set-up, first block; bench/Startup/StartupProbe.cpp), each
#       the median of N fresh processes.
# Both sides process the same file: S seconds (default 120) of stereo pink
# noise, 48 kHz, 24-bit, written by sox. The commands run in turn, A B A B
# ..., N pairs (default 15) after one warm-up pair; each pair's ratio A/B is
# taken, and the median of those is the figure (a drifting machine moves
# both sides of a pair alike), with its 95 % interval (the order statistics
# the binomial law gives for a median: from 6 pairs on). Times are the
# process's user + system CPU seconds (the figure to read) and its wall
# seconds, from bash's own clock; the load average is printed before and
# after.
# --host and --bundles measure another build (a test host program and the
# folder holding its CorvelDidoravovo.vst3 and VST3Fixture.vst3) instead of
# building this tree's Release one.
# Note: applyplugin writes 16-bit output whatever its input; the test host
# writes the input's 24 bits, dithered.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=15
core=""
seconds=120
keep=""
zam=""
startup=""
probe=""
host=""
bundles=""
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --core) core="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --zam) zam=1; shift ;;
    --startup) startup=1; shift ;;
    --host) host="$(realpath "$2")"; shift 2 ;;
    --bundles) bundles="$(realpath "$2")"; shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "compare-peers.sh: unknown argument $1 (--help)" >&2; exit 2 ;;
  esac
done

# The peers, from Debian; the project's own packages through its set-up.
peers=(ladspa-sdk lsp-plugins-ladspa sox)
if [[ -n "$zam" ]]; then peers+=(zam-plugins); fi
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=()
if ((EUID != 0)); then sudo=(sudo); fi
if ((${#missing[@]})); then
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"${sudo[@]}" bash "$root/scripts/setup.sh"

if [[ -z "$host" ]]; then
  (cd "$root" && bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -- CorvelDidoravovo VST3Fixture qorvst3host startup_probe)
  host="$root/build/release/tools/VST3Host/qorvst3host"
  bundles="$root/build/release"
  probe="$root/build/release/bench/startup_probe"
fi
# Another build's probe sits beside its host program's tree.
if [[ -z "$probe" ]]; then probe="$(dirname "$host")/../../bench/startup_probe"; fi
[[ -z "$startup" || -x "$probe" ]] || { echo "compare-peers.sh: no startup_probe at $probe" >&2; exit 2; }
[[ -n "$bundles" ]] || { echo "compare-peers.sh: --host needs --bundles" >&2; exit 2; }
product="$bundles/CorvelDidoravovo.vst3"
fixture="$bundles/VST3Fixture.vst3"

lsp=$(ls /usr/lib/ladspa/lsp-plugins-ladspa*.so 2>/dev/null | head -n 1)
amp=/usr/lib/ladspa/amp.so
label=http://lsp-plug.in/plugins/ladspa/compressor_stereo
[[ -n "$lsp" && -f "$amp" ]] || { echo "compare-peers.sh: the LADSPA plug-ins are not installed" >&2; exit 1; }
analyseplugin "$lsp" "$label" >/dev/null || { echo "compare-peers.sh: $lsp has no $label" >&2; exit 1; }
# LSP's control inputs in port order (analyseplugin "$lsp" "$label"): bypass
# off, input and output gain 1, graph pause and clear off, sidechain type
# internal, mode RMS, lookahead 0, listen off, source 0, reactivity 10 ms,
# preamp 1, high- and low-pass off, downward mode, threshold 0.1 (-20 dB),
# attack 10 ms, release threshold 0, release 150 ms, ratio 4, knee 0.501
# (-6 dB), boost threshold and amount at their defaults, makeup 1, dry 0,
# wet 1, and the seven meter visibilities on.
lsp_controls=(0 1 1 0 0 0 1 0 0 0 10 1 0 10 0 20000 0 0.1 10 0 150 4 0.501187 0.000177828 1 1 0 1 1 1 1 1 1 1 1)

work="${keep:-$(mktemp -d)}"
mkdir -p "$work"
if [[ -z "$keep" ]]; then trap 'rm -rf "$work"' EXIT; fi
input="$work/pink.wav"
sox -R -n -r 48000 -c 2 -b 24 -e signed-integer "$input" synth "$seconds" pinknoise vol 0.5
if [[ -n "$zam" ]]; then sox "$input" "$work/pink3.wav" remix 1 2 0; fi

if [[ -z "$core" ]]; then
  # The last processor this process may use (the first ones often carry the system's own work).
  core=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
fi
pin=(taskset -c "$core")

# One timed run of "$@": sets `wall` and `cpu` (user + system) in seconds;
# the command's output is thrown away, its failure ends the script.
timed() {
  local TIMEFORMAT='%R %U %S' line status=0
  line=$({ time "${pin[@]}" "$@" >/dev/null 2>&1 || echo "failed $?"; } 2>&1)
  if [[ "$line" == failed* ]]; then echo "compare-peers.sh: failed (${line%%$'\n'*}): $*" >&2; exit 1; fi
  read -r wall user system <<<"$line"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.3f", u + s }')
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The median's 95 % interval from sorted values: [v(k), v(n + 1 - k)] for the
# largest k with P(Binomial(n, 1/2) < k) <= 0.025; "-" below 6 values.
interval() {
  sort -g | awk '{ v[NR] = $1 }
    END {
      n = NR; k = 0; cum = 0; p = 0.5 ^ n
      for (j = 0; j < n; ++j) { cum += p; if (cum > 0.025) break; k = j + 1; p = p * (n - j) / (j + 1) }
      if (k < 1) { print "-"; exit }
      printf "%.2f..%.2f", v[k], v[n + 1 - k]
    }'
}

# compare NAME -- A... -- B...: alternating runs, medians and pair ratios.
compare() {
  local name="$1"; shift; shift
  local a=() b=()
  while [[ "$1" != "--" ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local i aw ac bw bc wall cpu user system
  local -a awall acpu bwall bcpu rwall rcpu
  timed "${a[@]}"
  timed "${b[@]}"
  for ((i = 0; i < runs; ++i)); do
    timed "${a[@]}"; aw=$wall; ac=$cpu
    timed "${b[@]}"; bw=$wall; bc=$cpu
    awall+=("$aw"); acpu+=("$ac"); bwall+=("$bw"); bcpu+=("$bc")
    rwall+=("$(awk -v x="$aw" -v y="$bw" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
    rcpu+=("$(awk -v x="$ac" -v y="$bc" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
  done
  printf '%s\n' "$name"
  printf '  A: %s\n  B: %s\n' "${a[*]}" "${b[*]}"
  printf '  %-6s %10s %10s   %s\n' "" "A median" "B median" "A/B (median of pairs, 95 % interval, min..max)"
  local kind
  for kind in cpu wall; do
    local -n av="a$kind" bv="b$kind" rv="r$kind"
    printf '  %-6s %9ss %9ss   %sx (%s; %s..%s)\n' "$kind" \
      "$(printf '%s\n' "${av[@]}" | median)" "$(printf '%s\n' "${bv[@]}" | median)" \
      "$(printf '%s\n' "${rv[@]}" | median | awk '{ printf "%.2f", $1 }')" \
      "$(printf '%s\n' "${rv[@]}" | interval)" \
      "$(printf '%s\n' "${rv[@]}" | sort -g | head -n 1)" "$(printf '%s\n' "${rv[@]}" | sort -g | tail -n 1)"
  done
  echo "  load now: $(cut -d ' ' -f 1-3 /proc/loadavg)"
}

echo "compare-peers: ${seconds} s stereo 48 kHz 24-bit pink noise, core $core, $runs pairs"
echo "processor: $(grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: //'); load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
compare "(a) main job: product bundle at -20 dB, 4:1 against applyplugin + LSP compressor" \
  -- "$host" "$product" "$input" "$work/ours.wav" --param Thresh=-20 --param Ratio=4 \
  -- applyplugin "$input" "$work/lsp.wav" "$lsp" "$label" "${lsp_controls[@]}"
compare "(b) file path alone: one-gain fixture bundle against applyplugin + amp_stereo at gain 1" \
  -- "$host" "$fixture" "$input" "$work/null.wav" \
  -- applyplugin "$input" "$work/amp.wav" "$amp" amp_stereo 1
if [[ -n "$zam" ]]; then
  # ZamCompX2's controls in port order: attack, release, knee, ratio,
  # threshold, makeup, slew, stereo detection off, sidechain off.
  compare "(c) main job: product bundle at -20 dB, 4:1 against applyplugin + ZamCompX2" \
    -- "$host" "$product" "$input" "$work/ours.wav" --param Thresh=-20 --param Ratio=4 \
    -- applyplugin "$work/pink3.wav" "$work/zam.wav" /usr/lib/ladspa/ZamCompX2-ladspa.so ZamCompX2 10 150 6 4 -20 0 1 0 0
fi
if [[ -n "$startup" ]]; then
  # The probe's phases, CPU and wall milliseconds.
  echo "(d) start-up of the product, phase by phase (median of $runs fresh processes, ms)"
  declare -A phase
  "${pin[@]}" "$probe" "$product" >/dev/null
  for ((i = 0; i < runs; ++i)); do
    line=$("${pin[@]}" "$probe" "$product")
    read -r _ lc lw _ cc cw _ sc sw _ fc fw <<<"$line"
    phase[load_cpu]+="$lc "; phase[load_wall]+="$lw "
    phase[create_cpu]+="$cc "; phase[create_wall]+="$cw "
    phase[setup_cpu]+="$sc "; phase[setup_wall]+="$sw "
    phase[first_cpu]+="$fc "; phase[first_wall]+="$fw "
  done
  printf '  %-12s %10s %10s\n' "" "cpu" "wall"
  for name in load create setup first; do
    printf '  %-12s %10s %10s\n' "$name" \
      "$(tr ' ' '\n' <<<"${phase[${name}_cpu]}" | grep . | median)" \
      "$(tr ' ' '\n' <<<"${phase[${name}_wall]}" | grep . | median)"
  done
fi
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
