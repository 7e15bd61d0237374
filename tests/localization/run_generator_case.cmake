# Runs the text generator on one case of locale files and checks its outcome:
#   cmake -DPYTHON=... -DGENERATOR=... -DMANIFEST=... -DLOCALES=... -DOUT=... -DEXPECT=<regex or empty>
#         [-DTABLES=<regex>] -P this
# An empty EXPECT means the files are good and the generator must succeed; TABLES is then a pattern that the
# generated gen/text_tables.cpp must hold.
execute_process(
    COMMAND ${PYTHON} ${GENERATOR} --manifest ${MANIFEST} --locales-dir ${LOCALES} --out ${OUT}
    RESULT_VARIABLE result
    ERROR_VARIABLE err
    OUTPUT_VARIABLE out)
if(EXPECT STREQUAL "")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the generator refused good files: ${err}")
    endif()
    if(DEFINED TABLES AND NOT TABLES STREQUAL "")
        file(READ ${OUT}/gen/text_tables.cpp tables)
        if(NOT tables MATCHES "${TABLES}")
            message(FATAL_ERROR "the generated tables lack: ${TABLES}")
        endif()
    endif()
else()
    if(result EQUAL 0)
        message(FATAL_ERROR "the generator accepted broken files")
    endif()
    if(NOT err MATCHES "${EXPECT}")
        message(FATAL_ERROR "unexpected message: ${err}\nexpected: ${EXPECT}")
    endif()
    message(STATUS "${err}")
endif()
