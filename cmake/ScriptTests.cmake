# Tests that run the real programs from a shell script. Exit code 77 means skipped.
add_test(NAME show_under_x COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_under_x.sh $<TARGET_FILE:show>)
set_tests_properties(show_under_x PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)
add_test(NAME show_window COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_window.sh $<TARGET_FILE:show>)
set_tests_properties(show_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)
add_test(NAME show_sharp
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_sharp.sh $<TARGET_FILE:show> ${SHOW_DATA_DIR})
set_tests_properties(show_sharp PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)
add_test(NAME show_on_screen COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_on_screen.sh $<TARGET_FILE:show>)
set_tests_properties(show_on_screen PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)

# The show under faults of its data and surroundings, one test per row (tests/script/
# fault_matrix.sh describes them). The rows share the test run's X server and look for the
# show's window, so they run one at a time; the rows that play the whole show take its length
# (about a minute and a half).
set(SHOW_FAULT_ROWS
  missing_archive short_archive truncated_archive bad_crc fifo_archive solid_archive no_music
  mesh_missing mesh_truncated mesh_garbage mesh_fifo term_loading escape_slow_loading
  no_audio_disk no_sound_card no_display f2_readonly f2_disk_full escape_loading no_audio_driver whole_show)
foreach(row ${SHOW_FAULT_ROWS})
  add_test(NAME fault_${row}
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/fault_matrix.sh ${row} $<TARGET_FILE:show> ${SHOW_DATA_DIR})
  set_tests_properties(fault_${row} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
set_tests_properties(fault_no_audio_driver fault_whole_show PROPERTIES TIMEOUT 360)

# The show through SDL's PulseAudio driver to the test run's private sound server.
add_test(NAME show_on_pulse
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/show_on_pulse.sh $<TARGET_FILE:show> ${SHOW_DATA_DIR})
set_tests_properties(show_on_pulse PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60 RUN_SERIAL TRUE)

# The Debian package of this build, unpacked into a temporary root, plays with its own data.
add_test(NAME deb_package COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/deb_package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(deb_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 RUN_SERIAL TRUE)

# Every program's command line as a table of cases (tests/script/programs_cli.sh).
add_test(NAME programs_cli COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/programs_cli.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(programs_cli PROPERTIES TIMEOUT 300)

# The Windows package made by scripts/windows.sh, checked and run under Wine (tests/script/
# windows_wine.sh describes the rows). The prefix row makes the Wine prefix the others share,
# once per test run, and the stop row ends its server. Not in the sanitizer build: the program
# under test is the cross-built one.
if(NOT SHOW_SANITIZE)
  set(SHOW_WINDOWS_ZIP ${CMAKE_SOURCE_DIR}/build-windows/zolda-qvx-windows.zip)
  set(SHOW_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  foreach(row package prefix keys sound no_archive console whole_show stop)
    add_test(NAME windows_${row}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/windows_wine.sh ${row} ${SHOW_WINDOWS_ZIP}
              ${SHOW_DATA_DIR} ${SHOW_WINE_PREFIX} $<TARGET_FILE:capture>)
    set_tests_properties(windows_${row} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
  endforeach()
  set_tests_properties(windows_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(windows_keys windows_sound windows_no_archive windows_console windows_whole_show
    PROPERTIES FIXTURES_REQUIRED wine)
  set_tests_properties(windows_stop PROPERTIES FIXTURES_CLEANUP wine)
  set_tests_properties(windows_whole_show PROPERTIES TIMEOUT 360)
  set_tests_properties(windows_sound PROPERTIES TIMEOUT 300)
endif()

# The browser build made by scripts/web.sh, in headless Chromium (tests/script/web_browser.sh
# describes the rows). Each row starts its own browser; they run one at a time, since the
# browser draws in software. Not in the sanitizer build: the program under test is the
# WebAssembly one.
if(NOT SHOW_SANITIZE)
  foreach(row page stills audio no_worklet folder damaged no_webaudio no_webgl touch sharp keys bar loop offset)
    add_test(NAME web_${row}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/script/web_browser.sh ${row}
              ${CMAKE_SOURCE_DIR}/build-web/show-web ${CMAKE_BINARY_DIR})
    set_tests_properties(web_${row} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL TRUE)
  endforeach()
  # Three screens, each played from its start.
  set_tests_properties(web_touch PROPERTIES TIMEOUT 300)
endif()
