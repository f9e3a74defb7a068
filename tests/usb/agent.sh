#!/bin/sh
# Runs the host's commands, one a line on the console:
#   run NAME COMMAND   runs COMMAND and prints its output and exit status
#   start NAME COMMAND starts COMMAND in the background
#   finish NAME        waits for a started COMMAND and prints as run does
#   exit               powers the guest off
# The output of NAME is framed for the host: "@@BEGIN NAME", each line of
# standard output as "O line" and of standard error as "E line", then
# "@@END NAME STATUS".
cd /tmp
report() { # report NAME STATUS
  echo "@@BEGIN $1"
  sed 's/^/O /' "/tmp/$1.out"
  sed 's/^/E /' "/tmp/$1.err"
  echo "@@END $1 $2"
}
echo "@@READY $(ls /dev/ttyUSB* 2>/dev/null | tr '\n' ' ')"
while read -r verb name command; do
  case $verb in
    run)
      eval "$command" >"/tmp/$name.out" 2>"/tmp/$name.err" </dev/null
      report "$name" $? ;;
    start)
      eval "$command" >"/tmp/$name.out" 2>"/tmp/$name.err" </dev/null &
      eval "pid_$name=$!"
      echo "@@STARTED $name" ;;
    finish)
      eval "wait \$pid_$name"
      report "$name" $? ;;
    exit)
      poweroff -f ;;
  esac
done
