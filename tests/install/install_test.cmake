# Driver of Install.PackageBuildsAndRuns (see CMakeLists.txt). Fails with a
# message naming the step that went wrong.
cmake_minimum_required(VERSION 3.25)

set(PREFIX ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command; a failure ends the test with its output.
function(step WHAT)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE RC OUTPUT_VARIABLE OUT ERROR_VARIABLE ERR)
  if(NOT RC EQUAL 0)
    message(FATAL_ERROR "${WHAT} failed (${RC}):\n${OUT}\n${ERR}")
  endif()
  set(STEP_OUT "${OUT}" PARENT_SCOPE)
endfunction()

# Runs an example program and compares its standard output.
function(expect_output WHAT WANT)
  step("${WHAT}" ${ARGN})
  if(NOT STEP_OUT STREQUAL WANT)
    message(FATAL_ERROR "${WHAT}: standard output\n${STEP_OUT}\ninstead of\n${WANT}")
  endif()
endfunction()

# The flags of a strict host build.
set(HOST_FLAGS "-Wall -Wextra -Wshadow")
if(WERROR)
  string(APPEND HOST_FLAGS " -Werror")
endif()
set(CONFIGURE_ARGS -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX}
                   "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}")

step("cmake --install" ${CMAKE_COMMAND} --install ${KEST3_BUILD_DIR} --prefix ${PREFIX})

