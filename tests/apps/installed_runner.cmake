# The installed runner finds its visual twin where the installation puts it:
# `cmake --install` into a fresh prefix, then a script with a form and one
# without run by PREFIX/bin/kest3.
#   cmake -DKEST3_BUILD_DIR=... -DKEST3_SOURCE_DIR=... -DWORK_DIR=... -P installed_runner.cmake
set(PREFIX ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${KEST3_BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE RC OUTPUT_QUIET ERROR_VARIABLE ERR)
if(NOT RC EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${ERR}")
endif()

function(expect_run NAME SCRIPT WANT)
  file(WRITE ${WORK_DIR}/${NAME}.kest3 "${SCRIPT}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PREFIX}/bin/kest3 run ${WORK_DIR}/${NAME}.kest3
                  RESULT_VARIABLE RC OUTPUT_VARIABLE OUT ERROR_VARIABLE ERR)
  if(NOT RC EQUAL 0 OR NOT OUT STREQUAL "${WANT}")
    message(FATAL_ERROR "${NAME}: exit ${RC}, output [${OUT}], wanted [${WANT}]; errors: ${ERR}")
  endif()
endfunction()

expect_run(plain "begin\n  Writeln('plain');\nend.\n" "plain\n")
expect_run(form "var F: TForm;\nbegin\n  F := TForm.CreateNew(nil, 0);\n  F.Caption := 'installed';\n  Writeln(F.Caption);\n  F.Free;\nend.\n"
           "installed\n")

# The grab of the example form works from the installation too.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PREFIX}/bin/kest3 run --grab ${WORK_DIR}/form.png
                        ${KEST3_SOURCE_DIR}/examples/form.kest3
                RESULT_VARIABLE RC OUTPUT_QUIET ERROR_VARIABLE ERR)
if(NOT RC EQUAL 0 OR NOT EXISTS ${WORK_DIR}/form.png)
  message(FATAL_ERROR "--grab from the installation: exit ${RC}: ${ERR}")
endif()
