# The database engines, read from their registry
# (src/store/engines/engines.txt) and each engine's own table (engine.conf
# in its folder; the keys are explained in sqlite/engine.conf).
#
# GROUPS_ENGINES: the engines' folder names, the default first.
# GROUPS_ENGINE_<folder>_<key>: a key's value, a list where it has several
#   words ("test-backend" is GROUPS_ENGINE_sqlite_test_backend).
# GROUPS_ENGINE_LINKS: every engine's link target.
# groups_engine_of_provider(OUT PROVIDER): the folder of a provider name
#   (any letter case), or OUT-NOTFOUND.
# groups_engine_registry(OUT_FILE KEY MACRO): writes the C++ table of the
#   engines' classes (KEY "engine") or test backends ("test_backend").

set(GROUPS_ENGINES_DIR ${PROJECT_SOURCE_DIR}/src/store/engines)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${GROUPS_ENGINES_DIR}/engines.txt)

set(GROUPS_ENGINES)
set(GROUPS_ENGINE_LINKS)
file(STRINGS ${GROUPS_ENGINES_DIR}/engines.txt _groups_engine_lines REGEX "^[ \t]*[^# \t]")
foreach(_line IN LISTS _groups_engine_lines)
    string(STRIP "${_line}" _folder)
    set(_conf ${GROUPS_ENGINES_DIR}/${_folder}/engine.conf)
    if(NOT EXISTS ${_conf})
        message(FATAL_ERROR "Engine ${_folder} (engines.txt) has no ${_conf}")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_conf})
    list(APPEND GROUPS_ENGINES ${_folder})
    file(STRINGS ${_conf} _entries REGEX "^[a-z-]+[ \t]*=")
    foreach(_entry IN LISTS _entries)
        string(REGEX MATCH "^([a-z-]+)[ \t]*=[ \t]*(.*)$" _ "${_entry}")
        string(REPLACE "-" "_" _key "${CMAKE_MATCH_1}")
        string(STRIP "${CMAKE_MATCH_2}" _value)
        separate_arguments(_value UNIX_COMMAND "${_value}")
        set(GROUPS_ENGINE_${_folder}_${_key} "${_value}")
    endforeach()
    foreach(_key provider engine sources find_package link driver_package test_backend)
        if(NOT GROUPS_ENGINE_${_folder}_${_key})
            message(FATAL_ERROR "${_conf} names no ${_key}")
        endif()
    endforeach()
    find_package(${GROUPS_ENGINE_${_folder}_find_package} REQUIRED)
    list(APPEND GROUPS_ENGINE_LINKS ${GROUPS_ENGINE_${_folder}_link})
endforeach()
if(NOT GROUPS_ENGINES)
    message(FATAL_ERROR "${GROUPS_ENGINES_DIR}/engines.txt names no engine")
endif()

function(groups_engine_of_provider out provider)
    string(TOLOWER "${provider}" wanted)
    foreach(folder IN LISTS GROUPS_ENGINES)
        string(TOLOWER "${GROUPS_ENGINE_${folder}_provider}" name)
        if(name STREQUAL wanted)
            set(${out} ${folder} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} ${out}-NOTFOUND PARENT_SCOPE)
endfunction()

# The file includes each class's header and defines the X macro
# MACRO(ROW), which says ROW("Provider", Class) for each engine in the
# registry's order. Rewritten only when it changes.
function(groups_engine_registry file key macro)
    set(includes "")
    set(rows "")
    foreach(folder IN LISTS GROUPS_ENGINES)
        list(GET GROUPS_ENGINE_${folder}_${key} 0 class)
        list(GET GROUPS_ENGINE_${folder}_${key} 1 header)
        string(APPEND includes "#include \"store/engines/${folder}/${header}\"\n")
        string(APPEND rows " \\\n    ROW(\"${GROUPS_ENGINE_${folder}_provider}\", ${class})")
    endforeach()
    file(CONFIGURE OUTPUT ${file} CONTENT
        "// Made by CMake from src/store/engines/engines.txt and the engines' engine.conf.\n#pragma once\n${includes}\n#define ${macro}(ROW)${rows}\n"
        @ONLY)
endfunction()
