#!/usr/bin/env bash
# Test certificates for code signatures: two roots (one that the tests trust, one that
# they do not) and their signers, among them one under the name of the driver publisher;
# and for the school sites served on loopback, a root and its site certificate for the
# portal and NEIS host names. Each part is made once per folder and kept, so that a wine
# prefix's root store gains the same test roots on every run.
#
#   scripts/windows-test-pki.sh FOLDER
set -euo pipefail

pki="$1"
mkdir -p "$pki" && cd "$pki"

make_root() {  # make_root <name> <common name>
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout "$1.key" -out "$1.crt" -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl x509 -in "$1.crt" -outform DER -out "$1.der"
}
issue() {  # issue <name> <subject> <issuing root> <extensions file>
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -days 3650 -extfile "$4" \
    -out "$1.crt" 2>/dev/null
  cp "$3.crt" "$1.chain.crt"
}

if [ ! -f trusted-ca.der ]; then
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  make_root trusted-ca "Tamrivo Test Root (trusted)"
  make_root untrusted-ca "Tamrivo Test Root (untrusted)"
  issue publisher "/CN=Tamrivo Test Publisher/O=Tamrivo Test Publisher" trusted-ca signer.ext
  issue other "/CN=Other Test Publisher/O=Other Test Publisher" trusted-ca signer.ext
  issue impostor "/CN=Tamrivo Test Publisher/O=Tamrivo Test Publisher" untrusted-ca signer.ext
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout self.key -out self.crt \
    -subj "/CN=Tamrivo Test Publisher/O=Tamrivo Test Publisher" -addext "basicConstraints=CA:FALSE" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  cp self.crt self.chain.crt
fi
[ -f driver.crt ] || issue driver "/CN=Microsoft Corporation/O=Microsoft Corporation" trusted-ca signer.ext
if [ ! -f sites.crt ]; then
  make_root sites-ca "Tamrivo Test Sites Root"
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "DNS:*.eduptl.kr,DNS:*.neis.go.kr" >sites.ext
  issue sites "/CN=Tamrivo Test Sites" sites-ca sites.ext
fi
