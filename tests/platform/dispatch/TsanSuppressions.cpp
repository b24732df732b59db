// oneTBB's runtime library is not built with ThreadSanitizer, so the hand-offs
// inside it are invisible to the checker and its own task bookkeeping shows up
// as races. Silence reports that pass through oneTBB's code; the queues, the
// global pool and the main queue (our own threads and locks) stay checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:tbb::detail::\n"
           "race:libtbb.so\n";
}
#endif
