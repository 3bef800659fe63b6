// Reading a passphrase into guarded memory: the first line of a file or a
// descriptor, or typed on the terminal with echo off.
#include "Passphrase.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace ssocred {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

// Set by the terminal's signal handler, so that a read it interrupted stops
// instead of waiting on with echo back on.
volatile std::sig_atomic_t gInterrupted = 0;

// Reads one line from `fd` into `line` (see the header for what a line is).
// One byte per read(), straight into guarded memory: nothing beyond the line
// is consumed and no byte of it passes through ordinary memory.
bool ReadLine(int fd, const std::string& source, SecureBuffer& line, std::string& error) {
  // Room for the longest passphrase, a carriage return and one byte more,
  // which is where a line feed lands or where an overlong line shows.
  if (!line.Allocate(kMaxPassphraseLength + 2)) {
    error = kOutOfMemory;
    return false;
  }
  unsigned char* const bytes = line.Data();
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = read(fd, bytes + length, 1);
    if (got < 0) {
      if (errno == EINTR && !gInterrupted) continue;
      error = source + ": " + (gInterrupted ? "interrupted" : std::strerror(errno));
      line.Reset();
      return false;
    }
    if (got == 0 || bytes[length] == '\n') break;
    if (++length == line.Size()) {
      error = "passphrase longer than " + std::to_string(kMaxPassphraseLength) + " bytes";
      line.Reset();
      return false;
    }
  }
  if (length > 0 && bytes[length - 1] == '\r') --length;
  if (length > kMaxPassphraseLength) {
    error = "passphrase longer than " + std::to_string(kMaxPassphraseLength) + " bytes";
    line.Reset();
    return false;
  }
  if (length == 0) {
    error = "empty passphrase";
    line.Reset();
    return false;
  }
  line.Shrink(length);
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR && !gInterrupted) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The terminal's state while a prompt waits, for the signal handler.
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];
int gTerminal = -1;
termios gSavedTerminal;
struct sigaction gPreviousActions[kSignalCount];
bool gHandlerInstalled[kSignalCount];

// Async-signal-safe: tcsetattr, sigaction and raise only. The signal stays
// blocked while the handler runs, so the raised one is delivered, with the
// disposition it had before the prompt, as soon as the handler returns.
extern "C" void RestoreTerminalAndRaise(int signal) {
  const int savedErrno = errno;
  tcsetattr(gTerminal, TCSANOW, &gSavedTerminal);
  for (int i = 0; i < kSignalCount; ++i) {
    if (kRestoringSignals[i] == signal && gHandlerInstalled[i]) {
      sigaction(signal, &gPreviousActions[i], nullptr);
      gHandlerInstalled[i] = false;
    }
  }
  gInterrupted = 1;
  raise(signal);
  errno = savedErrno;
}

// The controlling terminal with echo off, from construction to destruction.
class NoEchoTerminal {
 public:
  explicit NoEchoTerminal(std::string& error) {
    _fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_fd < 0) {
      error = std::string("no terminal to ask for the passphrase on (/dev/tty: ") +
              std::strerror(errno) + ")";
      return;
    }
    if (tcgetattr(_fd, &gSavedTerminal) != 0) {
      error = std::string("no terminal to ask for the passphrase on (/dev/tty: ") +
              std::strerror(errno) + ")";
      close(_fd);
      _fd = -1;
      return;
    }
    gTerminal = _fd;
    gInterrupted = 0;
    for (int i = 0; i < kSignalCount; ++i) {
      gHandlerInstalled[i] = false;
      struct sigaction current;
      sigaction(kRestoringSignals[i], nullptr, &current);
      // A signal the process ignores stays ignored.
      if (current.sa_handler == SIG_IGN) continue;
      gPreviousActions[i] = current;
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = RestoreTerminalAndRaise;
      sigemptyset(&action.sa_mask);
      for (const int other : kRestoringSignals) sigaddset(&action.sa_mask, other);
      gHandlerInstalled[i] = true;
      sigaction(kRestoringSignals[i], &action, nullptr);
    }
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH: what was typed before the prompt, and echoed, is dropped.
    if (tcsetattr(_fd, TCSAFLUSH, &quiet) != 0) {
      error = std::string("cannot turn off echo on the terminal: ") + std::strerror(errno);
      Restore();
    }
  }
  ~NoEchoTerminal() { Restore(); }
  NoEchoTerminal(const NoEchoTerminal&) = delete;
  NoEchoTerminal& operator=(const NoEchoTerminal&) = delete;

  bool Ok() const { return _fd >= 0; }

  // Writes `prompt`, reads a line and moves to the next line, as the user's
  // line feed was not echoed.
  bool Ask(std::string_view prompt, SecureBuffer& line, std::string& error) {
    if (!WriteAll(_fd, prompt)) {
      error = std::string("cannot write to the terminal: ") + std::strerror(errno);
      return false;
    }
    const bool read = ReadLine(_fd, "terminal", line, error);
    WriteAll(_fd, "\n");
    return read;
  }

 private:
  void Restore() {
    if (_fd < 0) return;
    tcsetattr(_fd, TCSANOW, &gSavedTerminal);
    for (int i = 0; i < kSignalCount; ++i) {
      if (gHandlerInstalled[i]) {
        gHandlerInstalled[i] = false;
        sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
      }
    }
    gTerminal = -1;
    close(_fd);
    _fd = -1;
  }

  int _fd = -1;
};

}  // namespace

bool Passphrase::Assign(std::string_view text) {
  if (!_bytes.Allocate(text.size())) return false;
  if (!text.empty()) std::memcpy(_bytes.Data(), text.data(), text.size());
  return true;
}

bool ReadPassphraseFromFile(const std::string& path, Passphrase& passphrase, std::string& error) {
  passphrase.Buffer().Reset();
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "passphrase file " + path + ": " + std::strerror(errno);
    return false;
  }
  gInterrupted = 0;
  const bool read = ReadLine(fd, "passphrase file " + path, passphrase.Buffer(), error);
  close(fd);
  return read;
}

bool ReadPassphraseFromFd(int fd, Passphrase& passphrase, std::string& error) {
  passphrase.Buffer().Reset();
  gInterrupted = 0;
  return ReadLine(fd, "passphrase descriptor " + std::to_string(fd), passphrase.Buffer(), error);
}

bool ReadPassphraseFromTerminal(std::string_view prompt, bool confirm, Passphrase& passphrase,
                                std::string& error) {
  passphrase.Buffer().Reset();
  NoEchoTerminal terminal(error);
  if (!terminal.Ok()) return false;
  SecureBuffer first;
  if (!terminal.Ask(prompt, first, error)) return false;
  if (confirm) {
    SecureBuffer second;
    if (!terminal.Ask("Repeat the passphrase: ", second, error)) return false;
    if (first.Size() != second.Size() ||
        sodium_memcmp(first.Data(), second.Data(), first.Size()) != 0) {
      error = "passphrases do not match";
      return false;
    }
  }
  passphrase.Buffer() = std::move(first);
  return true;
}

}  // namespace ssocred
