# The conversion service as an image: Debian 12, the office without its window parts, and
# this project's own Debian package, so the image holds what `apt install` gives.
#
#   cpack --config build/CPackConfig.cmake -G DEB        # build/packages/tessaly_<version>_<arch>.deb
#   podman build --format docker -t tessaly:1.0 .         # or: docker build -f Containerfile -t tessaly:1.0 .
#
# The build context is the source tree; .dockerignore (read by both) lets only the package in.
ARG BASE=docker.io/library/debian:bookworm-slim
FROM ${BASE}

ARG BASE
ARG VERSION=1.0
LABEL org.opencontainers.image.title="tessaly" \
      org.opencontainers.image.description="tessaly serve: OpenDocument spreadsheets to HTML over HTTP, with LibreOffice" \
      org.opencontainers.image.version="${VERSION}" \
      org.opencontainers.image.base.name="${BASE}" \
      org.opencontainers.image.vendor="the Tessaly project"

COPY build/packages/tessaly_*.deb /tmp/tessaly.deb
# libreoffice-calc-nogui is the office without its desktop parts; the fonts give the
# office the metrics of the usual document fonts; tini reaps the office launcher's
# children and hands SIGTERM on; curl answers the health check.
RUN set -eux; \
    export DEBIAN_FRONTEND=noninteractive; \
    apt-get update; \
    apt-get install -y --no-install-recommends \
      libreoffice-calc-nogui fonts-liberation fonts-dejavu-core fonts-crosextra-carlito \
      fonts-crosextra-caladea tini curl ca-certificates /tmp/tessaly.deb; \
    apt-get clean; \
    rm -rf /var/lib/apt/lists/* /tmp/tessaly.deb /var/cache/debconf/*-old /var/log/*.log; \
    groupadd --gid 10001 tessaly; \
    useradd --uid 10001 --gid 10001 --home-dir /home/tessaly --create-home \
      --shell /usr/sbin/nologin tessaly

# What must be written lives on volumes, so the root file system can be read-only: the
# home (the offices' profiles under ~/.cache) and /tmp (the requests' private folders,
# the offices' temporary files and the service's Unix socket).
ENV HOME=/home/tessaly \
    TMPDIR=/tmp \
    XDG_RUNTIME_DIR=/tmp \
    LANG=C.UTF-8
VOLUME ["/home/tessaly", "/tmp"]
WORKDIR /home/tessaly
USER 10001:10001
EXPOSE 8080

# The token file comes from outside (a secret); without it the service does not start.
ENTRYPOINT ["/usr/bin/tini", "--", "/usr/bin/tessaly"]
CMD ["serve", "--listen", "0.0.0.0:8080", "--token-file", "/run/secrets/tessaly/token"]
# Requests under way finish within --timeout after SIGTERM; give the stop that long.
STOPSIGNAL SIGTERM
HEALTHCHECK --interval=30s --timeout=5s --start-period=30s --retries=3 \
  CMD curl -fsS -o /dev/null --max-time 4 http://127.0.0.1:8080/health || exit 1
