#pragma once
// What this program is: its version, and the commit of the source tree it was built from (40 hexadecimal
// digits, "-modified" after them when tracked files differed from that commit, or "unknown" outside a git
// tree). Written at build time (cmake/BuildInfo.cmake), so a run's record names the exact code that ran.

namespace fishtap {

const char* ProgramVersion();
const char* ProgramCommit();

}  // namespace fishtap
