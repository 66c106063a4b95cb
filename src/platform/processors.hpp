#pragma once

namespace is6cab {

// The environment variable that sets how many threads the data codec may use; a run given
// 1 works on its own thread alone.
inline constexpr const char* THREADS_VARIABLE = "IS6CAB_THREADS";

// How many threads may work on data at once: the value of THREADS_VARIABLE when it is a
// whole number from 1 up, otherwise the number of processors the process may run on (at
// least 1).
unsigned data_thread_count();

}  // namespace is6cab
