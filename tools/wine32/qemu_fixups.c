/* Preloaded into every 32-bit Wine process, which runs under qemu-i386 (Debian 12's qemu 7.2).
   It gives Wine what the Linux kernel gives it and this qemu does not:
   - mmap with MAP_FIXED_NOREPLACE: qemu takes the address as a hint and, when the range is in
     use, answers elsewhere after a search of the guest space page by page. Wine's reservation
     of the space above 2 GiB, which this build never uses, then costs minutes at every process
     start; those requests are answered at once as in use.
   - mmap of a file at an offset that is not page-aligned: qemu maps from the page below
     instead of failing, so Wine would load PE sections (file alignment 0x200) from the wrong
     place; the kernel's EINVAL makes Wine read them instead.
   - the trap number and error code of a page fault in the signal context: qemu leaves the
     trap number at -1, and Wine tells a page fault (and whether it was a write) by them.
   - segment descriptors of each thread's own: the kernel keeps the thread-local entries of the
     descriptor table per thread, qemu keeps one table for the whole process. A thread that
     loads %fs or %gs again (every return from a signal handler does) then gets the base of the
     thread that set the entry last: the C library's thread data and Wine's TEB of another
     thread, which corrupts both threads at the first exception or signal. So the C library's
     %gs of each thread moves to an entry of its own in the process's local descriptor table
     (entries below 512, which Wine leaves free when %gs is in that table), and Wine is told
     that the thread-local entries are missing, so that it gives each thread's %fs a local
     entry of its own too. */

#define EEXIST 17
#define EINVAL 22
#define EFAULT 14
#define MAP_ANONYMOUS 0x20
#define MAP_FIXED_NOREPLACE 0x100000
#define PAGE_OFFSET_BITS 0xfffULL
#define ABOVE_2GIB 0x80000000UL
#define ENOSYS 38
#define SYS_write 4
#define SYS_open 5
#define SYS_modify_ldt 123
#define SYS_sched_yield 158
#define SYS_mmap2 192
#define SYS_set_thread_area 243
#define O_WRONLY 1
#define SIGSEGV 11
#define SA_SIGINFO 4
#define TRAP_PAGE_FAULT 14
#define FAULT_WRITE 2
#define FAULT_USER 4
#define FAULT_FETCH 0x10
#define REG_TRAPNO 12
#define REG_ERR 13
#define REG_EIP 14
#define RTLD_NEXT ((void*)-1l)

extern int* __errno_location(void);
extern void* dlsym(void* handle, const char* name);
extern void* malloc(unsigned int size);
extern void free(void* block);
extern int pthread_key_create(unsigned int* key, void (*destructor)(void*));
extern int pthread_setspecific(unsigned int key, const void* value);

typedef long (*syscall_function)(long, ...);

static long system_call(long number, long a, long b, long c, long d, long e, long f) {
    static syscall_function next;
    if (!next)
        next = (syscall_function)dlsym(RTLD_NEXT, "syscall");
    return next(number, a, b, c, d, e, f);
}

