#!/usr/bin/env bash
# The image and the deployment files, tried for real: builds a Debian 12 base from Debian's
# packages, the package and the image (Containerfile); converts the fixtures in a container
# with a read-only root; runs the Indexed Job's command lines over a shared folder; plays
# deploy/kubernetes/deployment.yaml (two replicas) with the example HAProxy in front and
# sends requests while an office, then a replica, then the other replica are broken. Every
# page is compared with `tessaly convert`'s (build/tessaly). About 4-5 minutes on 2 cores.
# It installs packages and runs containers as root, so it runs only as root with CI=true
# or TESSALY_CONTAINER_TEST=1. Podman keeps everything in a store of its own under a
# temporary folder, removed at the end whatever happens.
#   TESSALY_CONTAINER_FIXTURES=DIR  the documents to convert (default: the package's samples)
#   TESSALY_CONTAINER_BASE=TAR      a Debian 12 root file system made beforehand with
#                                   `mmdebstrap --variant=minbase bookworm TAR` (default: made here)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${TESSALY_CONTAINER_TEST:-}" != 1 ]; }; then
  echo "container test skipped: it installs podman and runs containers; run as root with CI=true or TESSALY_CONTAINER_TEST=1"
  exit 0
fi

# The path the probes and the balancer ask whether a replica takes documents.
READY_PATH=/ready
REQUESTS=300
PARALLEL=16
IMAGE=localhost/tessaly:1.0
BASE_IMAGE=localhost/tessaly-test-base:bookworm

began=$(date +%s)
step() { echo "container test [$(($(date +%s) - began)) s]: $*"; }
fail() {
  echo "container test: $*" >&2
  exit 1
}
[ -x build/tessaly ] || fail "no build/tessaly: build first (bash scripts/build.sh)"

# The tools, on this throw-away machine only (the normal set-up stays light).
tools=(podman runc mmdebstrap haproxy python3-yaml netavark aardvark-dns)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  timeout 300 apt-get update -qq
  timeout 900 apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/tessaly-container-test.XXXXXX")
