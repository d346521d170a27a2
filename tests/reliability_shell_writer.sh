#!/usr/bin/env bash
# reliability_shell_writer.sh DB PREFIX SECONDS SEED
#
# A writer of the reliability tests that is not our program: the sqlite3
# shell, one process per statement, waiting up to 5 s for a lock. For
# SECONDS it inserts rows named PREFIX-aN, sets State of its own rows to
# ever new numbers and deletes its own rows. Each statement runs in
# autocommit; the shell's exit status says whether it was committed. It
# prints what it did, one line each:
#   ack add NAME            fail add NAME :: MESSAGE
#   ack state NAME VALUE    fail state NAME VALUE :: MESSAGE
#   ack remove NAME         fail remove NAME :: MESSAGE
# and "end" when the time is up.
set -u
db=$1 prefix=$2 seconds=$3
RANDOM=$4

sql() {
    sqlite3 -bail -cmd '.timeout 5000' "$db" "$1" 2>&1
}
one_line() { local t=${1//$'\n'/ }; printf '%s' "${t//$'\r'/ }"; }

end_ns=$(( $(date +%s%N) + seconds * 1000000000 ))
names=()
n=0
value=0
while (( $(date +%s%N) < end_ns )); do
    pick=$(( RANDOM % 10 ))
    if (( ${#names[@]} == 0 || pick < 4 )); then
        n=$((n + 1))
        name="$prefix-a$n"
        if out=$(sql "INSERT INTO Groups(GroupName) VALUES('$name');"); then
            echo "ack add $name"
            names+=("$name")
        else
            echo "fail add $name :: $(one_line "$out")"
        fi
    elif (( pick < 8 )); then
        value=$((value + 1))
        i=$(( RANDOM % ${#names[@]} ))
        name=${names[$i]}
        # changes() tells a stored change from a row that is not there.
        if out=$(sql "UPDATE Groups SET State = $value WHERE GroupName = '$name'; SELECT changes();"); then
            if [ "$out" = 1 ]; then
                echo "ack state $name $value"
            else
                echo "fail state $name $value :: no row was changed ($(one_line "$out"))"
            fi
        else
            echo "fail state $name $value :: $(one_line "$out")"
        fi
    else
        i=$(( RANDOM % ${#names[@]} ))
        name=${names[$i]}
        if out=$(sql "DELETE FROM Groups WHERE GroupName = '$name'; SELECT changes();") && [ "$out" = 1 ]; then
            echo "ack remove $name"
            unset 'names[i]'
            names=("${names[@]}")
        else
            echo "fail remove $name :: $(one_line "$out")"
        fi
    fi
done
echo end
