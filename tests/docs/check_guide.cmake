# Runs the settings lister and feeds its lines to the guide checker on standard input:
#   cmake -DLISTER=<list_settings> -DCHECKER=<check_guide.py> -DGUIDE=<settings.md> -P check_guide.cmake
# Fails when either program fails, so that a lister that stops early cannot pass as a short list.
foreach(v LISTER CHECKER GUIDE)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "check_guide.cmake needs -D${v}=...")
  endif()
endforeach()
find_package(Python3 QUIET REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${LISTER}
                COMMAND ${Python3_EXECUTABLE} ${CHECKER} ${GUIDE} -
                RESULTS_VARIABLE results)
list(GET results 0 lister)
list(GET results 1 checker)
if(NOT lister EQUAL 0)
  message(FATAL_ERROR "the settings lister ${LISTER} failed: ${lister}")
endif()
if(NOT checker EQUAL 0)
  message(FATAL_ERROR "the guide ${GUIDE} and the readers differ (see above)")
endif()