# Podman keeps a little state outside its store whatever it is told (the network
# allocations, the image layers' digests); what was not there before goes at the end.
leftovers=()
for place in /run/containers /var/lib/containers; do [ -e "$place" ] || leftovers+=("$place"); done
balancers=()
ours=false
cleanup() {
  local status=$?
  set +e
  for pid in "${balancers[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if $ours; then
    # Only this run's own store: every pod, container, volume, network and image it made.
    timeout 120 podman pod rm --all --force --time 5 >/dev/null 2>&1
    timeout 120 podman rm --all --force --time 5 >/dev/null 2>&1
    timeout 120 podman system reset --force >/dev/null 2>&1
  fi
  rm -rf "$work" "${leftovers[@]}" || echo "container test: could not remove $work" >&2
  [ $status -eq 0 ] || echo "container test: failed (see above)" >&2
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Podman as this machine needs it (runc: crun refuses the hybrid cgroup layout here; no
# default ulimits: podman's exceed the hard limits here), with a store of its own.
mkdir -p "$work/storage" "$work/run" "$work/networks"
cat >"$work/containers.conf" <<EOF
[containers]
default_ulimits = []
[engine]
runtime = "runc"
cgroup_manager = "cgroupfs"
events_logger = "file"
[network]
network_config_dir = "$work/networks"
EOF
cat >"$work/storage.conf" <<EOF
[storage]
driver = "overlay"
graphroot = "$work/storage"
runroot = "$work/run"
EOF
export CONTAINERS_CONF=$work/containers.conf CONTAINERS_STORAGE_CONF=$work/storage.conf
[ "$(podman info --format '{{.Store.GraphRoot}}')" = "$work/storage" ] || fail "podman does not use the test's own store"
ours=true

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Polls URL until it answers 200, for at most LIMIT seconds.
wait_ready() {
  local url=$1 limit=$2
  for _ in $(seq 1 $((limit * 10))); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$url" || true)" = 200 ] && return 0
    sleep 0.1
  done
  return 1
}
since() { python3 -c "print(f'{$(date +%s.%N) - $1:.1f}')"; }
load() { python3 scripts/container-load.py "$@"; }

step "building the package"
rm -rf build/packages
cpack --config build/CPackConfig.cmake -G DEB >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  fail "cpack failed"
}
version=$(sed -nE 's/^project\(Tessaly VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

base_tar=${TESSALY_CONTAINER_BASE:-}
if [ -z "$base_tar" ]; then
  step "building a Debian 12 base from Debian's packages"
  base_tar=$work/base.tar
  timeout 900 mmdebstrap --quiet --variant=minbase bookworm "$base_tar" || fail "mmdebstrap failed"
fi
# An imported root file system has no environment: PATH as Debian's images set it.
podman import --quiet --change 'ENV PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin' \
  "$base_tar" "$BASE_IMAGE" >/dev/null
rm -f "$work/base.tar"

step "building the image"
# The Docker format keeps the HEALTHCHECK (OCI images have none).
built_from=$(date +%s)
timeout 1200 podman build --quiet --format docker --build-arg "BASE=$BASE_IMAGE" \
  --build-arg "VERSION=$version" -t "$IMAGE" -f Containerfile . >"$work/build.log" 2>&1 || {
  tail -50 "$work/build.log"
  fail "podman build failed"
}
build_seconds=$(($(date +%s) - built_from))
inspect() { podman image inspect "$IMAGE" --format "$1"; }
image_mb=$(($(inspect '{{.Size}}') / 1000000))
[ "$(inspect '{{.Config.User}}')" = 10001:10001 ] || fail "the image runs as '$(inspect '{{.Config.User}}')'"
[ "$(inspect '{{index .Labels "org.opencontainers.image.version"}}')" = "$version" ] || fail "no version label"
[ "$(inspect '{{index .Labels "org.opencontainers.image.base.name"}}')" = "$BASE_IMAGE" ] || fail "the base label names another base"
[ "$(inspect '{{.Config.StopSignal}}')" = SIGTERM ] || fail "stop signal: $(inspect '{{.Config.StopSignal}}')"
inspect '{{.HealthCheck.Test}}' | grep -q -- "$READY_PATH\|/health" || fail "no health check"
podman run --rm --no-healthcheck --entrypoint /bin/sh "$IMAGE" -c \
  'for c in cc gcc g++ c++ clang; do command -v $c && exit 1; done; exit 0' ||
  fail "the image holds a compiler"
step "image: ${image_mb} MB, built in ${build_seconds} s"

# The documents, and the pages `tessaly convert` makes of them on this machine.
fixtures=$work/data/ods
mkdir -p "$fixtures" "$work/home" "$work/reference"
cp -r "${TESSALY_CONTAINER_FIXTURES:-build/Samples}/." "$fixtures/"
HOME=$work/home TESSALY_OFFICE_PROFILES=$work/home/profiles timeout 600 \
  build/tessaly convert --quiet --jobs 2 --out "$work/reference" "$fixtures" || fail "convert failed on the host"
count=$(find "$fixtures" -type f | wc -l)

# The token, as a Secret gives it: a file only the service's user reads.
mkdir -p "$work/secret"
python3 -c 'import secrets; print(secrets.token_urlsafe(32))' >"$work/secret/token"
chown -R 10001:10001 "$work/secret" && chmod 0500 "$work/secret" && chmod 0400 "$work/secret/token"
token=$(cat "$work/secret/token")

step "one container, read-only root, no capabilities"
port=$(free_port)
started=$(date +%s.%N)
podman run -d --quiet --name tessaly-single --read-only --cap-drop ALL \
  --security-opt no-new-privileges -v "$work/secret:/run/secrets/tessaly:ro" \
  -p "127.0.0.1:$port:8080" "$IMAGE" >/dev/null 2>"$work/run.log" || { cat "$work/run.log"; fail "podman run failed"; }
wait_ready "http://127.0.0.1:$port$READY_PATH" 120 ||
  { podman logs tessaly-single; fail "the container never answered $READY_PATH"; }
ready_seconds=$(since "$started")
first=$(find "$fixtures" -type f | sort | head -1)
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 120 -H "Authorization: Bearer $token" \
  --data-binary @"$first" "http://127.0.0.1:$port/convert?name=a.ods")" = 200 ] || fail "the first conversion failed"
page_seconds=$(since "$started")
step "from start: first 200 on $READY_PATH after ${ready_seconds} s, first page after ${page_seconds} s"
load pages "http://127.0.0.1:$port" "$token" "$fixtures" "$work/reference"
[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 --data-binary @"$first" \
  "http://127.0.0.1:$port/convert?name=a.ods")" = 401 ] || fail "a conversion without the token was not refused"
