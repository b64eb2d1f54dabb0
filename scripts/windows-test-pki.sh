#!/usr/bin/env bash
# Test certificates for code signatures: two roots (one that the tests trust, one that
# they do not) and their signers, among them one under the name of the driver publisher;
# and for the school sites served on loopback, a root and its site certificate for the
# portal and NEIS host names. Made once per folder, so that a wine prefix's root store
# gains the same test roots on every run.
#
#   scripts/windows-test-pki.sh FOLDER
set -euo pipefail

pki="$1"
[ -f "$pki/sites.crt" ] && exit 0
mkdir -p "$pki" && cd "$pki"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
for ca in trusted untrusted; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout "$ca-ca.key" -out "$ca-ca.crt" \
    -subj "/CN=Tamrivo Test Root ($ca)" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
done
# signer name:issuing CA
for signer in "publisher:trusted" "other:trusted" "impostor:untrusted" "driver:trusted"; do
  name="${signer%%:*}" ca="${signer##*:}"
  subject="/CN=Tamrivo Test Publisher/O=Tamrivo Test Publisher"
  [ "$name" = other ] && subject="/CN=Other Test Publisher/O=Other Test Publisher"
  [ "$name" = driver ] && subject="/CN=Microsoft Corporation/O=Microsoft Corporation"
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" 2>/dev/null
  openssl x509 -req -in "$name.csr" -CA "$ca-ca.crt" -CAkey "$ca-ca.key" -CAcreateserial -days 3650 \
    -extfile signer.ext -out "$name.crt" 2>/dev/null
  cp "$ca-ca.crt" "$name.chain.crt"
done
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout self.key -out self.crt \
  -subj "/CN=Tamrivo Test Publisher/O=Tamrivo Test Publisher" -addext "basicConstraints=CA:FALSE" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cp self.crt self.chain.crt
openssl x509 -in trusted-ca.crt -outform DER -out trusted-ca.der
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout sites-ca.key -out sites-ca.crt \
  -subj "/CN=Tamrivo Test Sites Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl x509 -in sites-ca.crt -outform DER -out sites-ca.der
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
  "DNS:*.eduptl.kr,DNS:*.neis.go.kr" >sites.ext
openssl req -newkey rsa:2048 -nodes -keyout sites.key -out sites.csr -subj "/CN=Tamrivo Test Sites" 2>/dev/null
openssl x509 -req -in sites.csr -CA sites-ca.crt -CAkey sites-ca.key -CAcreateserial -days 3650 \
  -extfile sites.ext -out sites.crt 2>/dev/null
