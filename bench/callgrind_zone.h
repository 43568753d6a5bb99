#pragma once

// Instruction counts for the timed part of a benchmark, steadier than times on a shared machine.
// Under `valgrind --tool=callgrind --collect-atstart=no` only the code inside a zone is
// collected, and the number of zones entered is printed at exit, so the collected count divided
// by it is the cost of one iteration. bench/callgrind_counts.sh does both. Outside valgrind a
// zone costs next to nothing.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TARNWICK_HAS_CALLGRIND 1
#endif

#include <cstdio>
#include <cstdlib>

namespace bench {

class CallgrindZone {
public:
    CallgrindZone() {
        ++entered();
        toggle();
    }
    ~CallgrindZone() { toggle(); }
    CallgrindZone(const CallgrindZone&) = delete;
    CallgrindZone& operator=(const CallgrindZone&) = delete;

private:
    static void toggle() {
#ifdef TARNWICK_HAS_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    static long& entered() {
        static long count = [] {
            std::atexit([] {
#ifdef TARNWICK_HAS_CALLGRIND
                if (RUNNING_ON_VALGRIND) {
                    std::fprintf(stderr, "callgrind zones: %ld\n", entered());
                }
#endif
            });
            return 0L;
        }();
        return count;
    }
};

} // namespace bench
