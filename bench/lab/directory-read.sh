#!/usr/bin/env bash
# The directory read of the domain lab against ldapsearch, side by side:
# each round reads the lab's computer accounts once with every reader, in
# an order that turns from round to round, and the medians come last. The
# program's read is tst_lab_directory's benchmark (DirectoryReader::read:
# DNS, bind, NetBIOS name, the computers and the zone); ldapsearch binds
# the same way (SASL GSSAPI, signed and sealed) and asks for the same
# attributes, unpaged and in pages of 1000. Run as root with the domain
# lab up (tests/lab/lab-ctest.sh domain up):
#
#   bench/lab/directory-read.sh ROUNDS build/tests/lab/tst_lab_directory [OTHER_BUILD...]
#
# NORVANE_LAB_PREFIX and NORVANE_LAB_DIR as for lab-ctest.sh.
set -euo pipefail
rounds=${1:?rounds}
shift
[ $# -gt 0 ] || {
    echo "usage: directory-read.sh ROUNDS TST_LAB_DIRECTORY..." >&2
    exit 2
}
prefix=${NORVANE_LAB_PREFIX:-nvlab}dom
lab_dir=${NORVANE_LAB_DIR:-/tmp/norvane-lab}-dom
ns=(ip netns exec "$prefix-client")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KRB5_CONFIG=$lab_dir/krb5.conf KRB5CCNAME=FILE:$work/ccache
export NORVANE_LAB_PREFIX=$prefix NORVANE_LAB_DIR=$lab_dir
echo 'Lab-User-Pass-7' | "${ns[@]}" kinit labuser >/dev/null
attributes=(name sAMAccountName description dNSHostName operatingSystem operatingSystemVersion
    userAccountControl lastLogonTimestamp objectGUID)

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# ldapsearch [OPTIONS]: "milliseconds entries"
ldap() {
    local start entries
    start=$(now_ms)
    entries=$("${ns[@]}" ldapsearch -N -Q -Y GSSAPI -O minssf=56 "$@" -H ldap://krbdc.krb.lab \
        -b DC=krb,DC=lab '(objectClass=computer)' "${attributes[@]}" | grep -c '^dn:')
    echo "$(($(now_ms) - start)) $entries"
}

# program BINARY: "milliseconds computers" as its benchmark reports them
program() {
    "${ns[@]}" "$1" readsTenThousandAccountsQuickly 2>&1 |
        sed -n 's/.*directory read: \([0-9]*\) computers.* in \([0-9]*\) ms.*/\2 \1/p'
}

readers=(ldapsearch-unpaged ldapsearch-paged "$@")
for round in $(seq 1 "$rounds"); do
    for k in $(seq 0 $((${#readers[@]} - 1))); do
        reader=${readers[$(((k + round) % ${#readers[@]}))]}
        case $reader in
        ldapsearch-unpaged) result=$(ldap) ;;
        ldapsearch-paged) result=$(ldap -E pr=1000/noprompt) ;;
        *) result=$(program "$reader") ;;
        esac
        echo "$round $reader $result" | tee -a "$work/times"
    done
done
echo "median ms per reader, and of each round's ratio to ldapsearch unpaged:"
python3 - "$work/times" <<'EOF'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    round_, reader, ms = line.split()[:3]
    times.setdefault(reader, {})[round_] = int(ms)
floor = times["ldapsearch-unpaged"]
for reader, runs in times.items():
    ratios = [runs[r] / floor[r] for r in runs if r in floor and floor[r] > 0]
    print(f"{reader}: {statistics.median(runs.values()):.0f} ms, "
          f"ratio {statistics.median(ratios):.2f}")
EOF
