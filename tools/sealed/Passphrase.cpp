// SPDX-License-Identifier: MIT
// Reading a passphrase into guarded memory: the first line of a file or a
// descriptor, or typed on the terminal with echo off.
#include "Passphrase.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace ssocred {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

// Set by the terminal's signal handler, so that a read it interrupted stops
// instead of waiting on with echo back on.
volatile std::sig_atomic_t gInterrupted = 0;
// Set by a stop signal while the terminal prompt waits (see below).
volatile std::sig_atomic_t gStopSignal = 0;

// Reads one line from `fd` into `line` (see the header for what a line is).
// One byte per read(), straight into guarded memory: nothing beyond the line
// is consumed and no byte of it passes through ordinary memory.
// `what` and `maxLength` say what is read and its longest.
bool ReadLine(int fd, const std::string& source, SecureBuffer& line, std::string& error,
              std::string_view what = "passphrase", std::size_t maxLength = kMaxPassphraseLength) {
  const std::string tooLong =
      std::string(what) + " longer than " + std::to_string(maxLength) + " bytes";
  // Room for the longest line, a carriage return and one byte more, which is
  // where a line feed lands or where an overlong line shows.
  if (!line.Allocate(maxLength + 2)) {
    error = kOutOfMemory;
    return false;
  }
  unsigned char* const bytes = line.Data();
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = gStopSignal ? -1 : read(fd, bytes + length, 1);
    if (got < 0) {
      if (!gStopSignal && errno == EINTR && !gInterrupted) continue;
      error = source + ": " + (gInterrupted || gStopSignal ? "interrupted" : std::strerror(errno));
      line.Reset();
      return false;
    }
    if (got == 0 || bytes[length] == '\n') break;
    if (++length == line.Size()) {
      error = tooLong;
      line.Reset();
      return false;
    }
  }
  if (length > 0 && bytes[length - 1] == '\r') --length;
  if (length > maxLength) {
    error = tooLong;
    line.Reset();
    return false;
  }
  if (length == 0) {
    error = "empty " + std::string(what);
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

// The terminal's state while a prompt waits, for the signal handlers.
// Terminating signals restore the terminal and go on to their previous
// disposition; stop signals (Ctrl-Z, or reading or setting the terminal from
// the background) only end the read, and the prompt restores the terminal,
// stops the process and asks again once it is continued.
constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kSignalCount = std::size(kRestoringSignals) + std::size(kStopSignals);
int gTerminal = -1;
termios gSavedTerminal;
struct sigaction gPreviousActions[kSignalCount];
volatile std::sig_atomic_t gHandlerInstalled[kSignalCount];

int SignalAt(int index) {
  const int restoring = static_cast<int>(std::size(kRestoringSignals));
  return index < restoring ? kRestoringSignals[index] : kStopSignals[index - restoring];
}

// Async-signal-safe: tcsetattr, sigaction and raise only. The signal stays
// blocked while the handler runs, so the raised one is delivered, with the
// disposition it had before the prompt, as soon as the handler returns.
extern "C" void RestoreTerminalAndRaise(int signal) {
  const int savedErrno = errno;
  tcsetattr(gTerminal, TCSANOW, &gSavedTerminal);
  for (int i = 0; i < kSignalCount; ++i) {
    if (SignalAt(i) == signal && gHandlerInstalled[i]) {
      sigaction(signal, &gPreviousActions[i], nullptr);
      gHandlerInstalled[i] = 0;
    }
  }
  gInterrupted = 1;
  raise(signal);
  errno = savedErrno;
}

extern "C" void NoteStop(int signal) { gStopSignal = signal; }

// The controlling terminal with echo off, from construction to destruction.
class NoEchoTerminal {
 public:
  NoEchoTerminal(std::string_view what, std::string& error) {
    _fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_fd < 0 || tcgetattr(_fd, &gSavedTerminal) != 0) {
      error = "no terminal to ask for the " + std::string(what) +
              " on (/dev/tty: " + std::strerror(errno) + ")";
      if (_fd >= 0) close(_fd);
      _fd = -1;
      return;
    }
    gTerminal = _fd;
    gInterrupted = 0;
    gStopSignal = 0;
    for (int i = 0; i < kSignalCount; ++i) {
      gHandlerInstalled[i] = 0;
      const bool stops = i >= static_cast<int>(std::size(kRestoringSignals));
      struct sigaction current;
      sigaction(SignalAt(i), nullptr, &current);
      // An ignored signal stays ignored; a stop signal the process handles
      // itself is left to it.
      if (current.sa_handler == SIG_IGN || (stops && current.sa_handler != SIG_DFL)) continue;
      gPreviousActions[i] = current;
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = stops ? NoteStop : RestoreTerminalAndRaise;
      sigemptyset(&action.sa_mask);
      for (const int other : kRestoringSignals) sigaddset(&action.sa_mask, other);
      // No SA_RESTART: the signal ends the read that waits for the user.
      gHandlerInstalled[i] = 1;
      sigaction(SignalAt(i), &action, nullptr);
    }
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH: what was typed before the prompt, and echoed, is dropped.
    while (tcsetattr(_fd, TCSAFLUSH, &quiet) != 0) {
      if (errno == EINTR && !gInterrupted && !gStopSignal) continue;
      if (!gStopSignal) {
        error = std::string("cannot turn off echo on the terminal: ") + std::strerror(errno);
      }
      Restore();
      return;
    }
  }
  ~NoEchoTerminal() { Restore(); }
  NoEchoTerminal(const NoEchoTerminal&) = delete;
  NoEchoTerminal& operator=(const NoEchoTerminal&) = delete;

  bool Ok() const { return _fd >= 0; }

  // Writes `prompt`, reads a line and moves to the next line, as the user's
  // line feed was not echoed.
  bool Ask(std::string_view prompt, const TerminalQuestion& question, SecureBuffer& line,
           std::string& error) {
    if (!WriteAll(_fd, prompt)) {
      error = std::string("cannot write to the terminal: ") + std::strerror(errno);
      return false;
    }
    const bool read = ReadLine(_fd, "terminal", line, error, question.what, question.maxLength);
    WriteAll(_fd, "\n");
    return read;
  }

  // Restores the terminal's settings and the signals' dispositions.
  void Restore() {
    if (_fd < 0) return;
    tcsetattr(_fd, TCSANOW, &gSavedTerminal);
    for (int i = 0; i < kSignalCount; ++i) {
      if (gHandlerInstalled[i]) {
        gHandlerInstalled[i] = 0;
        sigaction(SignalAt(i), &gPreviousActions[i], nullptr);
      }
    }
    gTerminal = -1;
    close(_fd);
    _fd = -1;
  }

 private:
  int _fd = -1;
};

