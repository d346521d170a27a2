#!/usr/bin/env bash
# Builds the benchmarks and prints their figures, each against a floor
# measured in the same run. `--help` after either form tells its options.
#
#   bash tools/bench.sh [ARG...]         the performance table
#       (bench/groups_bench.cpp) under a private X server and window
#       manager; ARGs go to groups-bench (--rows N,N,... --rounds R)
#   bash tools/bench.sh server [ARG...]  reading Groups from a throwaway
#       PostgreSQL server against psql on it; ARGs go to groups-bench-server
#   bash tools/bench.sh access [ARG...]  converting an Access file of a
#       million rows against mdb-export; ARGs go to groups-bench-access.
#       Without --file FILE, the file is made once in build/bench/access/
#       by the Access writer's generator in $GROUPS_JET_GENERATOR (a folder
#       holding MakeGroups.java and jackcess.jar; Java is installed for it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset default >/dev/null
if [ "${1:-}" = server ]; then
    shift
    cmake --build --preset default --target groups-bench-server >/dev/null
    [[ " $* " == *" --help "* || " $* " == *" -h "* ]] || source tools/pgserver.sh
    build/bench/groups-bench-server "$@"
    exit
fi
if [ "${1:-}" = access ]; then
    shift
    cmake --build --preset default --target groups-bench-access >/dev/null
    need=()
    command -v mdb-export >/dev/null || need+=(mdbtools)
    args=("$@")
    if [[ " $* " != *" --file "* && " $* " != *" --help "* && " $* " != *" -h "* ]]; then
        big=build/bench/access/groups_big_v2000.mdb
        if [ ! -f "$big" ]; then
            gen=${GROUPS_JET_GENERATOR:?set GROUPS_JET_GENERATOR to the folder of MakeGroups.java and jackcess.jar}
            need+=(default-jdk-headless libcommons-lang3-java libcommons-logging-java)
        fi
        args+=(--file "$big")
    fi
    if ((${#need[@]})); then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends --no-upgrade "${need[@]}"
    fi
    if [ -n "${gen:-}" ]; then
        cp=$gen/jackcess.jar:/usr/share/java/commons-lang3.jar:/usr/share/java/commons-logging.jar
        mkdir -p build/bench/access/classes
        javac -encoding UTF-8 -cp "$cp" -d build/bench/access/classes "$gen/MakeGroups.java"
        java -Xmx4g -cp "$cp:build/bench/access/classes" MakeGroups build/bench/access 1000000 >/dev/null
    fi
    build/bench/groups-bench-access "${args[@]}"
    exit
fi
cmake --build --preset default --target groups-bench groups-bench-open groups-bench-window
source tools/xserver.sh
export DISPLAY=$GROUPS_TEST_DISPLAY
build/bench/groups-bench "$@"
