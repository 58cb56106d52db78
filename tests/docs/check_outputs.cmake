# Runs every example and feeds what the runs wrote to the output-guide checker on standard input,
# then checks what the guide says of the files against the runs' folders:
#   cmake -DRUNNER=<run_examples.py> -DCHECKER=<check_outputs.py> -DSTATEMENTS=<check_statements.py>
#         -DGUIDE=<outputs.md> -DBIN=<folder of the programs> -DEXAMPLES=<examples/>
#         -DSCRATCH=<scratch folder> -P check_outputs.cmake
# Fails when any program fails, so that a run that stops early cannot pass as a short list.
foreach(v RUNNER CHECKER STATEMENTS GUIDE BIN EXAMPLES SCRATCH)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_outputs.cmake needs -D${v}=...")
  endif()
endforeach()
find_package(Python3 QUIET REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} ${RUNNER} ${BIN} ${EXAMPLES} ${SCRATCH}
                COMMAND ${Python3_EXECUTABLE} ${CHECKER} ${GUIDE} -
                RESULTS_VARIABLE results)
list(GET results 0 runner)
list(GET results 1 checker)
if(NOT runner EQUAL 0)
  message(FATAL_ERROR "running the examples with ${RUNNER} failed: ${runner}")
endif()
if(NOT checker EQUAL 0)
  message(FATAL_ERROR "the examples write files or folders that ${GUIDE} or their READMEs do not name (see above)")
endif()
get_filename_component(docs ${GUIDE} DIRECTORY)
execute_process(COMMAND ${Python3_EXECUTABLE} ${STATEMENTS} ${docs} ${SCRATCH} RESULT_VARIABLE statements)
if(NOT statements EQUAL 0)
  message(FATAL_ERROR "the examples' runs do not bear out what ${docs} says of their files (see above)")
endif()
# The runs' folders are large; a passing check leaves none behind.
file(REMOVE_RECURSE ${SCRATCH})
