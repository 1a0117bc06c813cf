#!/bin/sh
# Runs a command in a private mount and network namespace of its own, in which the product's
# real host names (the ERP servers, the update feed) resolve to this machine and a test CA made
# here is trusted. Nothing outside the namespace changes; the product's scopes stay as they are.
#
#   tests/e2e/private-net.sh COMMAND [ARG...]
#
# In the namespace: loopback is up; /etc/hosts maps the names below to 127.0.0.1; the system's
# CA bundle is the test CA alone; E2E_TLS_DIR names a folder with ca.pem, server.pem and
# server.key (a certificate for every name below, signed by the CA). Needs root, or user
# namespaces for an ordinary user.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

names="erp.zorvatech.vn demo.zorvatech.vn zorvatech.vn evil.example erp.zorvatech.vn.evil.example"

dir=$(mktemp -d "${TMPDIR:-/tmp}/private-net.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
san=""
for n in $names; do san="${san:+$san,}DNS:$n"; done
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Private net test CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=erp.zorvatech.vn" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >"$dir/ext.cnf"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/ext.cnf" -out "$dir/server.pem" 2>/dev/null
chmod 644 "$dir/ca.pem" "$dir/server.pem"
{
    echo "127.0.0.1 localhost"
    echo "::1 localhost"
    for n in $names; do echo "127.0.0.1 $n"; done
} >"$dir/hosts"

export E2E_TLS_DIR="$dir"
if [ "$(id -u)" -eq 0 ]; then unshare_flags="-m -n"; else unshare_flags="-r -m -n"; fi
status=0
# shellcheck disable=SC2086
unshare $unshare_flags sh -eu -c '
    ip link set lo up
    mount --bind "$E2E_TLS_DIR/hosts" /etc/hosts
    mount --bind "$E2E_TLS_DIR/ca.pem" /etc/ssl/certs/ca-certificates.crt
    "$@"
' private-net "$@" || status=$?
exit "$status"
