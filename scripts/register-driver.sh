#!/usr/bin/env bash
# Registers mdbtools' ODBC driver as "Microsoft Access Driver (*.mdb)" in the odbcinst.ini of
# one ODBC configuration folder (what ODBCSYSINI names), with the project's setup library as
# its Setup. The run command, the tests and the install target all use this one step.
#   register-driver.sh FOLDER [SETUP_LIBRARY]   (an empty SETUP_LIBRARY leaves Setup out)
set -euo pipefail

folder=${1:?usage: register-driver.sh FOLDER [SETUP_LIBRARY]}
setup=${2-}
name='Microsoft Access Driver (*.mdb)'

driver=$(dpkg-query -L odbc-mdbtools 2>/dev/null | grep -m1 '/libmdbodbc\.so$' || true)
if [ -z "$driver" ]; then
  driver=$(find /usr/lib /usr/local/lib -name libmdbodbc.so -print -quit 2>/dev/null || true)
fi
[ -n "$driver" ] || { echo "register-driver: mdbtools' libmdbodbc.so not found (package odbc-mdbtools)" >&2; exit 1; }
if [ -n "$setup" ] && [ ! -f "$setup" ]; then
  echo "register-driver: setup library $setup not found" >&2; exit 1
fi

mkdir -p "$folder"
ini="$folder/odbcinst.ini"
touch "$ini"
# Drop an earlier section of the same driver, then append the current one.
awk -v section="[$name]" '
  /^\[/ { skip = ($0 == section) }
  !skip { print }' "$ini" > "$ini.new"
{
  printf '[%s]\n' "$name"
  printf 'Description=MDB Tools ODBC driver for Access files\n'
  printf 'Driver=%s\n' "$driver"
  [ -z "$setup" ] || printf 'Setup=%s\n' "$(realpath "$setup")"
  printf '\n'
} >> "$ini.new"
mv "$ini.new" "$ini"
