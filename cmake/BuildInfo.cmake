# Writes the program's version and the commit it was built from into OUT, a source file, and touches OUT only
# when that text changed, so that a build at the same commit compiles nothing again. Run at every build:
#   cmake -DSOURCE_DIR=... -DOUT=... -DVERSION=... -P BuildInfo.cmake
# A tree with changes to tracked files beside the commit says so ("-modified"); outside a git tree the
# commit is "unknown".
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT changes STREQUAL "")
    string(APPEND commit "-modified")
  endif()
endif()
file(WRITE "${OUT}.new" "// Made by cmake/BuildInfo.cmake at build time.
#include \"common/BuildInfo.h\"

namespace fishtap {
const char* ProgramVersion() { return \"${VERSION}\"; }
const char* ProgramCommit() { return \"${commit}\"; }
}  // namespace fishtap
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
