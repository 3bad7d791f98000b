/* Preloaded into every 32-bit Wine process, which runs under qemu-i386 (Debian 12's qemu 7.2).
   It gives Wine three answers of the Linux kernel that this qemu does not give:
   - mmap with MAP_FIXED_NOREPLACE: qemu takes the address as a hint and, when the range is in
     use, answers elsewhere after a search of the guest space page by page. Wine's reservation
     of the space above 2 GiB, which this build never uses, then costs minutes at every process
     start; those requests are answered at once as in use.
   - mmap of a file at an offset that is not page-aligned: qemu maps from the page below
     instead of failing, so Wine would load PE sections (file alignment 0x200) from the wrong
     place; the kernel's EINVAL makes Wine read them instead.
   - the trap number and error code of a page fault in the signal context: qemu leaves the
     trap number at -1, and Wine tells a page fault (and whether it was a write) by them. */

#define EEXIST 17
#define EINVAL 22
#define EFAULT 14
#define MAP_ANONYMOUS 0x20
#define MAP_FIXED_NOREPLACE 0x100000
#define PAGE_OFFSET_BITS 0xfffULL
#define ABOVE_2GIB 0x80000000UL
#define SYS_write 4
#define SYS_open 5
#define SYS_mmap2 192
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
#define RTLD_NEXT ((void *)-1l)

extern long syscall(long number, ...);
extern int *__errno_location(void);
extern void *dlsym(void *handle, const char *name);

static void *fail_with(int error) {
    *__errno_location() = error;
    return (void *)-1;
}

static void *map(void *addr, unsigned int length, int prot, int flags, int fd,
                 unsigned long long offset) {
    if ((flags & MAP_FIXED_NOREPLACE) && (unsigned long)addr >= ABOVE_2GIB)
        return fail_with(EEXIST);
    if (!(flags & MAP_ANONYMOUS) && (offset & PAGE_OFFSET_BITS))
        return fail_with(EINVAL);
    return (void *)syscall(SYS_mmap2, addr, length, prot, flags, fd,
                           (unsigned long)(offset >> 12));
}

void *mmap(void *addr, unsigned int length, int prot, int flags, int fd, long offset) {
    return map(addr, length, prot, flags, fd, (unsigned long long)(unsigned long)offset);
}

void *mmap64(void *addr, unsigned int length, int prot, int flags, int fd, long long offset) {
    return map(addr, length, prot, flags, fd, (unsigned long long)offset);
}

typedef void (*info_handler)(int, void *, void *);

/* The i386 layouts of struct sigaction and of the start of ucontext_t. */
struct guest_sigaction {
    info_handler handler;
    unsigned long mask[32];
    int flags;
    void (*restorer)(void);
};

struct guest_ucontext {
    unsigned long flags;
    void *link;
    void *stack_pointer;
    int stack_flags;
    unsigned long stack_size;
    long registers[19];
};

static info_handler wine_segv_handler;
static long null_fd = -1;

/* Whether the guest can read ADDR: qemu's write() checks the guest page before reading it. */
static int readable(const void *addr) {
    return syscall(SYS_write, null_fd, addr, 1) >= 0 || *__errno_location() != EFAULT;
}

static void fill_in_page_fault(int sig, void *info, void *context) {
    struct guest_ucontext *uc = context;
    if (uc->registers[REG_TRAPNO] == -1) {
        void *addr = ((void **)info)[3];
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

int sigaction(int sig, const struct guest_sigaction *action, struct guest_sigaction *old) {
    static int (*next)(int, const struct guest_sigaction *, struct guest_sigaction *);
    struct guest_sigaction wrapped;
    int result;

    if (!next)
        next = dlsym(RTLD_NEXT, "sigaction");
    if (sig != SIGSEGV)
        return next(sig, action, old);
    if (null_fd < 0)
        null_fd = syscall(SYS_open, "/dev/null", O_WRONLY);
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