# Only the public headers (and the umbrella) are installed.
file(GLOB_RECURSE INSTALLED RELATIVE ${PREFIX}/include/kest3 ${PREFIX}/include/*)
set(WANTED ${PUBLIC_HEADERS} kest3.h)
list(SORT INSTALLED)
list(SORT WANTED)
if(NOT INSTALLED STREQUAL WANTED)
  message(FATAL_ERROR "installed headers\n  ${INSTALLED}\ninstead of\n  ${WANTED}")
endif()

# Every public header compiles on its own (twice in one unit: include
# guards), a program that includes the umbrella header links against
# kest3::kest3 and runs a script, and so does a host whose own global
# functions are named like the engine's (host_names.cpp).
set(HDIR ${WORK_DIR}/headers)
set(SOURCES)
foreach(H IN LISTS PUBLIC_HEADERS)
  string(MAKE_C_IDENTIFIER ${H} ID)
  file(WRITE ${HDIR}/${ID}.cpp "#include <kest3/${H}>\n#include <kest3/${H}>\n")
  list(APPEND SOURCES ${ID}.cpp)
endforeach()
file(WRITE ${HDIR}/all.cpp [=[
#include <kest3/kest3.h>

#include <cstdio>
#include <string>

using namespace kest;

static std::string Out;

static bool Log(TKestExec*, TKeProcRec*, TKeList*, TKeList* Stack) {
  Out += GetString(Stack, Stack->Count() - 1) + "\n";
  return true;
}

static bool Uses(TKestPascalCompiler* C, const std::string& Unit) {
  if (Unit != "SYSTEM") return false;
  C->AddFunction("procedure Log(s: string);");
  return RegisterStandardDeclarations(*C);
}

int main() {
  TKestPascalCompiler Compiler;
  Compiler.FOnUses = Uses;
  std::string Module;
  if (!Compiler.Compile("begin Log(IntToStr(6 * 7) + ' ' + Uppercase('ok')); end.") || !Compiler.GetOutput(Module))
    return 1;
  TKestDebugExec Exec;
  Exec.RegisterFunctionName("LOG", Log);
  RegisterStandardLibrary(Exec);
  if (!Exec.LoadData(Module) || !Exec.RunScript() || Exec.ExceptionCode() != ErNoError) return 2;
  std::string Listing;
  if (!ModuleToText(Module, Listing) || Listing.find("[PROCS]") == std::string::npos) return 3;
  std::fputs(Out.c_str(), stdout);
  return 0;
}
]=])
list(JOIN SOURCES " " SOURCE_LIST)
file(WRITE ${HDIR}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(kest3_header_check LANGUAGES CXX)
find_package(kest3 REQUIRED)
add_library(each_header OBJECT ${SOURCE_LIST})
target_link_libraries(each_header PRIVATE kest3::kest3)
add_executable(all_headers all.cpp)
target_link_libraries(all_headers PRIVATE kest3::kest3)
add_executable(host_names ${CMAKE_CURRENT_LIST_DIR}/host_names.cpp)
target_link_libraries(host_names PRIVATE kest3::kest3)
")
step("configuring the header check" ${CMAKE_COMMAND} -S ${HDIR} -B ${HDIR}/build ${CONFIGURE_ARGS})
step("building the header check" ${CMAKE_COMMAND} --build ${HDIR}/build)
expect_output("the umbrella program" "42 OK\n" ${HDIR}/build/all_headers)
expect_output("the host with its own IntToStr and GetString" "'-1234567'\n-1 234 567\n-1234567\n"
              ${HDIR}/build/host_names)

# The embedding examples, as their own project.
set(EDIR ${WORK_DIR}/embed)
step("configuring examples/embed" ${CMAKE_COMMAND} -S ${KEST3_SOURCE_DIR}/examples/embed -B ${EDIR} ${CONFIGURE_ARGS})
step("building examples/embed" ${CMAKE_COMMAND} --build ${EDIR})
step("embed_compile" ${EDIR}/embed_compile ${KEST3_SOURCE_DIR}/examples/embed/counter.kest3 ${WORK_DIR}/counter.kmod)
file(READ ${KEST3_SOURCE_DIR}/examples/embed/counter.out WANT)
expect_output("embed_run" "${WANT}" ${EDIR}/embed_run ${WORK_DIR}/counter.kmod 10)

# pkg-config: the executor example built by hand from the .pc file.
step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig pkg-config --cflags --libs kest3)
string(STRIP "${STEP_OUT}" PC_FLAGS)
separate_arguments(PC_FLAGS UNIX_COMMAND "${PC_FLAGS}")
separate_arguments(HOST_FLAG_LIST UNIX_COMMAND "${HOST_FLAGS}")
step("compiling with pkg-config's flags" ${CXX} -std=c++20 ${HOST_FLAG_LIST} ${KEST3_SOURCE_DIR}/examples/embed/run_module.cpp
     ${PC_FLAGS} -o ${WORK_DIR}/pc_run)
expect_output("the pkg-config build" "${WANT}" ${WORK_DIR}/pc_run ${WORK_DIR}/counter.kmod 10)

# The split holds: a running host links no compiler, a compiling host no
# executor (linked by hand with only those libraries).
set(LIBDIR ${PREFIX}/lib)
set(SAN_FLAGS)
if(SANITIZE)
  set(SAN_FLAGS -fsanitize=address,undefined)
endif()
step("linking embed_run without the compiler" ${CXX} -std=c++20 ${HOST_FLAG_LIST} -I${PREFIX}/include
     ${KEST3_SOURCE_DIR}/examples/embed/run_module.cpp -L${LIBDIR} -lkest3_stdlib -lkest3_exec -lkest3_format
     -lkest3_foundation ${SAN_FLAGS} -o ${WORK_DIR}/run_only)
expect_output("the executor-only host" "${WANT}" ${WORK_DIR}/run_only ${WORK_DIR}/counter.kmod 10)
step("linking embed_compile without the executor" ${CXX} -std=c++20 ${HOST_FLAG_LIST} -I${PREFIX}/include
     ${KEST3_SOURCE_DIR}/examples/embed/compile_script.cpp -L${LIBDIR} -lkest3_stdlib_decls -lkest3_sourcepos
     -lkest3_compiler -lkest3_format -lkest3_foundation ${SAN_FLAGS} -o ${WORK_DIR}/compile_only)
step("the compiler-only host" ${WORK_DIR}/compile_only ${KEST3_SOURCE_DIR}/examples/embed/counter.kest3
     ${WORK_DIR}/counter2.kmod)
file(READ ${WORK_DIR}/counter.kmod MODULE_A HEX)
file(READ ${WORK_DIR}/counter2.kmod MODULE_B HEX)
if(NOT MODULE_A STREQUAL MODULE_B)
  message(FATAL_ERROR "the compiler-only host wrote another module than embed_compile")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
