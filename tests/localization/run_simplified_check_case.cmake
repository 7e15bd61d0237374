# Runs the simplified-form check on one locale file and checks its outcome:
#   cmake -DPYTHON=... -DCHECKER=... -DFILE=... -DEXPECT=<regex or empty> -P this
# An empty EXPECT means the file is good and the check must pass; otherwise it must fail with that message.
execute_process(
    COMMAND ${PYTHON} ${CHECKER} ${FILE}
    RESULT_VARIABLE result
    ERROR_VARIABLE err
    OUTPUT_VARIABLE out)
if(EXPECT STREQUAL "")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the check refused a traditional file: ${err}")
    endif()
else()
    if(NOT result EQUAL 1)
        message(FATAL_ERROR "the check did not fail as expected (status ${result}): ${err}")
    endif()
    if(NOT err MATCHES "${EXPECT}")
        message(FATAL_ERROR "unexpected message: ${err}\nexpected: ${EXPECT}")
    endif()
    message(STATUS "${err}")
endif()
