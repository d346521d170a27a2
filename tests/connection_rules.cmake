# cmake -P connection_rules.cmake: the configure-time reading of connection
# strings (cmake/GroupsConnection.cmake) against the program's rules: parts
# in any order, keys ignoring case, quoted values with doubled quotes.
# With -DREFUSE=N, runs the password check on refused case N, which must
# stop with an error (the test expects the failure).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/GroupsConnection.cmake)

function(expect text key expected)
    groups_connection_value(got "${text}" "${key}")
    if(NOT got STREQUAL expected)
        message(SEND_ERROR "${key} of [${text}] is [${got}], expected [${expected}]")
    endif()
endfunction()

if(DEFINED REFUSE)
    if(REFUSE EQUAL 1)
        groups_connection_check("Data Source=host=db;Provider=PostgreSQL;PASSWORD=secret" "a Password part")
    elseif(REFUSE EQUAL 2)
        groups_connection_check("Provider=PostgreSQL;Data Source=host=db password = secret" "a libpq keyword")
    elseif(REFUSE EQUAL 3)
        groups_connection_check("Provider=PostgreSQL;Data Source=postgresql://alice:secret@db/groups" "a URI")
    endif()
    return()
endif()

expect("Provider=PostgreSQL;Data Source=host=db" "Provider" "PostgreSQL")
expect("Data Source=host=db;provider=postgresql" "PROVIDER" "postgresql")
expect(" Provider = SQLite ; Data Source = /srv/Member.mdb " "Data Source" "/srv/Member.mdb")
expect("Data Source=\"/a;Provider=SQLite\";Provider=PostgreSQL" "Provider" "PostgreSQL")
expect("Data Source=\"/a;Provider=SQLite\";Provider=PostgreSQL" "Data Source" "/a;Provider=SQLite")
expect("Provider=SQLite;Data Source=\"/x \"\"y\"\";z\"" "Data Source" "/x \"y\";z")
expect("junk;Provider=SQLite;;" "Provider" "SQLite")
expect("Provider=SQLite" "Data Source" "")
groups_connection_quote(quoted "/a;b\"c")
if(NOT quoted STREQUAL "\"/a;b\"\"c\"")
    message(SEND_ERROR "quoting gives [${quoted}]")
endif()
# No password: passes.
groups_connection_check("Provider=PostgreSQL;Data Source=service=groups user=passwordless" "no password")
