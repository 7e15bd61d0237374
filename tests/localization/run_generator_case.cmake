# Runs the text generator on one case of locale files and checks its outcome:
#   cmake -DPYTHON=... -DGENERATOR=... -DMANIFEST=... -DLOCALES=... -DOUT=... -DEXPECT=<regex or empty> -P this
# An empty EXPECT means the files are good and the generator must succeed.
execute_process(
    COMMAND ${PYTHON} ${GENERATOR} --manifest ${MANIFEST} --locales-dir ${LOCALES} --out ${OUT}
    RESULT_VARIABLE result
    ERROR_VARIABLE err
    OUTPUT_VARIABLE out)
if(EXPECT STREQUAL "")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the generator refused good files: ${err}")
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
