#!/bin/sh
# Runs Wine's loader with one fixed address-space layout. Wine 8.0's loader
# fails now and then when the kernel's randomisation puts a mapping where
# Windows' shared user data must lie ("failed to map the shared user data:
# c0000018", exit code 1, in about 10 ms, nothing at all printed under
# WINEDEBUG=-all); measured here about once in 6,500 starts, never in
# 20,000 without randomisation. Every Wine process started from it keeps the
# layout. Where the kernel refuses to switch randomisation off (some
# containers), Wine runs as it is.
# tools/wine.sh --loader prints the command it runs Wine with, one word a
# line, for a caller that starts the loader itself (tools/benchmark.sh).
loader=/usr/lib/wine/wine64
if setarch -R true 2>/dev/null; then fixed="setarch -R"; else fixed=; fi
if [ "$*" = --loader ]; then
    printf '%s\n' $fixed "$loader"
    exit 0
fi
exec $fixed "$loader" "$@"
