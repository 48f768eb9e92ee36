#!/bin/sh
# Runs a command in a network namespace of its own, holding only its loopback interface, so that
# every end-to-end case has its own 127.0.0.1:3031 (the trusted development origin) and cases can
# run side by side.
#
#   private_network.sh [--map-root-user] COMMAND [ARG...]
#
# As root, unshare makes the namespace directly; a normal user needs --map-root-user, which makes
# a user namespace too (unprivileged user namespaces are on in Debian 12).
set -eu
user_namespace=
if [ "${1:-}" = "--map-root-user" ]; then
  user_namespace=--map-root-user
  shift
fi
exec unshare $user_namespace --net -- /bin/sh -c 'ip link set lo up && exec "$@"' private-network "$@"
