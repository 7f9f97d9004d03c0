#!/bin/sh
# Runs a Windows test program under Wine, with the folder of known PE files
# (VARNISKII_KNOWN_FILES, a Unix path) also named as Wine sees it, in
# VARNISKII_KNOWN_FILES_WIN: Wine passes the environment on untranslated.
if [ -n "${VARNISKII_KNOWN_FILES:-}" ]; then
  VARNISKII_KNOWN_FILES_WIN=$(winepath -w "$VARNISKII_KNOWN_FILES" 2>/dev/null)
  export VARNISKII_KNOWN_FILES_WIN
fi
exec wine "$@"
