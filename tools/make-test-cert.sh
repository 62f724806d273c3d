#!/usr/bin/env bash
# Makes the end-to-end tests' TLS certificate for the loopback module hosts: OUT/cert.pem and OUT/key.pem,
# self-signed, RSA 2048, 30 days, for 127.0.0.1, 127.0.0.2 and localhost. Keeps a pair that is still valid for a day.
set -euo pipefail
out=${1:?usage: make-test-cert.sh OUTPUT_FOLDER}
mkdir -p "$out"
if [ -f "$out/cert.pem" ] && [ -f "$out/key.pem" ] && openssl x509 -in "$out/cert.pem" -noout -checkend 86400 >/dev/null 2>&1; then
  exit 0
fi
tmp=$(mktemp -d "$out/.cert.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost" \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
  -addext "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost" \
  -addext "keyUsage=critical,digitalSignature,keyEncipherment,keyCertSign" \
  -addext "extendedKeyUsage=serverAuth" 2>/dev/null
# The key first, so that a cert.pem that is seen always has its key beside it.
mv "$tmp/key.pem" "$out/key.pem"
mv "$tmp/cert.pem" "$out/cert.pem"
