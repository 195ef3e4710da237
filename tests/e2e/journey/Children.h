#pragma once
// The processes a journey starts (its display, window manager, program, session bus...). None outlives the test
// process, however it ends: each leads a process group of its own (the program's engine processes join it), is
// killed by the kernel when the test process ends (PR_SET_PDEATHSIG), and its whole group is killed on the way out
// when the test process ends by exit(), a failed assertion that aborts, or a signal such as ctest's timeout sends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quiven::journey {

// Starts argv[0] (searched in PATH) with exactly this environment, standard input from `in` and standard output and
// error to `out` (descriptors of the caller, left open). -1 when it could not be started.
pid_t startChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in, int out);
// waitpid for a child started above; once it has been reaped, what is left of its group is killed and it is forgotten.
pid_t reapChild(pid_t pid, int* status, int options = 0);
// Sends the signal to the child's whole process group (the child and what it started).
void signalChildGroup(pid_t pid, int signal);

}  // namespace quiven::journey
