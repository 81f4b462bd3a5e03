// Running the program under test with its caller's line and sysop console.
#include "harness/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace harness {

namespace {

// A variable that is set but empty counts as unset, so an empty TMPDIR still gives def.
std::string env_or(const char* name, const std::string& def) {
  const char* v = getenv(name);
  return v && *v ? std::string(v) : def;
}

// Loops because one write may take only part of s. When the descriptor is full it waits up to 100
// ms for room and tries again, with no overall limit. A negative fd writes nothing, and any other
// error drops the rest without telling the caller.
void write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (fd >= 0 && off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n > 0) {
      off += size_t(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;  // the other side is gone
    }
  }
}

std::string tail(const std::string& s, size_t n) {
  return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, and getsockname reads the number back.
// The socket is closed before returning so that the child can listen on that number itself.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

std::string build_dir() { return env_or("TAV_BUILD_DIR", TAV_BUILD_DIR); }
std::string source_dir() { return TAV_SOURCE_DIR; }
std::string door_binary() { return build_dir() + "/vorlane"; }
std::string prog_binary(const std::string& name) { return build_dir() + "/tests/prog_" + name; }

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened reads as an empty string, the same as an empty file; file_exists
// tells the two apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Returns the first path that exists, or an empty string, which start() turns into an exception
// when a faked time was asked for.
std::string faketime_library() {
  for (const char* p :
       {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
        "/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"})
    if (file_exists(p)) return p;
  return "";
}

// ---- FakeClock -------------------------------------------------------------

FakeClock::FakeClock(const std::string& dir, const std::string& when)
    : path_(dir + "/faketime.rc") {
  set(when);
}

// In libfaketime's syntax the @ sets a starting time from which the clock goes on running. Other
// forms go through set_raw.
void FakeClock::set(const std::string& when) { set_raw("@" + when); }

void FakeClock::set_raw(const std::string& text) {
  // Written to a new file and renamed, so the door never reads half a line.
  std::string tmp = path_ + ".new";
  write_file(tmp, text + "\n");
  rename(tmp.c_str(), path_.c_str());
}

// ---- TempDir ---------------------------------------------------------------

TempDir::TempDir() {
  std::string tmpl = env_or("TMPDIR", "/tmp") + "/tav-e2e-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs a writable, zero-ended copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// The directory stays for inspection when the running test has failed or HARNESS_KEEP is set, even
// to nothing. Outside a test there is no TestInfo, so it counts as not failed.
TempDir::~TempDir() {
  const testing::TestInfo* ti = testing::UnitTest::GetInstance()->current_test_info();
  bool failed = ti && ti->result() && ti->result()->Failed();
  if (failed || getenv("HARNESS_KEEP")) {
    fprintf(stderr, "[harness] kept %s\n", path_.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec)
    fprintf(stderr, "[harness] could not remove %s: %s\n", path_.c_str(), ec.message().c_str());
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  write_file(path_ + "/" + name, bytes);
}
std::string TempDir::read(const std::string& name) const { return read_file(path_ + "/" + name); }
bool TempDir::exists(const std::string& name) const { return file_exists(path_ + "/" + name); }

// ---- Process ---------------------------------------------------------------

Process::Process(Options o) : opt_(std::move(o)) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed line must fail a write, not end the test
  if (opt_.program.empty()) opt_.program = door_binary();
  telnet_client_.ttype = opt_.telnet_ttype;
  telnet_client_.cols = opt_.telnet_cols;
  telnet_client_.rows = opt_.telnet_rows;
  caller_scr_ = std::make_unique<Screen>(!opt_.caller_utf8);
  if (opt_.caller_light) caller_scr_->light_palette();
  sysop_scr_ =
      std::make_unique<Screen>(false, opt_.sysop_rows, opt_.sysop_cols, opt_.sysop_altscreen);
  // What the emulated screens put out goes back to the program as if typed there. Both callbacks
  // must be in place before start(), since the reader thread feeds the screens from then on. With
  // caller_silent the caller's screen answers nothing, but send() and caller_key() still work.
  if (!opt_.caller_silent) caller_scr_->set_output([this](const std::string& s) { send(s); });
  sysop_scr_->set_output([this](const std::string& s) { write_all(sysop_fd_, s); });
  start();
}

// Returns true once the child has ended and been collected, with its result in status_. Without
// block it only looks. A true result must be remembered in exited_, because the pid is free for
// reuse afterwards.
bool Process::reap(bool block) {
  // Waited for without reaping first: while the child is a zombie its pid
  // cannot be handed out again, so the names below are its own.
  siginfo_t si{};
  // With WNOHANG and a child still running, waitid succeeds but leaves si_pid at 0, so the pid has
  // to be compared as well.
  if (waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
      si.si_pid != pid_)
    return false;
  if (faked_) {
    // libfaketime removes its shared clock only on a normal exit; after
    // _exit or a signal it stays, and a later faked process given the same
    // pid would attach to it.
    const std::string id = std::to_string(pid_);
    ::unlink(("/dev/shm/faketime_shm_" + id).c_str());
    ::unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
  }
  return waitpid(pid_, &status_, 0) == pid_;
}

// The order matters: kill the child, stop and join the reader, and only then reap and close. The
// reader uses the same descriptors and calls reap() itself, so neither may happen while it runs.
Process::~Process() {
  if (pid_ > 0) {
    bool done;
    {
      std::lock_guard<std::recursive_mutex> g(mu_);
      done = exited_;
    }
    if (!done) {
      kill(-pid_, SIGKILL);  // its own process group: the door and any shell it ran
      // Covers a child that has not yet reached setsid(), when no process group with its number
      // exists.
      kill(pid_, SIGKILL);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    stop_ = true;
  }
  if (wake_[1] >= 0) write_all(wake_[1], "x");
  if (thread_.joinable()) thread_.join();
  // The thread is joined, so exited_ needs no lock here. This call blocks because a killed child
  // may take a moment to end.
  if (pid_ > 0 && !exited_) reap(true);
  for (int fd : {caller_fd_, caller_slave_, sysop_fd_, err_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  // Set only when start() made the directory; one named by the test in opt_.env is left alone.
  if (!own_monitor_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(own_monitor_dir_, ec);
  }
}

std::string Process::monitor_dir() const {
  auto it = opt_.env.find("TAV_MONITOR_DIR");
  return it != opt_.env.end() ? it->second : own_monitor_dir_;
}

// Works in a fixed order: environment, caller's line, console, pipes, fork, then the parent closes
// its copies of the child's ends. The reader thread comes last, so everything before it can set
// members without the lock. Each setup failure it checks for throws std::runtime_error.
void Process::start() {
  // Everything the child needs is built before fork: no allocation after it.
  std::map<std::string, std::string> env;
  // The environment is built from nothing, so results do not depend on the settings of whoever
  // runs the tests. Only PATH, HOME and the temporary directory are taken over from them.
  env["PATH"] = env_or("PATH", "/usr/bin:/bin");
  env["HOME"] = env_or("HOME", "/tmp");
  env["TERM"] = "xterm";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  env["TZ"] = "UTC";
  env["TAV_CONSOLE"] = opt_.console == Console::pty ? "tty" : "none";
  if (!opt_.env.count("TAV_MONITOR_DIR")) {
    // The shared default would let test doors take (or be refused) the
    // sockets of the board's real nodes and of tests running at once.
    std::string tmpl = env_or("TMPDIR", "/tmp") + "/tav-mon-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    own_monitor_dir_ = buf.data();
    env["TAV_MONITOR_DIR"] = own_monitor_dir_;
  }

  int child_line = -1;  // the child's end of the caller's line
  winsize ws{25, 80, 0, 0};
  switch (opt_.caller) {
    case Caller::none:
      break;
    case Caller::socket:
    case Caller::telnet: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair");
      caller_fd_ = sv[0];
      child_line = sv[1];
      // With little room on both ends, a program writing to a caller that does not read soon finds
      // the line full. Together with hold_caller this lets a test reach that state with little
      // output.
      if (opt_.small_line_buffer) {
        int sz = 4096;
        setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
        setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
      }
      telnet_ = opt_.caller == Caller::telnet;
      // The 3 is the number the child's end is given after the fork, so the two must change
      // together.
      if (opt_.set_com1) env["TAV_COM1"] = telnet_ ? "telnet:fd:3" : "fd:3";
      break;
    }
    case Caller::pty_stdio: {
      if (openpty(&caller_fd_, &caller_slave_, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty");
      child_line = caller_slave_;
      if (opt_.set_com1) env["TAV_COM1"] = "stdio";
      break;
    }
    case Caller::modem_pty: {
      if (openpty(&caller_fd_, &caller_slave_, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty");
      // The child opens this device by name rather than inheriting it. Our open slave end keeps
      // the pty from hanging up before the program has opened it.
      modem_dev_ = ttyname(caller_slave_);
      if (opt_.set_com1) env["TAV_COM1"] = modem_dev_;
      break;
    }
    case Caller::listen:
    case Caller::telnet_listen:
      // Here the program is the server: it gets the port in TAV_COM1, for example
      // "telnet:listen:40001", and connect_listen() calls it after the fork.
      port_ = free_port();
      telnet_ = opt_.caller == Caller::telnet_listen;
      if (opt_.set_com1)
        env["TAV_COM1"] = std::string(telnet_ ? "telnet:" : "") + "listen:" + std::to_string(port_);
      break;
  }

  if (opt_.clock || !opt_.faketime.empty()) {
    std::string lib = faketime_library();
    if (lib.empty()) throw std::runtime_error("libfaketime is not installed");
    env["LD_PRELOAD"] = lib;
    faked_ = true;
    // Makes libfaketime read its settings again on each call, so a FakeClock::set during the run
    // takes effect.
    env["FAKETIME_NO_CACHE"] = "1";
    // Waits and timeouts keep real time; only the time of day is moved.
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    if (opt_.clock)
      env["FAKETIME_TIMESTAMP_FILE"] = opt_.clock->path();
    else
      env["FAKETIME"] = opt_.faketime;
  }
  // Merged last, so a test can override any variable set above, TAV_COM1 and LD_PRELOAD included.
  for (auto& [k, v] : opt_.env) env[k] = v;

  std::vector<std::string> envs;
  for (auto& [k, v] : env) envs.push_back(k + "=" + v);
  // These pointers lead into the strings of envs, and argv's into args, so neither vector may
  // change before execve.
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{opt_.program};
  args.insert(args.end(), opt_.args.begin(), opt_.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string cwd = opt_.cwd;

  int sysop_slave = -1;
  if (opt_.console == Console::pty) {
    winsize sws{uint16_t(opt_.sysop_rows), uint16_t(opt_.sysop_cols), 0, 0};
    if (openpty(&sysop_fd_, &sysop_slave, nullptr, nullptr, &sws) != 0)
      throw std::runtime_error("openpty");
  }
  int errp[2];
  // Close-on-exec applies to these descriptors themselves; the copy dup2 makes on 2 in the child
  // does not carry the flag and survives execve.
  if (pipe2(errp, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  err_fd_ = errp[0];
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);

  // Each handed entry pairs the number wanted in the child with the descriptor to put there. A
  // negative descriptor means that number is to be closed in the child.
  int handed_at[16], handed_from[16], n_handed = 0;
  for (auto [n, fd] : opt_.handed) {
    if (n_handed == 16) throw std::runtime_error("too many handed descriptors");
    handed_at[n_handed] = n;
    handed_from[n_handed++] = fd;
  }

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // A new session also makes the child leader of its own process group, which the destructor's
    // kill(-pid_) relies on, and lets it take a controlling terminal.
    setsid();
    int in = devnull, out = devnull;
    if (sysop_slave >= 0) {
      ioctl(sysop_slave, TIOCSCTTY, 0);
      in = out = sysop_slave;
    }
    // The caller's pty takes over standard input and output even when there is a sysop console. In
    // that case the console stays the controlling terminal, and caller_pty_ctty has no effect.
    if (opt_.caller == Caller::pty_stdio) {
      if (sysop_slave < 0 && opt_.caller_pty_ctty) ioctl(child_line, TIOCSCTTY, 0);
      in = out = child_line;
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(errp[1], 2);
    if (opt_.caller == Caller::socket || opt_.caller == Caller::telnet) {
      dup2(child_line, 3);
    } else {
      dup2(devnull, 3);  // keep fd 3 taken so nothing mistakes a new file for the line
    }
    // Out of the way first, so one handed descriptor's number cannot be
    // another's source.
    // (No allocation after fork: the arrays were filled before it.)
    for (int i = 0; i < n_handed; ++i)
      if (handed_from[i] >= 0) handed_from[i] = fcntl(handed_from[i], F_DUPFD, 900);
    // Nothing else of ours leaks into the door.
    for (int fd = 4; fd < 900; ++fd) close(fd);
    // Runs after the sweep so that the final numbers survive it. For the pair 5 and 12, descriptor
    // 12 is first copied to 900 or above, 4 to 899 are closed, and the copy is then put on 5. The
    // loop that follows closes 900 to 1023, so a handed number must lie below 900.
    for (int i = 0; i < n_handed; ++i) {
      if (handed_from[i] < 0) {
        close(handed_at[i]);
      } else {
        dup2(handed_from[i], handed_at[i]);
        close(handed_from[i]);
      }
    }
    for (int fd = 900; fd < 1024; ++fd) close(fd);
    // A test sees 126 for a missing working directory and 127 for a program that could not be run.
    // _exit is used so that the child does not run the test program's exit handlers or flush its
    // copied output buffers.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  started_ = last_data_ = std::chrono::steady_clock::now();
  // While the parent held this write end, err_fd_ would never report end of file. The sysop slave
  // is closed for the same reason, so that its master sees the hang-up.
  close(errp[1]);
  close(devnull);
  if (sysop_slave >= 0) close(sysop_slave);
  if (opt_.caller == Caller::socket || opt_.caller == Caller::telnet) close(child_line);
  if (opt_.caller == Caller::listen || opt_.caller == Caller::telnet_listen) connect_listen();
  thread_ = std::thread([this] { reader(); });
}

// Tries every 20 ms until the program listens, with a new socket each time. If the program ends
// first it is reaped and marked exited here. If kWait runs out, caller_fd_ stays negative, which
// caller_open() shows. No lock is needed as the reader has not started.
void Process::connect_listen() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
  while (std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      caller_fd_ = s;
      return;
    }
    close(s);
    if (reap(false)) {
      exited_ = true;
      ended_ = std::chrono::steady_clock::now();
      return;
    }
    usleep(20000);
  }
}

// Called with mu_ held. caller_raw_ keeps the bytes as they came, telnet commands included, while
// caller_text_ and the screen get only the text left by the telnet client. Its replies are written
// unescaped, since they are commands themselves.
void Process::feed_caller(const std::string& bytes) {
  caller_raw_ += bytes;
  if (!telnet_) {
    caller_text_ += bytes;
    caller_scr_->feed(bytes);
    return;
  }
  std::string text, reply;
  telnet_client_.feed(bytes, text, reply);
  caller_text_ += text;
  caller_scr_->feed(text);
  if (!reply.empty()) write_all(caller_fd_, reply);
}

void Process::reader() {
  bool caller_eof = false, sysop_eof = false, err_eof = false;
  char buf[4096];
  for (;;) {
    pollfd fds[4];
    int n = 0;
    // Places in fds, or -1 for a stream not polled this round, which take() then skips.
    int ic = -1, is = -1, ie = -1;
    {
      std::lock_guard<std::recursive_mutex> g(mu_);
      if (stop_) return;
      if (close_req_ && caller_fd_ >= 0) {
        close(caller_fd_);
        caller_fd_ = -1;
        if (caller_slave_ >= 0 && opt_.caller == Caller::pty_stdio) {
          close(caller_slave_);  // the hang-up must reach the door, not wait for our copy
          caller_slave_ = -1;
        }
      }
      // A held line is not polled, so its data stays in the kernel's buffers and the program can
      // come to block on its writes.
      if (caller_fd_ >= 0 && !caller_eof && !held_) ic = n, fds[n++] = {caller_fd_, POLLIN, 0};
    }
    if (sysop_fd_ >= 0 && !sysop_eof) is = n, fds[n++] = {sysop_fd_, POLLIN, 0};
    if (err_fd_ >= 0 && !err_eof) ie = n, fds[n++] = {err_fd_, POLLIN, 0};
    // Always the last entry, which is how fds[n - 1] finds it below.
    fds[n++] = {wake_[0], POLLIN, 0};
    // Nothing here signals the child's end, so the 20 ms limit also sets how often reap() looks
    // for it.
    poll(fds, nfds_t(n), 20);

    // Reads on a hang-up or error too, because data may still be waiting. End of file is a read of
    // 0, or an error such as the EIO a pty master gives once its other side is closed. The
    // descriptor is then no longer polled but stays open.
    auto take = [&](int idx, int fd, bool& eof, auto&& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r > 0) {
        std::lock_guard<std::recursive_mutex> g(mu_);
        sink(std::string(buf, size_t(r)));
        last_data_ = std::chrono::steady_clock::now();
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        eof = true;
      }
    };
    take(ic, caller_fd_, caller_eof, [&](const std::string& s) { feed_caller(s); });
    take(is, sysop_fd_, sysop_eof, [&](const std::string& s) {
      sysop_raw_ += s;
      sysop_scr_->feed(s);
    });
    take(ie, err_fd_, err_eof, [&](const std::string& s) { stderr_ += s; });
    if (fds[n - 1].revents & POLLIN) {
      char c[16];
      if (::read(wake_[0], c, sizeof c) < 0) {
      }
    }
    {
      std::lock_guard<std::recursive_mutex> g(mu_);
      // The end of the program and its last output are noticed separately: the streams go on being
      // read in later rounds after exited_ is set.
      if (!exited_) {
        if (reap(false)) {
          exited_ = true;
          ended_ = std::chrono::steady_clock::now();
        }
      }
    }
    cv_.notify_all();
  }
}

// On a telnet line the bytes are escaped so that data is not taken for commands. send_raw skips
// this, so a test can send telnet commands of its own.
void Process::send(const std::string& bytes) {
  write_all(caller_fd_, telnet_ ? callerkit::TelnetClient::escape(bytes) : bytes);
}

void Process::send_raw(const std::string& bytes) { write_all(caller_fd_, bytes); }

// SIOCOUTQ tells how much sent data is still queued; on the socket pair it falls to 0 when the
// program has read everything. A closed line, a failed ioctl or an ended program also gives true,
// as there is nothing to wait for. Only a timeout gives false.
bool Process::wait_caller_read(double timeout) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  for (;;) {
    int queued = 0;
    if (caller_fd_ < 0 || ioctl(caller_fd_, SIOCOUTQ, &queued) != 0 || queued == 0 || exited())
      return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    usleep(200);
  }
}

void Process::close_caller() {
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    if (caller_fd_ < 0) return;
    shutdown(caller_fd_, SHUT_RDWR);  // sockets: the door sees the end at once
    close_req_ = true;
  }
  // The reader thread closes it (a pty hangs up then), so it never reads a closed descriptor.
  write_all(wake_[1], "x");
  wait_until([&] { return caller_fd_ < 0; }, "the caller's line to close", 5);
}

void Process::hold_caller(bool hold) {
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    held_ = hold;
  }
  // Ends the current poll, so the reader builds its next set with the new value of held_ at once.
  write_all(wake_[1], "x");
}

bool Process::caller_open() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return caller_fd_ >= 0;
}

void Process::sysop_send(const std::string& bytes) { write_all(sysop_fd_, bytes); }

// The screen turns the key into bytes and passes them to its output callback, which writes to the
// sysop's pty. caller_key instead asks for the bytes and sends them itself, after letting go of
// the lock.
void Process::sysop_key(int key, int mod) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  sysop_scr_->key(key, mod);
}

void Process::sysop_fkey(int n, int mod) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  sysop_scr_->function_key(n, mod);
}

void Process::sysop_alt(char letter) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  sysop_scr_->unichar((unsigned char)letter, kAlt);
}

void Process::caller_key(int key, int mod) {
  std::string bytes;
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    bytes = caller_scr_->key_bytes(key, mod);
  }
  send(bytes);
}

