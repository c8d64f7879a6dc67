// A folder on a share that stops answering, for the end-to-end tests: a FUSE pass-through of
// <source-folder> at <mount-point> whose every call waits while <control-file> exists, as on
// a hung NFS, SMB or sshfs mount, and goes on once it is gone.
//
//   tovali_stopping_share <source-folder> <mount-point> <control-file>
//
// Prints "mounted <mount-point>" once the folder answers, then a line for each call that
// waits ("held <call> <path>") and goes on ("answered <call> <path>"), and for each rename
// ("renamed <from> <to>"). Nothing is left hung: a call waits a few minutes at most, and
// SIGTERM, SIGINT or the end of the parent process ends every wait, answers and unmounts.
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

// Longer than any test waits on a stopped share, short enough that a forgotten one ends.
static const int kLongestWaitSeconds = 180;

static int source_fd = -1;
static const char* control_file;
static struct fuse_session* session;
static pthread_t loop_thread;
// Set once the share is to end: no call waits any more.
static atomic_bool ending;
// The loop has returned, and so needs no more waking.
static atomic_bool loop_over;
// How many calls are in their wait now.
static atomic_int holding;

// The path below the source folder that a path of the mount names ("/" is the folder).
static const char* inside(const char* path) {
    return path[1] ? path + 1 : ".";
}

static int errno_or_zero(int result) {
    return result < 0 ? -errno : 0;
}

static double seconds_since(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - start->tv_sec) + (now.tv_nsec - start->tv_nsec) / 1e9;
}

static int stopped(void) {
    return access(control_file, F_OK) == 0;
}

// Whether the thread that made the current call is being killed: the kernel marks every
// thread of a process that a fatal signal ends (its exit too) with a pending SIGKILL.
static int caller_killed(void) {
    char name[64];
    snprintf(name, sizeof name, "/proc/%d/status", (int)fuse_get_context()->pid);
    FILE* status = fopen(name, "r");
    if (!status) return 1;  // gone already
    char line[256];
    unsigned long long pending = 0;
    while (fgets(line, sizeof line, status)) {
        unsigned long long mask = 0;
        if (sscanf(line, "SigPnd: %llx", &mask) == 1 || sscanf(line, "ShdPnd: %llx", &mask) == 1) {
            pending |= mask;
        }
    }
    fclose(status);
    return (pending & (1ULL << (SIGKILL - 1))) != 0;
}

// Waits while the share is stopped. The control file lies outside the mount, so looking at
// it never waits on ourselves. A call whose process is being killed ends at once, failing
// with EINTR (true here), as on a network mount whose waits a fatal signal ends (NFS and SMB
// wait so): the kernel tells of the signal by interrupting the call.
static int wait_while_stopped(const char* call, const char* path) {
    if (!stopped()) return 0;
    atomic_fetch_add(&holding, 1);
    printf("held %s %s\n", call, path);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    int killed = 0;
    while (stopped() && !atomic_load(&ending) && seconds_since(&start) < kLongestWaitSeconds) {
        if (fuse_interrupted() && caller_killed()) {
            killed = 1;
            break;
        }
        nanosleep(&pause, NULL);
    }
    printf(killed ? "killed %s %s\n" : "answered %s %s\n", call, path);
    atomic_fetch_sub(&holding, 1);
    return killed;
}

static void* share_init(struct fuse_conn_info* conn, struct fuse_config* config) {
    (void)conn;
    // Nothing answered from the kernel's caches: a stat of a stopped share waits, as it does
    // on a network mount that revalidates.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // Files are used through their handles, so a removed open file needs no hidden copy.
    config->hard_remove = 1;
    // The kernel's word that a waiting caller got a signal (see wait_while_stopped).
    config->intr = 1;
    return NULL;
}

static int share_getattr(const char* path, struct stat* info, struct fuse_file_info* file) {
    if (wait_while_stopped("getattr", path)) return -EINTR;
    if (file) return errno_or_zero(fstat((int)file->fh, info));
    return errno_or_zero(fstatat(source_fd, inside(path), info, AT_SYMLINK_NOFOLLOW));
}

static int share_access(const char* path, int mask) {
    if (wait_while_stopped("access", path)) return -EINTR;
    return errno_or_zero(faccessat(source_fd, inside(path), mask, 0));
}