/* Wine asks for a thread-local entry of the descriptor table for %fs through syscall(). */
long syscall(long number, ...) {
    __builtin_va_list list;
    long a[6];
    int i;

    __builtin_va_start(list, number);
    for (i = 0; i < 6; i++)
        a[i] = __builtin_va_arg(list, long);
    __builtin_va_end(list);
    if (number == SYS_set_thread_area) {
        *__errno_location() = ENOSYS;
        return -1;
    }
    return system_call(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static void* fail_with(int error) {
    *__errno_location() = error;
    return (void*)-1;
}

static void* map(void* addr, unsigned int length, int prot, int flags, int fd,
                 unsigned long long offset) {
    if ((flags & MAP_FIXED_NOREPLACE) && (unsigned long)addr >= ABOVE_2GIB)
        return fail_with(EEXIST);
    if (!(flags & MAP_ANONYMOUS) && (offset & PAGE_OFFSET_BITS))
        return fail_with(EINVAL);
    return (void*)system_call(SYS_mmap2, (long)addr, length, prot, flags, fd, (long)(offset >> 12));
}

void* mmap(void* addr, unsigned int length, int prot, int flags, int fd, long offset) {
    return map(addr, length, prot, flags, fd, (unsigned long long)(unsigned long)offset);
}

void* mmap64(void* addr, unsigned int length, int prot, int flags, int fd, long long offset) {
    return map(addr, length, prot, flags, fd, (unsigned long long)offset);
}

typedef void (*info_handler)(int, void*, void*);

/* The i386 layouts of struct sigaction and of the start of ucontext_t. */
struct guest_sigaction {
    info_handler handler;
    unsigned long mask[32];
    int flags;
    void (*restorer)(void);
};

struct guest_ucontext {
    unsigned long flags;
    void* link;
    void* stack_pointer;
    int stack_flags;
    unsigned long stack_size;
    long registers[19];
};

static info_handler wine_segv_handler;
static long null_fd = -1;

/* Whether the guest can read ADDR: qemu's write() checks the guest page before reading it. */
static int readable(const void* addr) {
    return system_call(SYS_write, null_fd, (long)addr, 1, 0, 0, 0) >= 0 ||
           *__errno_location() != EFAULT;
}

static void fill_in_page_fault(int sig, void* info, void* context) {
    struct guest_ucontext* uc = context;
    if (uc->registers[REG_TRAPNO] == -1) {
        void* addr = ((void**)info)[3];
        long error = FAULT_USER;
        if ((unsigned long)addr == (unsigned long)uc->registers[REG_EIP])
            error |= FAULT_FETCH;
        else if (readable(addr))
            error |= FAULT_WRITE;
        uc->registers[REG_TRAPNO] = TRAP_PAGE_FAULT;
        uc->registers[REG_ERR] = error;
    }
    wine_segv_handler(sig, info, context);
}

int sigaction(int sig, const struct guest_sigaction* action, struct guest_sigaction* old) {
    static int (*next)(int, const struct guest_sigaction*, struct guest_sigaction*);
    struct guest_sigaction wrapped;
    int result;

    if (!next)
        next = dlsym(RTLD_NEXT, "sigaction");
    if (sig != SIGSEGV)
        return next(sig, action, old);
    if (null_fd < 0)
        null_fd = system_call(SYS_open, (long)"/dev/null", O_WRONLY, 0, 0, 0, 0);
    if (action && (action->flags & SA_SIGINFO)) {
        wrapped = *action;
        wrapped.handler = fill_in_page_fault;
        result = next(sig, &wrapped, old);
        if (result == 0 && old && old->handler == fill_in_page_fault)
            old->handler = wine_segv_handler;
        if (result == 0)
            wine_segv_handler = action->handler;
        return result;
    }
    result = next(sig, action, old);
    if (result == 0 && old && old->handler == fill_in_page_fault)
        old->handler = wine_segv_handler;
    return result;
}

/* Each thread's %gs: an entry of the local descriptor table of its own, with the base and limit
   of the C library's thread data, taken at the thread's start and given back at its end. The
   entries go round in order, so that an entry is taken again long after its thread ended.
   A new thread gets its thread data through the table's thread-local entry that the C library
   names after the creating thread's %gs, and qemu loads the new thread's %gs with the creator's
   selector; so while a thread is created, its creator's %gs is that entry again, with the
   creator's own base, and nothing else may create a thread or take a signal in between. */

#define FIRST_GS_ENTRY 1
#define GS_ENTRIES 511
#define TLS_ENTRY 6
#define LDT_WRITE 0x11
#define LDT_SELECTOR_BITS 7
#define GDT_SELECTOR_BITS 3
#define DATA_32BIT_PAGES_USEABLE 0x51
#define SYS_rt_sigprocmask 175
#define SIG_SETMASK 2
#define SIGSET_SIZE 8

struct user_desc {
    unsigned int entry_number;
    unsigned int base_addr;
    unsigned int limit;
    unsigned int flags;
};

static unsigned short free_entries[GS_ENTRIES];
static unsigned int first_free, free_count;
static int entries_locked, creation_locked;
static unsigned int entry_key;

static void lock(int* locked) {
    while (__atomic_exchange_n(locked, 1, __ATOMIC_ACQUIRE))
        system_call(SYS_sched_yield, 0, 0, 0, 0, 0, 0);
}

static void unlock(int* locked) {
    __atomic_store_n(locked, 0, __ATOMIC_RELEASE);
}

static int take_entry(void) {
    int entry = -1;
    lock(&entries_locked);
    if (free_count) {
        entry = free_entries[first_free];
        first_free = (first_free + 1) % GS_ENTRIES;
        free_count--;
    }
    unlock(&entries_locked);
    return entry;
}

static void give_back_entry(void* entry) {
    lock(&entries_locked);
    free_entries[(first_free + free_count) % GS_ENTRIES] = (unsigned short)(unsigned long)entry;
    free_count++;
    unlock(&entries_locked);
}

static unsigned int thread_data_base(void) {
    unsigned int base;
    __asm__("movl %%gs:0, %0" : "=r"(base));
    return base;
}

static unsigned short gs_selector(void) {
    unsigned short selector;
    __asm__("movw %%gs, %0" : "=r"(selector));
    return selector;
}

static void load_gs(unsigned short selector) {
    __asm__ volatile("movw %0, %%gs" : : "r"(selector));
}

static void describe_thread_data(struct user_desc* descriptor, unsigned int entry) {
    descriptor->entry_number = entry;
    descriptor->base_addr = thread_data_base();
    descriptor->limit = 0xfffff;
    descriptor->flags = DATA_32BIT_PAGES_USEABLE;
}

static void use_own_gs_entry(void) {
    struct user_desc descriptor;
    int entry = take_entry();

    if (entry < 0)
        return;
    describe_thread_data(&descriptor, entry);
    if (system_call(SYS_modify_ldt, LDT_WRITE, (long)&descriptor, sizeof descriptor, 0, 0, 0)) {
        give_back_entry((void*)(unsigned long)entry);
        return;
    }
    load_gs((unsigned short)(entry << 3 | LDT_SELECTOR_BITS));
    pthread_setspecific(entry_key, (void*)(unsigned long)entry);
}

__attribute__((constructor)) static void use_own_gs_entry_in_main_thread(void) {
    unsigned int i;
    for (i = 0; i < GS_ENTRIES; i++)
        free_entries[i] = (unsigned short)(FIRST_GS_ENTRY + i);
    free_count = GS_ENTRIES;
    if (pthread_key_create(&entry_key, give_back_entry) == 0)
        use_own_gs_entry();
}

struct thread_start {
    void* (*routine)(void*);
    void* argument;
    unsigned long signal_mask[2];
};

static void set_signal_mask(const unsigned long* mask, unsigned long* old) {
    system_call(SYS_rt_sigprocmask, SIG_SETMASK, (long)mask, (long)old, SIGSET_SIZE, 0, 0);
}

/* The new thread starts with every signal blocked and takes the creator's mask once its %gs is
   its own. */
static void* start_with_own_gs_entry(void* start) {
    struct thread_start copy = *(struct thread_start*)start;
    free(start);
    use_own_gs_entry();
    set_signal_mask(copy.signal_mask, 0);
    return copy.routine(copy.argument);
}

int pthread_create(void* thread, const void* attributes, void* (*routine)(void*), void* argument) {
    static int (*next)(void*, const void*, void* (*)(void*), void*);
    static const unsigned long all_signals[2] = {~0ul, ~0ul};
    unsigned short own_selector = gs_selector();
    struct thread_start* start;
    struct user_desc descriptor;
    unsigned long caller_mask[2];
    int result;

    if (!next)
        next = dlsym(RTLD_NEXT, "pthread_create");
    if (!(own_selector & 4) || !(start = malloc(sizeof *start)))
        return next(thread, attributes, routine, argument);
    start->routine = routine;
    start->argument = argument;
    set_signal_mask(all_signals, caller_mask);
    start->signal_mask[0] = caller_mask[0];
    start->signal_mask[1] = caller_mask[1];
    lock(&creation_locked);
    describe_thread_data(&descriptor, TLS_ENTRY);
    system_call(SYS_set_thread_area, (long)&descriptor, 0, 0, 0, 0, 0);
    load_gs(TLS_ENTRY << 3 | GDT_SELECTOR_BITS);
    result = next(thread, attributes, start_with_own_gs_entry, start);
    load_gs(own_selector);
    unlock(&creation_locked);
    set_signal_mask(caller_mask, 0);
    if (result)
        free(start);
    return result;
}