void Process::caller_fkey(int n, int mod) {
  std::string bytes;
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    bytes = caller_scr_->function_key_bytes(n, mod);
  }
  send(bytes);
}

void Process::sysop_resize(int rows, int cols) {
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    // The emulated screen changes first: TIOCSWINSZ makes the kernel send SIGWINCH, and the redraw
    // that follows must land on a screen of the new size.
    sysop_scr_->resize(rows, cols);
  }
  winsize ws{uint16_t(rows), uint16_t(cols), 0, 0};
  ioctl(sysop_fd_, TIOCSWINSZ, &ws);
}

void Process::signal(int sig) {
  // Goes to the program alone, not to its group. Once it has been reaped its pid may belong to
  // another process, hence the check.
  if (pid_ > 0 && !exited()) kill(pid_, sig);
}

std::string Process::caller_raw() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return caller_raw_;
}
std::string Process::caller_text() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return caller_text_;
}
std::string Process::sysop_raw() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return sysop_raw_;
}
std::string Process::stderr_text() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return stderr_;
}
std::vector<std::string> Process::telnet_commands() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return telnet_client_.commands();
}

std::string Process::describe() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  std::ostringstream o;
  o << "caller screen:\n" << caller_scr_->dump();
  if (opt_.console == Console::pty) o << "sysop screen:\n" << sysop_scr_->dump();
  o << "stderr: " << tail(stderr_, 2000) << "\n";
  if (exited_) {
    if (WIFEXITED(status_))
      o << "exited with code " << WEXITSTATUS(status_) << "\n";
    else if (WIFSIGNALED(status_))
      o << "killed by signal " << WTERMSIG(status_) << "\n";
  } else {
    o << "still running\n";
  }
  return o.str();
}

