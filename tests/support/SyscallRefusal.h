#pragma once
// Makes the kernel refuse one system call of this process with a chosen errno from now on, for
// the small child processes that must meet a real refusal of a call the test can't provoke
// otherwise (a chmod that fails, for a root test process). Installs a seccomp filter on the
// calling thread and every thread and process it starts later; call it before starting threads.
namespace velkorand::tests {

// Answers false when the kernel does not take the filter (no seccomp).
bool RefuseSystemCall(long number, int error);

}  // namespace velkorand::tests
