# Runs every example and feeds what the runs wrote to the output-guide checker on standard input:
#   cmake -DRUNNER=<run_examples.py> -DCHECKER=<check_outputs.py> -DGUIDE=<outputs.md>
#         -DBIN=<folder of the programs> -DEXAMPLES=<examples/> -DSCRATCH=<scratch folder> -P check_outputs.cmake
# Fails when either program fails, so that a run that stops early cannot pass as a short list.
foreach(v RUNNER CHECKER GUIDE BIN EXAMPLES SCRATCH)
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
# The runs' folders are large; a passing check leaves none behind.
file(REMOVE_RECURSE ${SCRATCH})
