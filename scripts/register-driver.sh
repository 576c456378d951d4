#!/usr/bin/env bash
# Registers mdbtools' ODBC driver as "Microsoft Access Driver (*.mdb)" in the odbcinst.ini of
# one ODBC configuration folder of this build or of a test (what ODBCSYSINI names), with the
# project's setup library as its Setup. That file holds this driver and nothing else: odbcinst
# writes it afresh in a scratch folder, and the result is renamed over the old one under a lock
# on it. The build, the run command and the tests use this one step; an installed tree
# registers the driver with its own register_driver, which keeps every other byte of the file.
# The one rule by which the project finds mdbtools' driver is here: the build asks it too, for
# the path the installed registration tool writes.
#   register-driver.sh FOLDER [SETUP_LIBRARY]   (an empty SETUP_LIBRARY leaves Setup out)
#   register-driver.sh --print-driver ARCH      the driver's path on this machine, else where
#                                               Debian's odbc-mdbtools puts it for ARCH
set -euo pipefail

mdbtools_driver() {
  local driver
  driver=$(dpkg-query -L odbc-mdbtools 2>/dev/null | grep -m1 '/libmdbodbc\.so$' || true)
  if [ -z "$driver" ]; then
    driver=$(find /usr/lib /usr/local/lib -name libmdbodbc.so -print -quit 2>/dev/null || true)
  fi
  printf '%s' "$driver"
}

if [ "${1-}" = --print-driver ]; then
  arch=${2:?usage: register-driver.sh --print-driver ARCH}
  driver=$(mdbtools_driver)
  echo "${driver:-/usr/lib/$arch/odbc/libmdbodbc.so}"
  exit 0
fi

folder=${1:?usage: register-driver.sh FOLDER [SETUP_LIBRARY]}
setup=${2-}
name='Microsoft Access Driver (*.mdb)'

driver=$(mdbtools_driver)
[ -n "$driver" ] || { echo "register-driver: mdbtools' libmdbodbc.so not found (package odbc-mdbtools)" >&2; exit 1; }
if [ -n "$setup" ] && [ ! -f "$setup" ]; then
  echo "register-driver: setup library $setup not found" >&2; exit 1
fi

mkdir -p "$folder"
ini=$folder/odbcinst.ini
scratch=$(mktemp -d "$folder/.register-driver.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
{
  printf '[%s]\n' "$name"
  printf 'Description=MDB Tools ODBC driver for Access files\n'
  printf 'Driver=%s\n' "$driver"
  [ -z "$setup" ] || printf 'Setup=%s\n' "$(realpath "$setup")"
} >"$scratch/driver.template"
# Its report names the scratch folder: only its errors are passed on.
ODBCSYSINI=$scratch odbcinst -i -d -f "$scratch/driver.template" >/dev/null
chmod 644 "$scratch/odbcinst.ini"
touch "$ini"
flock "$ini" mv -f "$scratch/odbcinst.ini" "$ini"
