# Helpers every folder uses to declare its library, program or test program, and what keeps the
# build cheap as the system grows (the CI machine has 2 cores and 90 minutes for everything).
#
# A new folder declares itself with one call and gets all of it:
#   orvo_library(orvo_x [WIDGETS] [JSON] SOURCES a.cpp b.cpp ... DEPS ... [PRIVATE_DEPS ...]
#                [UNITY_EXCLUDE c.cpp ...])
#   orvo_test(orvo_x_tests [WIDGETS] [JSON] SOURCES ... DEPS ... [UNITY_EXCLUDE ...] [TIMEOUT s])
#   orvo_program(name SOURCES ... DEPS ...)
#
# Precompiled headers are shared: one per kind, built once by a small target of its own
# (orvo_pch_<kind>) and reused by every target of that kind (REUSE_FROM). The kind follows the
# flags; never give a target a precompiled header of its own.
#   no flag        core          the standard containers, the QtCore classes most files use,
#                                QCoro's task, nlohmann/json.hpp (through app/common/orvo_nlohmann.h)
#   WIDGETS        widgets       core + the widgets, layouts, painting and input events most
#                                pages use
#   test programs use test_<kind>: the same with GoogleTest and QtTest.
# Say WIDGETS when the code uses QtWidgets or QtGui: a file that includes a heavy header the
# precompiled one lacks parses it on every compile. JSON (code that parses or writes JSON with
# nlohmann) leaves the kind as it is: every kind holds nlohmann, which without its string literals'
# parser costs a compile that does not use it next to nothing, and each kind is one more header to
# build. A shared header only works when every user compiles with the same options: set compile
# options build-wide, not per target (-Winvalid-pch turns a mismatch into an error).
#
# Unity builds: each library's and test's sources compile in batches of up to
# ORVO_UNITY_BATCH_SIZE (24) files, one translation unit each, so headers are read and templates
# instantiated once per batch (a test program costs about a third of compiling file by file; a
# library of 16 to 23 files costs a tenth to an eighth less in one batch than in two). Names at
# file scope (anonymous namespaces, statics, using-declarations) must not clash with a
# neighbour's: give them names specific to the file. A file that still cannot share a batch goes into
# UNITY_EXCLUDE with a comment saying why (a file with compile definitions of its own is left
# out by CMake). For quick edit-compile rounds on one file, -DORVO_UNITY_BATCH_SIZE=2 or
# -DORVO_UNITY_BUILD=OFF. -DORVO_UNITY_BUILD=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON compiles
# every file on its own, which shows a file that does not include what it uses.
#
# Headers: every file that includes a header pays for what it includes. A public header that only
# names nlohmann's types includes <nlohmann/json_fwd.hpp> (by value behind a pointer, by reference
# or in a declaration) and leaves the JSON work to its .cpp; QCoro's awaiters (qcorofuture.h,
# qcoronetworkreply.h, ...) go in the .cpp that awaits, a header needs only <qcoro/qcorotask.h>.
#
# Compilers: the unoptimised test code (test programs, the test kit libraries, orvo_test_main,
# orvo_test_instances and the test kinds of shared header) compiles with clang (ORVO_TEST_COMPILER,
# clang when clang++ 14 or later is found, gcc to go back); everything optimised, the product above
# all, compiles with GCC, and the sanitizer build uses GCC throughout. Test programs link the
# product's GCC objects, so test code must mean the same to both compilers:
#   - a braced list of one value of the list's own type is that value copied with clang and a list
#     of one with GCC: write nlohmann's arrays of one as Json::array({item}), never {item};
#   - GCC and clang name what is local to a constructor or destructor differently (lambdas and
#     static variables in an inline constructor or destructor), so such a static in a header used
#     by both would exist twice: keep statics out of inline constructors and destructors.
# Everything else a test program shares with the product (inline functions and templates, static
# variables of inline functions, coroutine frames, exceptions, RTTI) follows the one C++ ABI both
# use over the same standard library.
#
# Debug information: ORVO_DEBUG_INFO is full (-g without GCC's variable tracking, the default for a
# developer's build), lines (-g1: files, lines and functions for backtraces; what scripts/run-tests
# configures a new build folder with) or none.
#
# The compiler cache hits for the same sources in any folder: ccache's base_dir turns the
# absolute paths CMake writes into relative ones, and -fdebug-prefix-map keeps the build folder
# out of the debug information, so ccache need not hash it (debuggers find the sources relative
# to the build folder). Keep absolute paths out of compile definitions: a definition that names
# a build output goes on the one source file that needs it (set_source_files_properties). The one
# exception is the test code under clang: clang's precompiled header holds the absolute paths of
# the headers it was made from and will not load once they are gone, so it is cached per build
# folder, and so are the test compiles that use it (a clean rebuild in the same folder still hits).