users=$(podman top tessaly-single huser | tail -n +2 | sort -u | tr '\n' ' ')
[ "$users" = "10001 " ] || fail "processes in the container run as: $users"
podman exec tessaly-single sh -c 'touch /usr/share/x' 2>/dev/null && fail "the root file system is writable"
podman healthcheck run tessaly-single >/dev/null || fail "the image's health check fails"
timeout 60 podman stop --time 30 tessaly-single >/dev/null 2>>"$work/run.log"
[ "$(podman inspect tessaly-single --format '{{.State.ExitCode}}')" = 0 ] ||
  { podman logs tessaly-single; fail "SIGTERM did not end the service in order"; }
podman rm tessaly-single >/dev/null 2>>"$work/run.log"

step "the Indexed Job's command lines, every index over one shared folder"
# What the Job runs, read from its file: the command, SHARDS, completions; run here as the
# Job's pods would, in parallel, each with JOB_COMPLETION_INDEX set.
mapfile -t job < <(python3 - deploy/kubernetes/convert-shards-job.yaml <<'EOF'
import sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
spec = job["spec"]
container = spec["template"]["spec"]["containers"][0]
shards = {e["name"]: e["value"] for e in container.get("env", [])}["SHARDS"]
assert spec["completionMode"] == "Indexed", "not an Indexed Job"
assert int(shards) == spec["completions"], "SHARDS and completions differ"
assert container["securityContext"]["readOnlyRootFilesystem"] is True
print(spec["completions"])
print(shards)
for part in container["command"]:
    print(part)
EOF
)
completions=${job[0]}
shards=${job[1]}
command=("${job[@]:2}")
chown -R 10001:10001 "$work/data"
pids=()
for ((index = 0; index < completions; index++)); do
  timeout 600 podman run --rm --no-healthcheck --read-only --cap-drop ALL --security-opt no-new-privileges \
    -e "JOB_COMPLETION_INDEX=$index" -e "SHARDS=$shards" -v "$work/data:/data" \
    --entrypoint "${command[0]}" "$IMAGE" "${command[@]:1}" >"$work/shard-$index.log" 2>&1 &
  pids+=($!)
done
for ((index = 0; index < completions; index++)); do
  wait "${pids[$index]}" || { cat "$work/shard-$index.log"; fail "shard index $index failed"; }
done
python3 - "$work/data/html" "$work/reference" "$fixtures" "$completions" <<'EOF' || fail "the shards' results differ"
import json, os, sys
html, reference, fixtures, completions = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
marks = (b'name="generator"', b'name="created"', b'name="changed"')
def pages(folder):
    found = {}
    for root, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in names:
            if name.startswith("shard-") and name.endswith(".json"):
                continue
            with open(os.path.join(root, name), "rb") as f:
                lines = f.read().split(b"\n")
            found[os.path.relpath(os.path.join(root, name), folder)] = \
                [l for l in lines if not any(m in l for m in marks)]
    return found
converted = []
for k in range(1, completions + 1):
    report = json.load(open(os.path.join(html, f"shard-{k}.json")))
    assert report["shard"] == f"{k}/{completions}", report["shard"]
    converted += [os.path.basename(f["source"]) for f in report["files"] if f["status"] == "converted"]
expected = sorted(os.listdir(fixtures))
assert sorted(converted) == expected, f"converted {sorted(converted)}, expected each of {expected} once"
ours, theirs = pages(html), pages(reference)
assert ours == theirs, f"pages differ: {sorted(set(ours) ^ set(theirs)) or 'contents'}"
print(f"{len(expected)} files in {completions} shards, each converted once, pages equal to convert's")
EOF

step "playing deploy/kubernetes/deployment.yaml (two replicas)"
# What podman 4.3 (Debian 12) does otherwise than Kubernetes, and how the copy played here
# differs from the file: kube play crashes on a secret volume, so the token comes from a
# host folder; it publishes every containerPort on the host's port of that number (a
# second replica could not start, and the port would be open on every address), so the
# ports are left out and the pods reached at their own addresses; and it makes an emptyDir
# one named volume shared by all replicas (their Unix sockets would collide), so the
# image's own volumes for the same folders, one set per pod, stand in for them.
# Everything else is played as written.
python3 - deploy/kubernetes/deployment.yaml "$work/deployment.yaml" "$work/secret" "$IMAGE" <<'EOF'
import sys, yaml
source, target, secret, image = sys.argv[1:]
deployment = yaml.safe_load(open(source))
pod = deployment["spec"]["template"]["spec"]
assert pod["containers"][0]["image"] == image, "the Deployment names another image"
container = pod["containers"][0]
assert container["ports"][0]["containerPort"] == 8080
del container["ports"]
empty = {v["name"] for v in pod["volumes"] if "emptyDir" in v}
mounted = {m["mountPath"] for m in container["volumeMounts"] if m["name"] in empty}
assert mounted == {"/home/tessaly", "/tmp"}, mounted
container["volumeMounts"] = [m for m in container["volumeMounts"] if m["name"] not in empty]
pod["volumes"] = [v for v in pod["volumes"] if v["name"] not in empty]
for volume in pod["volumes"]:
    if "secret" in volume:
        del volume["secret"]
        volume["hostPath"] = {"path": secret, "type": "Directory"}