::testing::AssertionResult Process::wait_until(const std::function<bool()>& pred,
                                               const std::string& what, double timeout) {
  // The condition runs with mu_ held, so it may read members directly, and the recursive mutex
  // lets it call getters such as exited() too. Do not call this with mu_ already held: the wait
  // releases one level only, and the reader would stay locked out.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  {
    std::unique_lock<std::recursive_mutex> l(mu_);
    for (;;) {
      // Tested before the deadline, so even a timeout of 0 checks once.
      if (pred()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= deadline) break;
      cv_.wait_for(l, std::chrono::milliseconds(50));
    }
  }
  return ::testing::AssertionFailure()
         << "timed out after " << timeout << " s waiting for " << what << "\n"
         << describe();
}

::testing::AssertionResult Process::wait_caller(const std::string& text, double timeout) {
  // Looks at what the screen shows at the moment of each check, so text cleared in between can be
  // missed. wait_caller_bytes searches all that was received.
  return wait_until([&] { return caller_scr_->contains(text); },
                    "caller screen to show \"" + text + "\"", timeout);
}

::testing::AssertionResult Process::wait_sysop(const std::string& text, double timeout) {
  return wait_until([&] { return sysop_scr_->contains(text); },
                    "sysop screen to show \"" + text + "\"", timeout);
}

