#include "platform/process.hpp"

#include <algorithm>
#include <mutex>

#include "platform/text_rules.hpp"
#include "platform/windows_launch.hpp"

#ifdef _WIN32
#include <windows.h>

#include <chrono>

#include "platform/win32.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
extern char** environ;
#endif

namespace tavro {

namespace {

const char* const ENDING_TEXT = "프로그램이 종료되는 중이라 외부 프로그램을 시작하지 않습니다";

}  // namespace

#ifdef _WIN32

namespace {

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

// Every child is put in this job before it runs. The job's handle is never
// closed by us: the system closes it when the program ends, and
// KILL_ON_JOB_CLOSE then ends every process still in it.
std::mutex g_job_mu;
bool g_ending = false;

HANDLE children_job() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info);
        }
        return j;
    }();
    return job;
}

std::wstring command_interpreter() {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetEnvironmentVariableW(L"ComSpec", buf.data(), DWORD(buf.size()));
    if (n > buf.size()) {
        buf.resize(n);
        n = GetEnvironmentVariableW(L"ComSpec", buf.data(), DWORD(buf.size()));
    }
    if (n > 0 && n < buf.size()) return buf.substr(0, n);
    n = GetSystemDirectoryW(buf.data(), UINT(buf.size()));
    return buf.substr(0, n) + L"\\cmd.exe";
}

// Reads what waits in `pipe` into `sink`; `open` turns false once the pipe
// is closed at the other end (or broken). True when something was read.
bool read_waiting(HANDLE pipe, std::string& sink, bool& open) {
    char buf[65536];
    bool got = false;
    while (open) {
        DWORD avail = 0, n = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) open = false;
        if (!open || avail == 0) break;
        if (!ReadFile(pipe, buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr)) open = false;
        sink.append(buf, n);
        got = got || n > 0;
    }
    return got;
}

