#!/usr/bin/env bash
# Signs Windows executables in place with osslsigncode (SHA-256), with the key and
# certificate named by TAMRIVO_SIGN_KEY and TAMRIVO_SIGN_CERT (PEM; the certificate
# file may carry the intermediate certificates after the signer's own). A time stamp
# is added when TAMRIVO_SIGN_TIMESTAMP_URL names a server.
#
#   scripts/sign-windows.sh FILE.exe...
set -euo pipefail

: "${TAMRIVO_SIGN_KEY:?names the signing key}" "${TAMRIVO_SIGN_CERT:?names the signing certificate}"
timestamp=()
[ -z "${TAMRIVO_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$TAMRIVO_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  osslsigncode sign -h sha256 -certs "$TAMRIVO_SIGN_CERT" -key "$TAMRIVO_SIGN_KEY" "${timestamp[@]}" \
    -n Tamrivo -in "$file" -out "$file.signing" >/dev/null
  mv "$file.signing" "$file"
done