::testing::AssertionResult Process::wait_stderr(const std::string& text, double timeout) {
  return wait_until([&] { return stderr_.find(text) != std::string::npos; },
                    "stderr to hold \"" + text + "\"", timeout);
}

::testing::AssertionResult Process::wait_caller_bytes(const std::string& bytes, double timeout,
                                                      size_t from) {
  return wait_until(
      [&] {
        // Only text starting at offset from or later counts. A test can pass the size of
        // caller_text() taken before an action to ignore earlier matches.
        return caller_text_.size() > from && caller_text_.find(bytes, from) != std::string::npos;
      },
      "caller to receive the bytes \"" + bytes + "\"", timeout);
}

// Returns when no stream, stderr included, has brought data for quiet_ms, or when timeout runs
// out, without saying which. last_data_ begins at the program's start, so a call right after it
// still waits.
void Process::settle(int quiet_ms, double timeout) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  std::unique_lock<std::recursive_mutex> l(mu_);
  while (std::chrono::steady_clock::now() < deadline &&
         std::chrono::steady_clock::now() - last_data_ < std::chrono::milliseconds(quiet_ms))
    cv_.wait_for(l, std::chrono::milliseconds(20));
}

::testing::AssertionResult Process::wait_exit(double timeout) {
  return wait_until([&] { return exited_; }, "the program to end", timeout);
}

