# vesk_embed_resource(<target> <input file> <generated header name> <array name>)
# Generates, whenever the input changes, a header holding the file's bytes as
# `static const unsigned char <array name>[]`, and adds it to the target (include it
# by bare name from the target's sources).
include_guard(GLOBAL)
set(VESK_EMBED_SCRIPT ${CMAKE_BINARY_DIR}/VeskEmbedResource.cmake)
# Written through configure_file so an unchanged script keeps its time stamp and
# does not regenerate every embedded header on each configure.
file(WRITE ${VESK_EMBED_SCRIPT}.in [=[
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#pragma once\nstatic const unsigned char ${SYMBOL}[] = {${bytes}};\n")
]=])
configure_file(${VESK_EMBED_SCRIPT}.in ${VESK_EMBED_SCRIPT} COPYONLY)

function(vesk_embed_resource target input header symbol)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(script ${CMAKE_BINARY_DIR}/VeskEmbedResource.cmake)
  add_custom_command(OUTPUT ${dir}/${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${dir}/${header} -DSYMBOL=${symbol}
            -P ${script}
    DEPENDS ${input} ${script}
    COMMENT "Embedding ${input}")
  target_sources(${target} PRIVATE ${dir}/${header})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