// Asks once or twice. False with `stopped` set when a stop signal ended it.
bool AskOnTerminal(const TerminalQuestion& question, SecureBuffer& line, int& stopped,
                   std::string& error) {
  NoEchoTerminal terminal(question.what, error);
  stopped = gStopSignal;
  if (!terminal.Ok()) return false;
  bool read = terminal.Ask(question.prompt, question, line, error);
  if (read && question.confirm) {
    SecureBuffer second;
    read = terminal.Ask(question.repeatPrompt, question, second, error);
    if (read && (line.Size() != second.Size() ||
                 sodium_memcmp(line.Data(), second.Data(), line.Size()) != 0)) {
      error = std::string(question.what) + "s do not match";
      read = false;
    }
  }
  stopped = gStopSignal;
  if (!read) line.Reset();
  return read && !stopped;
}

}  // namespace

bool Passphrase::Assign(std::string_view text) {
  if (!_bytes.Allocate(text.size())) return false;
  if (!text.empty()) std::memcpy(_bytes.Data(), text.data(), text.size());
  return true;
}

bool ReadPassphraseFromFile(const std::string& path, Passphrase& passphrase, std::string& error,
                            std::string* warning) {
  passphrase.Buffer().Reset();
  if (warning) warning->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "passphrase file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Pipes and process substitutions are private to the process; a regular
  // file lasts, and others may have read it.
  struct stat info;
  if (warning && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if ((info.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
      *warning = "passphrase file " + path + " is open to other users (mode " + mode +
                 "); make it private: chmod 600 " + path;
    } else if (info.st_uid != geteuid() && info.st_uid != 0) {
      *warning = "passphrase file " + path + " is owned by another user (uid " +
                 std::to_string(info.st_uid) + "), who can read and change it";
    }
  }
  gInterrupted = 0;
  gStopSignal = 0;
  const bool read = ReadLine(fd, "passphrase file " + path, passphrase.Buffer(), error);
  close(fd);
  return read;
}

bool ReadPassphraseFromFd(int fd, Passphrase& passphrase, std::string& error) {
  passphrase.Buffer().Reset();
  gInterrupted = 0;
  gStopSignal = 0;
  return ReadLine(fd, "passphrase descriptor " + std::to_string(fd), passphrase.Buffer(), error);
}

bool ReadPassphraseFromTerminal(std::string_view prompt, bool confirm, Passphrase& passphrase,
                                std::string& error) {
  TerminalQuestion question;
  question.prompt = prompt;
  question.repeatPrompt = "Repeat the passphrase: ";
  question.what = "passphrase";
  question.confirm = confirm;
  return ReadSecretFromTerminal(question, passphrase.Buffer(), error);
}

bool ReadSecretFromTerminal(const TerminalQuestion& question, SecureBuffer& secret,
                            std::string& error) {
  secret.Reset();
  for (;;) {
    int stopped = 0;
    if (AskOnTerminal(question, secret, stopped, error)) return true;
    if (!stopped) return false;
    // The terminal and the signal's default disposition are back: stop as
    // the signal would have, then ask again from the start once continued.
    raise(stopped);
  }
}

bool PassphraseSource::ReadGiven(std::string& error) const {
  if (_read || (file.empty() && fd < 0)) return true;
  const bool read = !file.empty() ? ReadPassphraseFromFile(file, _passphrase, error, &_warning)
                                  : ReadPassphraseFromFd(fd, _passphrase, error);
  _read = read;
  return read;
}

const Passphrase* PassphraseSource::Get(std::string_view prompt, bool confirm,
                                        std::string& error) const {
  if (_read) return &_passphrase;
  if (!file.empty() || fd >= 0) return ReadGiven(error) ? &_passphrase : nullptr;
  if (!ReadPassphraseFromTerminal(prompt, confirm, _passphrase, error)) {
    if (error.rfind("no terminal", 0) == 0) {
      error += "; give it with --passphrase-file or --passphrase-fd";
    }
    return nullptr;
  }
  _read = true;
  return &_passphrase;
}

}  // namespace ssocred