bool Process::exited() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return exited_;
}

// Gives -1 while the program runs and also when a signal ended it; term_signal() tells these
// apart, being 0 unless a signal was the cause.
int Process::exit_code() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Process::term_signal() const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

double Process::run_seconds() const { return seconds_since(started_); }

// After the program ends the count stops at ended_, the moment its end was noticed, so later calls
// give the same figure.
double Process::seconds_since(std::chrono::steady_clock::time_point t) const {
  std::lock_guard<std::recursive_mutex> g(mu_);
  auto end = exited_ ? ended_ : std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - t).count();
}

// Equal strings give an empty result, and at most 40 differing bytes are listed. For "ab" and "ac"
// it is "[1] 62/63 ".
std::string diff_bytes(const std::string& a, const std::string& b) {
  std::ostringstream o;
  if (a.size() != b.size()) o << "sizes " << a.size() << " and " << b.size() << "; ";
  int shown = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) && shown < 40; ++i) {
    // A position past the end is -1, which differs from every real byte, even 0xff, though it
    // prints as ff: "a" and "ab" give "sizes 1 and 2; [1] ff/62 ".
    int x = i < a.size() ? (unsigned char)a[i] : -1, y = i < b.size() ? (unsigned char)b[i] : -1;
    if (x != y) {
      char line[64];
      snprintf(line, sizeof line, "[%zu] %02x/%02x ", i, x & 0xff, y & 0xff);
      o << line;
      ++shown;
    }
  }
  return o.str();
}

}  // namespace harness