option(ORVO_UNITY_BUILD "Compile each library's and test program's sources in batches" ON)
set(ORVO_UNITY_BATCH_SIZE 24 CACHE STRING "Source files per unity batch")
if(NOT ORVO_UNITY_BATCH_SIZE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "ORVO_UNITY_BATCH_SIZE must be a positive number, not '${ORVO_UNITY_BATCH_SIZE}'")
endif()
set(ORVO_DEBUG_INFO full CACHE STRING "Debug information: full (-g), lines (-g1) or none")
set_property(CACHE ORVO_DEBUG_INFO PROPERTY STRINGS full lines none)
if(NOT ORVO_DEBUG_INFO MATCHES "^(full|lines|none)$")
  message(FATAL_ERROR "ORVO_DEBUG_INFO must be full, lines or none, not '${ORVO_DEBUG_INFO}'")
endif()
if(ORVO_DEBUG_INFO STREQUAL "full" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's tracking of where each variable lives through the optimiser's passes is an eighth of an
  # optimised compile and changes no code; without it a debugger still has every type, local and
  # line, and shows more locals of optimised code as "optimized out".
  foreach(lang C CXX)
    string(APPEND CMAKE_${lang}_FLAGS_RELWITHDEBINFO " -fno-var-tracking-assignments")
  endforeach()
elseif(NOT ORVO_DEBUG_INFO STREQUAL "full")
  set(level "")
  if(ORVO_DEBUG_INFO STREQUAL "lines")
    set(level "-g1")
  endif()
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g[0-9]?( |$)" "\\1${level}\\2" CMAKE_${lang}_FLAGS_${config}
             "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# ORVO_SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer; any
# finding ends the program with an error, so a test that hits one fails. Build-wide, like every
# compile option here (the precompiled headers must match).
option(ORVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(ORVO_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/orvo-lsan-suppressions.txt)
endif()

find_program(ORVO_CCACHE ccache)
set(ORVO_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/orvo-compile)
if(ORVO_CCACHE)
  # base_dir: the deepest folder holding both the sources and the build folder.
  set(base "${PROJECT_SOURCE_DIR}")
  cmake_path(IS_PREFIX base "${CMAKE_BINARY_DIR}" NORMALIZE inside)
  while(NOT inside)
    cmake_path(GET base PARENT_PATH base)
    cmake_path(IS_PREFIX base "${CMAKE_BINARY_DIR}" NORMALIZE inside)
  endwhile()
  if(base STREQUAL "/")
    set(base "${PROJECT_SOURCE_DIR}")
  endif()
  list(APPEND ORVO_LAUNCHER "CCACHE_BASEDIR=${base}"
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime" ${ORVO_CCACHE})
  if(NOT ORVO_DEBUG_INFO STREQUAL "none")
    add_compile_options(-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
  endif()
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVO_LAUNCHER})
set(CMAKE_C_COMPILER_LAUNCHER ${ORVO_LAUNCHER})

# The unoptimised test code (what orvo_test_code marks) compiles with clang, which takes about two
# thirds of GCC's time for it; everything optimised stays with GCC, which is no slower there.
# CMake knows one C++ compiler, so the launcher swaps it (cmake/orvo-compile --clang) for the
# marked targets. Why the mixed link is sound, and the two rules it asks of test code, is at the
# top of this file. The sanitizer build keeps GCC for everything, and a build whose compiler
# is clang already has nothing to swap.
set(ORVO_TEST_CLANG "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_program(ORVO_CLANGXX NAMES clang++ clang++-14 DOC "clang++ for the test code (14 or later)")
  set(default gcc)
  if(ORVO_CLANGXX)
    execute_process(COMMAND ${ORVO_CLANGXX} -dumpversion OUTPUT_VARIABLE version
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    # 14 is the first with C++20 coroutines over GCC's standard library.
    if(NOT failed AND version VERSION_GREATER_EQUAL 14)
      set(default clang)
    endif()
  endif()
  set(ORVO_TEST_COMPILER ${default} CACHE STRING "Compiler of the unoptimised test code: clang or gcc")
  set_property(CACHE ORVO_TEST_COMPILER PROPERTY STRINGS clang gcc)
  if(NOT ORVO_TEST_COMPILER MATCHES "^(clang|gcc)$")
    message(FATAL_ERROR "ORVO_TEST_COMPILER must be clang or gcc, not '${ORVO_TEST_COMPILER}'")
  endif()
  if(ORVO_TEST_COMPILER STREQUAL "clang" AND NOT default STREQUAL "clang")
    message(FATAL_ERROR "ORVO_TEST_COMPILER=clang needs clang++ 14 or later (ORVO_CLANGXX)")
  endif()
  if(ORVO_TEST_COMPILER STREQUAL "clang" AND NOT ORVO_SANITIZE)
    set(ORVO_TEST_CLANG ${ORVO_CLANGXX})
  endif()
endif()
if(ORVO_TEST_CLANG)
  set(ORVO_TEST_LAUNCHER ${ORVO_LAUNCHER})
  list(INSERT ORVO_TEST_LAUNCHER 1 "--clang=${ORVO_TEST_CLANG}")
  message(STATUS "Test code compiles with ${ORVO_TEST_CLANG}")
endif()

# GCC collects its garbage from 128 MB of heap on; most compiles here need less than a gigabyte,
# so from 1 GB on they run without a collection (a tenth less CPU for a fifth more memory).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576)
endif()

set(ORVO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(ORVO_SANITIZE)
  # GCC warns falsely under the sanitizers (array bounds in inlined Qt code); the normal build
  # keeps warnings fatal.
  list(APPEND ORVO_WARNINGS -Wno-error)
endif()

# What each kind of shared precompiled header holds, and what its users must link to reach it.
# A header belongs here when most users of the kind include it: every compile loads the whole
# precompiled header, and what it leaves to instantiate is instantiated again in every compile
# (nlohmann comes through app/common/orvo_nlohmann.h, which leaves its string literals' parser out).
set(ORVO_PCH_core <vector> <string> <memory> <functional> <optional> <map> <algorithm> <cmath>
    <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QSet>
    <QtCore/QPointer> <QtCore/QTimer> <QtCore/QFile> <QtCore/QDir> <QtCore/QFileInfo> <QtCore/QUrl>
    <QtCore/QRegularExpression> <QtCore/QFuture> <QtCore/QStringList> <QtCore/QMap> <QtCore/QVariant>
    <QtCore/QCryptographicHash> <QtCore/QFutureWatcher> <qcoro/qcorotask.h> <qcoro/qcorofuture.h>
    <app/common/orvo_nlohmann.h>)
set(ORVO_PCH_core_DEPS Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
set(ORVO_PCH_widgets ${ORVO_PCH_core} <QtWidgets/QWidget> <QtGui/QPainter> <QtGui/QPainterPath>
    <QtGui/QImage> <QtGui/QMouseEvent> <QtGui/QKeyEvent> <QtWidgets/QApplication> <QtWidgets/QBoxLayout>
    <QtWidgets/QLineEdit> <QtWidgets/QPlainTextEdit> <QtWidgets/QScrollArea> <QtWidgets/QScrollBar>
    <QtWidgets/QAbstractButton> <QtWidgets/QLabel> <QtGui/QAccessible> <QtGui/QColor> <QtCore/QQueue>
    <QtCore/QPromise> <QtCore/QDateTime> <QtCore/QProcess>)
set(ORVO_PCH_widgets_DEPS ${ORVO_PCH_core_DEPS} Qt6::Widgets)
# QtTest's header reads QT_NETWORK_LIB (and the GUI ones, which orvo_test_main brings), so every
# test program links QtNetwork: with it defined for some and not others the header would not load.
# The test kinds also declare the class templates every test program links one instantiation of
# (tests/support/orvo_test_instances.h): unoptimised, each test compile emitted its own copies.
foreach(kind core widgets)
  set(ORVO_PCH_test_${kind} ${ORVO_PCH_${kind}} <gtest/gtest.h> <QtTest/QTest> <QtTest/QSignalSpy>
      <QtCore/QTemporaryDir> <QtCore/QThread> <QtNetwork/QSslCertificate> <QtNetwork/QSslKey>
      <QtNetwork/QSslSocket> <tests/support/orvo_test_instances.h>)
  set(ORVO_PCH_test_${kind}_DEPS ${ORVO_PCH_${kind}_DEPS} orvo_test_main Qt6::Network)
endforeach()

function(orvo_apply_common target)
  target_compile_options(${target} PRIVATE ${ORVO_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${ORVO_GENERATED_DIR})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# The kind a target's flags ask for (see the top of this file).
function(orvo_pch_kind out widgets)
  if(widgets)
    set(${out} widgets PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

# Test programs' own code (their cases and fixtures) compiles without optimisation: most of a test
# batch's time went to optimising code that runs once, and the libraries under test keep the build
# type's flags. Given with the test kinds of precompiled header, so a header and its users agree.
set(ORVO_TEST_COMPILE_OPTIONS -O0)
# Marks target as test code: these options and, with ORVO_TEST_COMPILER=clang, clang to compile it
# (a test kind's shared header is marked with its users, so the two always agree).
function(orvo_test_code target)
  target_compile_options(${target} PRIVATE ${ORVO_TEST_COMPILE_OPTIONS})
  if(ORVO_TEST_CLANG)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ORVO_TEST_LAUNCHER}")
  endif()
endfunction()

# Test programs link with gold where the toolchain has it: it links the whole static stack in well
# under half of ld.bfd's time, and a test program is linked for every change to any library.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold ORVO_HAVE_GOLD)
set(ORVO_TEST_LINK_OPTIONS)
if(ORVO_HAVE_GOLD)
  set(ORVO_TEST_LINK_OPTIONS -fuse-ld=gold)
endif()

# Compiles target with the shared precompiled header of kind, making it on first use.
function(orvo_use_pch target kind)
  set(donor orvo_pch_${kind})
  if(NOT TARGET ${donor})
    set(source ${CMAKE_BINARY_DIR}/orvo_pch/${kind}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the shared precompiled header '${kind}'.\n")
    add_library(${donor} OBJECT ${source})
    orvo_apply_common(${donor})
    if(kind MATCHES "^test_")
      orvo_test_code(${donor})
    endif()
    target_link_libraries(${donor} PRIVATE ${ORVO_PCH_${kind}_DEPS})
    target_precompile_headers(${donor} PRIVATE ${ORVO_PCH_${kind}})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  endif()
  target_link_libraries(${target} PRIVATE ${ORVO_PCH_${kind}_DEPS})
  target_precompile_headers(${target} REUSE_FROM ${donor})
  if(kind MATCHES "^test_")
    orvo_test_code(${target})
    target_link_options(${target} PRIVATE ${ORVO_TEST_LINK_OPTIONS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:orvo_test_instances>)
    endif()
    # A test program's moc file is nearly always empty (the Q_OBJECT classes of the test kit are
    # moc'ed in its libraries); loading the precompiled header cost more than compiling it.
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
      TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Batches of at most ORVO_UNITY_BATCH_SIZE files, as even as the count allows (25 files: 13 + 12,
# not 24 + 1), so no batch holds up the build far longer than the others.
function(orvo_apply_unity target sources excluded)
  if(NOT ORVO_UNITY_BUILD)
    return()
  endif()
  set(count 0)
  foreach(source IN LISTS sources)
    get_source_file_property(alone "${source}" SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.(cpp|cc|cxx)$" AND NOT source IN_LIST excluded AND NOT alone)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  # A library of one file still takes its moc output into that file's compile: on its own the moc
  # file pays for the precompiled header and the headers again (1 to 2 s for a page's classes).
  get_target_property(type ${target} TYPE)
  get_target_property(automoc ${target} AUTOMOC)
  if(count EQUAL 0 OR (count EQUAL 1 AND NOT (type STREQUAL "STATIC_LIBRARY" AND automoc)))
    return()
  endif()
  math(EXPR batches "(${count} + ${ORVO_UNITY_BATCH_SIZE} - 1) / ${ORVO_UNITY_BATCH_SIZE}")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  # The target's moc output compiles in its last batch, where most of the headers it needs are read
  # already, instead of as a file of its own that reads them all again. The batches are those CMake
  # would make, laid out by orvo_group_unity once the folder has given every source its properties;
  # the moc file joins the last one.
  if(automoc)
    set(mocs "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp")
    set(wrapper "${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs.cpp")
    file(CONFIGURE OUTPUT "${wrapper}" CONTENT "// The moc output of ${target}, compiled in its last unity batch.\n#include \"${mocs}\"\n")
    target_sources(${target} PRIVATE "${wrapper}")
    set_source_files_properties("${wrapper}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOMOC ON GENERATED ON)
    set_source_files_properties("${mocs}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orvo_group_unity [[${target}]] [[${size}]] [[${wrapper}]])")
  endif()
  # GCC takes every file after the first in a batch for a header and would warn that a coroutine's
  # frame holds a type from the file's anonymous namespace.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(excluded)
    set_source_files_properties(${excluded} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# Puts target's sources in batches of size as CMake's own batching would (in order, leaving out
# what it leaves out: files with compile settings of their own or marked to stay out), and the moc
# file in the last batch. Runs at the end of the folder, when every source has its properties.
function(orvo_group_unity target size wrapper)
  get_target_property(sources ${target} SOURCES)
  set(index 0)
  foreach(source IN LISTS sources)
    if(source STREQUAL wrapper OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    set(alone FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS
                     COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${source}" ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    math(EXPR group "${index} / ${size}")
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP ${group})
    math(EXPR index "${index} + 1")
  endforeach()
  if(index GREATER 0)
    math(EXPR group "(${index} - 1) / ${size}")
  else()
    # Every file compiles alone: the moc file too, without the precompiled header, as a test
    # program's does.
    set(group 0)
    set_source_files_properties("${wrapper}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set_source_files_properties("${wrapper}" PROPERTIES UNITY_GROUP ${group})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# orvo_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [WIDGETS] [JSON] [UNITY_EXCLUDE ...])
function(orvo_library name)
  cmake_parse_arguments(L "WIDGETS;JSON" "" "SOURCES;DEPS;PRIVATE_DEPS;UNITY_EXCLUDE" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  orvo_apply_common(${name})
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  orvo_pch_kind(kind "${L_WIDGETS}")
  orvo_use_pch(${name} ${kind})
  orvo_apply_unity(${name} "${L_SOURCES}" "${L_UNITY_EXCLUDE}")
endfunction()

# orvo_program(name SOURCES ... [DEPS ...])
function(orvo_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  orvo_apply_common(${name})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
endfunction()

# orvo_test(name SOURCES ... [DEPS ...] [WIDGETS] [JSON] [UNITY_EXCLUDE ...] [TIMEOUT seconds])
# One test program per library; it runs offscreen under CTest.
function(orvo_test name)
  cmake_parse_arguments(T "WIDGETS;JSON" "TIMEOUT" "SOURCES;DEPS;UNITY_EXCLUDE" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  orvo_apply_common(${name})
  target_link_libraries(${name} PRIVATE orvo_test_main ${T_DEPS})
  orvo_pch_kind(kind "${T_WIDGETS}")
  orvo_use_pch(${name} test_${kind})
  orvo_apply_unity(${name} "${T_SOURCES}" "${T_UNITY_EXCLUDE}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  orvo_test_properties(${name} ${T_TIMEOUT})
endfunction()

# orvo_test_paths(target NAME value [NAME value ...]): absolute paths (build outputs, source
# folders) a test program's code reads, each a `const char NAME[]` in a small generated source of
# the program's own. The files that read them declare `extern const char NAME[];` and so keep their
# place in the unity batch (a file with compile definitions of its own is compiled alone, paying for
# the precompiled header and the headers again), and only that small source differs between clones
# for the compiler cache. Values may be generator expressions ($<TARGET_FILE:...>).
function(orvo_test_paths target)
  set(content "// Made by orvo_test_paths in cmake/OrvoTargets.cmake: the absolute paths ${target} reads.\n")
  while(ARGN)
    list(POP_FRONT ARGN name value)
    string(APPEND content "extern const char ${name}[];\nconst char ${name}[] = \"${value}\";\n")
  endwhile()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_paths.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT "${content}")
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON SKIP_AUTOMOC ON
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# orvo_test_properties(test timeout [NAME=value ...])
# Time limit and environment of a test: offscreen, the output folder, and under the sanitizers
# their options. Tests added by hand take theirs from here too.
function(orvo_test_properties test timeout)
  set(environment QT_QPA_PLATFORM=offscreen ORVO_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output ${ARGN})
  if(ORVO_SANITIZE)
    # Full stacks on every allocation, so a suppression can name the system library that leaked;
    # they make allocation-heavy tests many times slower, hence the longer limit.
    math(EXPR timeout "${timeout} * 4")
    list(APPEND environment ASAN_OPTIONS=fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1
      LSAN_OPTIONS=suppressions=${ORVO_LSAN_SUPPRESSIONS}:print_suppressions=0)
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# Refuses configuration when a library links one whose folder stands later in the layer list
# (ORVO_LAYERS in the top CMakeLists.txt). Tests and benchmarks live outside those folders and are
# not checked.
function(orvo_check_layers layers)
  set(position 0)
  set(libraries)
  foreach(dir IN LISTS layers)
    math(EXPR position "${position} + 1")
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      continue()
    endif()
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      if(target MATCHES "^orvo_" AND NOT target MATCHES "^orvo_pch_")
        set(layer_of_${target} ${position})
        list(APPEND libraries ${target})
      endif()
    endforeach()
  endforeach()
  set(faults)
  foreach(target IN LISTS libraries)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(DEFINED layer_of_${link} AND layer_of_${link} GREATER layer_of_${target})
        list(APPEND faults "${target} (layer ${layer_of_${target}}) links ${link} (layer ${layer_of_${link}} above it)")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()

# orvo_asset_bundle(name FILES path... [ALIASES alias...])
# Large assets live in files beside the program instead of the library's read-only data: each bundle
# is a binary resource file, bin/data/assets/<name>.rcc, stored uncompressed so that registering it
# maps the file and every read is in place. The files keep their resource paths (":/" + alias; an
# alias defaults to the path under app/), so readers are unchanged. The app registers every bundle of
# its asset folder at start; test programs and benchmarks register the build tree's.
set(ORVO_ASSET_BUNDLE_DIR "${CMAKE_BINARY_DIR}/bin/data/assets")
if(NOT TARGET orvo_asset_bundles)
  add_custom_target(orvo_asset_bundles)
endif()
function(orvo_asset_bundle name)
  cmake_parse_arguments(A "" "" "FILES;ALIASES" ${ARGN})
  set(entries "")
  set(index 0)
  foreach(file IN LISTS A_FILES)
    list(LENGTH A_ALIASES aliases)
    if(index LESS aliases)
      list(GET A_ALIASES ${index} alias)
    else()
      file(RELATIVE_PATH alias "${PROJECT_SOURCE_DIR}/app" "${file}")
    endif()
    string(APPEND entries "    <file alias=\"${alias}\">${file}</file>\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(qrc "${CMAKE_CURRENT_BINARY_DIR}/${name}.bundle.qrc")
  file(CONFIGURE OUTPUT "${qrc}" CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  set(out "${ORVO_ASSET_BUNDLE_DIR}/${name}.rcc")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${ORVO_ASSET_BUNDLE_DIR}"
    COMMAND Qt6::rcc --binary --no-compress -o "${out}" "${qrc}"
    DEPENDS "${qrc}" ${A_FILES}
    COMMENT "Bundling the ${name} assets"
    VERBATIM)
  add_custom_target(orvo_asset_bundle_${name} DEPENDS "${out}")
  add_dependencies(orvo_asset_bundles orvo_asset_bundle_${name})
endfunction()

# orvo_test_kit_libraries([UNITY_EXCLUDE file ...]): the static libraries declared so far in the
# calling folder are test code (the servers, fakes and rigs the test programs share) and compile as
# test programs do: without optimisation, in unity batches, with the widest test precompiled header
# (orvo_test_main, which every test kind links, reads none). A build with the benchmarks keeps them
# optimised, since benchmarks time work that runs through these servers.
function(orvo_test_kit_libraries)
  cmake_parse_arguments(K "" "" "UNITY_EXCLUDE" ${ARGN})
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    if(target STREQUAL "orvo_test_main")
      orvo_test_code(${target})
    elseif(ORVO_BUILD_BENCH)
      orvo_use_pch(${target} widgets)
    else()
      orvo_use_pch(${target} test_widgets)
    endif()
    get_target_property(sources ${target} SOURCES)
    set(excluded)
    foreach(source IN LISTS sources)
      if(source IN_LIST K_UNITY_EXCLUDE)
        list(APPEND excluded ${source})
      endif()
    endforeach()
    orvo_apply_unity(${target} "${sources}" "${excluded}")
  endforeach()
endfunction()
