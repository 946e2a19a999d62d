/* The counters of the measuring scripts' preload libraries (bench/x11-measure,
 * bench/wayland-measure): 64-bit counts in the file that MEASURE_COUNTERS
 * names, mapped shared, so the script reads them at the instants it reads
 * the CPU times. Each count costs one atomic add: the client's CPU stays its
 * own. Without the variable (or the file) nothing is counted. */
#ifndef VS_BENCH_MEASURE_COUNTERS_H
#define VS_BENCH_MEASURE_COUNTERS_H

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

enum { MEASURE_COUNTER_BYTES = 4096 };

static uint64_t* counters;

__attribute__((constructor)) static void map_counters(void) {
    const char* path = getenv("MEASURE_COUNTERS");
    int fd = path ? open(path, O_RDWR | O_CLOEXEC) : -1;
    if (fd < 0) return;
    void* p = mmap(NULL, MEASURE_COUNTER_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED) counters = p;
}

static void count_by(int which, uint64_t amount) {
    if (counters) __atomic_fetch_add(&counters[which], amount, __ATOMIC_RELAXED);
}

static void count(int which) { count_by(which, 1); }

#endif
