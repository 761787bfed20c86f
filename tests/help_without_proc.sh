#!/bin/sh
# The help button in a scripted run without /proc (a bare chroot or sandbox), where the program
# cannot read its own path there: started by its path, it still finds the page beside it;
# started by its bare name through PATH, it says where it looked rather than name a page that
# is not there.
#   help_without_proc.sh TORVELLE
# Exits 77 (skipped) where a mount namespace of its own cannot be had (not root).
set -u
torvelle=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unshare -m true 2>/dev/null || { echo "skipped: no mount namespace here"; exit 77; }
printf 'click IDC_HELP_BUTTON\n' > help.txt
# shellcheck disable=SC2016
out=$(unshare -m sh -c 'umount -l /proc || exit 3
  [ -e /proc/self/exe ] && exit 3
  "$1" --script help.txt --presets . || exit 4
  PATH=$(dirname "$1"):$PATH
  "$(basename "$1")" --script help.txt --presets .' sh "$torvelle")
rc=$?
[ $rc -ne 3 ] || { echo "skipped: /proc cannot be taken away here"; exit 77; }
echo "$out"
[ $rc -eq 0 ] || { echo "FAIL: the scripted runs ended with $rc"; exit 1; }
first=$(echo "$out" | sed -n 1p)
second=$(echo "$out" | sed -n 2p)
page=$(dirname "$torvelle")/docs/torvelle.html
if [ -f "$page" ]; then
  [ "$first" = "open $page" ] || { echo "FAIL: started by its path: $first"; exit 1; }
fi
case $second in
  "messagebox Torvelle | The help page torvelle.html cannot be found."*) ;;
  *) echo "FAIL: started by its name: $second"; exit 1 ;;
esac
echo "ok: without /proc the help button finds its page or says where it looked"