// Both streams of `process` until it has ended and its pipes are empty.
// Not until every write end is closed: a process the child started may
// hold one for as long as it lives (and under Wine a closed end is not
// always seen), and the run would never end.
void drain_until_exit(HANDLE process, HANDLE out, HANDLE err, std::string& out_text,
                      std::string& err_text) {
    bool out_open = true, err_open = true;
    for (;;) {
        // Whatever the child wrote before it ended is in the pipes once its
        // end is seen: read once more after that, then stop.
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        const bool got_out = read_waiting(out, out_text, out_open);
        const bool got_err = read_waiting(err, err_text, err_open);
        if (ended || (!out_open && !err_open)) return;
        if (!got_out && !got_err) WaitForSingleObject(process, 5);
    }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args) {
    if (args.empty()) throw Error("no command");
    std::wstring program, command_line;
    if (is_batch_file(args[0])) {
        // A .bat runs through cmd.exe with a command line we build and escape
        // ourselves, never with one the interpreter could read as commands.
        program = command_interpreter();
        command_line = to_wide(quote_windows_arg(from_wide(program)) + " " +
                               batch_command_tail(args));
    } else {
        program = to_wide(args[0]);
        command_line = to_wide(windows_command_line(args));
    }

    // The child gets exactly three handles: NUL and the two pipes' write ends.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle out_r, out_w, err_r, err_w;
    if (!CreatePipe(&out_r.h, &out_w.h, &inheritable, 1 << 16) ||
        !CreatePipe(&err_r.h, &err_w.h, &inheritable, 1 << 16))
        throw Error(system_error_text(GetLastError()));
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (nul.h == INVALID_HANDLE_VALUE) throw Error(system_error_text(GetLastError(), "NUL"));

    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::string attr_buf(attr_size, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        throw Error(system_error_text(GetLastError()));
    HANDLE inherited[3] = {nul.h, out_w.h, err_w.h};
    UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.h;
    si.StartupInfo.hStdOutput = out_w.h;
    si.StartupInfo.hStdError = err_w.h;
    si.lpAttributeList = attrs;
    PROCESS_INFORMATION pi{};
    {
        // Created suspended and put in the job before its first instruction,
        // so whatever it starts is in the job too.
        std::lock_guard<std::mutex> g(g_job_mu);
        if (g_ending) {
            DeleteProcThreadAttributeList(attrs);
            throw Error(ENDING_TEXT);
        }
        const DWORD flags =
            CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
        BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 flags, nullptr, nullptr, &si.StartupInfo, &pi);
        DWORD err = GetLastError();
        DeleteProcThreadAttributeList(attrs);
        if (!ok) throw Error(system_error_text(err, args[0]));
        if (HANDLE job = children_job()) AssignProcessToJobObject(job, pi.hProcess);
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    ResumeThread(thread.h);
    out_w.reset();
    err_w.reset();
    nul.reset();

    ProcessResult r;
    drain_until_exit(process.h, out_r.h, err_r.h, r.out, r.err);
    WaitForSingleObject(process.h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    r.exit_code = int(code);
    return r;
}

void end_child_processes() {
    std::lock_guard<std::mutex> g(g_job_mu);
    g_ending = true;
    HANDLE job = children_job();
    if (!job) return;
    TerminateJobObject(job, 1);
    // The files the children held open are released only once they are gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                     nullptr) &&
           info.ActiveProcesses > 0 && std::chrono::steady_clock::now() < deadline)
        Sleep(20);
}

#else

namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void close_end(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

// The process groups of the children that run now.
std::mutex g_children_mu;
std::set<pid_t> g_children;
bool g_ending = false;

// Runs in the child between fork and exec, so only async-signal-safe calls:
// a process group of its own (ended with all it starts), the signals this
// program blocks or handles back to normal, the output pipes, and (Linux) the
// child is killed when this program ends, however it ends. Writes errno to
// `report` and exits when anything fails.
[[noreturn]] void exec_child(char* const* argv, int out_fd, int err_fd, int report,
                             pid_t parent) {
    auto fail = [report] {
        int e = errno;
        ssize_t ignored = ::write(report, &e, sizeof e);
        (void)ignored;
        ::_exit(127);
    };
    if (::setpgid(0, 0) != 0) fail();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef __linux__
    // A program killed outright (SIGKILL, a crash) cannot end its children
    // itself; the kernel does it for this one. If the program is already
    // gone, its child must not start at all.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if (::getppid() != parent) ::_exit(127);
#else
    (void)parent;
#endif
    if (::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail();
    ::execv(argv[0], argv);
    fail();
    ::_exit(127);  // not reached: fail() exits
}

#ifdef __SANITIZE_THREAD__
struct ChildStart {
    char* const* argv;
    int out_fd, err_fd, report;
    pid_t parent;
};

int start_child(void* arg) {
    const auto* c = static_cast<const ChildStart*>(arg);
    exec_child(c->argv, c->out_fd, c->err_fd, c->report, c->parent);
}
#endif

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args) {
    if (args.empty()) throw Error("no command");
    Pipe out, err;
    if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
        throw Error(std::strerror(errno));

    Pipe report;
    if (::pipe2(report.fd, O_CLOEXEC) != 0) throw Error(std::strerror(errno));

    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    {
        std::lock_guard<std::mutex> g(g_children_mu);
        if (g_ending) throw Error(ENDING_TEXT);
        const pid_t parent = ::getpid();
        // No fork handlers: the child only sets itself up and execs, and a
        // library's handler (PROJ closes its SQLite handles in a child) could
        // wait there forever on a lock another thread held at the fork.
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer follows the process through clone() as through
        // fork() (its own state is made whole in the child), and clone()
        // runs no fork handlers. The child runs on its own copy of `stack`.
        ChildStart start{argv.data(), out.fd[1], err.fd[1], report.fd[1], parent};
        std::vector<char> stack(1 << 20);
        pid = ::clone(start_child, stack.data() + stack.size(), SIGCHLD, &start);
#else
        pid = ::_Fork();
        if (pid == 0) exec_child(argv.data(), out.fd[1], err.fd[1], report.fd[1], parent);
#endif
        if (pid < 0) throw Error(std::string(std::strerror(errno)) + ": " + args[0]);
        // The child's group exists before anyone may end it.
        ::setpgid(pid, pid);
        report.close_end(1);
        int child_errno = 0;
        ssize_t n;
        while ((n = ::read(report.fd[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
        }
        if (n > 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            throw Error(std::string(std::strerror(child_errno)) + ": " + args[0]);
        }
        g_children.insert(pid);
    }
    out.close_end(1);
    err.close_end(1);

    ProcessResult r;
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    int poll_error = 0;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            poll_error = errno;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Our ends close before the wait: a child still writing then gets an
    // error instead of waiting for a reader that will never come.
    out.close_end(0);
    err.close_end(0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> g(g_children_mu);
        g_children.erase(pid);
    }
    if (poll_error != 0)
        throw Error(std::string(std::strerror(poll_error)) + ": " + args[0]);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void end_child_processes() {
    std::lock_guard<std::mutex> g(g_children_mu);
    g_ending = true;
    for (pid_t group : g_children) ::kill(-group, SIGKILL);
}

#endif

}  // namespace tavro
