#!/usr/bin/env python3
"""The client side of scripts/container-test.sh: sends documents to a running service (a
container, or replicas behind the load balancer), compares every page with the one
`tessaly convert` made, and, under load, breaks replicas on cue.

  container-load.py pages URL TOKEN FIXTURES REFERENCE
  container-load.py throughput URL TOKEN FIXTURES COUNT PARALLEL
  container-load.py storm URL TOKEN FIXTURES REFERENCE COUNT PARALLEL READY_PATH POD_A POD_B LOG

POD_A and POD_B are the balancer's servers replica1 and replica2; LOG is its log.

Every wait has a bound; any failure ends with status 1 and says what failed.
"""

import http.client
import io
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import zipfile
from concurrent.futures import ThreadPoolExecutor

REQUEST_TIMEOUT = 180  # above the replicas' --timeout
STAMP_MARKS = (b'name="generator"', b'name="created"', b'name="changed"')
# A connection that broke or was refused is sent again, as any client of an idempotent
# conversion would; an HTTP answer other than 200 is never retried here.
BROKEN = (ConnectionError, http.client.RemoteDisconnected, http.client.IncompleteRead,
          http.client.BadStatusLine)


def fail(message):
    print(f"container-load: {message}", file=sys.stderr)
    sys.exit(1)


def without_stamps(data):
    return b"\n".join(l for l in data.split(b"\n") if not any(m in l for m in STAMP_MARKS))


def fixtures_of(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            found.append(os.path.relpath(os.path.join(root, name), folder))
    if not found:
        fail(f"no fixtures in {folder}")
    return sorted(found)


def reference_pages(reference, fixture):
    """The files `convert` wrote for FIXTURE: its page and the pictures beside it."""
    stem = os.path.splitext(fixture)[0]
    folder = os.path.join(reference, os.path.dirname(fixture))
    base = os.path.basename(stem)
    pages = {}
    for name in sorted(os.listdir(folder)):
        if name == base + ".html" or name.startswith(base + "_html_") or \
                name.startswith(base + "-"):
            with open(os.path.join(folder, name), "rb") as f:
                pages[name] = without_stamps(f.read())
    if not pages:
        fail(f"convert wrote no page for {fixture}")
    return pages


def answer_pages(content_type, body, fixture):
    if content_type.startswith("text/html"):
        return {os.path.splitext(os.path.basename(fixture))[0] + ".html": without_stamps(body)}
    if content_type.startswith("application/zip"):
        with zipfile.ZipFile(io.BytesIO(body)) as z:
            return {os.path.basename(n): without_stamps(z.read(n)) for n in z.namelist()
                    if not n.endswith("/")}
    return None


def post(url, token, fixture_path, name):
    parts = urllib.parse.urlsplit(url)
    with open(fixture_path, "rb") as f:
        body = f.read()
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=REQUEST_TIMEOUT)
    try:
        connection.request("POST", "/convert?name=" + urllib.parse.quote(name), body=body,
                           headers={"Authorization": "Bearer " + token,
                                    "Content-Type": "application/octet-stream"})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type", ""), response.read()
    finally:
        connection.close()


class Sender:
    """Sends one fixture, retrying a broken connection; tells what came back."""

    def __init__(self, url, token, fixtures_folder, reference):
        self.url = url
        self.token = token
        self.folder = fixtures_folder
        self.reference = reference
        self.lock = threading.Lock()
        self.client_retries = 0
        self.failures = []
        self.different = []
        self.answered = 0

    def send(self, fixture):
        path = os.path.join(self.folder, fixture)
        for attempt in range(6):
            try:
                status, content_type, body = post(self.url, self.token, path,
                                                  os.path.basename(fixture))
                break
            except BROKEN as error:
                with self.lock:
                    self.client_retries += 1
                last = error
                time.sleep(0.5)
        else:
            with self.lock:
                self.failures.append(f"{fixture}: connection kept breaking ({last!r})")
                self.answered += 1
            return
        problem = None
        if status != 200:
            problem = f"{fixture}: {status} {body[:200]!r}"
        elif self.reference:
            pages = answer_pages(content_type, body, fixture)
            if pages != reference_pages(self.reference, fixture):
                problem = f"{fixture}: the page differs from convert's"
        with self.lock:
            self.answered += 1
            if problem and status != 200:
                self.failures.append(problem)
            elif problem:
                self.different.append(problem)


