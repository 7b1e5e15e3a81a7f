#include "platform/process.hpp"

#include "platform/text_rules.hpp"
#include "platform/windows_launch.hpp"

#ifdef _WIN32
#include <QProcess>
#include <QString>
#include <QStringList>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
extern char** environ;
#endif

namespace tavro {

#ifdef _WIN32

ProcessResult run_process(const std::vector<std::string>& args) {
    if (args.empty()) throw Error("no command");
    QProcess proc;
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    if (is_batch_file(args[0])) {
        // A .bat runs through cmd.exe with a command line we build and escape
        // ourselves, never with one the interpreter could read as commands.
        QString comspec = qEnvironmentVariable("ComSpec", "cmd.exe");
        proc.setProgram(comspec);
        proc.setNativeArguments(QString::fromStdString(batch_command_tail(args)));
    } else {
        proc.setProgram(QString::fromStdString(args[0]));
        proc.setNativeArguments(QString::fromStdString(
            windows_command_line(std::vector<std::string>(args.begin() + 1, args.end()))));
    }
    proc.start();
    if (!proc.waitForStarted(-1)) throw Error(proc.errorString().toStdString());
    proc.waitForFinished(-1);
    ProcessResult r;
    r.out = proc.readAllStandardOutput().toStdString();
    r.err = proc.readAllStandardError().toStdString();
    r.exit_code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    return r;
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

}  // namespace

ProcessResult run_process(const std::vector<std::string>& args) {
    if (args.empty()) throw Error("no command");
    Pipe out, err;
    if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0)
        throw Error(std::strerror(errno));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);

    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw Error(std::string(std::strerror(rc)) + ": " + args[0]);
    out.close_end(1);
    err.close_end(1);

    ProcessResult r;
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

#endif

}  // namespace tavro