static int share_readlink(const char* path, char* buffer, size_t size) {
    if (wait_while_stopped("readlink", path)) return -EINTR;
    ssize_t length = readlinkat(source_fd, inside(path), buffer, size - 1);
    if (length < 0) return -errno;
    buffer[length] = '\0';
    return 0;
}

static int share_mkdir(const char* path, mode_t mode) {
    if (wait_while_stopped("mkdir", path)) return -EINTR;
    return errno_or_zero(mkdirat(source_fd, inside(path), mode));
}

static int share_unlink(const char* path) {
    if (wait_while_stopped("unlink", path)) return -EINTR;
    return errno_or_zero(unlinkat(source_fd, inside(path), 0));
}

static int share_rmdir(const char* path) {
    if (wait_while_stopped("rmdir", path)) return -EINTR;
    return errno_or_zero(unlinkat(source_fd, inside(path), AT_REMOVEDIR));
}

static int share_rename(const char* from, const char* to, unsigned int flags) {
    if (wait_while_stopped("rename", from)) return -EINTR;
    if (renameat2(source_fd, inside(from), source_fd, inside(to), flags) != 0) return -errno;
    printf("renamed %s %s\n", from, to);
    return 0;
}

static int share_chmod(const char* path, mode_t mode, struct fuse_file_info* file) {
    if (wait_while_stopped("chmod", path)) return -EINTR;
    if (file) return errno_or_zero(fchmod((int)file->fh, mode));
    return errno_or_zero(fchmodat(source_fd, inside(path), mode, 0));
}

