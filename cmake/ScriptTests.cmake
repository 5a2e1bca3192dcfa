# Tests that run the real programs from a shell script. Exit code 77 means skipped.
add_test(NAME show_under_x COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_under_x.sh $<TARGET_FILE:show>)
set_tests_properties(show_under_x PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)