def wait_until(what, predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    fail(f"waited {seconds} s in vain for {what}")


def podman(*arguments):
    return subprocess.run(["podman", *arguments], check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def ready(address, path):
    try:
        connection = http.client.HTTPConnection(address, 8080, timeout=3)
        connection.request("GET", path)
        return connection.getresponse().status == 200
    except OSError:
        return False


def pod_address(pod):
    infra = podman("pod", "inspect", pod, "--format", "{{.InfraContainerID}}")
    return podman("inspect", infra, "--format",
                  "{{range .NetworkSettings.Networks}}{{.IPAddress}}{{end}}")


def restarts(container):
    return int(podman("inspect", container, "--format", "{{.RestartCount}}"))


def main_pid(container):
    return int(podman("inspect", container, "--format", "{{.State.Pid}}"))


def balancer_has(log, server):
    """Whether HAProxy takes SERVER as up: it has said it is UP as often as DOWN."""
    with open(log, errors="replace") as f:
        text = f.read()
    return text.count(f"Server replicas/{server} is DOWN") == \
        text.count(f"Server replicas/{server} is UP")


def run_pages(url, token, folder, reference):
    sender = Sender(url, token, folder, reference)
    fixtures = fixtures_of(folder)
    for fixture in fixtures:
        sender.send(fixture)
    for problem in sender.failures + sender.different:
        print(problem, file=sys.stderr)
    if sender.failures or sender.different or sender.client_retries:
        fail(f"{len(sender.failures)} failed, {len(sender.different)} different, "
             f"{sender.client_retries} broken connections of {len(fixtures)}")
    print(f"{len(fixtures)} documents, every page equal to convert's")


def run_throughput(url, token, folder, count, parallel):
    sender = Sender(url, token, folder, None)
    fixtures = fixtures_of(folder)
    started = time.monotonic()
    with ThreadPoolExecutor(parallel) as pool:
        list(pool.map(sender.send, (fixtures[i % len(fixtures)] for i in range(count))))
    seconds = time.monotonic() - started
    if sender.failures:
        fail("; ".join(sender.failures[:5]))
    print(f"{count} requests, {parallel} at a time: {seconds:.2f} s, {count / seconds:.1f} per s")


def run_storm(url, token, folder, reference, count, parallel, ready_path, pod_a, pod_b, log):
    """COUNT requests, PARALLEL at a time, while one after the other: an office inside
    replica A is killed, A gets SIGTERM (its restart policy brings it back), and once A
    is back, for the balancer too, B is killed outright."""
    sender = Sender(url, token, folder, reference)
    fixtures = fixtures_of(folder)
    container_a, container_b = pod_a + "-tessaly", pod_b + "-tessaly"
    address_a, address_b = pod_address(pod_a), pod_address(pod_b)
    b_killed = threading.Event()
    events = []
    chaos_error = []

    def note(text):
        events.append((sender.answered, text))
        print(f"  after {sender.answered} answers: {text}", flush=True)

    def chaos():
        try:
            wait_until("40 answers", lambda: sender.answered >= 40, 300)
            offices = [line.split()[0] for line in
                       podman("top", container_a, "hpid", "args").splitlines()[1:]
                       if "soffice.bin" in line]
            if not offices:
                raise RuntimeError(f"no office runs in {container_a}")
            for pid in offices:
                os.kill(int(pid), signal.SIGKILL)
            note(f"killed {len(offices)} office(s) in {container_a}")
            wait_until("90 answers", lambda: sender.answered >= 90, 300)
            before = restarts(container_a)
            os.kill(main_pid(container_a), signal.SIGTERM)
            note(f"SIGTERM to {container_a}")
            wait_until(f"{container_a} restarted and ready",
                       lambda: restarts(container_a) > before and ready(address_a, ready_path),
                       180)
            # Back means taking requests from the balancer again: its checks have seen
            # the replica up (and do not take it for down a moment later).
            for _ in range(2):
                wait_until(f"the balancer taking {container_a} again",
                           lambda: balancer_has(log, "replica1"), 60)
                time.sleep(2.5)
            note(f"{container_a} is back (restart policy)")
            before_b = restarts(container_b)
            os.kill(main_pid(container_b), signal.SIGKILL)
            note(f"SIGKILL to {container_b}")
            b_killed.set()
            wait_until(f"{container_b} restarted and ready",
                       lambda: restarts(container_b) > before_b and ready(address_b, ready_path),
                       180)
            note(f"{container_b} is back (restart policy)")
        except BaseException as error:  # the storm must end and say why
            chaos_error.append(repr(error))
            b_killed.set()

    chaos_thread = threading.Thread(target=chaos, daemon=True)
    chaos_thread.start()
    started = time.monotonic()
    # Paced, so that the load goes on while the replicas restart; the last third waits
    # until B has been killed, so that B dies under load.
    with ThreadPoolExecutor(parallel) as pool:
        futures = []
        for i in range(count):
            if i == 2 * count // 3 and not b_killed.wait(300):
                fail("the replica B was never killed")
            while i - sender.answered >= parallel:
                time.sleep(0.01)
            futures.append(pool.submit(sender.send, fixtures[i % len(fixtures)]))
            time.sleep(0.12)
        for future in futures:
            future.result()
    seconds = time.monotonic() - started
    chaos_thread.join(200)
    if chaos_thread.is_alive():
        fail("the replicas' restarts did not end")
    if chaos_error:
        fail("breaking the replicas failed: " + chaos_error[0])
    for answered, text in events:
        if "back" not in text and answered >= count:
            fail(f"'{text}' came after the last answer, not under load")
    for problem in sender.failures + sender.different:
        print(problem, file=sys.stderr)
    print(f"{count} requests, {parallel} at a time, {seconds:.1f} s: "
          f"{count - len(sender.failures)} answered 200, {len(sender.failures)} lost, "
          f"{len(sender.different)} pages different, "
          f"{sender.client_retries} sent again by the client (broken connection)")
    if sender.failures or sender.different:
        sys.exit(1)


def main(arguments):
    if len(arguments) < 2:
        fail(__doc__)
    verb, rest = arguments[1], arguments[2:]
    if verb == "pages" and len(rest) == 4:
        run_pages(*rest)
    elif verb == "throughput" and len(rest) == 5:
        run_throughput(rest[0], rest[1], rest[2], int(rest[3]), int(rest[4]))
    elif verb == "storm" and len(rest) == 10:
        run_storm(rest[0], rest[1], rest[2], rest[3], int(rest[4]), int(rest[5]), rest[6],
                  rest[7], rest[8], rest[9])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
