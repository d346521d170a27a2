# Connection strings at configure time, by the rules the program reads them
# with (src/store/connectionstring.h): "Key=Value" parts separated by ";",
# in any order, keys matched ignoring case, a value in double quotes (with
# its quotes doubled) where it holds ";" or a quote.

# groups_connection_value(OUT TEXT KEY): the value of the first part of the
# connection string TEXT named KEY, or empty.
function(groups_connection_value out text key)
    string(TOLOWER "${key}" wanted)
    set(rest "${text}")
    while(NOT rest STREQUAL "")
        string(FIND "${rest}" "=" eq)
        string(FIND "${rest}" ";" semi)
        if(eq EQUAL -1 OR (NOT semi EQUAL -1 AND semi LESS eq))
            # A part without "=" is passed over.
            if(semi EQUAL -1)
                break()
            endif()
            math(EXPR semi "${semi} + 1")
            string(SUBSTRING "${rest}" ${semi} -1 rest)
            continue()
        endif()
        string(SUBSTRING "${rest}" 0 ${eq} name)
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" name)
        math(EXPR eq "${eq} + 1")
        string(SUBSTRING "${rest}" ${eq} -1 rest)
        string(REGEX REPLACE "^[ \t\r\n]+" "" rest "${rest}")
        if(rest MATCHES "^\"(([^\"]|\"\")*)\"?")
            set(value "${CMAKE_MATCH_1}")
            string(REPLACE "\"\"" "\"" value "${value}")
            string(LENGTH "${CMAKE_MATCH_0}" used)
            string(SUBSTRING "${rest}" ${used} -1 rest)
            string(FIND "${rest}" ";" next)
        else()
            string(FIND "${rest}" ";" next)
            if(next EQUAL -1)
                set(value "${rest}")
            else()
                string(SUBSTRING "${rest}" 0 ${next} value)
            endif()
            string(STRIP "${value}" value)
        endif()
        if(name STREQUAL wanted)
            set(${out} "${value}" PARENT_SCOPE)
            return()
        endif()
        if(next EQUAL -1)
            break()
        endif()
        math(EXPR next "${next} + 1")
        string(SUBSTRING "${rest}" ${next} -1 rest)
    endwhile()
    set(${out} "" PARENT_SCOPE)
endfunction()

# groups_connection_quote(OUT VALUE): VALUE as it stands in a connection
# string.
function(groups_connection_quote out value)
    if(value MATCHES "[;\"]")
        string(REPLACE "\"" "\"\"" value "${value}")
        set(value "\"${value}\"")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# groups_connection_check(TEXT WHAT): stops the configuration when the
# connection string TEXT holds a password, as a part of its own or in a
# libpq data source (keyword or URI); WHAT names it in the message.
function(groups_connection_check text what)
    groups_connection_value(password "${text}" "Password")
    groups_connection_value(source "${text}" "Data Source")
    string(TOLOWER "${source}" source)
    if(NOT password STREQUAL "" OR source MATCHES "(^|[ \t])password[ \t]*="
       OR source MATCHES "^postgres(ql)?://[^/@]*:[^/@]*@")
        message(FATAL_ERROR "${what} holds a password; let libpq find it "
                            "(~/.pgpass, PGPASSFILE, a service file) instead")
    endif()
endfunction()
