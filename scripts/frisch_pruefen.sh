#!/bin/sh
# Checks the README's two commands as a newcomer meets them: on a fresh
# Debian 12 (debootstrap minbase with git and ca-certificates), the branch is
# cloned, `sh scripts/testen.sh` runs, then `sh scripts/starten.sh` starts the
# server until /status answers, and the server is ended by its PID.
#
#   sh scripts/frisch_pruefen.sh [ZWEIG]        (Standard: main; als root)
#
# Folders (FRISCH_ORDNER, default /work/frisch, outside every worktree):
#   basis/        the pristine root, made once by debootstrap and only copied
#   lauf/         the root of the last run (kept for inspection, replaced by the next run)
#   apt-archiv/   downloaded .deb files, shared between runs (speed only:
#                 every run installs every package afresh)
#   protokoll.txt the log of the last run
# The whole run sits in a private mount and network namespace: the mounts of
# /proc, /sys, /dev and /dev/shm vanish with it, and the tests' ports never meet
# those of other programs on this machine. slirp4netns gives the namespace its
# way out to the Debian mirror and the npm registry. FRISCH_CPUS (default 0-7)
# limits the CPUs the run may use. Delete basis/ to start from a new debootstrap.
set -eu
ZWEIG=${1:-main}
ORDNER=${FRISCH_ORDNER:-/work/frisch}
SPIEGEL=${FRISCH_SPIEGEL:-http://deb.debian.org/debian}
HIER=$(cd "$(dirname "$0")/.." && pwd)
QUELLE=$(git -C "$HIER" rev-parse --path-format=absolute --git-common-dir)
BASIS="$ORDNER/basis"
LAUF="$ORDNER/lauf"
ARCHIV="$ORDNER/apt-archiv"
PROTOKOLL="$ORDNER/protokoll.txt"

[ "$(id -u)" -eq 0 ] || { echo "FEHLER: frisch_pruefen.sh braucht root (debootstrap, chroot)." >&2; exit 1; }
case "$ORDNER" in /*) ;; *) echo "FEHLER: FRISCH_ORDNER muss absolut sein." >&2; exit 1 ;; esac
git -C "$QUELLE" rev-parse --verify --quiet "refs/heads/$ZWEIG" >/dev/null ||
  { echo "FEHLER: Zweig „$ZWEIG“ gibt es nicht." >&2; exit 1; }
for werkzeug in debootstrap slirp4netns curl; do
  command -v "$werkzeug" >/dev/null 2>&1 ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$werkzeug"
done
mkdir -p "$ORDNER" "$ARCHIV/partial"

# A mount left inside the run's root would make `rm -rf` reach into the host.
keine_einhaengung() {
  if awk -v w="$1" '$2 == w || index($2, w "/") == 1 { f = 1 } END { exit !f }' /proc/mounts; then
    echo "FEHLER: unter $1 ist noch etwas eingehängt." >&2
    exit 1
  fi
}

if [ ! -d "$BASIS" ]; then
  echo "== debootstrap bookworm nach $BASIS"
  keine_einhaengung "$BASIS.neu"
  rm -rf "$BASIS.neu"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$BASIS.neu" "$SPIEGEL"
  # The sources of a standard installation: release, updates and security.
  cat >"$BASIS.neu/etc/apt/sources.list" <<EOF
deb $SPIEGEL bookworm main
deb $SPIEGEL bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  rm -rf "$BASIS.neu/var/cache/apt/archives/"*.deb
  mv "$BASIS.neu" "$BASIS"
fi

# The last run's root is moved aside and deleted in the background: removing
# a root with a full build takes minutes that the new run need not wait for.
for alt in "$LAUF" "$ORDNER"/alt.*; do
  [ -e "$alt" ] || continue
  keine_einhaengung "$alt"
  case "$alt" in "$LAUF") mv "$LAUF" "$ORDNER/alt.$$"; alt="$ORDNER/alt.$$" ;; esac
  (nice ionice -c3 rm -rf "$alt" >/dev/null 2>&1 &)
done
cp -a "$BASIS" "$LAUF"
echo "nameserver 10.0.2.3" >"$LAUF/etc/resolv.conf"
# Settings of this machine's network, not of the machine: a local certificate
# authority (a TLS-inspecting proxy on the way out) is trusted inside too, as
# it would be on any fresh machine in this network.
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
  cp /usr/local/share/ca-certificates/*.crt "$LAUF/usr/local/share/ca-certificates/"
  chroot "$LAUF" update-ca-certificates >/dev/null 2>&1
fi
git clone --quiet --branch "$ZWEIG" "$QUELLE" "$LAUF/root/taverdo"
echo "== $ZWEIG $(git -C "$LAUF/root/taverdo" log -1 --format='%h %s')"

# Runs inside the namespaces: mounts, the test command, the start command.
INNEN='
set -eu
L=$1
n=0
while ! ip link show tap0 >/dev/null 2>&1; do
  n=$((n + 1))
  [ $n -lt 300 ] || { echo "FEHLER: kein Netz im Namensraum (slirp4netns)." >&2; exit 1; }
  sleep 0.2
done
ip link set lo up
# On a real machine the root is a mount point; tests that make a mount
# namespace of their own private need that inside the chroot too.
mount --bind "$L" "$L"
mount -t proc proc "$L/proc"
mount --rbind /sys "$L/sys"
mount --rbind /dev "$L/dev"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$L/dev/shm"
mount --bind "$2" "$L/var/cache/apt/archives"
im_chroot() {
  chroot "$L" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
echo "== sh scripts/testen.sh"
im_chroot sh -c "cd /root/taverdo && sh scripts/testen.sh"
echo "== sh scripts/starten.sh (VVZ_NO_BROWSER=1)"
# exec all the way down, so that $! ends up as the server process itself.
(exec chroot "$L" /usr/bin/env -i HOME=/root TERM=dumb VVZ_NO_BROWSER=1 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  sh -c "cd /root/taverdo && exec sh scripts/starten.sh") >"$L/root/start.log" 2>&1 &
PID=$!
ANTWORT=""
i=0
while [ $i -lt 900 ]; do
  ANTWORT=$(curl -fsS --max-time 2 http://127.0.0.1:5000/status 2>/dev/null) && break
  kill -0 $PID 2>/dev/null || break
  sleep 1
  i=$((i + 1))
done
kill $PID 2>/dev/null || true
wait $PID 2>/dev/null || true
cat "$L/root/start.log"
case "$ANTWORT" in
  *"\"version\""*) echo "== /status: $ANTWORT" ;;
  *) echo "FEHLER: /status hat nicht geantwortet." >&2; exit 1 ;;
esac
grep -q "^Läuft\." "$L/root/start.log" || { echo "FEHLER: kein Banner." >&2; exit 1; }
'

# dash knows no pipefail: the subshell leaves its status in a file for after tee.
rm -f "$ORDNER/status"
(
  # Other builds share this machine: nproc inside (testen.sh's -j) follows the CPU mask.
  taskset -c "${FRISCH_CPUS:-0-7}" unshare --mount --net --propagation private \
    sh -c "$INNEN" innen "$LAUF" "$ARCHIV" &
  INNEN_PID=$!
  # slirp4netns configures the network of whatever namespace the process is
  # in: attach only once it runs in its own, never to this machine's.
  EIGENES_NETZ=$(readlink /proc/self/ns/net)
  while [ "$(readlink "/proc/$INNEN_PID/ns/net" 2>/dev/null || echo "$EIGENES_NETZ")" = "$EIGENES_NETZ" ]; do
    kill -0 "$INNEN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$INNEN_PID" 2>/dev/null; then
    echo 1 >"$ORDNER/status"
    exit 1
  fi
  slirp4netns --configure --mtu=65520 --disable-host-loopback "$INNEN_PID" tap0 >"$ORDNER/slirp.log" 2>&1 &
  SLIRP_PID=$!
  RC=0
  wait "$INNEN_PID" || RC=$?
  kill "$SLIRP_PID" 2>/dev/null || true
  wait "$SLIRP_PID" 2>/dev/null || true
  echo "$RC" >"$ORDNER/status"
) 2>&1 | tee "$PROTOKOLL"
RC=$(cat "$ORDNER/status" 2>/dev/null || echo 1)
if [ "$RC" -eq 0 ]; then
  echo "== Frisches Debian 12: beide Befehle bestanden ($ZWEIG)."
else
  echo "FEHLER: Prüfung auf frischem Debian 12 fehlgeschlagen ($ZWEIG), Protokoll: $PROTOKOLL" >&2
fi
exit "$RC"