yaml.safe_dump(deployment, open(target, "w"))
EOF
timeout 300 podman kube play "$work/deployment.yaml" >"$work/play.log" 2>&1 || { cat "$work/play.log"; fail "kube play failed"; }
replicas=$(python3 -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))["spec"]["replicas"])' deploy/kubernetes/deployment.yaml)
mapfile -t pods < <(podman pod ps --format '{{.Name}}' | sort)
[ "${#pods[@]}" -eq "$replicas" ] || fail "${#pods[@]} pods for $replicas replicas"
addresses=()
for pod in "${pods[@]}"; do
  container=$pod-tessaly
  settings=$(podman inspect "$container" --format \
    '{{.HostConfig.RestartPolicy.Name}} {{.HostConfig.ReadonlyRootfs}} {{.Config.User}} {{len .EffectiveCaps}}')
  [ "$settings" = "always true 10001:10001 0" ] || fail "$container runs with: $settings"
  infra=$(podman pod inspect "$pod" --format '{{.InfraContainerID}}')
  address=$(podman inspect "$infra" --format '{{range .NetworkSettings.Networks}}{{.IPAddress}}{{end}}')
  wait_ready "http://$address:8080$READY_PATH" 180 || { podman logs "$container"; fail "$pod never ready"; }
  addresses+=("$address")
done

# HAProxy with the example's file on a free loopback port; LOG is appended to.
balancer() {
  local port=$1 first=$2 second=$3 log=$4
  TESSALY_BIND=127.0.0.1:$port TESSALY_REPLICA_1=$first TESSALY_REPLICA_2=$second \
    haproxy -db -f deploy/haproxy/haproxy.cfg >>"$log" 2>&1 &
  balancers+=($!)
  wait_ready "http://127.0.0.1:$port$READY_PATH" 30 || { cat "$log"; fail "HAProxy does not answer"; }
  sleep 3 # the servers through their first checks
}

step "each replica converts the fixtures (and has its offices warm)"
for address in "${addresses[@]}"; do
  load pages "http://$address:8080" "$token" "$fixtures" "$work/reference"
done

step "throughput through HAProxy: one replica (the other address refuses), then two"
one_port=$(free_port)
balancer "$one_port" "${addresses[0]}:8080" 127.0.0.1:9 "$work/haproxy-one.log"
one=$(load throughput "http://127.0.0.1:$one_port" "$token" "$fixtures" 160 "$PARALLEL")
kill "${balancers[0]}"
wait "${balancers[0]}" || true
balancers=()
lb_port=$(free_port)
balancer "$lb_port" "${addresses[0]}:8080" "${addresses[1]}:8080" "$work/haproxy.log"
two=$(load throughput "http://127.0.0.1:$lb_port" "$token" "$fixtures" 160 "$PARALLEL")
echo "  one replica:  $one"
echo "  two replicas: $two"

step "$REQUESTS requests, $PARALLEL at a time, while an office and both replicas are broken"
: >"$work/haproxy.log" # appended to by HAProxy: only the storm's lines from here on
load storm "http://127.0.0.1:$lb_port" "$token" "$fixtures" "$work/reference" "$REQUESTS" "$PARALLEL" \
  "$READY_PATH" "${pods[0]}" "${pods[1]}" "$work/haproxy.log" || { tail -30 "$work/haproxy.log"; fail "requests were lost or pages differ"; }
# HAProxy's log: the fifth counter of "a/b/c/d/R" is the retries, "+R" when redispatched.
python3 - "$work/haproxy.log" <<'EOF'
import re, sys
retried = resent = 0
for line in open(sys.argv[1], errors="replace"):
    m = re.search(r' \d+/\d+/\d+/\d+/(\+?)(\d+) \d+/\d+ "POST', line)
    if m and int(m.group(2)) > 0:
        retried += 1
        resent += int(m.group(2))
print(f"  HAProxy sent {retried} requests again ({resent} retries in all)")
EOF

timeout 120 podman kube down "$work/deployment.yaml" >/dev/null
step "passed in $(($(date +%s) - began)) s ($count documents; image ${image_mb} MB; ready in ${ready_seconds} s, first page in ${page_seconds} s)"