static int share_chown(const char* path, uid_t owner, gid_t group, struct fuse_file_info* file) {
    if (wait_while_stopped("chown", path)) return -EINTR;
    if (file) return errno_or_zero(fchown((int)file->fh, owner, group));
    return errno_or_zero(fchownat(source_fd, inside(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

static int share_truncate(const char* path, off_t size, struct fuse_file_info* file) {
    if (wait_while_stopped("truncate", path)) return -EINTR;
    if (file) return errno_or_zero(ftruncate((int)file->fh, size));
    int fd = openat(source_fd, inside(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    int result = errno_or_zero(ftruncate(fd, size));
    close(fd);
    return result;
}

static int share_utimens(const char* path, const struct timespec times[2],
                         struct fuse_file_info* file) {
    if (wait_while_stopped("utimens", path)) return -EINTR;
    if (file) return errno_or_zero(futimens((int)file->fh, times));
    return errno_or_zero(utimensat(source_fd, inside(path), times, AT_SYMLINK_NOFOLLOW));
}

static int share_open(const char* path, struct fuse_file_info* file) {
    if (wait_while_stopped("open", path)) return -EINTR;
    int fd = openat(source_fd, inside(path), file->flags | O_CLOEXEC);
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int share_create(const char* path, mode_t mode, struct fuse_file_info* file) {
    if (wait_while_stopped("create", path)) return -EINTR;
    int fd = openat(source_fd, inside(path), file->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    file->fh = (uint64_t)fd;
    return 0;
}

static int share_read(const char* path, char* buffer, size_t size, off_t offset,
                      struct fuse_file_info* file) {
    if (wait_while_stopped("read", path)) return -EINTR;
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int share_write(const char* path, const char* buffer, size_t size, off_t offset,
                       struct fuse_file_info* file) {
    if (wait_while_stopped("write", path)) return -EINTR;
    ssize_t written = pwrite((int)file->fh, buffer, size, offset);
    return written < 0 ? -errno : (int)written;
}

static int share_statfs(const char* path, struct statvfs* info) {
    if (wait_while_stopped("statfs", path)) return -EINTR;
    return errno_or_zero(fstatvfs(source_fd, info));
}

static int share_flush(const char* path, struct fuse_file_info* file) {
    if (wait_while_stopped("flush", path)) return -EINTR;
    // A close of a duplicate reports what a close of the file would, and keeps it open.
    int fd = dup((int)file->fh);
    if (fd < 0) return -errno;
    return errno_or_zero(close(fd));
}

// The kernel does not wait for a release: it answers no user's call, so it never waits.
static int share_release(const char* path, struct fuse_file_info* file) {
    (void)path;
    close((int)file->fh);
    return 0;
}

static int share_fsync(const char* path, int data_only, struct fuse_file_info* file) {
    if (wait_while_stopped("fsync", path)) return -EINTR;
    return errno_or_zero(data_only ? fdatasync((int)file->fh) : fsync((int)file->fh));
}

static int share_opendir(const char* path, struct fuse_file_info* file) {
    if (wait_while_stopped("opendir", path)) return -EINTR;
    int fd = openat(source_fd, inside(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int error = errno;
        close(fd);
        return -error;
    }
    file->fh = (uint64_t)(uintptr_t)dir;
    return 0;
}

// The whole listing at once (offset 0 to the filler): the library keeps it for the reads
// that follow.
static int share_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)flags;
    if (wait_while_stopped("readdir", path)) return -EINTR;
    DIR* dir = (DIR*)(uintptr_t)file->fh;
    rewinddir(dir);
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(dir);
        if (!entry) return -errno;
        struct stat info = {.st_ino = entry->d_ino, .st_mode = DTTOIF(entry->d_type)};
        if (fill(buffer, entry->d_name, &info, 0, 0)) return 0;
    }
}

static int share_releasedir(const char* path, struct fuse_file_info* file) {
    (void)path;
    closedir((DIR*)(uintptr_t)file->fh);
    return 0;
}

static int share_fsyncdir(const char* path, int data_only, struct fuse_file_info* file) {
    if (wait_while_stopped("fsyncdir", path)) return -EINTR;
    int fd = dirfd((DIR*)(uintptr_t)file->fh);
    return errno_or_zero(data_only ? fdatasync(fd) : fsync(fd));
}

static const struct fuse_operations operations = {
    .init = share_init,
    .getattr = share_getattr,
    .access = share_access,
    .readlink = share_readlink,
    .mkdir = share_mkdir,
    .unlink = share_unlink,
    .rmdir = share_rmdir,
    .rename = share_rename,
    .chmod = share_chmod,
    .chown = share_chown,
    .truncate = share_truncate,
    .utimens = share_utimens,
    .open = share_open,
    .create = share_create,
    .read = share_read,
    .write = share_write,
    .statfs = share_statfs,
    .flush = share_flush,
    .release = share_release,
    .fsync = share_fsync,
    .opendir = share_opendir,
    .readdir = share_readdir,
    .releasedir = share_releasedir,
    .fsyncdir = share_fsyncdir,
};

static void woken(int signal) {
    (void)signal;
}

// Takes the signals that end the share. The held calls go on and answer before the loop
// ends: a loop ended at once drops the answers of the calls still in hand, which the kernel
// then fails (ECONNABORTED).
static void* end_on_signal(void* signals) {
    int signal = 0;
    sigwait(signals, &signal);
    atomic_store(&ending, true);
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (atomic_load(&holding) > 0) nanosleep(&pause, NULL);
    const struct timespec answers = {0, 100 * 1000 * 1000};
    nanosleep(&answers, NULL);
    fuse_session_exit(session);
    // The loop sleeps until a signal wakes it; one sent just before it sleeps is lost.
    while (!atomic_load(&loop_over)) {
        pthread_kill(loop_thread, SIGUSR1);
        nanosleep(&pause, NULL);
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <source-folder> <mount-point> <control-file>\n", argv[0]);
        return 2;
    }
    // The ending signals go to one thread of their own, blocked in every other (the loop's
    // threads take this mask); SIGUSR1 wakes the loop. A test that dies takes the share with
    // it: its end is a SIGTERM here.
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, NULL);
    signal(SIGPIPE, SIG_IGN);
    struct sigaction wake = {.sa_handler = woken};
    sigaction(SIGUSR1, &wake, NULL);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 1;

    source_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source_fd < 0) {
        fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], strerror(errno));
        return 1;
    }
    control_file = argv[3];
    setvbuf(stdout, NULL, _IOLBF, 0);

    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    struct fuse* fuse = fuse_new(&args, &operations, sizeof operations, NULL);
    if (!fuse) return 1;
    session = fuse_get_session(fuse);
    loop_thread = pthread_self();
    // Before the mount, so that a signal from then on ends the loop and unmounts.
    pthread_t ender;
    if (pthread_create(&ender, NULL, end_on_signal, &signals) != 0) {
        fuse_destroy(fuse);
        return 1;
    }
    pthread_detach(ender);
    if (fuse_mount(fuse, argv[2]) != 0) {
        fuse_destroy(fuse);
        return 1;
    }
    printf("mounted %s\n", argv[2]);
    const int result = fuse_loop_mt(fuse, NULL);
    atomic_store(&loop_over, true);
    fuse_unmount(fuse);
    fuse_destroy(fuse);
    fuse_opt_free_args(&args);
    return result < 0 ? 1 : 0;
}
