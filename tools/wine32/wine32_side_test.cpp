// What Wine's 32-bit side (tools/wine32) must give a 32-bit program as Windows does, run in the
// i686 build under it (and in the x86_64 build under plain Wine, where it holds all the same).
// qemu-i386 keeps one descriptor table for a whole process: without the fixups library, a thread
// that returned from a signal handler (every fault Wine handles is one) took the segment bases
// of the thread made last, and with them that thread's C library data (%gs, under which Wine's
// own code runs) and its TEB (%fs).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

namespace {

// An address no program has: reading it faults, and IsBadReadPtr handles the fault.
const void* const kUnmapped = reinterpret_cast<const void*>(0x10);

// What the thread finds at the start of its %gs and %fs segments: under Wine's 32-bit side the
// C library's thread pointer and the TEB's exception list; both are the thread's own.
struct Segments {
    unsigned int gs = 0;
    unsigned int fs = 0;
    friend bool operator==(const Segments&, const Segments&) = default;
};

Segments ReadSegments() {
    Segments segments;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(segments.gs));
    __asm__ volatile("movl %%fs:0, %0" : "=r"(segments.fs));
    return segments;
}

// Each round makes a new thread, the one made last, and both threads take a fault then.
TEST(Wine32SideTest, ThreadsKeepTheirOwnSegmentsAcrossHandledFaults) {
    const Segments mainBefore = ReadSegments();
    const DWORD mainId = GetCurrentThreadId();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> started{false}, faulted{false};
        Segments otherBefore, otherAfter;
        std::thread other([&] {
            otherBefore = ReadSegments();
            started = true;
            while (!faulted)
                Sleep(1);
            EXPECT_TRUE(IsBadReadPtr(kUnmapped, 1));
            otherAfter = ReadSegments();
        });
        while (!started)
            Sleep(1);
        EXPECT_TRUE(IsBadReadPtr(kUnmapped, 1));
        EXPECT_TRUE(ReadSegments() == mainBefore);
        EXPECT_EQ(GetCurrentThreadId(), mainId);
        faulted = true;
        other.join();
        EXPECT_TRUE(otherAfter == otherBefore);
    }
}

}  // namespace
