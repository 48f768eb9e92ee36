#!/bin/sh
# pkg-config for static linking: a static archive also needs the libraries its own library links.
exec pkg-config --static "$@"
