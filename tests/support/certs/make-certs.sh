#!/bin/sh
# Makes the fake service's certificates: a test CA, a server certificate for
# 127.0.0.1/localhost signed by it, a second one for the same names (a
# certificate that changed), and a self-signed one nobody trusts.
set -eu
out="$1"
cd "$out"
days=3650
san="subjectAltName=IP:127.0.0.1,DNS:localhost"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days \
    -subj "/CN=Lirunda Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

for name in server other; do
    openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr \
        -subj "/CN=localhost/O=Lirunda test $name" 2>/dev/null
    printf '%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > $name.ext
    openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem \
        -days $days -extfile $name.ext 2>/dev/null
    rm -f $name.csr $name.ext
done

openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days $days \
    -subj "/CN=localhost/O=Lirunda self-signed" -addext "$san" 2>/dev/null
